# The generalized fit in the engine against the IRLS written in R (taken by
# the same family with one of its functions rewritten): the same penalised
# IRLS and search of lambda, so the difference is the cost of running the
# steps, the criterion and the search in R.  Each line: the time of each
# (the better of two runs), the ratio, and the largest relative difference
# of the fitted means.
#
#   Rscript bench/glm_engine.R <library path>
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))
best <- function(expr) {
  f <- substitute(expr); e <- parent.frame()
  t <- vapply(1:2, function(i) system.time(eval(f, e))[["elapsed"]], numeric(1))
  min(t)
}
r_path <- function(fam) { body(fam$validmu) <- call("{", body(fam$validmu)); fam }
cases <- list(
  list(what = "tps poisson GCV", n = 500, fit = function(X, y, fam) tps(X, y, family = fam)),
  list(what = "tps poisson GML", n = 500,
       fit = function(X, y, fam) tps(X, y, family = fam, method = "GML")),
  list(what = "tps poisson GCV", n = 1500, fit = function(X, y, fam) tps(X, y, family = fam)),
  list(what = "tpsbasis(100) poisson GCV", n = 5000,
       fit = function(X, y, fam) tpsbasis(X, y, basis = X[1:100, ], family = fam)))
for (cs in cases) {
  set.seed(1)
  X <- cbind(runif(cs$n), runif(cs$n))
  y <- rpois(cs$n, exp(sin(3 * X[, 1]) + cos(2 * X[, 2])))
  te <- best(a <- cs$fit(X, y, poisson()))
  tr <- best(b <- cs$fit(X, y, r_path(poisson())))
  cat(sprintf("%-26s n = %5d  engine %6.2f s  R's IRLS %6.2f s  ratio %5.2f  fitted %.1e\n",
              cs$what, cs$n, te, tr, tr / te,
              max(abs(fitted(a) - fitted(b)) / abs(fitted(b)))))
}
