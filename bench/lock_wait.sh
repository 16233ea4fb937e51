#!/usr/bin/env bash
# The longest wait of the frame loop's thread for the HTTP lock while a 1 GB chunked body
# (no Content-Length) arrives over loopback, and while two event streams arrive: one event
# whose "event:" line is 100 MB long, and 1,000,000 small events. It should stay under one
# frame. Also shows when a 1 s time-out fires on a body that never ends.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
read -r wait secs rss _ < <("$bin/bench_lock_wait" 1000)
read -r twait tsecs trss _ < <("$bin/bench_lock_wait" 0 1000)
read -r lwait lsecs lrss _ < <("$bin/bench_lock_wait" event-line 100)
read -r ewait esecs erss _ < <("$bin/bench_lock_wait" events 1000000)
awk -v w="$wait" -v s="$secs" -v r="$rss" -v tw="$twait" -v ts="$tsecs" -v tr="$trss" \
    -v lw="$lwait" -v ls="$lsecs" -v lr="$lrss" -v ew="$ewait" -v es="$esecs" -v er="$erss" 'BEGIN {
  printf "1 GB chunked body: %.2f s over loopback, longest lock wait %.2f ms, peak RSS %d MB\n", s, w, r
  printf "endless body, time-out 1 s: fired after %.2f s (longest lock wait %.2f ms, peak RSS %d MB)\n", ts, tw, tr
  printf "event stream, one 100 MB event line: %.2f s, longest lock wait %.2f ms, peak RSS %d MB\n", ls, lw, lr
  printf "event stream, 1,000,000 small events: %.2f s, longest lock wait %.2f ms, peak RSS %d MB\n", es, ew, er
  m = w; if (lw > m) m = lw; if (ew > m) m = ew
  printf "lock_wait: %.2f ms (target < 16)\n", m
}'
