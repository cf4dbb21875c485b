#!/usr/bin/env bash
# Builds the optimised program with the benchmarks and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DFLATRANK_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build "$root/build/bench" -j "$jobs" \
  --target exact_share solve_check read_alignment bootstrap_cost >/dev/null
# How often a solve's check fails and the exact path runs, rank by rank.
"$root/build/bench/bench/exact_share"
# Which bound settles each solve's check, and what the check costs beside
# the run, with the check by power steps alone beside it.
echo
"$root/build/bench/bench/solve_check"
# Reading each alignment format at genome scale, beside reading its bytes.
echo
"$root/build/bench/bench/read_alignment" 47 1000000 "${TMPDIR:-/tmp}"
# Bootstrap replicates scored on kept flattenings beside rebuilding every
# replicate's matrices, on the shipped example.
echo
"$root/build/bench/bench/bootstrap_cost" "$root/example/infile" --replicates 20 --splits 6 2>/dev/null
# The core's compression, packing and flattening builds beside a plain
# hash count, and whole runs, against the builds before them (--quick: at
# most 10^6 sites).
echo
python3 "$root/bench/core_speed.py" --quick --data-dir "${TMPDIR:-/tmp}/flatrank-bench-data"
