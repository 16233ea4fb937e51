#!/usr/bin/env bash
# big_events: a stream of 12,000,000 events and two of 100 MiB in the real program under a
# private Xvfb: the longest stretch in which the frame loop reads no input when the stream
# ends, and when a click opens each large event (with the memory the click adds). Optional
# arguments: the number of small events and the size of the large ones in MiB.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$root/bench/big_events.py" "$root/build/bench/tallowfern" \
    "${TF_BENCH_BIN:?run through bench/run}/libframe_gap_probe.so" "$@"
