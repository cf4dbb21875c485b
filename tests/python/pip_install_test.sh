#!/usr/bin/env bash
# `pip install --no-build-isolation .` of the source tree into a fresh
# virtual environment (which sees Debian's NumPy and pybind11), then the
# installed package imported from elsewhere and used.  The module is built
# by this build's configured tree (FLATRANK_CMAKE_BUILD_DIR), which the
# other tests have already compiled, so that pip packs it without a second
# compile.
#   PYTHON  the interpreter of the build   SOURCE   the source tree
#   BUILD   the build tree                 WORK     scratch for the test
#   PROGRAM the build's program, whose classic run the package's score must match
#   VERSION the project's version, which pip and the package must keep as it is
set -euo pipefail
rm -rf "$WORK"
mkdir -p "$WORK"
"$PYTHON" -m venv --system-site-packages "$WORK/venv" >"$WORK/venv.log" 2>&1 || {
  echo "skipped: $PYTHON cannot make a virtual environment: $(tail -n 3 "$WORK/venv.log")" >&2
  exit 77
}
FLATRANK_CMAKE_BUILD_DIR="$BUILD" PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 \
  "$WORK/venv/bin/pip" install --no-build-isolation "$SOURCE" >"$WORK/pip.log" 2>&1 || {
  echo "FAILED: pip install: $(tail -n 30 "$WORK/pip.log")" >&2
  exit 1
}
# A Python other than Debian's, first on PATH as a user's own often is: its
# environment made by scripts/python-venv.sh, the package installed the same way.
other=$(command -v python3 || true)
if [ -n "$other" ] && [ "$(readlink -f "$other")" != "$(readlink -f "$PYTHON")" ] &&
  "$other" -c 'import sys; sys.exit(sys.version_info[:2] != tuple(map(int, sys.argv[1].split("."))))' \
    "$("$PYTHON" -c 'import sys; print("%d.%d" % sys.version_info[:2])')" 2>/dev/null; then
  bash "$SOURCE/scripts/python-venv.sh" "$other" "$WORK/other" >"$WORK/other.log" 2>&1 || {
    echo "FAILED: scripts/python-venv.sh $other: $(tail -n 5 "$WORK/other.log")" >&2
    exit 1
  }
  FLATRANK_CMAKE_BUILD_DIR="$BUILD" PIP_DISABLE_PIP_VERSION_CHECK=1 PIP_NO_INDEX=1 \
    "$WORK/other/bin/pip" install --no-build-isolation "$SOURCE" >"$WORK/other-pip.log" 2>&1 || {
    echo "FAILED: pip install under $other: $(tail -n 30 "$WORK/other-pip.log")" >&2
    exit 1
  }
  grep -q "Successfully installed flatrank-$VERSION" "$WORK/other-pip.log" || {
    echo "FAILED: pip did not install flatrank $VERSION as it is: $(tail -n 3 "$WORK/other-pip.log")" >&2
    exit 1
  }
fi
mkdir "$WORK/classic"
cd "$WORK/classic"
printf '4 12\na ACGTACGTAAGG\nb ACGTACCTAAGC\nc TCGAACGTTAGG\nd TCGAACCTTTGC\n' >infile
printf '1\n2 1 2\n' >splitsfile
"$PROGRAM" >/dev/null
VERSION="$VERSION" "$WORK/venv/bin/python" - >"$WORK/scores" <<'PY'
import flatrank, os, sys
assert flatrank.__file__.startswith(sys.prefix), flatrank.__file__
assert flatrank.__version__ == os.environ["VERSION"], flatrank.__version__
aln = flatrank.read_alignment("infile")
print("1\n2 %1.15f" % aln.score("a,b")[0])
PY
cmp scoresfile "$WORK/scores" || {
  echo "FAILED: the installed package scores $(cat "$WORK/scores"), the program $(cat scoresfile)" >&2
  exit 1
}
