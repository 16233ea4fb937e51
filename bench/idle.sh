#!/usr/bin/env bash
# idle: processor use of an idle tallowfern window over 10 s, under a private Xvfb.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec /usr/bin/python3 "$root/bench/window_bench.py" idle "$root/build/bench/tallowfern"
