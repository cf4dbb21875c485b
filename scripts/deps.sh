#!/usr/bin/env bash
# Installs the Debian packages that the build, the tests and the tools need,
# when any is missing (root, or sudo, on Debian or Ubuntu).  Each line of
# the list below names one package; a machine that has them all is left as
# it is.
set -euo pipefail
packages=(
  cmake g++ libgtest-dev zlib1g-dev libncl-dev libcli11-dev
  python3-matplotlib
)
# VCF and BCF through htslib; tabix indexes bgzipped VCF (the README, the benchmark).
packages+=(libhts-dev tabix)
# The install tests (groff, pkg-config) and cpack -G DEB (dpkg-shlibdeps, file).
packages+=(groff-base pkgconf dpkg-dev file)
# The workflow's test runs Snakemake.
packages+=(snakemake)
# The report's test shows its page in a headless browser.
packages+=(chromium)
# The Python package: built with pybind11 by setuptools driving CMake,
# installed into a virtual environment by pip in its test, and tested with
# pytest beside NumPy, pandas and SciPy.
packages+=(pybind11-dev python3-pybind11 python3-setuptools python3-venv python3-pip
  python3-numpy python3-pandas python3-scipy python3-pytest python3-wheel python3-wheel-whl)
# Its progress bars, and its trees handed to DendroPy and ETE 3 (each optional
# at run time; the tests use them).
packages+=(python3-tqdm python3-dendropy python3-ete3)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0
if ! command -v apt-get >/dev/null; then
  echo "scripts/deps.sh: missing packages (${missing[*]}) and no apt-get to install them" >&2
  exit 1
fi
sudo=""
[ "$(id -u)" -eq 0 ] || sudo=sudo
echo "scripts/deps.sh: installing ${missing[*]}" >&2
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
