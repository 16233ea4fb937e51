#!/usr/bin/env bash
# Compressed-response bombs over loopback, each with the peak memory of the fetching process
# (the server runs apart): 1 GiB of zeros in br with a 1 s time-out; 4 GiB of zeros in
# "gzip, gzip" (about 10 KB) cancelled 0.3 s after the send; a gzip'd event stream of 100 MiB
# of small events (about 200 KB, 11.6 million events), with the frame loop's longest wait for
# the HTTP lock, which must stay within a frame. Then an event stream of one event whose
# "event:" line is 100 MiB long, sent as it is and cancelled once half of it has arrived
# (three runs, and three more on a connection kept from a small request before it): how long
# until the transfer ends and until the server sees the connection go, and the CPU the
# process still spends in the half second after. The last line is the slowest stop after a
# cancel, of the nested bomb and of the event line.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
read -r peak1 secs1 _ _ mb1 _ _ _ out1 < <("$bin/bench_bomb" br 1024 zeros 1000 0 2>/dev/null)
read -r peak2 secs2 cancel2 _ mb2 _ _ _ out2 < <("$bin/bench_bomb" "gzip, gzip" 4096 zeros 0 300 2>/dev/null)
read -r peak3 secs3 _ wait3 mb3 events3 _ _ out3 < <("$bin/bench_bomb" gzip 100 events 0 0 2>/dev/null)
printf '1 GiB br bomb, time-out 1 s: %s after %.2f s, %s MB decoded, peak RSS %s MB\n' "$out1" "$secs1" "$mb1" "$peak1"
printf '4 GiB "gzip, gzip" bomb, cancel at 0.3 s: %s after %.2f s, %s MB decoded, peak RSS %s MB\n' "$out2" "$secs2" "$mb2" "$peak2"
printf 'gzip event stream: %s after %.2f s, %s MB, %s events, peak RSS %s MB, longest lock wait %.2f ms\n' "$out3" "$secs3" "$mb3" "$events3" "$peak3" "$wait3"
worst=$cancel2
for run in 1 2 3 kept1 kept2 kept3; do
  kept=""
  case $run in kept*) kept=kept ;; esac
  read -r peak4 secs4 cancel4 _ mb4 _ gone4 cpu4 out4 < <("$bin/bench_bomb" identity 100 line 0 0 50 $kept 2>/dev/null)
  printf '100 MiB event line, cancel at 50 MiB (run %s): %s; ended %.0f ms after the cancel (%.2f s in all), the server saw the connection go after %.0f ms; %s MB received, %.0f ms CPU in the half second after, peak RSS %s MB\n' \
    "$run" "$out4" "$cancel4" "$secs4" "$gone4" "$mb4" "$cpu4" "$peak4"
  worst=$(awk -v a="$worst" -v b="$cancel4" -v c="$gone4" 'BEGIN { m = a; if (b > m) m = b; if (c > m) m = c; print m }')
done
printf 'bomb (event-stream lock wait): %.2f ms (target < 16)\n' "$wait3"
printf 'bomb: %.0f ms from cancel to stop (target < 100)\n' "$worst"
