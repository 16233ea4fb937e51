#!/usr/bin/env bash
# sidebar: CPU time of a changed frame of the main window with 5,000 expanded rows in the
# sidebar, scrolled to the middle (real text engine, no GPU), median of 60 frames; above it
# the same with a filter matching half the rows, a frame of a running drag, and one
# keystroke's save of the workspaces with 10,000 stored requests.
set -euo pipefail
out=$("$TF_BENCH_BIN/bench_sidebar")
grep -v '^frame:' <<<"$out"
ms=$(sed -n 's/^frame: //p' <<<"$out")
echo "sidebar: $ms ms (target < 4)"
