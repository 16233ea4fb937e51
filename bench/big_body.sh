#!/usr/bin/env bash
# big_body: the longest stretch in which the real program's frame loop reads no input while a
# person opens a request of a 50 MB body (lines of about 100 characters) from the sidebar,
# shows its Body tab until it is laid out, types a letter after a 1 s pause and presses
# Ctrl+Z; once for a Text body and once for a JSON body (coloured), under a private Xvfb.
# Then, in a run that imported it from a legacy collections.json at its start, the Text body's
# request is opened. Arguments: the passes to run (text, json, imported; all when none is
# named). TF_BENCH_BODY_MB sets the body size (50); TF_BENCH_SHOTS names a folder for a
# screenshot after each step.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TF_BENCH_BIN:?run through bench/run}
exec /usr/bin/python3 "$root/bench/big_body.py" "$root/build/bench/tallowfern" \
    "$bin/libframe_gap_probe.so" "$bin/bench_seed_big_body" "$@"
