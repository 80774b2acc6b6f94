"""Builds the Python package with the project's own CMake build: the shared
library and the extension, with the same flags as every other build (the
synthesizer is bit-exact only with them), then places both in the package,
the extension finding the library beside itself."""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = Path(__file__).resolve().parent
LIBRARY = "libkelvor.so.0"  # the SONAME the extension links against


def version():
    header = (ROOT / "include" / "kelvor_c.h").read_text()
    return re.search(r'#define KELVOR_VERSION "([0-9.]+)"', header).group(1)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        import pybind11

        build = Path(self.build_temp).resolve() / "cmake"
        subprocess.run(
            ["cmake", "-S", str(ROOT), "-B", str(build), "-DCMAKE_BUILD_TYPE=Release",
             "-DKELVOR_BUILD_TESTS=OFF", "-DKELVOR_BUILD_TOOL=OFF",
             "-DKELVOR_BUILD_BENCHMARKS=OFF", "-DKELVOR_BUILD_EXAMPLES=OFF",
             "-DKELVOR_BUILD_PYTHON=ON", f"-DKELVOR_PYTHON_EXECUTABLE={sys.executable}",
             f"-Dpybind11_DIR={pybind11.get_cmake_dir()}",
             # The library inside the package folder, found as $ORIGIN.
             "-DCMAKE_INSTALL_LIBDIR=kelvor", "-DKELVOR_PYTHON_INSTALL_DIR=.",
             "-DCMAKE_BUILD_WITH_INSTALL_RPATH=ON"],
            check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run(["cmake", "--build", str(build), "--target", "kelvor_python", "-j", jobs],
                       check=True)
        target = Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        (built,) = (build / "python" / "kelvor").glob("_kelvor*.so")
        shutil.copyfile(built, target)
        shutil.copyfile(build / LIBRARY, target.parent / LIBRARY)


setup(
    version=version(),
    packages=["kelvor"],
    package_dir={"": "python"},
    package_data={"kelvor": ["_kelvor.pyi", "py.typed"]},
    ext_modules=[Extension("kelvor._kelvor", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    # Out of the CMake build folders (build/, build-*), which are the
    # developers' own.
    options={"build": {"build_base": "build-python"},
             "egg_info": {"egg_base": "build-python"}},
    zip_safe=False,
)
