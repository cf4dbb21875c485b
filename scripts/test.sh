#!/usr/bin/env bash
# Builds the program twice (optimised, and with AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs every test in both builds; then
# runs the tests of the worker threads in a ThreadSanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
jobs=$(nproc)

# The optimised build also builds and tests the Python package, with
# Debian's interpreter (the one that has its NumPy and pybind11).
cmake -S . -B build/release -DCMAKE_BUILD_TYPE=Release -DFLATRANK_PYTHON=ON \
  -DPython_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build build/release -j "$jobs"
ctest --test-dir build/release -j "$jobs" --output-on-failure

cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=Debug -DFLATRANK_SANITIZE=ON \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build/asan -j "$jobs"
ctest --test-dir build/asan -j "$jobs" --output-on-failure

# Only the programs that the threaded tests run, to keep the suite short.
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=Debug -DFLATRANK_TSAN=ON \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" >/dev/null
cmake --build build/tsan -j "$jobs" --target flatrank cli_threads_test tree_test api_test parallel_test
ctest --test-dir build/tsan -j "$jobs" --output-on-failure \
  -R '^(Threads|QuartetTree|Search|Interface\.(Threads|CancelledCalls)|WorkerPool)'
