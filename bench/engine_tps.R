# The full thin-plate fit by the LAPACK engine (tps(), engine = "lapack"):
#   1. n = 2000, 2-D, GCV with the hat diagonal, against eigen(A, symmetric
#      = TRUE) of an n x n matrix in the same run;
#   2. n = 1000 against mgcv's full-rank fit (k = n, method = "GCV.Cp");
#   3. n = 4000, and the largest n that fits in 60 s (from the n^3 growth of
#      the n = 4000 time; measured when VANDREL_BENCH_N60=1);
#   4. peak memory beyond the data at n = 4000, as VmHWM of a fresh R
#      process (C++ allocations are invisible to gc()), in units of n^2
#      doubles;
#   5. the LINPACK engine against the LAPACK engine at a few sizes.
# The BLAS is the one R runs on: preload OpenBLAS and set
# OPENBLAS_NUM_THREADS to compare.  VANDREL_BENCH_LINPACK (default 2000) is
# the largest size the slow LINPACK engine is run at.
#
#   Rscript bench/engine_tps.R <library path>
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args)) normalizePath(args[[1]]) else NULL
if (!is.null(libpath)) .libPaths(c(libpath, .libPaths()))
suppressPackageStartupMessages(library(vandrel))
elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
# best of k runs (the machine is shared: the minimum is the least disturbed)
best <- function(f, k = 3L) min(vapply(seq_len(k), function(i) elapsed(f()), 0))
blas <- paste(basename(extSoftVersion()[["BLAS"]]),
              if (nzchar(Sys.getenv("LD_PRELOAD"))) paste("preload", basename(Sys.getenv("LD_PRELOAD"))))
cat(sprintf("BLAS: %s, OPENBLAS_NUM_THREADS=%s\n", blas, Sys.getenv("OPENBLAS_NUM_THREADS", "unset")))

data2d <- function(n, seed = 1) {
  set.seed(seed)
  x <- cbind(runif(n), runif(n))
  list(x = x, y = sin(3 * x[, 1]) * cos(2 * x[, 2]) + x[, 2]^2 + rnorm(n, sd = 0.2))
}

# 1. against eigen() (times: best of three)
n <- 2000L
dat <- data2d(n)
A <- crossprod(matrix(rnorm(n * n), n)) / n
t_eig <- best(function() eigen(A, symmetric = TRUE))
rm(A)
t_fit <- best(function() tps(dat$x, dat$y, hat = TRUE))
cat(sprintf("n = %d  fit with hat diagonal %.2f s  eigen(symmetric) %.2f s  ratio %.2f\n",
            n, t_fit, t_eig, t_fit / t_eig))

# 2. against mgcv
if (requireNamespace("mgcv", quietly = TRUE)) {
  n <- 1000L
  dat <- data2d(n, 2)
  x1 <- dat$x[, 1]; x2 <- dat$x[, 2]; y <- dat$y
  f <- tps(dat$x, y)
  t_ours <- best(function() tps(dat$x, y))
  t_nohat <- best(function() tps(dat$x, y, hat = FALSE))
  t_mgcv <- elapsed(g <- mgcv::gam(y ~ s(x1, x2, bs = "tp", k = n), method = "GCV.Cp"))
  cat(sprintf("n = %d  ours %.3f s  mgcv full rank %.2f s  mgcv / ours %.0f  max|dfit|/range %.1e  edf %.2f / %.2f\n",
              n, t_ours, t_mgcv, t_mgcv / t_ours,
              max(abs(fitted(f) - fitted(g))) / diff(range(y)), f$edf, sum(g$edf)))
  cat(sprintf("n = %d  ours without hat values %.3f s  mgcv / ours %.0f\n", n, t_nohat,
              t_mgcv / t_nohat))
} else cat("mgcv not installed: comparison skipped\n")

# 3. n = 4000 and the size that fits in a minute
n <- 4000L
dat <- data2d(n, 3)
t4 <- elapsed(f <- tps(dat$x, dat$y))
n60 <- floor(n * (60 / t4)^(1 / 3) / 100) * 100
cat(sprintf("n = %d  fit %.2f s  (status %d, edf %.1f); n for 60 s by n^3: about %d\n",
            n, t4, f$status, f$edf, n60))
if (nzchar(Sys.getenv("VANDREL_BENCH_N60"))) {
  dat <- data2d(n60, 4)
  cat(sprintf("n = %d  fit %.2f s\n", n60, elapsed(tps(dat$x, dat$y))))
}
rm(f, dat); invisible(gc())

# 4. peak memory of a fit at n = 4000 in a fresh process
rscript <- file.path(R.home("bin"), "Rscript")
code <- sprintf(paste(
  "%s suppressPackageStartupMessages(library(vandrel));",
  "hwm <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
  "  grep('^VmHWM', readLines('/proc/self/status'), value = TRUE))) * 1024;",
  "set.seed(3); n <- 4000L; x <- cbind(runif(n), runif(n)); y <- sin(3 * x[, 1]) + rnorm(n, sd = 0.2);",
  "invisible(gc()); h0 <- hwm(); f <- tps(x, y); h1 <- hwm();",
  "cat(sprintf('%%.3f %%.0f', (h1 - h0) / (8 * n^2), (h1 - h0) / 2^20))"),
  if (is.null(libpath)) "" else sprintf(".libPaths(c('%s', .libPaths()));", libpath))
mem <- system2(rscript, c("-e", shQuote(code)), stdout = TRUE)
mem <- as.numeric(strsplit(tail(mem, 1), " ")[[1]])
cat(sprintf("n = 4000  peak memory beyond the data %.2f n^2 doubles (%.0f MB)\n", mem[1], mem[2]))

# 5. the two engines
lin_max <- as.integer(Sys.getenv("VANDREL_BENCH_LINPACK", "2000"))
for (n in c(500L, 1000L, 2000L)) {
  if (n > lin_max) next
  dat <- data2d(n, 5)
  a <- tps(dat$x, dat$y)
  t_lp <- best(function() tps(dat$x, dat$y))
  t_ln <- elapsed(b <- tps(dat$x, dat$y, engine = "linpack"))
  cat(sprintf("n = %d  lapack %.2f s  linpack %.2f s  linpack / lapack %.2f  max|dfit|/range %.1e\n",
              n, t_lp, t_ln, t_ln / t_lp,
              max(abs(fitted(a) - fitted(b))) / diff(range(dat$y))))
}
