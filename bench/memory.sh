#!/usr/bin/env bash
# Peak memory a 100 MB JSON response adds (every buffer kept counted), as a multiple of the
# body: without escapes (target <= 3) and with escaped Unicode (target <= 5).
set -euo pipefail
bin=${TF_BENCH_BIN:?run through bench/run}
escaped=$("$bin/bench_memory" 100 escapes)
plain=$("$bin/bench_memory" 100)
echo "escaped unicode: $(echo "$escaped" | tail -n 1)"
echo "plain: $(echo "$plain" | tail -n 1)"
printf 'memory (escaped unicode): %.2f x body (target <= 5)\n' "$(echo "$escaped" | head -n 1)"
printf 'memory: %.2f x body (target <= 3)\n' "$(echo "$plain" | head -n 1)"
