# Cost of the posterior standard errors of a thin-plate fit at n = 2000 in
# 2-D, relative to the fit: at the data points (from the hat diagonal, and
# through the factorisation of the posterior precision when the fit holds no
# hat diagonal), and at 1000 new points (factorisation once, then per point).
# VANDREL_SE_N sets n.
#
#   Rscript bench/se.R <library path>
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}

n <- as.integer(Sys.getenv("VANDREL_SE_N", "2000"))
set.seed(5)
x <- matrix(runif(2 * n), n, 2)
y <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + x[, 2]^2 + rnorm(n, sd = 0.2)
x0 <- matrix(runif(2000), 1000, 2)

t_fit <- elapsed(fit <- tps(x, y, ngrid = 20L))
t_hat <- elapsed(se_hat <- predict(fit, se.fit = TRUE)$se.fit)
t_new <- elapsed(se_new <- predict(fit, x0, se.fit = TRUE)$se.fit)        # factorises
t_new2 <- elapsed(se_new2 <- predict(fit, x0, se.fit = TRUE)$se.fit)      # reuses it
nohat <- fit; nohat$hat <- NULL; nohat$posterior <- new.env()
t_fac <- elapsed(se_fac <- predict(nohat, se.fit = TRUE)$se.fit)
t_pred <- elapsed(predict(fit, x0))

cat(sprintf("n = %d observations, %d distinct points, edf %.1f\n", n, fit$nuniq, fit$edf))
cat(sprintf("%-52s %8.3f s\n", "fit tps()", t_fit))
cat(sprintf("%-52s %8.3f s  (%.4f x fit)\n", "se at the data points (hat diagonal)", t_hat, t_hat / t_fit))
cat(sprintf("%-52s %8.3f s  (%.2f x fit)\n", "se at the data points (factorisation, no hat)", t_fac, t_fac / t_fit))
cat(sprintf("%-52s %8.3f s  (%.2f x fit)\n", "se at 1000 new points, first call (factorises)", t_new, t_new / t_fit))
cat(sprintf("%-52s %8.3f s  (%.2f ms per point; the values alone %.3f ms per point)\n",
            "se at 1000 new points, factor kept", t_new2, t_new2, t_pred))
cat(sprintf("factors kept: %s\n",
            if (!is.null(fit$posterior$tri)) "tridiagonal reduction at the centres (compiled)"
            else "dense QR and Cholesky factors (R)"))
cat(sprintf("largest relative difference, hat route vs factorisation: %.2e\n",
            max(abs(se_fac / se_hat - 1))))
stopifnot(identical(se_new, se_new2), max(abs(se_fac / se_hat - 1)) < 1e-6)
