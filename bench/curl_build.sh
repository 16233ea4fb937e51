#!/usr/bin/env bash
# curl_build: the lookup of a large body's placeholders when its cURL command is built: an
# 8 MiB body whose 5,000 placeholders each name another variable of a 60,000-variable
# environment, the variables looked up on the frame from the records (the frame's time per
# placeholder is the figure), and read by the build's thread from the store. A lookup that
# walked the variables for each name would take hundreds of microseconds a placeholder.
set -euo pipefail
out=$("$TF_BENCH_BIN/bench_curl_build" "$@")
grep -v '^lookup:' <<<"$out"
us=$(sed -n 's/^lookup: //p' <<<"$out")
echo "curl_build: $us us a placeholder looked up on the frame (target < 10)"
