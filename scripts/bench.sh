#!/usr/bin/env bash
# Builds the optimised program with the benchmarks and runs them.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cmake -S "$root" -B "$root/build/bench" -DCMAKE_BUILD_TYPE=Release -DFLATRANK_BENCH=ON \
  -DBUILD_TESTING=OFF >/dev/null
cmake --build "$root/build/bench" -j "$(nproc)" --target check_cost >/dev/null
# The solver reports each tridiagonal block that fails to converge on
# standard error; on short windows there are many, and they are not what
# this measures.
"$root/build/bench/bench/check_cost" 2>/dev/null
