#!/usr/bin/env bash
# Import Collection of a generated Postman file (5,000 requests in 500 folders) into a real
# store, saves included: the median of 5 runs, each into a fresh store.
set -euo pipefail
bin="${TF_BENCH_BIN:?run through bench/run}/bench_import"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out=$("$bin" 5 "$tmp/import")
echo "$out" | head -n -1
echo "import: $(echo "$out" | tail -n 1) ms (target < 2000)"
