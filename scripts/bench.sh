#!/usr/bin/env bash
# Builds the optimised program with the benchmarks and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DFLATRANK_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build "$root/build/bench" -j "$jobs" --target check_cost read_alignment >/dev/null
# The solver reports each tridiagonal block that fails to converge on
# standard error; on short windows there are many, and they are not what
# this measures.
"$root/build/bench/bench/check_cost" 2>/dev/null
# Reading each alignment format at genome scale, beside reading its bytes.
echo
"$root/build/bench/bench/read_alignment" 47 1000000 "${TMPDIR:-/tmp}"
