#!/usr/bin/env bash
# startup_long_name: time from starting tallowfern to its first swapped frame with the store of
# startup_store whose first top-level collection has a name of 30 MiB (TF_BENCH_NAME_MB for
# another size), against the same store with its short name, the two alternated under one
# private Xvfb; medians of 9 runs each (TF_BENCH_RUNS, at least 7) after one warm-up run of
# each, the program each time on a fresh copy of the data folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
short=$(mktemp -d)
long=$(mktemp -d)
trap 'rm -rf "$short" "$long"' EXIT
bin=${TF_BENCH_BIN:?run through bench/run}
"$bin/bench_seed_store" "$short" "${TF_BENCH_BODY_KB:-100}"
"$bin/bench_seed_store" "$long" "${TF_BENCH_BODY_KB:-100}" "${TF_BENCH_NAME_MB:-30}"
/usr/bin/python3 "$root/bench/window_bench.py" startup_pair startup_long_name \
    "$root/build/bench/tallowfern" "$short" "$long"
