#!/usr/bin/env bash
# Builds the optimised program into build/release and runs it on the example
# in example/, in a scratch copy: prints what the program prints, then the
# scores that it wrote.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"

cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build "$root/build/release" -j "$jobs" --target flatrank >/dev/null

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp "$root/example/infile" "$root/example/splitsfile" "$scratch/"

status=0
(cd "$scratch" && "$root/build/release/flatrank" "$@") || status=$?
if [ -f "$scratch/scoresfile" ]; then
  echo "---- scoresfile ----"
  cat "$scratch/scoresfile"
fi
exit "$status"
