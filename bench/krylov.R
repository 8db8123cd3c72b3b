# The matrix-free engine (tps(engine = "krylov")) against the exact one
# (engine = "tridiagonal") on the same 2-D data (m = 2, y = a smooth surface
# plus noise of sd 0.1), GCV and GML: the difference of log10(n lambda-hat)
# in decades, the ratio of the traces, the largest difference of the fitted
# values over their range, the Krylov fit's Monte-Carlo standard error of
# log10 lambda-hat, probes, steps and kernel passes, and the time and peak
# memory (VmHWM) of each fit, each in a fresh R process.  Sizes: the
# comparison at VANDREL_BENCH_KRYLOV_N (default 3000); with
# VANDREL_BENCH_LARGE=1 the comparison at 20 000 and the Krylov fit alone at
# 10^5 (GCV), whose time the goal puts within twice that of the exact fit
# at 20 000.  Threads: option vandrel.threads from VANDREL_THREADS (default
# 8), OpenBLAS's from the caller.
#
# Measured (OpenBLAS, OPENBLAS_NUM_THREADS=4, vandrel.threads = 4, on a
# shared 15-core machine): n = 20 000 GCV exact 153.6 s 3.1 GB, Krylov
# 91.0 s 1.0 GB (d log10 lambda +0.008, traces 0.9955, fitted values within
# 3.9e-4 of their range; 64 probes, 70 steps); GML exact 125.2 s, Krylov
# 26.9 s 0.23 GB (16 probes); n = 10^5 GCV Krylov 1124 s 1.6 GB, 7.3 times
# the exact fit at 20 000 (16 probes, 110 steps, 112 kernel passes of about
# 10 s: the kernel evaluations, one logarithm per pair, dominate).
#
#   Rscript bench/krylov.R <library path>
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args)) normalizePath(args[[1]]) else ""
threads <- as.integer(Sys.getenv("VANDREL_THREADS", "8"))
large <- Sys.getenv("VANDREL_BENCH_LARGE") == "1"
ncmp <- if (large) 20000L else as.integer(Sys.getenv("VANDREL_BENCH_KRYLOV_N", "3000"))
cat(sprintf("BLAS preload: %s, OPENBLAS_NUM_THREADS=%s, vandrel.threads=%d\n",
            basename(Sys.getenv("LD_PRELOAD", "none")), Sys.getenv("OPENBLAS_NUM_THREADS", "unset"),
            threads))

# The children's results go to a folder of the bench's own (R's session
# folder under /tmp may be swept by others while a long fit runs).
outdir <- file.path(Sys.getenv("VANDREL_BENCH_OUT", "build"), "bench-krylov")
dir.create(outdir, recursive = TRUE, showWarnings = FALSE)

# One fit in a child process: its time, peak memory and what is compared.
child <- function(n, engine, method) {
  out <- file.path(normalizePath(outdir), sprintf("%s-%s-%d.rds", engine, method, n))
  code <- sprintf('
    if (nzchar("%s")) .libPaths(c("%s", .libPaths()))
    suppressPackageStartupMessages(library(vandrel)); options(vandrel.threads = %dL)
    set.seed(42); n <- %dL; x <- matrix(runif(2 * n), n)
    y <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + x[, 2]^2 + rnorm(n, sd = 0.1)
    t <- system.time(f <- tps(x, y, engine = "%s", method = "%s", hat = FALSE))[["elapsed"]]
    hwm <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\\\1",
                          grep("VmHWM", readLines("/proc/self/status"), value = TRUE))) / 1024
    g <- as.matrix(expand.grid(seq(0.05, 0.95, length.out = 40), seq(0.05, 0.95, length.out = 40)))
    saveRDS(list(time = t, hwm = hwm, loglambda = f$loglambda, edf = f$edf, fitted = f$fitted.values,
                 grid = predict(f, g), krylov = f$krylov), "%s")',
    libpath, libpath, threads, n, engine, method, out)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)))
  if (status != 0) stop("the child fit failed")
  readRDS(out)
}

for (method in c("GCV", "GML")) {
  ex <- child(ncmp, "tridiagonal", method)
  kr <- child(ncmp, "krylov", method)
  rng <- diff(range(ex$fitted))
  cat(sprintf("n = %d %s: exact %.1f s %.0f MB, krylov %.1f s %.0f MB; d log10 lambda %+.4f (MC se %.4f), edf %.2f / %.2f = %.4f, max |fitted diff| / range %.2e, on a grid %.2e; probes %d, steps %d, cg steps %d, kernel passes %g\n",
              ncmp, method, ex$time, ex$hwm, kr$time, kr$hwm, kr$loglambda - ex$loglambda,
              kr$krylov$se.loglambda, kr$edf, ex$edf, kr$edf / ex$edf,
              max(abs(kr$fitted - ex$fitted)) / rng, max(abs(kr$grid - ex$grid)) / rng,
              kr$krylov$probes, kr$krylov$steps, kr$krylov$cg.steps, kr$krylov$products))
  if (method == "GCV") exact_gcv <- ex
}
if (large) {
  kr <- child(100000L, "krylov", "GCV")
  cat(sprintf("n = 100000 GCV: krylov %.1f s %.0f MB (%.2f times the exact fit at n = %d, %.1f s %.0f MB); probes %d, steps %d, cg steps %d, kernel passes %g\n",
              kr$time, kr$hwm, kr$time / exact_gcv$time, ncmp, exact_gcv$time, exact_gcv$hwm,
              kr$krylov$probes, kr$krylov$steps, kr$krylov$cg.steps, kr$krylov$products))
}
