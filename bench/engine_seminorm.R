# The LAPACK engine of the semi-norm family against its floors, mgcv and
# the LINPACK engine, every figure a ratio of times measured in this run.
#
#   Rscript bench/engine_seminorm.R <library path> [scale]
#
# 1. snsm(): 1e5 x 200 cubic B-spline design (splines::bs), second-
#    difference penalty, lambda by GCV with the hat diagonal, against
#    qr(X, LAPACK = TRUE) of the same X.  Target: within 3x.
# 2. tpsbasis(): n = 1e5 in 2-D, 400 basis points, against
#    qr(X, LAPACK = TRUE) of a 1e5 x 400 matrix (target: within 3x) and
#    mgcv gam(y ~ s(x1, x2, k = 400), method = "GCV.Cp") (target: at least
#    5x faster; skipped when VANDREL_MGCV_BUDGET, in seconds, is below 60).
# 3. engine = "linpack" against "lapack" for snsm() and tpsbasis() at two
#    smaller sizes (the LAPACK engine should never be slower).
# scale (default 1) multiplies every npts, for quick runs.  Run once with
# the reference BLAS and once with
#   LD_PRELOAD=/usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3
# the thread count then follows OPENBLAS_NUM_THREADS.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
scale <- if (length(args) >= 2) as.numeric(args[[2]]) else 1
suppressPackageStartupMessages(library(vandrel))
budget <- as.numeric(Sys.getenv("VANDREL_MGCV_BUDGET", "150"))
have_mgcv <- budget >= 60 &&
  suppressPackageStartupMessages(requireNamespace("mgcv", quietly = TRUE))
blas <- if (grepl("openblas", Sys.getenv("LD_PRELOAD"))) "OpenBLAS" else "reference BLAS"
cat(sprintf("BLAS: %s (%s threads)\n", blas, Sys.getenv("OPENBLAS_NUM_THREADS", "default")))

tm <- function(expr) {
  gc()
  unname(system.time(expr)[["elapsed"]])
}

bs_problem <- function(n, p) {
  set.seed(1)
  t <- sort(runif(n))
  list(X = splines::bs(t, df = p, intercept = TRUE)[, , drop = FALSE],
       S = crossprod(diff(diag(p), differences = 2L)),
       y = sin(6 * pi * t) * exp(-t) + 0.3 * rnorm(n))
}

tp_problem <- function(n) {
  set.seed(2)
  x <- matrix(runif(2 * n), n, 2, dimnames = list(NULL, c("x1", "x2")))
  f <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + exp(-8 * ((x[, 1] - 0.6)^2 + (x[, 2] - 0.3)^2))
  list(x = x, y = f + 0.2 * rnorm(n))
}

# 1. snsm against the QR floor
n <- round(1e5 * scale); p <- 200L
pb <- bs_problem(n, p)
t_qr <- tm(qr(pb$X, LAPACK = TRUE))
t_sn <- tm(fit <- snsm(pb$X, pb$y, pb$S, 2L))
cat(sprintf("snsm %d x %d: lapack %.2f s, qr(X, LAPACK = TRUE) %.2f s, ratio %.2f (target <= 3); edf %.2f\n",
            n, p, t_sn, t_qr, t_sn / t_qr, fit$edf))

# 2. tpsbasis against the QR floor and mgcv
n <- round(1e5 * scale); K <- 400L
tp <- tp_problem(n)
t_qr <- tm(qr(matrix(runif(n * K), n, K), LAPACK = TRUE))
bas <- tp$x[sample(n, K), , drop = FALSE]
t_tb <- tm(fb <- tpsbasis(tp$x, tp$y, basis = bas))
cat(sprintf("tpsbasis n = %d, %d basis points: lapack %.2f s, qr of %d x %d %.2f s, ratio %.2f (target <= 3); gcv %.6g, edf %.2f\n",
            n, K, t_tb, n, K, t_qr, t_tb / t_qr, fb$gcv, fb$edf))
if (have_mgcv) {
  d <- data.frame(y = tp$y, x1 = tp$x[, 1], x2 = tp$x[, 2])
  t_mg <- tm(g <- mgcv::gam(y ~ s(x1, x2, k = K), data = d, method = "GCV.Cp"))
  cat(sprintf("  mgcv gam(k = %d, GCV.Cp) %.2f s: mgcv / vandrel %.1f (target >= 5); mgcv gcv %.6g, edf %.2f\n",
              K, t_mg, t_mg / t_tb, g$gcv.ubre, sum(g$edf)))
} else {
  cat("  mgcv skipped (VANDREL_MGCV_BUDGET below 60 s or mgcv missing)\n")
}

# 3. the two engines
for (sz in list(c(2e4, 100), c(5e4, 200))) {
  n <- round(sz[1] * scale); p <- as.integer(sz[2])
  pb <- bs_problem(n, p)
  t_l <- tm(a <- snsm(pb$X, pb$y, pb$S, 2L, engine = "linpack"))
  t_n <- tm(b <- snsm(pb$X, pb$y, pb$S, 2L, engine = "lapack"))
  cat(sprintf("snsm %d x %d: linpack %.2f s, lapack %.2f s, linpack / lapack %.1f; max |fit diff| %.1e\n",
              n, p, t_l, t_n, t_l / t_n, max(abs(a$fitted.values - b$fitted.values))))
}
for (sz in list(c(2e4, 100), c(5e4, 200))) {
  n <- round(sz[1] * scale); K <- as.integer(sz[2])
  tp <- tp_problem(n)
  bas <- tp$x[sample(n, K), , drop = FALSE]
  t_l <- tm(a <- tpsbasis(tp$x, tp$y, basis = bas, engine = "linpack"))
  t_n <- tm(b <- tpsbasis(tp$x, tp$y, basis = bas, engine = "lapack"))
  cat(sprintf("tpsbasis n = %d, %d basis points: linpack %.2f s, lapack %.2f s, linpack / lapack %.1f; max |fit diff| %.1e\n",
              n, K, t_l, t_n, t_l / t_n, max(abs(a$fitted.values - b$fitted.values))))
}
