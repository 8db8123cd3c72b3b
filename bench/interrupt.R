# How soon a full thin-plate fit stops after Ctrl-C (SIGINT), at several
# points of the fit.  For each host -- R on the reference BLAS, R on
# OpenBLAS, Python on either -- and each delay (seconds after the fit was
# called), a fresh child process generates n points of 2-D data, fits them
# (tps(x, y) in R, ThinPlateSpline().fit(X, y) in Python: GCV, hat values),
# and is sent SIGINT that long into the fit; the latency is the time from
# the signal to the return of the interrupted call (the interrupt condition
# in R, KeyboardInterrupt in Python), on the one clock both processes read.
# At n = 8000 the kernel's build and projection take the first few tenths
# of a second, the reduction to tridiagonal form the next 5-10 s on
# OpenBLAS (about two minutes on the reference BLAS), and then Q is formed
# on a second thread while the search runs, followed by the hat values.
#
#   Rscript bench/interrupt.R <library path> [<python path>]
#
# VANDREL_BENCH_INTERRUPT_N (default 8000), VANDREL_BENCH_INTERRUPT_DELAYS
# (default "0.2 1 3 8 15 40"), VANDREL_BENCH_INTERRUPT_HOSTS (default
# "R:reference R:openblas python:reference python:openblas"; Python hosts
# only with a python path, the build/python of `make python`).  The BLAS of
# a host is preloaded; OPENBLAS_NUM_THREADS is the caller's (4 when unset).
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args) >= 1) normalizePath(args[[1]]) else ""
pypath <- if (length(args) >= 2) normalizePath(args[[2]]) else ""
n <- as.integer(Sys.getenv("VANDREL_BENCH_INTERRUPT_N", "8000"))
delays <- as.numeric(strsplit(Sys.getenv("VANDREL_BENCH_INTERRUPT_DELAYS", "0.2 1 3 8 15 40"),
                              "[ ,]+")[[1]])
hosts <- strsplit(Sys.getenv("VANDREL_BENCH_INTERRUPT_HOSTS",
                             "R:reference R:openblas python:reference python:openblas"),
                  "[ ,]+")[[1]]
if (!nzchar(pypath)) hosts <- grep("^python", hosts, value = TRUE, invert = TRUE)
blas <- c(reference = "/usr/lib/x86_64-linux-gnu/blas/libblas.so.3",
          openblas = "/usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3")
threads <- Sys.getenv("OPENBLAS_NUM_THREADS", "4")

r_child <- function(ready) c(
  if (nzchar(libpath)) sprintf(".libPaths(c('%s', .libPaths()))", libpath),
  "suppressPackageStartupMessages(library(vandrel))",
  sprintf("set.seed(1); n <- %dL; x <- cbind(runif(n), runif(n))", n),
  "y <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + rnorm(n, sd = 0.2)",
  sprintf("writeLines(as.character(Sys.getpid()), '%s')", ready),
  "r <- tryCatch({tps(x, y); 'finished'}, interrupt = function(e) 'interrupted')",
  "cat(r, format(as.numeric(Sys.time()), digits = 15), '\\n')")

py_child <- function(ready) c(
  "import os, time", "import numpy as np", "import vandrel",
  sprintf("rng = np.random.default_rng(1); n = %d", n),
  "X = rng.uniform(size=(n, 2))",
  "y = np.sin(3 * X[:, 0]) * np.cos(2 * X[:, 1]) + 0.2 * rng.standard_normal(n)",
  sprintf("open('%s', 'w').write('%%d\\n' %% os.getpid())", ready),
  "try:", "    vandrel.ThinPlateSpline().fit(X, y); r = 'finished'",
  "except KeyboardInterrupt:", "    r = 'interrupted'",
  "print(r, '%.6f' % time.time(), flush=True)")

# Latency (s) of one interrupted fit, and what the call returned.
one <- function(host, delay) {
  kind <- sub(":.*", "", host)
  lib <- blas[[sub(".*:", "", host)]]
  dir <- tempfile("interrupt"); dir.create(dir)
  ready <- file.path(dir, "ready"); out <- file.path(dir, "out")
  env <- c(paste0("LD_PRELOAD=", lib), paste0("OPENBLAS_NUM_THREADS=", threads))
  if (kind == "R") {
    script <- file.path(dir, "child.R"); writeLines(r_child(ready), script)
    cmd <- file.path(R.home("bin"), "Rscript"); cargs <- shQuote(script)
  } else {
    script <- file.path(dir, "child.py"); writeLines(py_child(ready), script)
    cmd <- "/usr/bin/python3"; cargs <- shQuote(script)
    env <- c(env, paste0("PYTHONPATH=", pypath))
  }
  system2("timeout", c("900", shQuote(cmd), cargs), env = env, stdout = out, stderr = out,
          wait = FALSE)
  t_end <- Sys.time() + 300
  while (!(file.exists(ready) && length(readLines(ready, warn = FALSE)) == 1L)) {
    if (Sys.time() > t_end) stop("the child did not start: ", paste(readLines(out), collapse = "\n"))
    Sys.sleep(0.01)
  }
  Sys.sleep(delay)
  sent <- as.numeric(Sys.time())
  tools::pskill(as.integer(readLines(ready)), tools::SIGINT)
  done <- function() any(grepl("^(interrupted|finished)", readLines(out, warn = FALSE)))
  while (!done()) Sys.sleep(0.01)
  res <- strsplit(trimws(grep("^(interrupted|finished)", readLines(out), value = TRUE)[1]), " +")[[1]]
  unlink(dir, recursive = TRUE)
  c(result = res[1], latency = sprintf("%.2f", as.numeric(res[2]) - sent))
}

cat(sprintf("n = %d, OPENBLAS_NUM_THREADS=%s, library %s\n", n, threads,
            if (nzchar(libpath)) libpath else "(default)"))
for (host in hosts) {
  res <- vapply(delays, function(d) one(host, d), c(result = "", latency = ""))
  cat(sprintf("%-18s %s\n", host,
              paste(sprintf("%gs: %s%s", delays, res["latency", ],
                            ifelse(res["result", ] == "interrupted", "", " (finished)")),
                    collapse = "  ")))
}
