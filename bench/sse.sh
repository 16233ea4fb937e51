#!/usr/bin/env bash
# Poll-thread CPU time for a 10 MB event stream in 10,000 chunks against a 1 MB stream in
# 1,000 chunks: linear work gives about 10 times.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
best() {
  local b=""
  for round in 1 2 3 4 5; do
    v=$("$bin/bench_sse" "$1" "$2")
    b=$(awk -v a="$b" -v v="$v" 'BEGIN { print (a == "" || v < a) ? v : a }')
  done
  echo "$b"
}
small=$(best 1 1000)
large=$(best 10 10000)
awk -v s="$small" -v l="$large" 'BEGIN {
  printf "1 MB in 1,000 chunks: %.1f ms poll-thread CPU\n", s
  printf "10 MB in 10,000 chunks: %.1f ms poll-thread CPU\n", l
  printf "sse: %.1f x (target <= 15)\n", l / s
}'
