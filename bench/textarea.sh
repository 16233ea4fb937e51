#!/usr/bin/env bash
# textarea: CPU time of a frame of a focused text area with line numbers (real text engine,
# no GPU) once its layout has settled, over wheel-scroll and caret-blink frames mid-text, at
# 1,000 and 100,000 lines; the frames the layout took to settle and a typing frame at each
# size. The figure is the 100k / 1k ratio of the settled frame, so it survives a busy machine.
set -euo pipefail
out=$("$TF_BENCH_BIN/bench_textarea" --benchmark_format=json --benchmark_repetitions=5 \
    --benchmark_report_aggregates_only=true 2>/dev/null)
median() { jq -r --arg n "$1" '.benchmarks[] | select(.name == $n) | .cpu_time' <<<"$out"; }
settle() { jq -r --arg n "$1" '.benchmarks[] | select(.name == $n) | .frames_to_settle' <<<"$out"; }
small=$(median BM_TextAreaScrollAndBlink/1000_median)
large=$(median BM_TextAreaScrollAndBlink/100000_median)
printf 'settled frame, 1k lines: %.1f us (layout settled in %d frames)\n' "$small" \
    "$(settle BM_TextAreaScrollAndBlink/1000_median)"
printf 'settled frame, 100k lines: %.1f us (layout settled in %d frames)\n' "$large" \
    "$(settle BM_TextAreaScrollAndBlink/100000_median)"
printf 'typing frame, 1k lines: %.1f us\n' "$(median BM_TextAreaTyping/1000_median)"
printf 'typing frame, 100k lines: %.1f us\n' "$(median BM_TextAreaTyping/100000_median)"
ratio=$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.2f", a / b }')
echo "textarea: $ratio x 1k lines (target <= 1.2)"
