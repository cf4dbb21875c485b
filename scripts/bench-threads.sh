#!/usr/bin/env bash
# Builds the optimised program with the benchmarks and measures the scoring
# on 1, 2, 4 and 8 worker threads: the 119 splits of 8 taxa on a yeast-like
# alignment of 127,026 sites (simulated, seeded), and the same splits on
# 3151 windows of 1000 sites every 40 sites.
#   scripts/bench-threads.sh [RUNS]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DFLATRANK_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$build" -j 8 --target thread_scaling >/dev/null
data="$build/yeast-like.phy"
[ -s "$data" ] || python3 "$root/tools/simulate.py" --sites 127026 --seed 7 >"$data"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$build/bench/thread_scaling" "$data" 1000 40 "${1:-51}"
