#!/usr/bin/env bash
# startup: time from starting tallowfern with an empty data folder to its first swapped frame,
# against the platform floor (bench_startup_floor: SDL, a GL 3.3 window, one triangle, the
# swap), the two alternated under one private Xvfb; medians of 9 runs each (TF_BENCH_RUNS,
# at least 7) after one warm-up run of each.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$root/bench/window_bench.py" startup "$root/build/bench/tallowfern" \
    "${TF_BENCH_BIN:?run through bench/run}/bench_startup_floor"
