# Build of the Python package: the engine's C++ sources (everything in
# ../src but R's host files) and the binding in src/, linked with LAPACK
# and the BLAS.  Run by `make python` with Debian's setuptools and pybind11.
import glob
import os

import pybind11
from setuptools import Extension, setup

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
os.chdir(ROOT)

# R's host (src/r: the .Call and .C entries, their registration and
# argument readers) is left out; everything else is the engine.
def engine_sources():
    return [f for f in sorted(glob.glob("src/**/*.cpp", recursive=True))
            if not f.startswith("src/r/")]


ext = Extension(
    "vandrel._engine",
    sources=engine_sources() + sorted(glob.glob("python/src/*.cpp")),
    include_dirs=["include", "src", pybind11.get_include()],
    # a changed header or build setting rebuilds the extension
    depends=sorted(glob.glob("src/**/*.h", recursive=True) + glob.glob("include/*.h")) +
    ["python/setup.py"],
    language="c++",
    # -fno-wrapv undoes the interpreter's -fwrapv: the engine is compiled
    # as in R's build, with the standard's rules for signed arithmetic
    extra_compile_args=["-std=c++17", "-O2", "-fno-wrapv", "-Wall", "-Wextra", "-pedantic",
                        "-pthread", "-fvisibility=hidden"],
    extra_link_args=["-pthread"],
    libraries=["lapack", "blas"],
)

setup(
    name="vandrel",
    version="0.1.0",
    description="Thin-plate smoothing splines in any dimension, lambda by GCV or GML",
    packages=["vandrel"],
    package_dir={"vandrel": "python/vandrel"},
    ext_modules=[ext],
    zip_safe=False,
)
