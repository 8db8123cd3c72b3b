# Evaluation of thin-plate surfaces at new points: the reference path
# (dpred_: kernel matrix by blocks of rows, then matrix-vector products)
# against the point-by-point engine (vdr_predict) on 1 and 4 threads.
#
#   Rscript bench/predict.R <library path>
#
# Cases (2-D, m = 2, the kernel r^2 log r): 10^6 random points from 500
# centres; a 300 x 300 grid from 4000 centres; the gradient on that grid;
# the second partials on that grid for m = 3.  Prints elapsed seconds and
# nanoseconds per kernel entry (new points x centres), the largest
# difference between the paths relative to the largest value, and whether
# the single-thread engine is at least 5 times faster than dpred_ on the
# first case.
args <- commandArgs(trailingOnly = TRUE)
if (length(args) >= 1) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))
ev <- vandrel:::.vd_eval
old <- vandrel:::.vd_pred

timed <- function(expr) {
  gc()
  t <- system.time(v <- expr)[["elapsed"]]
  list(t = t, v = v)
}
row <- function(what, nnew, ncen, t)
  cat(sprintf("%-42s %9.3f s %8.2f ns/entry\n", what, t, t / (nnew * ncen) * 1e9))

set.seed(1)
cen <- matrix(runif(1000), 500, 2)
coef <- c(rnorm(3), rnorm(500) / 500)
pts <- matrix(runif(2e6), 1e6, 2)
a <- timed(old(pts, NULL, 2L, cen, 0L, 0L, coef))
b <- timed(ev(pts, NULL, 2L, cen, 0L, 0L, coef, 0L, 1L))
c4 <- timed(ev(pts, NULL, 2L, cen, 0L, 0L, coef, 0L, 4L))
cat("10^6 points from 500 centres, values\n")
row("  dpred_ (reference path)", 1e6, 500, a$t)
row("  vdr_predict, 1 thread", 1e6, 500, b$t)
row("  vdr_predict, 4 threads", 1e6, 500, c4$t)
cat(sprintf("  max |difference| / max |value|: %.2e (1 thread), threads 1 vs 4 identical: %s\n",
            max(abs(a$v - b$v)) / max(abs(a$v)), identical(b$v, c4$v)))
cat(sprintf("  speed-up on one thread: %.1fx (target >= 5x: %s)\n", a$t / b$t,
            if (a$t / b$t >= 5) "met" else "NOT met"))
rm(pts, a, b, c4)

cen <- matrix(runif(8000), 4000, 2)
coef <- c(rnorm(3), rnorm(4000) / 4000)
g <- seq(0, 1, length.out = 300)
grid <- as.matrix(expand.grid(g, g))
ng <- nrow(grid)
cat("300 x 300 grid from 4000 centres\n")
a <- timed(old(grid, NULL, 2L, cen, 0L, 0L, coef))
b <- timed(ev(grid, NULL, 2L, cen, 0L, 0L, coef, 0L, 1L))
c4 <- timed(ev(grid, NULL, 2L, cen, 0L, 0L, coef, 0L, 4L))
row("  values, dpred_ (reference path)", ng, 4000, a$t)
row("  values, vdr_predict, 1 thread", ng, 4000, b$t)
row("  values, vdr_predict, 4 threads", ng, 4000, c4$t)
cat(sprintf("  max |difference| / max |value|: %.2e\n", max(abs(a$v - b$v)) / max(abs(a$v))))
d1 <- timed(ev(grid, NULL, 2L, cen, 0L, 0L, coef, 1L, 1L))
d4 <- timed(ev(grid, NULL, 2L, cen, 0L, 0L, coef, 1L, 4L))
row("  gradient, vdr_predict, 1 thread", ng, 4000, d1$t)
row("  gradient, vdr_predict, 4 threads", ng, 4000, d4$t)
coef3 <- c(rnorm(6), rnorm(4000) / 4000)
h1 <- timed(ev(grid, NULL, 3L, cen, 0L, 0L, coef3, 2L, 1L))
h4 <- timed(ev(grid, NULL, 3L, cen, 0L, 0L, coef3, 2L, 4L))
row("  second partials (m = 3), 1 thread", ng, 4000, h1$t)
row("  second partials (m = 3), 4 threads", ng, 4000, h4$t)
cat(sprintf("  threads 1 vs 4 identical: values %s, gradient %s, second partials %s\n",
            identical(b$v, c4$v), identical(d1$v, d4$v), identical(h1$v, h4$v)))
