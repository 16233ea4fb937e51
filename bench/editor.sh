#!/usr/bin/env bash
# editor: CPU time of a frame that types one character at a random place of a 10 MB JSON
# body in the body editor (real text engine, no GPU; colour update and edited mark
# included), over 200 characters; median, worst and 95th percentile for the pretty body and
# for the same body minified onto one 10 MB line. The figure is the 95th percentile of the
# pretty body.
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
out=$("$bin/bench_editor")
echo "$out" | grep -v '^result '
ms=$(echo "$out" | awk '/^result / {print $2}')
echo "editor: $ms ms (target < 16)"
