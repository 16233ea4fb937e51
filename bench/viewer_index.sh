#!/usr/bin/env bash
# The response viewer's index on 100 MB: pretty JSON, a single line, the wrap index rebuild and
# the JSON lexer. The figure is the time to index 100 MB of pretty JSON on one core.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
out=$("$bin/bench_viewer_index")
echo "$out" | grep -v '^result '
ms=$(echo "$out" | awk '/^result / {print $2}')
echo "viewer_index: $ms ms (target <= 100)"
