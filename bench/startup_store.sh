#!/usr/bin/env bash
# startup_store: time from starting tallowfern to its first swapped frame with a store of
# 10,000 requests in nested collections and 20 open tabs of 100 KB bodies, under a private
# Xvfb; the median of 7 runs after one warm-up run, each on a fresh copy of the data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
"${TF_BENCH_BIN:?run through bench/run}/bench_seed_store" "$seed"
exec /usr/bin/python3 "$root/bench/window_bench.py" startup_store "$root/build/bench/tallowfern" "$seed"
