# The fits of the LINPACK path (pivoted Cholesky and LINPACK SVD of the
# projected kernel; the QR and triangular solves of the semi-norm fits) on a
# table of small designs: lambda, edf, the singular values and the fitted
# values, written to an RDS file, or compared with one written before.
#
#   Rscript bench/linpack_reference.R LIB save FILE     write the table
#   Rscript bench/linpack_reference.R LIB compare FILE  largest relative
#                                                       differences per case
# LIB is the library the package was installed into (build/lib).
args <- commandArgs(TRUE)
.libPaths(c(args[1], .libPaths()))
suppressMessages(library(vandrel))

design <- function(n, d, seed, rep = FALSE) {
  set.seed(seed)
  x <- matrix(runif(n * d), n, d)
  if (rep) x[seq(2, n, by = 5), ] <- x[seq(1, n - 1, by = 5), ]
  f <- sin(3 * x[, 1]) + if (d > 1) x[, 2]^2 else 0
  list(x = x, y = f + rnorm(n, sd = 0.1), z = cbind(cos(5 * x[, 1]) + rnorm(n, sd = 0.3)))
}

cases <- list(
  d1 = function() { s <- design(40, 1, 1); tps(s$x, s$y, engine = "linpack") },
  d2 = function() { s <- design(50, 2, 2); tps(s$x, s$y, engine = "linpack") },
  d2_m3 = function() { s <- design(45, 2, 3); tps(s$x, s$y, m = 3, engine = "linpack") },
  d3 = function() { s <- design(60, 3, 4); tps(s$x, s$y, engine = "linpack") },
  d2_cov = function() {
    s <- design(50, 2, 5); tps(s$x, s$y, covariates = s$z, engine = "linpack")
  },
  d2_reps = function() { s <- design(50, 2, 6, rep = TRUE); tps(s$x, s$y, engine = "linpack") },
  d2_weights = function() {
    s <- design(40, 2, 7); tps(s$x, s$y, weights = rep(1:2, 20), engine = "linpack")
  },
  d2_gml = function() { s <- design(40, 2, 8); tps(s$x, s$y, method = "GML", engine = "linpack") },
  d2_lambda = function() {   # the .C driver itself (lambda given)
    s <- design(40, 2, 9); tps(s$x, s$y, lambda = 10^c(-6, -1), engine = "linpack")
  },
  d2_df = function() { s <- design(40, 2, 10); tps(s$x, s$y, df = 8, engine = "linpack") },
  ptps = function() {
    s <- design(50, 2, 11); ptps(s$x, s$y, covariates = s$z, engine = "linpack")
  },
  tpsbasis = function() {
    s <- design(80, 2, 12); tpsbasis(s$x, s$y, nbasis = 20, engine = "linpack")
  },
  snsm = function() {
    set.seed(13)
    n <- 60; X <- cbind(1, poly(seq_len(n), 6)); S <- diag(c(0, 0, 1, 4, 9, 16, 25))
    snsm(X, X %*% c(1, 2, 0.5, 0.2, 0.1, 0, 0) + rnorm(n, sd = 0.1), S, nnull = 2,
         engine = "linpack")
  }
)

summary_of <- function(f) list(lambda = f$lambda, edf = f$edf, gcv = f$gcv,
                               fitted = as.vector(f$fitted.values),
                               sv = if (!is.null(f$sv)) as.vector(f$sv))

table <- lapply(cases, function(g) summary_of(g()))
if (args[2] == "save") {
  saveRDS(table, args[3])
} else {
  old <- readRDS(args[3])
  rel <- function(a, b) if (length(a)) max(abs(a - b)) / max(abs(b), .Machine$double.xmin) else 0
  out <- t(sapply(names(cases), function(k)
    sapply(c("lambda", "edf", "gcv", "fitted", "sv"), function(q) rel(table[[k]][[q]], old[[k]][[q]]))))
  print(signif(out, 2))
  cat(sprintf("largest relative difference: %.2g\n", max(out)))
}
