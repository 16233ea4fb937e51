#!/usr/bin/env bash
# edit_gap: the longest stretch in which the real program's frame loop reads no input while a
# person edits a store of 200,000 requests, a 300 MB collection name and an environment of
# 1,000,000 variables (environments chosen, collections and workspaces made, renamed, switched
# and deleted, a request dragged, requests sent during an import, a search typed into the
# sidebar), under a private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bin=${TF_BENCH_BIN:?run through bench/run}
exec /usr/bin/python3 "$root/bench/edit_gap.py" "$root/build/bench/tallowfern" \
    "$bin/libframe_gap_probe.so" "$bin/bench_seed_edit_store" "$@"
