#!/usr/bin/env bash
# startup_store: time from starting tallowfern to its first swapped frame with a store of
# 10,000 requests in nested collections and 20 open tabs of 100 KB bodies (TF_BENCH_BODY_KB
# for another size), against the platform floor (bench_startup_floor), the two alternated
# under one private Xvfb; medians of 9 runs each (TF_BENCH_RUNS, at least 7) after one
# warm-up run of each, the program each time on a fresh copy of the data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
"${TF_BENCH_BIN:?run through bench/run}/bench_seed_store" "$seed" "${TF_BENCH_BODY_KB:-100}"
/usr/bin/python3 "$root/bench/window_bench.py" startup_store "$root/build/bench/tallowfern" \
    "$TF_BENCH_BIN/bench_startup_floor" "$seed"
