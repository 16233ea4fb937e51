#!/usr/bin/env bash
# session: persist_session with 20 open request tabs of 1 MB bodies (and 10,000 stored
# requests) against a real store file: the first save, a save after a tab switch (which
# every tab-switch frame pays), after one body was edited, and the shutdown save.
# Last line: the tab-switch save, against one frame at 60 Hz.
set -euo pipefail
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
line=$("${TF_BENCH_BIN:?run through bench/run}/bench_seed_store" "$tmp" 1000 2>/dev/null | tail -1)
echo "$line"
ms=$(sed -n 's/.*tab switch \([0-9.]*\) ms.*/\1/p' <<<"$line")
echo "session: $ms ms (target < 16)"
