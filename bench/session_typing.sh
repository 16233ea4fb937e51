#!/usr/bin/env bash
# session_typing: 20 open tabs of 1 MB bodies (and 10,000 stored requests), 20 keys a second
# typed into the active tab for 20 s through the real program under a private Xvfb; the
# longest gap between two frames on the screen while typing (each key's press and release
# half a period apart, so a frame is due every 25 ms). A session save that held the frame
# loop shows as a gap of its length.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
"${TF_BENCH_BIN:?run through bench/run}/bench_seed_store" "$seed" 1000 >/dev/null
exec /usr/bin/python3 "$root/bench/session_typing.py" "$root/build/bench/tallowfern" "$seed" "$@"
