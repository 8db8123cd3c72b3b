# The matrix-free engine (tps(engine = "krylov")) against the exact one
# (engine = "tridiagonal") on the same 2-D data (m = 2, y = a smooth surface
# plus noise of sd 0.1), GCV and GML: the difference of log10(n lambda-hat)
# in decades, the ratio of the traces, the largest difference of the fitted
# values over their range, the Krylov fit's Monte-Carlo standard error of
# log10 lambda-hat, probes, steps and kernel passes, and the time and peak
# memory (VmHWM) of each fit, each in a fresh R process; then the Krylov
# fit on single-precision tiles (control$precision = "single", the
# default) against the double one.  Sizes: the comparison at
# VANDREL_BENCH_KRYLOV_N (default 3000); with VANDREL_BENCH_LARGE=1 the
# comparison at 20 000 and the Krylov fits alone at 10^5 (GCV, 2-D and 3-D,
# y gaining cos(4 x3)), whose time the goal puts within twice that of the
# exact fit at 20 000.  Threads: option vandrel.threads from VANDREL_THREADS
# (default 8), OpenBLAS's from the caller.
#
# Measured (OpenBLAS, OPENBLAS_NUM_THREADS=4, vandrel.threads = 4, on a
# shared 15-core machine under a load of 6 to 16), one run:
# n = 20 000 GCV exact 136.8 s 3.1 GB; Krylov double 21.2 s 0.69 GB (d log10
# lambda +0.0088, traces 0.9967, fitted values within 4.1e-4 of their range;
# 64 probes, 50 steps), single 10.3 s (lambda -0.00006 decade and trace
# 1.0001 of the double fit's); GML exact 131.7 s, Krylov double 8.4 s 0.22 GB,
# single 4.4 s (-0.00002 decade, trace 1.0000).  n = 10^5 2-D GCV: double
# 369.7 s 1.68 GB (2.70 times the exact fit at 20 000), single 124.9 s 1.68 GB
# (0.91 times; -0.00019 decade, trace 1.0002, fitted values within 6.6e-6 of
# their range); 32 probes, 50 steps, 122 passes.  n = 10^5 3-D GCV: double
# 681.2 s 2.19 GB, single 370.0 s 2.26 GB (2.71 times; +0.0017 decade, trace
# 0.9982, fitted values within 2.6e-5); 32 probes, 70 steps, edf 360.  With
# the Lanczos bases reserved before the threads step them (no two copies of
# a basis while it grows), the 3-D single fit alone: 375.9 s, 2.02 GB.
# Before the register-blocked products and single precision the 2-D fit at
# 10^5 took 556.5 s (16 probes, 110 steps, 112 passes).  The Lanczos steps
# at 10^5 (2-D, single, 32 probes fixed): 30 steps give log10 lambda-hat
# -1.2141 and edf 172.7, 50 (the adaptive rule's stop) -1.2114 and 169.3,
# 70 -1.2101 and 171.2: the rule stops where the steps move lambda-hat by
# about 0.001 decade and the trace within its Monte-Carlo error, not later.
#
# Again with the hierarchical product in the engine (the Krylov fits here
# name product = "exact" unless said; VANDREL_BENCH_DOUBLE=0, same machine
# and threads, one run): n = 20 000 GCV exact 123.1 s 3.15 GB, Krylov double
# 23.3 s 0.61 GB (+0.0088 decade, traces 0.9967, fitted values within 4.1e-4
# of their range), single 13.7 s; GML exact 128.7 s, Krylov double 8.8 s,
# single 5.0 s.  n = 10^5 2-D GCV single 202.2 s 1.47 GB (1.64 times the
# exact fit at 20 000), hierarchical 37.2 s 2.49 GB (0.30 times; +0.00019
# decade, edf 0.9998, fitted values within 6.6e-6 of the single fit's
# range); 3-D single 445.0 s 2.0 GB (3.61 times).
#
# One symmetric kernel pass (each pair once; block of b vectors: 4, and 17
# = 16 probes and the response) in the parent before the fits,
# VANDREL_BENCH_PASS_N points (default 20 000; 10^5 with
# VANDREL_BENCH_LARGE=1).  At n = 10^5 on 4 threads: b = 4 1.74 s double,
# 0.64 s single; b = 17 2.48 s double (was 4.13 s at b = 16 with the
# unblocked multiply-adds), 1.04 s single; per thread on 1 thread b = 17
# 5.6e8 pairs/s double, 1.4e9 single.  In a double pass at b = 17 the
# kernel values take about 40-55 % (the logarithm, or the square root in
# 3-D), the register-blocked multiply-adds 25-35 %, the transposed tile of
# the mirrored half 13-17 %.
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

# One symmetric kernel pass K X with nt threads: seconds and pairs per second.
kernel_pass <- function(n, b, nt, single = FALSE) {
  set.seed(7)
  p <- matrix(runif(2 * n), n, 2)
  x <- matrix(rnorm(n * b), n, b)
  t <- system.time(.Call(vandrel:::C_vdr_kernel_product, p, p, 2L, x, as.integer(nt),
                         as.integer(single)))[["elapsed"]]
  cat(sprintf("kernel pass n = %d, b = %d, %d threads, %s: %.2f s, %.2e pairs/s (%.2e per thread)\n",
              n, b, nt, if (single) "single" else "double", t, n * (n + 1) / 2 / t,
              n * (n + 1) / 2 / t / nt))
}
if (nzchar(libpath)) .libPaths(c(libpath, .libPaths()))
suppressPackageStartupMessages(library(vandrel))
npass <- as.integer(Sys.getenv("VANDREL_BENCH_PASS_N", if (large) "100000" else "20000"))
for (single in c(FALSE, TRUE)) for (b in c(4L, 17L))
  for (nt in unique(c(1L, min(4L, threads), threads))) kernel_pass(npass, b, nt, single)

