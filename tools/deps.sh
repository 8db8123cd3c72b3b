#!/bin/sh
# Install what building and testing vandrel needs but this machine lacks:
# R with its development files, a C++ compiler, testthat (and mgcv for the
# benchmarks), knitr, rmarkdown and pandoc for the vignette, future,
# future.apply and progressr for the chunked fits; for the Python package
# Debian's python3 with NumPy, SciPy, pytest, scikit-learn, Dask (and
# pandas for its data frames) and pybind11, the build frontend, wheel and
# venv for the packaging test, and LAPACK and the BLAS to link; the
# hierarchical-matrix library (optional).  Installs
# through apt only when run as root; otherwise it names what is missing and
# stops.
set -eu
need=""
command -v Rscript >/dev/null 2>&1 || need="$need r-base-core"
if ! command -v R >/dev/null 2>&1 || [ ! -f "$(R RHOME 2>/dev/null)/include/R.h" ] && [ ! -f /usr/share/R/include/R.h ]; then
  need="$need r-base-dev"
fi
command -v g++ >/dev/null 2>&1 || need="$need g++"
command -v gfortran >/dev/null 2>&1 || need="$need gfortran"
if command -v Rscript >/dev/null 2>&1; then
  Rscript -e 'quit(status = !requireNamespace("testthat", quietly = TRUE))' >/dev/null 2>&1 || need="$need r-cran-testthat"
  Rscript -e 'quit(status = !requireNamespace("mgcv", quietly = TRUE))' >/dev/null 2>&1 || need="$need r-cran-mgcv"
  # the vignette: knitr and rmarkdown (which brings pandoc)
  Rscript -e 'quit(status = !requireNamespace("knitr", quietly = TRUE))' >/dev/null 2>&1 || need="$need r-cran-knitr"
  Rscript -e 'quit(status = !requireNamespace("rmarkdown", quietly = TRUE))' >/dev/null 2>&1 || need="$need r-cran-rmarkdown"
  # the chunked fits run their reductions through future.apply (optional for
  # users, needed for the parallel tests and benchmarks)
  for p in future future.apply progressr; do
    Rscript -e "quit(status = !requireNamespace('$p', quietly = TRUE))" >/dev/null 2>&1 || need="$need r-cran-$p"
  done
else
  need="$need r-cran-testthat r-cran-mgcv r-cran-knitr r-cran-rmarkdown r-cran-future r-cran-future.apply r-cran-progressr"
fi
command -v pandoc >/dev/null 2>&1 || need="$need pandoc"
# the Python package: Debian's interpreter with NumPy, SciPy, pytest,
# scikit-learn, Dask, pandas, pybind11 and setuptools; build, wheel and
# venv (with ensurepip) to make and install the sdist and the wheel; LAPACK
# and the BLAS to link
py=/usr/bin/python3
[ -x "$py" ] || need="$need python3 python3-dev"
ls /usr/include/python3*/Python.h >/dev/null 2>&1 || need="$need python3-dev"
for m in numpy:python3-numpy scipy:python3-scipy pytest:python3-pytest \
         sklearn:python3-sklearn dask.array:python3-dask pybind11:python3-pybind11 \
         setuptools:python3-setuptools pandas:python3-pandas build:python3-build \
         wheel:python3-wheel ensurepip:python3-venv; do
  [ -x "$py" ] && "$py" -c "import ${m%%:*}" >/dev/null 2>&1 || need="$need ${m##*:}"
done
[ -e /usr/lib/x86_64-linux-gnu/liblapack.so ] || need="$need liblapack-dev"
[ -e /usr/lib/x86_64-linux-gnu/libblas.so ] || need="$need libblas-dev"
# qpdf: R CMD check --as-cran looks at the sizes of PDFs with it (optional:
# installed when running as root, not asked of other users)
if [ "$(id -u)" -eq 0 ]; then command -v qpdf >/dev/null 2>&1 || need="$need qpdf"; fi
# checkbashisms (devscripts): the check reads configure and cleanup with it
# (optional in the same way)
if [ "$(id -u)" -eq 0 ]; then command -v checkbashisms >/dev/null 2>&1 || need="$need devscripts"; fi
case "$(gcc -print-file-name=libasan.so 2>/dev/null)" in
  /*) ;;
  *) need="$need libasan8 libubsan1" ;;
esac
# OpenBLAS: the suite also runs under it (the default BLAS stays the
# reference one, see below)
openblas=/usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3
[ -f "$openblas" ] || need="$need libopenblas0-pthread"
# the hierarchical-matrix library for engine = "krylov"'s hierarchical
# kernel product (optional: without it the package is configured with the
# exact product only)
[ -f /usr/include/hmat/hmat.h ] || need="$need libhmat-oss-dev"
[ -z "$need" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  # optional ones: without OpenBLAS its run is skipped, without the
  # hierarchical-matrix library its product
  for opt in libopenblas0-pthread libhmat-oss-dev; do
    case "$need " in
      *" $opt "*) echo "note: $opt is not installed; its part is skipped" >&2
                  need=$(printf '%s ' "$need" | sed "s/ $opt / /; s/ *$//") ;;
    esac
  done
  [ -z "$need" ] && exit 0
fi
if [ "$(id -u)" -eq 0 ] && command -v apt-get >/dev/null 2>&1; then
  echo "installing:$need"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  # r-base-dev pulls in compilers and R's headers
  apt-get install -y -q --no-install-recommends $need r-base-dev >/dev/null
  # installing OpenBLAS makes it the default BLAS and LAPACK; keep the
  # reference ones as the default and preload OpenBLAS for its own run
  for alt in blas/libblas lapack/liblapack; do
    ref=/usr/lib/x86_64-linux-gnu/$alt.so.3
    [ -f "$ref" ] && { update-alternatives --set "${alt#*/}.so.3-x86_64-linux-gnu" "$ref" >/dev/null 2>&1 || true; }
  done
  true
else
  echo "missing:$need (run 'make test' as root, or install them)" >&2
  exit 1
fi
