# Cost of the posterior standard errors of a thin-plate fit at n = 2000 in
# 2-D, relative to the fit: at the data points (from the hat diagonal, and
# through the factorisation of the posterior precision when the fit holds no
# hat diagonal), and at 1000 new points (factorisation once, then per point);
# then the memory of the first call at new points: the peak resident set
# size during it (VmHWM, reset through /proc/self/clear_refs) less the
# resident size before it, in MB and in n^2 doubles.  VANDREL_SE_N sets n.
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

# memory of the factorisation and the first evaluation at new points
status_kb <- function(key) {
  l <- grep(paste0("^", key, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(strsplit(trimws(sub(".*:", "", l)), " +")[[1]][1])
}
fresh <- fit; fresh$posterior <- new.env()
invisible(gc())
rss0 <- status_kb("VmRSS")
writeLines("5", "/proc/self/clear_refs")
se_mem <- predict(fresh, x0, se.fit = TRUE)$se.fit
peak <- status_kb("VmHWM")
invisible(gc())
kept <- status_kb("VmRSS") - rss0
unit <- 8 * n^2 / 1024
cat(sprintf("memory of the first se call at new points: peak %.0f MB = %.2f n^2 doubles beyond the fit, kept %.0f MB = %.2f n^2\n",
            (peak - rss0) / 1024, (peak - rss0) / unit, kept / 1024, kept / unit))
stopifnot(isTRUE(all.equal(se_mem, se_new, tolerance = 1e-10)))
