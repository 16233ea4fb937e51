#!/usr/bin/env bash
# text: CPU time of one frame of 200 visible mixed lines (Latin, Arabic, icons) through
# shaping, the shaped-line cache and glyph emission; with every line cached, and with none.
set -euo pipefail
json=$("$TF_BENCH_BIN/bench_text" --benchmark_format=json 2>/dev/null)
cached=$(jq -r '.benchmarks[] | select(.name|startswith("BM_TextFrameCached")) | .cpu_time' <<<"$json")
uncached=$(jq -r '.benchmarks[] | select(.name|startswith("BM_TextFrameUncached")) | .cpu_time' <<<"$json")
printf 'uncached frame (200 lines shaped): %.3f ms\n' "$uncached"
printf 'cached frame: %.3f ms\n' "$cached"
printf 'text: %.3f ms (target < 0.5)\n' "$cached"
