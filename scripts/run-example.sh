#!/usr/bin/env bash
# Builds the optimised program into build/release and runs it on the example
# in example/, in a scratch copy: the classic program first (what it prints,
# then the scores that it wrote), then an analysis by the subcommands (the
# tree of the taxa, its edges against their interchanges with bootstrap
# support, windows along the alignment); last, where the program is.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/deps.sh"

cmake -S "$root" -B "$root/build/release" -DCMAKE_BUILD_TYPE=Release >/dev/null
jobs=$(nproc)
if [ "$jobs" -gt 8 ]; then jobs=8; fi
cmake --build "$root/build/release" -j "$jobs" --target flatrank >/dev/null
program="$root/build/release/flatrank"

scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp "$root/example/infile" "$root/example/splitsfile" "$scratch/"

status=0
(cd "$scratch" && "$program" "$@") || status=$?
if [ -f "$scratch/scoresfile" ]; then
  echo "---- scoresfile ----"
  cat "$scratch/scoresfile"
fi
# Options given are the classic run's; the subcommands follow only the
# plain run, which the README shows.
if [ "$status" -ne 0 ] || [ "$#" -gt 0 ]; then exit "$status"; fi

echo
echo "---- flatrank tree infile --bootstrap 100 --prefix example ----"
(cd "$scratch" && "$program" tree infile --bootstrap 100 --prefix example)
cat "$scratch/example.tree.nwk"
echo
echo "---- flatrank score infile --tree example.tree.nwk --nni --bootstrap 100 --prefix edges ----"
(cd "$scratch" && "$program" score infile --tree example.tree.nwk --nni --bootstrap 100 \
  --prefix edges)
cut -f 2,7,9,10,15,16 "$scratch/edges.scores.tsv"
echo
echo "---- flatrank windows infile --tree example.tree.nwk --nni --size 2000 --prefix windows ----"
(cd "$scratch" && "$program" windows infile --tree example.tree.nwk --nni --size 2000 \
  --prefix windows)
grep '^edge ' "$scratch/windows.log"
echo
echo "The program is $program; to run it as flatrank from anywhere:"
echo "  export PATH=\"$root/build/release:\$PATH\""
echo "(or install it: see Install in the README)."
