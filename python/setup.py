# Build of the Python package: the engine's C++ sources (everything in the
# repository's src/ but R's host files in src/r, the engine's own LINPACK
# routines in src/linalg among them) and the binding in src/, linked with
# LAPACK and the BLAS.  The metadata are in pyproject.toml.
#
# In the repository the engine is read from ../src and ../include; an sdist
# carries a copy of them under engine/ (made by the sdist command below),
# so that it builds a wheel on its own wherever it is unpacked.
import glob
import os
import re
import shutil

import pybind11
from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.command.sdist import sdist

HERE = os.path.dirname(os.path.abspath(__file__))
os.chdir(HERE)  # the paths below are relative to this directory
BUNDLED = "engine"


def engine_root():
    """The directory holding the engine's src/ and include/, relative to
    this file: the copy of an unpacked sdist, else the repository's."""
    if os.path.isdir(os.path.join(BUNDLED, "src")):
        return BUNDLED
    return ".."


def engine_files(root, patterns):
    """Files of src/ (R's host in src/r left out) and include/ under root
    matching the patterns, relative to this file."""
    out = []
    for pat in patterns:
        out += glob.glob(os.path.join(root, pat), recursive=True)
    r_host = os.path.join(root, "src", "r") + os.sep
    return sorted(f for f in set(out) if not f.startswith(r_host))


class BuildExt(build_ext):
    """Compiles in parallel by default (VANDREL_BUILD_JOBS jobs, at most 4
    unless set), as `build_ext -j` does."""

    def finalize_options(self):
        super().finalize_options()
        if not self.parallel:
            jobs = os.environ.get("VANDREL_BUILD_JOBS")
            self.parallel = int(jobs) if jobs else min(4, os.cpu_count() or 1)


class Sdist(sdist):
    """Puts a copy of the engine's sources and headers into the sdist under
    engine/; the files outside this directory are left out of the list
    that the base command links into the release tree."""

    def make_release_tree(self, base_dir, files):
        files = [f for f in files if not os.path.normpath(f).startswith(os.pardir)]
        super().make_release_tree(base_dir, files)
        root = engine_root()
        for f in engine_files(root, ["src/**/*.cpp", "src/**/*.h", "include/*.h"]):
            dest = os.path.join(base_dir, BUNDLED, os.path.relpath(f, root))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copy2(f, dest)


def version():
    """The package's version, kept in vandrel/__init__.py alone."""
    with open(os.path.join("vandrel", "__init__.py")) as f:
        return re.search(r'^__version__ = "([^"]+)"', f.read(), re.M).group(1)


ROOT = engine_root()
ext = Extension(
    "vandrel._engine",
    sources=engine_files(ROOT, ["src/**/*.cpp"]) + sorted(glob.glob("src/*.cpp")),
    include_dirs=[os.path.join(ROOT, "include"), os.path.join(ROOT, "src"),
                  pybind11.get_include()],
    # a changed header or build setting rebuilds the extension
    depends=engine_files(ROOT, ["src/**/*.h", "include/*.h"]) + ["setup.py"],
    language="c++",
    # -fno-wrapv undoes the interpreter's -fwrapv: the engine is compiled
    # as in R's build, with the standard's rules for signed arithmetic
    extra_compile_args=["-std=c++17", "-O2", "-fno-wrapv", "-Wall", "-Wextra", "-pedantic",
                        "-pthread", "-fvisibility=hidden"],
    extra_link_args=["-pthread"],
    libraries=["lapack", "blas"],
)

setup(version=version(), packages=["vandrel"], ext_modules=[ext], zip_safe=False,
      cmdclass={"build_ext": BuildExt, "sdist": Sdist})
