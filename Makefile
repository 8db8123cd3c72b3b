# vandrel -- build, test, demo, benchmarks, package check.
#
#   make test      install missing tools, build, run every test under the
#                  reference BLAS, again under OpenBLAS when it is installed,
#                  then the same suite against an AddressSanitizer/UBSan build
#   make unit      the normal build and one run of the suite (reference BLAS)
#   make openblas  the suite under OpenBLAS (skipped when it is not installed)
#   make demo      fit a thin-plate spline to data shipped with R, write
#                  build/demo.png
#   make bench     benchmarks (speed and memory targets live here), the engine
#                  ones on both BLAS, the Python package's fit against R's
#   make check     R CMD check --as-cran of the package (offline: no CRAN
#                  incoming checks)
#   make sanitize  only the sanitizer run
#   make python    the Python package (python/) into build/python
#   make pytest    its test suite (part of make test, as are pytest-openblas
#                  and pytest-sanitize: the same under OpenBLAS and on a
#                  sanitizer build of the extension)

R       ?= R
RSCRIPT ?= Rscript
BUILD   ?= build
LIB     := $(BUILD)/lib
ALIB    := $(BUILD)/asan-lib
SYNC     = sh tools/sync.sh $(2)
# The suite runs in one R process per BLAS, the library preloaded.
REFBLAS  ?= /usr/lib/x86_64-linux-gnu/blas/libblas.so.3
OPENBLAS ?= /usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3
# Threads of the BLAS and of OpenMP during the test runs: a fixed small count
# so that the suite does not oversubscribe a busy machine (the benchmarks
# take OPENBLAS_NUM_THREADS from the caller instead).
TEST_THREADS ?= 2
TESTENV = OPENBLAS_NUM_THREADS=$(TEST_THREADS) OMP_NUM_THREADS=$(TEST_THREADS)

.PHONY: deps install test unit openblas sanitize demo bench check clean python pytest \
	pytest-openblas pytest-sanitize

deps:
	@sh tools/deps.sh

install: deps
	@mkdir -p $(LIB)
	@$(call SYNC,,$(BUILD)/pkg)
	@R_MAKEVARS_USER=$(CURDIR)/tools/Makevars.dev MAKEFLAGS=-j2 \
	  $(R) CMD INSTALL --no-multiarch -l $(LIB) $(BUILD)/pkg >$(BUILD)/install.log 2>&1 \
	  || { cat $(BUILD)/install.log; exit 1; }
	@if grep -E 'warning:' $(BUILD)/install.log; then echo "compiler warnings (see above)"; exit 1; fi

unit: install
	@echo "reference BLAS run:"
	@if [ -f $(REFBLAS) ]; then $(TESTENV) LD_PRELOAD=$(REFBLAS) $(RSCRIPT) tools/run-tests.R $(LIB); \
	  else $(TESTENV) $(RSCRIPT) tools/run-tests.R $(LIB); fi

openblas: install
	@if [ -f $(OPENBLAS) ]; then echo "OpenBLAS run:"; \
	  $(TESTENV) LD_PRELOAD=$(OPENBLAS) $(RSCRIPT) tools/run-tests.R $(LIB); \
	  else echo "OpenBLAS not installed ($(OPENBLAS)): run skipped"; fi

test: unit openblas sanitize pytest pytest-openblas pytest-sanitize

# The Python package: the engine's sources and the binding, built with
# Debian's setuptools and pybind11 by the system interpreter (the first
# python3 on PATH may lack NumPy and the rest).
PYTHON ?= /usr/bin/python3
PYLIB  := $(BUILD)/python

python: deps
	@mkdir -p $(PYLIB)
	@cd python && $(PYTHON) setup.py build --build-base $(CURDIR)/$(BUILD)/python-tmp \
	  --build-lib $(CURDIR)/$(PYLIB) build_ext -j 4 >$(CURDIR)/$(BUILD)/python.log 2>&1 \
	  || { cat $(CURDIR)/$(BUILD)/python.log; exit 1; }
	@if grep -E ': warning:' $(BUILD)/python.log; then echo "compiler warnings (see above)"; exit 1; fi

# One line "N passed, N failed" at the end, as the R runs print.
pytest: python
	@echo "Python run:"
	@PYTHONPATH=$(CURDIR)/$(PYLIB) OPENBLAS_NUM_THREADS=$${OPENBLAS_NUM_THREADS:-2} \
	  OMP_NUM_THREADS=$${OMP_NUM_THREADS:-2} $(PYTHON) tools/run-pytest.py python/tests

# The same suite with OpenBLAS in place of the reference BLAS.
pytest-openblas: python
	@if [ -f $(OPENBLAS) ]; then echo "Python run, OpenBLAS:"; \
	  PYTHONPATH=$(CURDIR)/$(PYLIB) LD_PRELOAD=$(OPENBLAS) OPENBLAS_NUM_THREADS=$${OPENBLAS_NUM_THREADS:-2} \
	  OMP_NUM_THREADS=$${OMP_NUM_THREADS:-2} $(PYTHON) tools/run-pytest.py python/tests; \
	  else echo "OpenBLAS not installed ($(OPENBLAS)): run skipped"; fi

