#!/usr/bin/env bash
# rss: the program's own resident memory (RssAnon + RssShmem of /proc/PID/status) 2 s after
# it drew its first frame, started on the data folder of startup_store (10,000 requests, 20
# tabs of 100 KB bodies), under a private Xvfb. Shared libraries are left out: Mesa's software
# renderer maps ~45 MB of LLVM there that a GPU driver does not. VmRSS is printed above.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seed=$(mktemp -d)
trap 'rm -rf "$seed"' EXIT
"${TF_BENCH_BIN:?run through bench/run}/bench_seed_store" "$seed" >/dev/null
exec /usr/bin/python3 "$root/bench/window_bench.py" rss "$root/build/bench/tallowfern" "$seed"
