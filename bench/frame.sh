#!/usr/bin/env bash
# frame: CPU time of one changed frame of 2,000 boxes (build, layout, hit lists, tree hash,
# paint walk and replay without GL), median of repetitions; the unchanged frame (built, not
# drawn) is printed above it.
set -euo pipefail
out=$("$TF_BENCH_BIN/bench_frame" --benchmark_format=json --benchmark_repetitions=7 \
    --benchmark_report_aggregates_only=true 2>/dev/null)
median() { jq -r --arg n "$1" '.benchmarks[] | select(.name == $n) | .cpu_time' <<<"$out"; }
changed=$(median BM_FrameChanged_median)
unchanged=$(median BM_FrameUnchanged_median)
printf 'unchanged frame (built, not drawn): %.3f ms\n' "$unchanged"
printf 'frame: %.3f ms (target < 1)\n' "$changed"
