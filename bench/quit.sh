#!/usr/bin/env bash
# quit: how long the real program goes on after the close request, its window gone, with four
# tabs of a 150 MB body reopened from the saved session and one of them edited a moment before
# (its session save under way), under a private Xvfb. TF_BENCH_BODY_MB sets the body size
# (150), TF_BENCH_TABS the number of tabs (4).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TF_BENCH_BIN:?run through bench/run}
exec /usr/bin/python3 "$root/bench/quit.py" "$root/build/bench/tallowfern" \
    "$bin/libframe_gap_probe.so" "$bin/bench_seed_big_body"
