"""Builds the Python package flatrank: CMake compiles its module with the
rest of the program's libraries, and setuptools packs python/flatrank with
it.  `pip install --no-build-isolation .` runs it."""
import importlib.util
import os
import re
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = os.path.dirname(os.path.abspath(__file__))


def project_version():
    """CMake's project() version, which pip keeps as it is (three numbers
    without leading zeros are already PEP 440's normal form)."""
    with open(os.path.join(ROOT, "CMakeLists.txt")) as f:
        return re.search(r"project\(flatrank VERSION ([0-9.]+)", f.read()).group(1)


# Without build isolation pip builds with the environment's setuptools,
# which before version 70.1 writes wheels only through the separate wheel
# package; a fresh virtual environment lacks it.
if "bdist_wheel" in sys.argv and importlib.util.find_spec("wheel") is None:
    sys.exit("flatrank: building the wheel needs the 'wheel' package, which %s lacks; make the "
             "environment with scripts/python-venv.sh (it takes Debian's python3-wheel-whl), or "
             "install wheel into it" % sys.executable)


class CMakeExtension(Extension):
    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures and builds the module's target in the build's temporary
    directory, for the interpreter that runs the build, and puts the module
    where setuptools packs the package.  FLATRANK_CMAKE_BUILD_DIR names a
    build tree configured with FLATRANK_PYTHON=ON to build in instead."""

    def build_extension(self, ext):
        out = os.path.dirname(os.path.abspath(self.get_ext_fullpath(ext.name)))
        build = os.environ.get("FLATRANK_CMAKE_BUILD_DIR")
        jobs = str(min(os.cpu_count() or 1, 8))
        if not build:
            build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
            subprocess.run(["cmake", "-S", ROOT, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                            "-DBUILD_TESTING=OFF", "-DFLATRANK_PYTHON=ON",
                            "-DPython_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", build, "--target", "_flatrank", "-j", jobs], check=True)
        built = os.path.join(build, "python", "flatrank", os.path.basename(self.get_ext_fullpath(ext.name)))
        os.makedirs(out, exist_ok=True)
        self.copy_file(built, self.get_ext_fullpath(ext.name))
        # The program's drawing scripts, which the package's pictures run.
        for script in ("flatrank_plot.py", "flatrank_report.py"):
            self.copy_file(os.path.join(ROOT, "src", "plot", script), os.path.join(out, script))


setup(
    name="flatrank",
    version=project_version(),
    description="SVD scores of the splits of a DNA alignment, and the quartet tree",
    packages=["flatrank"],
    package_dir={"": "python"},
    package_data={"flatrank": ["py.typed", "_flatrank.pyi"]},
    ext_modules=[CMakeExtension("flatrank._flatrank")],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.9",
    install_requires=["numpy"],
    zip_safe=False,
)
