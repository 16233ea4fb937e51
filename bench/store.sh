#!/usr/bin/env bash
# Save and load of the workspace tree with 1,000 to 50,000 requests in nested collections.
# Saves: "full" writes every row (the tree into an empty store), "first" is the first save
# of a run after one change (it reads the rows back to find the change), "later" a later
# save of that run. Medians of 7 runs, and the largest heap growth (ours and SQLite's) during a
# save and during a load. Linear growth: 50k may cost at most 12 times 5k.
# Last line: the full save of 10,000 requests, every row written.
set -euo pipefail
bin="${TF_BENCH_BIN:?run through bench/run}/bench_store"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

fmt='%8s %9s %9s %9s %9s %14s %14s %9s\n'
printf "$fmt" requests full_ms first_ms later_ms load_ms save_peak_kib load_peak_kib tree_kib
declare -A full first later load
for n in 1000 5000 10000 50000; do
  read -r _ f s l ld sp lp tk < <("$bin" "$n" "$tmp/store_$n")
  full[$n]=$f; first[$n]=$s; later[$n]=$l; load[$n]=$ld
  printf "$fmt" "$n" "$f" "$s" "$l" "$ld" "$sp" "$lp" "$tk"
done
awk -v f5="${full[5000]}" -v f50="${full[50000]}" -v s5="${first[5000]}" -v s50="${first[50000]}" \
    -v l5="${later[5000]}" -v l50="${later[50000]}" -v d5="${load[5000]}" -v d50="${load[50000]}" \
  'BEGIN { printf "50k/5k: full save %.1fx, first save %.1fx, later save %.1fx, load %.1fx (linear: at most 12x)\n", f50 / f5, s50 / s5, l50 / l5, d50 / d5 }'
echo "store: ${full[10000]} ms (target < 100)"
