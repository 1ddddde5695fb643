"""Builds dunvel's compiled core from the library sources of the repository.

The extension is one binding unit (src/_core.cpp) compiled together with the
libraries it binds, with the project's floating-point rules: products and
sums stay as written (no contraction into fused multiply-adds, no fast-math),
so that the results equal those of the Octave plug-ins bit for bit.
"""
import glob
import os
import platform

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension
from setuptools import setup

HERE = os.path.dirname(os.path.abspath(__file__))
os.chdir(HERE)
REPOSITORY = os.path.dirname(HERE)

# Each library's header folder and the glob of its sources; the binding
# comes first.
LIBRARIES = {
    "libtaperkit/include": "libtaperkit/src/*.cpp",
    "filterengine": "filterengine/*.cpp",
    "lpsdplan": "lpsdplan/*.cpp",
    "liblpsd": "liblpsd/*.cpp",
    "include": "cppapi/*.cpp",
}
# The unit that only gives the shared library libdunvel.so a source.
NOT_NEEDED = {"cppapi/shared_library.cpp"}


def library_sources():
    # setuptools takes sources relative to this folder only.
    sources = [os.path.join("src", "_core.cpp")]
    for pattern in LIBRARIES.values():
        found = sorted(path for path in glob.glob(os.path.join(REPOSITORY, pattern))
                       if os.path.relpath(path, REPOSITORY) not in NOT_NEEDED)
        if not found:
            raise SystemExit(
                f"dunvel: no sources match {pattern} beside {HERE}; "
                "build the package from its folder inside the repository")
        sources += [os.path.relpath(path, HERE) for path in found]
    return sources


flags = ["-ffp-contract=off", "-fno-fast-math", "-Wall", "-Wextra", "-pthread"]
# 32-bit x86 would otherwise compute in the x87 unit's extended precision.
if platform.machine() in ("i386", "i486", "i586", "i686", "x86"):
    flags += ["-msse2", "-mfpmath=sse"]

core = Pybind11Extension(
    "dunvel._core",
    sources=library_sources(),
    include_dirs=[os.path.join(REPOSITORY, d) for d in LIBRARIES],
    cxx_std=17,
    extra_compile_args=flags,
    extra_link_args=["-pthread"],
)

# Compile the sources side by side; DUNVEL_BUILD_JOBS sets how many.
ParallelCompile("DUNVEL_BUILD_JOBS", default=4).install()

# DUNVEL_BUILD_TEMP moves setuptools' working folder out of the source tree
# (the CMake build points it into its own build folder).
options = {}
if os.environ.get("DUNVEL_BUILD_TEMP"):
    options["build"] = {"build_base": os.environ["DUNVEL_BUILD_TEMP"]}

setup(ext_modules=[core], options=options)
