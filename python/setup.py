"""Builds dunvel's compiled core with the repository's CMake build.

The extension dunvel._core is the CMake target dunvel_core (python/CMakeLists.txt):
the binding unit src/_core.cpp linked with the project's static libraries,
every source compiled with the project's flags and per-file options (products
and sums stay as written: no contraction into fused multiply-adds, no
fast-math), so that the results equal those of the Octave plug-ins bit for
bit. build_ext configures the repository in a build folder of its own, builds
that one target and copies the module into the package.

Environment:
  DUNVEL_BUILD_JOBS   parallel compile jobs (default 4)
  DUNVEL_BUILD_TEMP   setuptools' working folder, which holds the CMake build
                      folder (default: build/ beside this file)
  DUNVEL_CMAKE_ARGS   more arguments for the CMake configure step, e.g.
                      "-DCMAKE_BUILD_TYPE=Release -G Ninja"
  DUNVEL_CORE_MODULE  a module already built by the target dunvel_core of a
                      configured tree (the in-tree build passes its own):
                      copied as it is, nothing is compiled
"""
import os
import shlex
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
os.chdir(HERE)
REPOSITORY = os.path.dirname(HERE)
TARGET = "dunvel_core"


def pybind11_location():
    """pybind11_DIR for CMake when the pybind11 module that this Python sees
    carries pybind11's CMake files (a pip-installed pybind11 does; Debian's
    are in /usr/lib/cmake, where CMake looks anyway)."""
    try:
        import pybind11
    except ImportError:
        return []
    folder = pybind11.get_cmake_dir()
    if not os.path.isfile(os.path.join(folder, "pybind11Config.cmake")):
        return []
    return [f"-Dpybind11_DIR={folder}"]


class CMakeExtension(Extension):
    """An extension whose sources CMake knows: setuptools compiles nothing."""

    def __init__(self, name):
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        destination = self.get_ext_fullpath(ext.name)
        os.makedirs(os.path.dirname(destination), exist_ok=True)
        module = os.environ.get("DUNVEL_CORE_MODULE") or self.cmake_build()
        if not os.path.isfile(module):
            raise SystemExit(f"dunvel: the compiled core {module} does not exist")
        shutil.copyfile(module, destination)
        shutil.copymode(module, destination)

    def cmake_build(self):
        """Configures the repository for the extension alone and builds it;
        returns the module's path."""
        if not os.path.isfile(os.path.join(REPOSITORY, "CMakeLists.txt")):
            raise SystemExit(
                f"dunvel: no CMakeLists.txt in {REPOSITORY}; build the package "
                "from its folder inside the repository")
        if shutil.which("cmake") is None:
            raise SystemExit("dunvel: building the package needs CMake (apt-get install cmake)")
        build_dir = os.path.join(os.path.abspath(self.build_temp), "cmake")
        configure = [
            "cmake", "-S", REPOSITORY, "-B", build_dir,
            "-DDUNVEL_PYTHON=ON", "-DDUNVEL_PYTHON_ENV=OFF",
            "-DDUNVEL_TESTS=OFF", "-DDUNVEL_BENCH=OFF", "-DDUNVEL_OCTAVE=OFF",
            f"-DDUNVEL_PYTHON_EXECUTABLE={sys.executable}",
        ] + pybind11_location() + shlex.split(os.environ.get("DUNVEL_CMAKE_ARGS", ""))
        jobs = os.environ.get("DUNVEL_BUILD_JOBS", "4")
        build = ["cmake", "--build", build_dir, "--target", TARGET, "-j", jobs]
        for command in (configure, build):
            print(" ".join(shlex.quote(word) for word in command), flush=True)
            subprocess.run(command, check=True)
        with open(os.path.join(build_dir, "python", "core-module.txt")) as where:
            return where.read().strip()


# DUNVEL_BUILD_TEMP moves setuptools' working folder out of the source tree.
options = {}
if os.environ.get("DUNVEL_BUILD_TEMP"):
    options["build"] = {"build_base": os.environ["DUNVEL_BUILD_TEMP"]}

setup(ext_modules=[CMakeExtension("dunvel._core")],
      cmdclass={"build_ext": CMakeBuild},
      options=options)
