# How soon a thin-plate fit stops after Ctrl-C (SIGINT), at several points
# of the fit.  For each host -- R on the reference BLAS, R on OpenBLAS,
# Python on either -- each call and each delay (seconds after the call
# began), a fresh child process generates n points of 2-D data, makes the
# call and is sent SIGINT that long into it; the latency is the time from
# the signal to the return of the interrupted call (the interrupt condition
# in R, KeyboardInterrupt in Python), on the one clock both processes read.
# The calls: "fit", the full fit (tps(x, y) in R,
# ThinPlateSpline().fit(X, y) in Python: GCV, hat values); "basis", a
# reduced-basis fit of 5 n points on n / 8 of them; "se" (R only), posterior
# standard errors at 2000 new points of a full fit made beforehand (the
# reduction at the centres, then blocks of points).  In a full fit at n =
# 8000 the kernel's build and projection take the first few tenths of a
# second, the reduction to tridiagonal form the next 5-10 s on OpenBLAS
# (about two minutes on the reference BLAS), and then Q is formed on a
# second thread while the search runs, followed by the hat values.
#
#   Rscript bench/interrupt.R <library path> [<python path>]
#
# VANDREL_BENCH_INTERRUPT_N (default 8000), VANDREL_BENCH_INTERRUPT_DELAYS
# (default "0.2 1 3 8 15 40"), VANDREL_BENCH_INTERRUPT_CALLS (default
# "fit"; any of "fit basis se"), VANDREL_BENCH_INTERRUPT_HOSTS (default
# "R:reference R:openblas python:reference python:openblas"; Python hosts
# only with a python path, the build/python of `make python`).  The BLAS of
# a host is preloaded; OPENBLAS_NUM_THREADS is the caller's (4 when unset).
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args) >= 1) normalizePath(args[[1]]) else ""
pypath <- if (length(args) >= 2) normalizePath(args[[2]]) else ""
n <- as.integer(Sys.getenv("VANDREL_BENCH_INTERRUPT_N", "8000"))
delays <- as.numeric(strsplit(Sys.getenv("VANDREL_BENCH_INTERRUPT_DELAYS", "0.2 1 3 8 15 40"),
                              "[ ,]+")[[1]])
calls <- strsplit(Sys.getenv("VANDREL_BENCH_INTERRUPT_CALLS", "fit"), "[ ,]+")[[1]]
hosts <- strsplit(Sys.getenv("VANDREL_BENCH_INTERRUPT_HOSTS",
                             "R:reference R:openblas python:reference python:openblas"),
                  "[ ,]+")[[1]]
if (!nzchar(pypath)) hosts <- grep("^python", hosts, value = TRUE, invert = TRUE)
blas <- c(reference = "/usr/lib/x86_64-linux-gnu/blas/libblas.so.3",
          openblas = "/usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3")
threads <- Sys.getenv("OPENBLAS_NUM_THREADS", "4")

# the setup (not timed) and the interrupted call of each
r_calls <- list(
  fit = c("", "tps(x, y)"),
  basis = c("", "tpsbasis(xb, yb, nbasis = n %/% 8L)"),
  se = c("f <- tps(x, y, hat = FALSE); x0 <- cbind(runif(2000), runif(2000))",
         "predict(f, x0, se.fit = TRUE)"))
py_calls <- list(
  fit = c("pass", "vandrel.ThinPlateSpline().fit(X, y)"),
  basis = c("pass", "vandrel.ThinPlateSpline(basis=Xb[:n // 8]).fit(Xb, yb)"))

r_child <- function(ready, call) c(
  if (nzchar(libpath)) sprintf(".libPaths(c('%s', .libPaths()))", libpath),
  "suppressPackageStartupMessages(library(vandrel))",
  sprintf("set.seed(1); n <- %dL; x <- cbind(runif(n), runif(n))", n),
  "y <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + rnorm(n, sd = 0.2)",
  "xb <- cbind(runif(5 * n), runif(5 * n)); yb <- sin(3 * xb[, 1]) + rnorm(5 * n, sd = 0.2)",
  r_calls[[call]][1],
  sprintf("writeLines(as.character(Sys.getpid()), '%s')", ready),
  sprintf("r <- tryCatch({%s; 'finished'}, interrupt = function(e) 'interrupted')",
          r_calls[[call]][2]),
  "cat(r, format(as.numeric(Sys.time()), digits = 15), '\\n')")

py_child <- function(ready, call) c(
  "import os, time", "import numpy as np", "import vandrel",
  sprintf("rng = np.random.default_rng(1); n = %d", n),
  "X = rng.uniform(size=(n, 2))",
  "y = np.sin(3 * X[:, 0]) * np.cos(2 * X[:, 1]) + 0.2 * rng.standard_normal(n)",
  "Xb = rng.uniform(size=(5 * n, 2)); yb = np.sin(3 * Xb[:, 0]) + 0.2 * rng.standard_normal(5 * n)",
  py_calls[[call]][1],
  sprintf("open('%s', 'w').write('%%d\\n' %% os.getpid())", ready),
  "try:", paste0("    ", py_calls[[call]][2], "; r = 'finished'"),
  "except KeyboardInterrupt:", "    r = 'interrupted'",
  "print(r, '%.6f' % time.time(), flush=True)")

# Latency (s) of one interrupted call, and what it returned.
one <- function(host, call, delay) {
  kind <- sub(":.*", "", host)
  lib <- blas[[sub(".*:", "", host)]]
  dir <- tempfile("interrupt"); dir.create(dir)
  ready <- file.path(dir, "ready"); out <- file.path(dir, "out")
  env <- c(paste0("LD_PRELOAD=", lib), paste0("OPENBLAS_NUM_THREADS=", threads))
  if (kind == "R") {
    script <- file.path(dir, "child.R"); writeLines(r_child(ready, call), script)
    cmd <- file.path(R.home("bin"), "Rscript"); cargs <- shQuote(script)
  } else {
    script <- file.path(dir, "child.py"); writeLines(py_child(ready, call), script)
    cmd <- "/usr/bin/python3"; cargs <- shQuote(script)
    env <- c(env, paste0("PYTHONPATH=", pypath))
  }
  system2("timeout", c("900", shQuote(cmd), cargs), env = env, stdout = out, stderr = out,
          wait = FALSE)
  t_end <- Sys.time() + 600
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
for (host in hosts) for (call in calls) {
  if (startsWith(host, "python") && is.null(py_calls[[call]])) next
  res <- vapply(delays, function(d) one(host, call, d), c(result = "", latency = ""))
  cat(sprintf("%-18s %-6s %s\n", host, call,
              paste(sprintf("%gs: %s%s", delays, res["latency", ],
                            ifelse(res["result", ] == "interrupted", "", " (finished)")),
                    collapse = "  ")))
}
