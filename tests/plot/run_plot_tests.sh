#!/usr/bin/env bash
# Runs plot_test.py (the test names given, or all) under the first Python 3
# that has matplotlib: python3 on PATH, then the system's.  Without one the
# tests are skipped (status 77) and say why.
set -u
script="$1"
shift
for py in python3 /usr/bin/python3; do
  if command -v "$py" >/dev/null 2>&1 && "$py" -c "import matplotlib" >/dev/null 2>&1; then
    # No bytecode caches in the source tree.
    PYTHONDONTWRITEBYTECODE=1 FLATRANK_PLOT_SCRIPT="$script" exec "$py" -m unittest -v "$@"
  fi
done
echo "skipped: no Python 3 with matplotlib (tried python3 on PATH and /usr/bin/python3);" \
  "install it with: apt-get install python3-matplotlib" >&2
exit 77
