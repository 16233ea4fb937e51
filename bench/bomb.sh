#!/usr/bin/env bash
# Compressed-response bombs over loopback, each with the peak memory of the fetching process
# (the server runs apart): 1 GiB of zeros in br with a 1 s time-out; 4 GiB of zeros in
# "gzip, gzip" (about 10 KB) cancelled 0.3 s after the send; a gzip'd event stream of 100 MiB
# of small events (about 200 KB, 11.6 million events), with the frame loop's longest wait for
# the HTTP lock. The last line is how long the cancel took to end the transfer.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
read -r peak1 secs1 _ _ mb1 _ out1 < <("$bin/bench_bomb" br 1024 zeros 1000 0 2>/dev/null)
read -r peak2 secs2 cancel2 _ mb2 _ out2 < <("$bin/bench_bomb" "gzip, gzip" 4096 zeros 0 300 2>/dev/null)
read -r peak3 secs3 _ wait3 mb3 events3 out3 < <("$bin/bench_bomb" gzip 100 events 0 0 2>/dev/null)
printf '1 GiB br bomb, time-out 1 s: %s after %.2f s, %s MB decoded, peak RSS %s MB\n' "$out1" "$secs1" "$mb1" "$peak1"
printf '4 GiB "gzip, gzip" bomb, cancel at 0.3 s: %s after %.2f s, %s MB decoded, peak RSS %s MB\n' "$out2" "$secs2" "$mb2" "$peak2"
printf 'gzip event stream: %s after %.2f s, %s MB, %s events, peak RSS %s MB, longest lock wait %.2f ms\n' "$out3" "$secs3" "$mb3" "$events3" "$peak3" "$wait3"
printf 'bomb: %.0f ms from cancel to stop (target < 100)\n' "$cancel2"
