#!/usr/bin/env bash
# 1,000 sequential GETs through send_request and the poll thread beside one curl process
# fetching the same 1,000 URLs, against the same loopback server.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
n=1000
tmp=$(mktemp -d)
coproc SERVER { "$bin/bench_send" serve; }
trap 'exec {SERVER[1]}>&-; wait; rm -rf "$tmp"' EXIT
read -r port <&"${SERVER[0]}"
base="http://127.0.0.1:$port"
for ((i = 0; i < n; i++)); do
  printf 'url = "%s/item/%d"\noutput = "/dev/null"\n' "$base" "$i"
done > "$tmp/curl.cfg"
curl -s -o /dev/null "$base/item/0"   # warm-up
best_curl=""
best_ours=""
for round in 1 2 3; do
  t0=$(date +%s%N)
  curl -s -K "$tmp/curl.cfg"
  t1=$(date +%s%N)
  ns=$((t1 - t0))
  if [ -z "$best_curl" ] || [ "$ns" -lt "$best_curl" ]; then best_curl=$ns; fi
  s=$("$bin/bench_send" send "$base" "$n")
  ns=$(awk -v s="$s" 'BEGIN { printf "%.0f", s * 1e9 }')
  if [ -z "$best_ours" ] || [ "$ns" -lt "$best_ours" ]; then best_ours=$ns; fi
done
awk -v c="$best_curl" -v o="$best_ours" -v n="$n" 'BEGIN {
  printf "curl, %d URLs in one process: %.3f s\n", n, c / 1e9
  printf "send_request, %d sequential sends (HTTP start-up to cleanup): %.3f s\n", n, o / 1e9
  printf "send: %.2f x curl (target <= 1.5)\n", o / c
}'
