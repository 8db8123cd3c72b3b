# The matrix-free full-rank fit (tps(engine = "krylov")) against a low-rank
# penalised regression spline (mgcv's bam(), run as a black box) on a
# surface with fine detail: a smooth trend plus 40 narrow Gaussian bumps
# (sd 0.012 to 0.025 on the unit square) observed at n uniform points with
# noise of sd 10 % of the range of the truth.  Both fits are scored by the
# root mean squared error against the truth on a 200 x 200 grid (the
# bumps are narrower than the spacing of 400 basis functions can follow;
# the full-rank fit has a kernel at every point).  Also the time of each
# fit and of the prediction on the grid.
#
#   Rscript bench/krylov_vs_bam.R <library path> [n ...]
# (default n: 20000; the comparison at 10^5 takes some 10 minutes on 4
# threads).  Threads: 4 for both (vandrel.threads, bam's nthreads); run
# with OPENBLAS_NUM_THREADS=1.
#
# Measured (reference BLAS, a shared 15-core machine): n = 20 000, 4
# threads: Krylov RMSE 0.0760 (edf 1152, fit 29.6 s, 16 probes, 110 steps),
# bam RMSE 0.1045 (edf 354, fit 6.9 s), ratio 0.73; n = 10^5, 3 threads:
# Krylov RMSE 0.0440 (edf 2074, fit 1216 s, 16 probes, 130 steps, 232
# kernel passes; the grid of 40 000 points 8.2 s), bam RMSE 0.0940 (edf
# 390, fit 9.2 s), ratio 0.47.  bs = "tp" with discrete = TRUE ran at
# k = 400 without trouble.  (The Krylov fits warn that GCV is lower at the
# interpolating edge than at the interior minimum they take.)
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args)) normalizePath(args[[1]]) else ""
ns <- if (length(args) > 1L) as.integer(args[-1]) else 20000L
if (nzchar(libpath)) .libPaths(c(libpath, .libPaths()))
suppressPackageStartupMessages({ library(vandrel); library(mgcv) })
threads <- as.integer(Sys.getenv("VANDREL_THREADS", "4"))
options(vandrel.threads = threads)

# the bumps are drawn once, from their own seed: every n sees one surface
set.seed(101)
nb <- 40L
bump <- data.frame(cx = runif(nb, 0.05, 0.95), cy = runif(nb, 0.05, 0.95),
                   s = runif(nb, 0.012, 0.025), h = runif(nb, 0.5, 1.5) * sample(c(-1, 1), nb, TRUE))
truth <- function(x1, x2) {
  f <- sin(2 * x1) * cos(1.5 * x2) + 0.5 * x1 * x2
  for (j in seq_len(nb))
    f <- f + bump$h[j] * exp(-((x1 - bump$cx[j])^2 + (x2 - bump$cy[j])^2) / (2 * bump$s[j]^2))
  f
}
g <- seq(0, 1, length.out = 200)
grid <- expand.grid(x1 = g, x2 = g)
ftrue <- truth(grid$x1, grid$x2)
sdn <- 0.1 * diff(range(ftrue))
rmse <- function(p) sqrt(mean((p - ftrue)^2))
tm <- function(expr) { t <- system.time(v <- expr)[["elapsed"]]; list(v = v, t = t) }

for (n in ns) {
  set.seed(n)
  dat <- data.frame(x1 = runif(n), x2 = runif(n))
  dat$y <- truth(dat$x1, dat$x2) + rnorm(n, sd = sdn)
  kr <- tm(tps(cbind(dat$x1, dat$x2), dat$y, engine = "krylov"))
  kp <- tm(predict(kr$v, as.matrix(grid), nthreads = threads))
  ba <- tm(bam(y ~ s(x1, x2, bs = "tp", k = 400), data = dat, discrete = TRUE,
               method = "fREML", nthreads = threads))
  bp <- tm(predict(ba$v, grid))
  ek <- rmse(kp$v); eb <- rmse(as.vector(bp$v))
  cat(sprintf("n = %d, noise sd %.3f (truth range %.2f)\n", n, sdn, diff(range(ftrue))))
  cat(sprintf("  krylov: RMSE %.4f, edf %.1f, fit %.1f s (%d probes, %d steps, %g passes), grid prediction %.1f s\n",
              ek, kr$v$edf, kr$t, kr$v$krylov$probes, kr$v$krylov$steps, kr$v$krylov$products, kp$t))
  cat(sprintf("  bam tp k = 400: RMSE %.4f, edf %.1f, fit %.1f s, grid prediction %.1f s\n",
              eb, sum(ba$v$edf), ba$t, bp$t))
  cat(sprintf("  RMSE ratio krylov / bam: %.3f\n", ek / eb))
}
