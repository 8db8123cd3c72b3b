# The same 2-D data fitted side by side: dtpss_ against mgcv's full-rank
# thin-plate regression spline, gam(y ~ s(x1, x2, bs = "tp", k = n),
# method = "GCV.Cp"), which spans the same function space and minimises the
# same GCV score.  Prints both times, their ratio and the largest difference
# in fitted values relative to the range of the data.
#
# mgcv's time grows roughly as n^3: a size whose predicted mgcv time
# exceeds VANDREL_MGCV_BUDGET seconds (default 150) is fitted by dtpss_ only.
#
#   Rscript bench/tpss_mgcv.R <library path>
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))

source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))),
                 "common", "tpss.R"))
if (!requireNamespace("mgcv", quietly = TRUE)) {
  cat("mgcv not installed: comparison skipped\n")
  quit(status = 0)
}
suppressPackageStartupMessages(library(mgcv))
budget <- as.numeric(Sys.getenv("VANDREL_MGCV_BUDGET", "150"))

set.seed(11)
cat(sprintf("%6s %10s %10s %9s %14s %9s %9s\n", "n", "dtpss_ s", "mgcv s", "ratio",
            "max |dfit|/rng", "tr ours", "edf mgcv"))
last <- NULL
for (n in c(250L, 500L, 1000L)) {
  x1 <- runif(n); x2 <- runif(n)
  y <- sin(3 * x1) * cos(2 * x2) + x2^2 + rnorm(n, sd = 0.2)
  t_ours <- elapsed(fit <- tpss_fit(cbind(x1, x2), y))
  stopifnot(fit$info <= 0L)
  predicted <- if (is.null(last)) 0 else last$t * (n / last$n)^3
  if (predicted > budget) {
    cat(sprintf("%6d %10.3f %10s %9s %14s %9.2f %9s   (mgcv skipped: about %.0f s predicted)\n",
                n, t_ours, "-", "-", "-", n - fit$rsum[4], "-", predicted))
    next
  }
  t_mgcv <- elapsed(g <- gam(y ~ s(x1, x2, bs = "tp", k = n), method = "GCV.Cp"))
  last <- list(n = n, t = t_mgcv)
  cat(sprintf("%6d %10.3f %10.3f %9.4f %14.2e %9.2f %9.2f\n", n, t_ours, t_mgcv,
              t_ours / t_mgcv, max(abs(fit$y - fitted(g))) / diff(range(y)),
              n - fit$rsum[4], sum(g$edf)))
}
