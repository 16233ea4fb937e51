#!/usr/bin/env bash
# response_free: the longest stretch in which the real program's frame loop reads no input
# when it lets go of an event stream of 12,000,000 events (sent again over, its tab closed),
# under a private Xvfb, and the program's memory after each. Optional argument: the number
# of events.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$root/bench/response_free.py" "$root/build/bench/tallowfern" \
    "${TF_BENCH_BIN:?run through bench/run}/libframe_gap_probe.so" "$@"
