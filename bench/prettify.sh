#!/usr/bin/env bash
# prettify_json on a generated 100 MB JSON document beside `jq .` on the same file.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
doc="$tmp/doc.json"
"$bin/bench_prettify" generate "$doc" 100
bytes=$(stat -c %s "$doc")
ours=$("$bin/bench_prettify" run "$doc")
best=""
for round in 1 2; do
  t0=$(date +%s%N)
  jq . "$doc" > /dev/null
  t1=$(date +%s%N)
  ns=$((t1 - t0))
  if [ -z "$best" ] || [ "$ns" -lt "$best" ]; then best=$ns; fi
done
awk -v bytes="$bytes" -v ours="$ours" -v ns="$best" 'BEGIN {
  jq = bytes / 1e6 / (ns / 1e9)
  printf "document: %d bytes\n", bytes
  printf "prettify_json: %.1f MB/s\n", ours
  printf "jq .: %.1f MB/s\n", jq
  printf "prettify: %.1f x jq (target >= 20)\n", ours / jq
}'
