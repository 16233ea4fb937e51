#!/usr/bin/env bash
# viewer: the response viewer drawn through the UI test driver (real text engine, no GPU) on 1 MB
# and 100 MB of pretty JSON scrolled to the bottom and far right, a 100 MB minified line and
# 1 M lines of mixed Arabic and Latin. The figure is the CPU time of a settled frame at 100 MB
# over that at 1 MB, each the fastest of nine batches.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
out=$("$bin/bench_viewer" 2>/dev/null)
echo "$out" | grep -v '^result '
ratio=$(echo "$out" | awk '/^result / {print $2}')
echo "viewer: $ratio x 1 MB body (target <= 1.2)"
