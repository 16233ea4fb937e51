#!/usr/bin/env bash
# startup: time from starting tallowfern with an empty data folder to its first swapped frame,
# under a private Xvfb; the median of 10 runs after one warm-up run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$root/bench/window_bench.py" startup "$root/build/bench/tallowfern"