# The suite on an extension built with the address and undefined-behaviour
# sanitizers (the interpreter is not instrumented: the runtime is preloaded,
# leak checks off).  The packaging test, which builds wheels in
# subprocesses, runs in the plain suites only.
PYASAN := $(BUILD)/python-asan
pytest-sanitize: deps
	@mkdir -p $(PYASAN)
	@cd python && CFLAGS="-g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined -fno-sanitize-recover=undefined" \
	  LDFLAGS="-fsanitize=address,undefined" $(PYTHON) setup.py build --build-base $(CURDIR)/$(PYASAN)/tmp \
	  --build-lib $(CURDIR)/$(PYASAN)/lib build_ext -j 4 >$(CURDIR)/$(PYASAN)/build.log 2>&1 \
	  || { cat $(CURDIR)/$(PYASAN)/build.log; exit 1; }
	@echo "Python sanitizer run (address, undefined):"
	@PYTHONPATH=$(CURDIR)/$(PYASAN)/lib ASAN_OPTIONS=detect_leaks=0 \
	  LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libubsan.so)" \
	  OPENBLAS_NUM_THREADS=$${OPENBLAS_NUM_THREADS:-2} OMP_NUM_THREADS=$${OMP_NUM_THREADS:-2} \
	  $(PYTHON) tools/run-pytest.py python/tests --ignore=python/tests/test_packaging.py

sanitize: deps
	@mkdir -p $(ALIB)
	@$(call SYNC,,$(BUILD)/pkg-asan)
	@R_MAKEVARS_USER=$(CURDIR)/tools/Makevars.asan MAKEFLAGS=-j2 \
	  $(R) CMD INSTALL --no-multiarch --no-test-load -l $(ALIB) $(BUILD)/pkg-asan >$(BUILD)/install-asan.log 2>&1 \
	  || { cat $(BUILD)/install-asan.log; exit 1; }
	@echo "sanitizer run (address, undefined):"
	@$(TESTENV) LD_PRELOAD="$$(gcc -print-file-name=libasan.so) $$(gcc -print-file-name=libubsan.so)" \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0:halt_on_error=1 \
	  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
	  $(RSCRIPT) tools/run-tests.R $(ALIB)

demo: install
	@$(RSCRIPT) tools/demo.R $(LIB) $(BUILD)

# Every benchmark on the BLAS R runs on (the reference one), then the engine
# benchmarks again under OpenBLAS when it is installed, with
# OPENBLAS_NUM_THREADS as set (unset: all cores).
BENCH_OPENBLAS ?= bench/tridiag.R bench/engine_tps.R bench/engine_seminorm.R bench/predict.R \
  bench/se.R bench/surfaces.R bench/family.R

bench: install python
	@for f in bench/*.R; do echo "== $$f"; $(RSCRIPT) $$f $(LIB) || exit 1; done
	@if [ -f $(OPENBLAS) ]; then for f in $(BENCH_OPENBLAS); do \
	  echo "== $$f (OpenBLAS)"; LD_PRELOAD=$(OPENBLAS) $(RSCRIPT) $$f $(LIB) || exit 1; done; \
	  else echo "OpenBLAS not installed ($(OPENBLAS)): its benchmark run skipped"; fi
	@echo "== bench/python_vs_r.py"; PYTHONPATH=$(CURDIR)/$(PYLIB) $(PYTHON) bench/python_vs_r.py $(LIB)
	@if [ -f $(OPENBLAS) ]; then echo "== bench/python_vs_r.py (OpenBLAS)"; \
	  LD_PRELOAD=$(OPENBLAS) PYTHONPATH=$(CURDIR)/$(PYLIB) $(PYTHON) bench/python_vs_r.py $(LIB); fi

check: deps
	@rm -rf $(BUILD)/check && mkdir -p $(BUILD)/check
	@$(call SYNC,,$(BUILD)/check/src)
	@# an offline stand-in for the repository's package table, which the
	@# check reads when a suggested package is not installed
	@mkdir -p $(BUILD)/check/web/web/packages && $(RSCRIPT) -e \
	  'saveRDS(data.frame(Package = character(), Maintainer = character()), "$(BUILD)/check/web/web/packages/packages.rds")'
	cd $(BUILD)/check && $(R) CMD build src && \
	  _R_CHECK_FORCE_SUGGESTS_=false _R_CHECK_CRAN_INCOMING_=false \
	  R_CRAN_WEB=file://$(abspath $(BUILD))/check/web \
	  $(R) CMD check --as-cran --no-manual vandrel_*.tar.gz

clean:
	rm -rf $(BUILD)
