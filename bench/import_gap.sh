#!/usr/bin/env bash
# import_gap: the longest stretch in which the real program's frame loop reads no input while
# it imports large files (200,000 requests, a 300 MB name, 1,000,000 variables, and a small
# file beside a 100 MB environment), under a private Xvfb; cases may be named as arguments.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$root/bench/import_gap.py" "$root/build/bench/tallowfern" \
    "${TF_BENCH_BIN:?run through bench/run}/libframe_gap_probe.so" "$@"
