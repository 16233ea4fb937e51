#!/usr/bin/env bash
# textarea: CPU time of a frame of a focused text area with line numbers (real text engine,
# no GPU) once its layout has settled, over wheel-scroll and caret-blink frames mid-text, at
# 1,000 and 100,000 lines; the frames the layout took to settle and a typing frame at each
# size. The figure is the 100k / 1k ratio of the settled frame, each the fastest of nine
# repetitions (a busy machine only ever adds time), so that it survives other work.
set -euo pipefail
out=$("$TF_BENCH_BIN/bench_textarea" --benchmark_format=json --benchmark_repetitions=9 \
    2>/dev/null)
fastest() {
    jq -r --arg n "$1" '[.benchmarks[] | select(.run_name == $n and .run_type == "iteration")
        | .cpu_time] | min' <<<"$out"
}
settle() {
    jq -r --arg n "$1" '[.benchmarks[] | select(.run_name == $n) | .frames_to_settle] | max' \
        <<<"$out"
}
small=$(fastest BM_TextAreaScrollAndBlink/1000)
large=$(fastest BM_TextAreaScrollAndBlink/100000)
printf 'settled frame, 1k lines: %.1f us (layout settled in %d frames)\n' "$small" \
    "$(settle BM_TextAreaScrollAndBlink/1000)"
printf 'settled frame, 100k lines: %.1f us (layout settled in %d frames)\n' "$large" \
    "$(settle BM_TextAreaScrollAndBlink/100000)"
printf 'typing frame, 1k lines: %.1f us\n' "$(fastest BM_TextAreaTyping/1000)"
printf 'typing frame, 100k lines: %.1f us\n' "$(fastest BM_TextAreaTyping/100000)"
ratio=$(awk -v a="$large" -v b="$small" 'BEGIN { printf "%.2f", a / b }')
echo "textarea: $ratio x 1k lines (target <= 1.2)"
