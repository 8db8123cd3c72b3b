# Replicate handling at scale: many observations on few distinct points.
# Target: 10^6 observations on 1000 distinct points in 2-D, fitted with
# replicate handling, in under 5 s.  The sort alone is timed at growing
# sizes to show its n log n growth.
#
#   Rscript bench/tpss_reps.R <library path>
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))),
                 "common", "tpss.R"))

set.seed(7)
u <- matrix(runif(2000), 1000, 2)
cat("replicate detection (dreps_), 1000 distinct points in 2-D:\n")
cat(sprintf("  %9s %9s %12s\n", "npts", "seconds", "ns/(n log2 n)"))
for (n in c(1e4, 1e5, 1e6)) {
  pts <- u[sample(1000, n, TRUE), ]
  t <- elapsed(r <- .C("dreps_", pts = pts, ldpts = as.integer(n), npts = as.integer(n),
                       ndim = 2L, covar = 0, ldcovar = 1L, ncov1 = 0L, ncov2 = 0L,
                       wts = numeric(n), perm = integer(n), nuniq = 0L,
                       flags = integer(n), job = 1L, info = 0L, PACKAGE = "vandrel"))
  stopifnot(r$nuniq == 1000L, r$info == 0L)
  cat(sprintf("  %9d %9.3f %12.2f\n", as.integer(n), t, 1e9 * t / (n * log2(n))))
}

n <- 1e6
pts <- u[sample(1000, n, TRUE), ]
y <- sin(4 * pts[, 1]) + pts[, 2]^2 + rnorm(n, sd = 0.3)
t <- elapsed(fit <- tpss_fit(pts, y, job = 1L, nuniq = 1000L))
stopifnot(fit$info <= 0L, fit$isum[4] == 1000L)
cat(sprintf("full fit, 10^6 observations on %d distinct points (job 1): %.2f s  [target < 5 s] %s\n",
            fit$isum[4], t, if (t < 5) "ok" else "SLOW"))
cat(sprintf("  lambda-hat %.4g, trace %.2f, pure-error SS %.4g\n",
            fit$rsum[1], n - fit$rsum[4], fit$rsum[5]))
t <- elapsed(f2 <- tps(pts, y, hat = FALSE, ngrid = 20))
cat(sprintf("the same through tps() (checks, distinct-point count, workspace): %.2f s, same fit: %s\n",
            t, isTRUE(all.equal(fitted(f2), fit$y, tolerance = 1e-8))))
