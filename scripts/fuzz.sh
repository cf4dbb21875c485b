#!/bin/sh
# Runs a fuzz target for a given time: scripts/fuzz.sh TARGET SECONDS, or
# scripts/fuzz.sh all SECONDS for every target, JOBS (default 4) at once.
# Needs clang and its libFuzzer runtime (Debian: clang, libclang-rt-NN-dev).
# Builds build/fuzz with clang on first use and seeds the corpora there;
# logs go to build/fuzz/logs, inputs that found a fault to
# build/fuzz/artifacts/TARGET/.  Extra libFuzzer flags: FUZZ_FLAGS.
set -eu
usage() { echo "usage: $0 TARGET|all SECONDS" >&2; exit 2; }
[ $# -eq 2 ] || usage
target=$1
seconds=$2
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/fuzz
targets="program infile splitsfile sparse_text_hb sparse_text sparse_binary dense_text
dense_binary dense_array solver readers"

if [ ! -f "$build/CMakeCache.txt" ]; then
  CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DFLATRANK_FUZZ=ON -DBUILD_TESTING=OFF >/dev/null
fi
cmake --build "$build" -j4 >/dev/null
[ -d "$build/corpus" ] || python3 "$root/scripts/fuzz-corpus.py" "$build/corpus"
mkdir -p "$build/logs"
# Every run writes its input to a file: in memory, where there is room, in a
# directory of the target's own that goes when it ends.
scratch_root=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_root=/dev/shm

run_one() {
  name=$1
  mkdir -p "$build/artifacts/$name" "$build/corpus/$name"
  TMPDIR=$(mktemp -d "$scratch_root/flatrank-fuzz-$name.XXXXXX")
  export TMPDIR
  # The driver releases nothing on its failure paths before it exits, so
  # the program targets cannot be leak-checked per input; the harness
  # releases what the driver still holds after every run.  Single
  # allocations beyond 1 GB fail as they would on a small machine.
  # The targets that read infile run whole scorings, so they run in fork
  # mode: an input that runs out of time or memory is recorded and the run
  # goes on; their lower limits cut short the time such an input takes.
  leaks=1
  fork=
  limits="-timeout=20 -rss_limit_mb=3072"
  case $name in program | infile | splitsfile) leaks=0 ;; esac
  case $name in program | infile)
    fork="-fork=1 -ignore_ooms=1 -ignore_timeouts=1"
    limits="-timeout=5 -rss_limit_mb=1024"
    ;;
  esac
  ASAN_OPTIONS="detect_leaks=$leaks:allocator_may_return_null=1:max_allocation_size_mb=1024" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -close_fd_mask=3 $limits \
    -print_final_stats=1 -artifact_prefix="$build/artifacts/$name/" \
    $fork ${FUZZ_FLAGS:-} "$build/corpus/$name" >"$build/logs/$name.log" 2>&1 || true
  rm -rf "$TMPDIR"
  log=$build/logs/$name.log
  # Fork mode gives no final statistics: its last progress line counts.
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$' ||
    grep -o '^#[0-9]*' "$log" | tail -1 | tr -d '#' || true)
  faults=$(ls "$build/artifacts/$name" | wc -l)
  echo "$name: ${runs:-?} executions, $faults inputs found faults (log: $log)"
}

if [ "$target" = all ]; then
  for name in $targets; do echo "$name"; done |
    xargs -P "${JOBS:-4}" -I{} "$0" {} "$seconds"
else
  case " $(echo $targets) " in *" $target "*) ;; *) usage ;; esac
  run_one "$target"
fi
