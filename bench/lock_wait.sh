#!/usr/bin/env bash
# The longest wait of the frame loop's thread for the HTTP lock while a 1 GB chunked body
# (no Content-Length) arrives over loopback; it should stay under one frame. Also shows when
# a 1 s time-out fires on a body that never ends.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
read -r wait secs rss < <("$bin/bench_lock_wait" 1000)
read -r twait tsecs trss < <("$bin/bench_lock_wait" 0 1000)
awk -v w="$wait" -v s="$secs" -v r="$rss" -v tw="$twait" -v ts="$tsecs" -v tr="$trss" 'BEGIN {
  printf "1 GB chunked body: %.2f s over loopback, peak RSS %d MB\n", s, r
  printf "endless body, time-out 1 s: fired after %.2f s (longest lock wait %.2f ms, peak RSS %d MB)\n", ts, tw, tr
  printf "lock_wait: %.2f ms (target < 16)\n", w
}'