# The children's results go to a folder of the bench's own (R's session
# folder under /tmp may be swept by others while a long fit runs).
outdir <- file.path(Sys.getenv("VANDREL_BENCH_OUT", "build"), "bench-krylov")
dir.create(outdir, recursive = TRUE, showWarnings = FALSE)

# One fit in a child process: its time, peak memory and what is compared.
# d = 3: y gains cos(4 x3); precision, product: control$precision and
# control$product of the Krylov fit (the exact tiled product unless asked).
child <- function(n, engine, method, d = 2L, precision = "double", product = "exact") {
  out <- file.path(normalizePath(outdir), sprintf("%s-%s-%d-%dd-%s-%s.rds", engine, method, n, d,
                                                  precision, product))
  ctl <- if (engine == "krylov")
    sprintf(', control = list(precision = "%s", product = "%s")', precision, product) else ""
  code <- sprintf('
    if (nzchar("%s")) .libPaths(c("%s", .libPaths()))
    suppressPackageStartupMessages(library(vandrel)); options(vandrel.threads = %dL)
    set.seed(42); n <- %dL; d <- %dL; x <- matrix(runif(d * n), n)
    y <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + x[, 2]^2 + rnorm(n, sd = 0.1)
    if (d == 3L) y <- y + cos(4 * x[, 3])
    t <- system.time(f <- tps(x, y, engine = "%s", method = "%s", hat = FALSE%s))[["elapsed"]]
    hwm <- as.numeric(sub("[^0-9]*([0-9]+).*", "\\\\1",
                          grep("VmHWM", readLines("/proc/self/status"), value = TRUE))) / 1024
    g <- as.matrix(expand.grid(rep(list(seq(0.05, 0.95, length.out = if (d == 3L) 12 else 40)), d)))
    saveRDS(list(time = t, hwm = hwm, loglambda = f$loglambda, edf = f$edf, fitted = f$fitted.values,
                 grid = predict(f, g), krylov = f$krylov), "%s")',
    libpath, libpath, threads, n, d, engine, method, ctl, out)
  status <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)))
  if (status != 0) stop("the child fit failed")
  readRDS(out)
}

# The single-precision fit against the double one (same probes).
vs_double <- function(sg, db, what)
  cat(sprintf("  %s single: %.1f s %.0f MB; d log10 lambda vs double %+.5f, edf %.4f of double's, max |fitted diff| / range %.2e; steps %d, cg steps %d, cg residual %.1e\n",
              what, sg$time, sg$hwm, sg$loglambda - db$loglambda, sg$edf / db$edf,
              max(abs(sg$fitted - db$fitted)) / diff(range(db$fitted)), sg$krylov$steps,
              sg$krylov$cg.steps, sg$krylov$cg.residual))

for (method in c("GCV", "GML")) {
  ex <- child(ncmp, "tridiagonal", method)
  kr <- child(ncmp, "krylov", method)
  rng <- diff(range(ex$fitted))
  cat(sprintf("n = %d %s: exact %.1f s %.0f MB, krylov %.1f s %.0f MB; d log10 lambda %+.4f (MC se %.4f), edf %.2f / %.2f = %.4f, max |fitted diff| / range %.2e, on a grid %.2e; probes %d, steps %d, cg steps %d, kernel passes %g\n",
              ncmp, method, ex$time, ex$hwm, kr$time, kr$hwm, kr$loglambda - ex$loglambda,
              kr$krylov$se.loglambda, kr$edf, ex$edf, kr$edf / ex$edf,
              max(abs(kr$fitted - ex$fitted)) / rng, max(abs(kr$grid - ex$grid)) / rng,
              kr$krylov$probes, kr$krylov$steps, kr$krylov$cg.steps, kr$krylov$products))
  vs_double(child(ncmp, "krylov", method, precision = "single"), kr, sprintf("n = %d %s", ncmp, method))
  if (method == "GCV") exact_gcv <- ex
}
if (large) {
  # VANDREL_BENCH_DOUBLE=0 leaves out the double-precision fits at 10^5
  dbl <- Sys.getenv("VANDREL_BENCH_DOUBLE", "1") != "0"
  say <- function(kr, what)
    cat(sprintf("n = 100000 %s GCV: krylov %.1f s %.0f MB (%.2f times the exact 2-D fit at n = %d, %.1f s %.0f MB); loglambda %.4f, edf %.2f, probes %d, steps %d, cg steps %d, kernel passes %g\n",
                what, kr$time, kr$hwm, kr$time / exact_gcv$time, ncmp, exact_gcv$time,
                exact_gcv$hwm, kr$loglambda, kr$edf, kr$krylov$probes, kr$krylov$steps,
                kr$krylov$cg.steps, kr$krylov$products))
  for (d in 2:3) {
    sg <- child(100000L, "krylov", "GCV", d, "single")
    say(sg, sprintf("%d-D single, exact product", d))
    if (dbl) {
      kr <- child(100000L, "krylov", "GCV", d)
      say(kr, sprintf("%d-D double, exact product", d))
      vs_double(sg, kr, sprintf("n = 100000 %d-D GCV", d))
    }
    if (d == 2L && .Call(vandrel:::C_vdr_hierarchical_available)) {
      hm <- child(100000L, "krylov", "GCV", d, "double", "hierarchical")
      say(hm, "2-D hierarchical product")
      cat(sprintf("  hierarchical against the single exact-product fit: d log10 lambda %+.5f, edf ratio %.4f, max |fitted diff| / range %.2e\n",
                  hm$loglambda - sg$loglambda, hm$edf / sg$edf,
                  max(abs(hm$fitted - sg$fitted)) / diff(range(sg$fitted))))
    }
  }
}
