#!/usr/bin/env bash
# Makes a virtual environment in which `pip install --no-build-isolation .`
# builds and installs the Python package without the network, from any
# Python 3 (a pyenv or self-built one too):
#   scripts/python-venv.sh PYTHON DIR
# The environment gets the wheel builder from Debian's python3-wheel-whl
# and, unless PYTHON is Debian's own, sees Debian's NumPy (and pandas,
# tqdm, matplotlib...), which needs PYTHON to be of Debian's minor version.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: scripts/python-venv.sh PYTHON DIR" >&2
  exit 2
fi
python=$1
dir=$2
debian=/usr/bin/python3
version() { "$1" -c 'import sys; print("%d.%d" % sys.version_info[:2])'; }
if [ "$(version "$python")" != "$(version "$debian")" ]; then
  echo "scripts/python-venv.sh: $python is Python $(version "$python"), but Debian's NumPy is" \
    "built for $(version "$debian"); use a Python $(version "$debian"), or install NumPy for" \
    "$python yourself" >&2
  exit 1
fi
wheel=$(ls /usr/share/python-wheels/wheel-*.whl 2>/dev/null | head -n 1 || true)
if [ -z "$wheel" ]; then
  echo "scripts/python-venv.sh: no wheel builder; install it with: apt-get install python3-wheel-whl" >&2
  exit 1
fi
"$python" -m venv "$dir"
"$dir/bin/python" - <<'PY'
import os, site, sys
# After the environment's own packages: Debian's, for NumPy and the rest.
path = os.path.join(site.getsitepackages()[0], "debian-packages.pth")
with open(path, "w") as f:
    f.write("/usr/lib/python3/dist-packages\n")
PY
PIP_DISABLE_PIP_VERSION_CHECK=1 "$dir/bin/pip" install --no-index -q "$wheel"
echo "scripts/python-venv.sh: made $dir; now: $dir/bin/pip install --no-build-isolation ." >&2
