#!/usr/bin/env bash
# big_response: a 1 GiB JSON body served on 127.0.0.1 to the real program under a private
# Xvfb (time-out off); peak and settled memory above what the program held before as
# multiples of the body, the time until the body shows against a plain libcurl download, and
# the frame time of a wheel step and of a scrollbar jump on it against a 1 MiB body, as the
# program logs them. Optional arguments: the large and the small size in MiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$root/bench/big_response.py" "$root/build/bench/tallowfern" \
    "${TF_BENCH_BIN:?run through bench/run}/bench_big_response" "$@"
