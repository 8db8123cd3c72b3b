# Reduced-basis thin-plate smoothing against mgcv at the same basis size.
#
#   Rscript bench/tpkm.R <library path> [npts ...]
#
# For each npts (default 1e4 and 1e5, 2-D) and K in {100, 200}: dtpkm_ with
# K basis points drawn from the design, and mgcv's
#   gam(y ~ s(x1, x2, bs = "tp", k = K), method = "GCV.Cp")
# on the same data.  Prints both elapsed times, their ratio and both GCV
# scores (n RSS / (n - edf)^2 in both programs) and effective degrees of
# freedom.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
sizes <- if (length(args) >= 2) as.numeric(args[-1]) else c(1e4, 1e5)
suppressPackageStartupMessages(library(vandrel))
have_mgcv <- suppressPackageStartupMessages(requireNamespace("mgcv", quietly = TRUE))

fit_tpkm <- function(x, y, bas) {
  n <- nrow(x); nb <- nrow(bas); np <- 3L
  w <- (nb - np) * (nb + n - 2 * np + 2) + nb + n
  lwork <- np * (nb + 1) + nb * (n + nb) + w
  .C("dtpkm_", pts = x, ldpts = n, npts = n, ndim = 2L, m = 2L, covar = 0,
     ldcovar = 1L, ncovar = 0L, bas = bas, ldbas = nb, nbas = nb, y = y,
     ngrid = 20L, hatdiag = numeric(n), lamrange = c(0, 0), cost = 1, rsum = numeric(5),
     isum = integer(3), coef = numeric(np + nb), sv = numeric(nb - np),
     crit = matrix(0, 20, 3), ldcrit = 20L, critsum = numeric(9),
     work = numeric(lwork), lwork = as.integer(lwork),
     iwork = integer(2 * nb - np), liwork = as.integer(2 * nb - np), tau = 1,
     job = 0L, info = 0L, PACKAGE = "vandrel")
}

cat(sprintf("%8s %4s %10s %10s %7s %14s %14s %8s %8s\n", "npts", "K", "vandrel_s",
            "mgcv_s", "ratio", "gcv_vandrel", "gcv_mgcv", "edf_v", "edf_m"))
for (n in sizes) {
  set.seed(1)
  x <- matrix(runif(2 * n), n, 2)
  f <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + exp(-8 * ((x[, 1] - 0.6)^2 + (x[, 2] - 0.3)^2))
  y <- f + 0.2 * rnorm(n)
  for (K in c(100L, 200L)) {
    bas <- x[sample(n, K), , drop = FALSE]
    gc()
    tv <- system.time(r <- fit_tpkm(x, y, bas))[["elapsed"]]
    if (r$info > 0) stop("dtpkm_ failed with status ", r$info)
    gv <- r$critsum[4]; edfv <- n - r$rsum[4]
    tm <- NA; gm <- NA; edfm <- NA
    if (have_mgcv) {
      d <- data.frame(y = y, x1 = x[, 1], x2 = x[, 2])
      gc()
      tm <- system.time(g <- mgcv::gam(y ~ s(x1, x2, bs = "tp", k = K), data = d,
                                       method = "GCV.Cp"))[["elapsed"]]
      gm <- g$gcv.ubre; edfm <- sum(g$edf)
    }
    cat(sprintf("%8d %4d %10.3f %10.3f %7.2f %14.8g %14.8g %8.2f %8.2f\n",
                as.integer(n), K, tv, tm, tm / tv, gv, gm, edfv, edfm))
  }
}
if (!have_mgcv) cat("mgcv is not installed: its columns are NA\n")
