# Generalized fits (penalised IRLS) against mgcv's fits of the same models:
#   1. Poisson counts, 2-D, the full thin-plate space, lambda by the
#      Laplace-approximate marginal likelihood: tps(family = poisson(),
#      method = "GML") against gam(y ~ s(x1, x2, bs = "tp", k = n),
#      family = poisson(), method = "REML") at n = 1000 (target: at least
#      30 times faster), and ours alone at n = 4000;
#   2. binomial 0/1 data, n = 20000, 150 basis points: tpsbasis(basis = B,
#      family = binomial(), method = "GML") against gam(..., k = 150,
#      knots = list(x1 = B[, 1], x2 = B[, 2]), method = "REML") (target: at
#      least 3 times faster).
# Our time is the better of two runs (the first of a session pays for
# loading and compiling the R code); mgcv is run once.  Each line gives
# both times, the ratio (mgcv / ours), the largest relative
# difference of the fitted means and both edf.  The targets are for
# OpenBLAS with 8 threads (OPENBLAS_NUM_THREADS=8 and the library
# preloaded); under the reference BLAS the sizes are smaller (n = 500 and
# n = 5000), so that the run stays short, and no target is checked.
#
#   Rscript bench/family.R <library path>
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))
elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
openblas <- grepl("openblas", Sys.getenv("LD_PRELOAD"))
blas <- paste(basename(extSoftVersion()[["BLAS"]]),
              if (nzchar(Sys.getenv("LD_PRELOAD"))) paste("preload", basename(Sys.getenv("LD_PRELOAD"))))
cat(sprintf("BLAS: %s, OPENBLAS_NUM_THREADS=%s\n", blas, Sys.getenv("OPENBLAS_NUM_THREADS", "unset")))
sim <- function(n, seed) {
  set.seed(seed)
  x1 <- runif(n); x2 <- runif(n)
  data.frame(x1 = x1, x2 = x2, eta = sin(3 * x1) + cos(2 * x2))
}
line <- function(what, n, t1, t2, f, g, target) {
  if (is.null(g)) {
    cat(sprintf("%-30s n = %6d  ours %7.2f s  (mgcv not run)  edf %.2f\n", what, n, t1, f$edf))
    return(invisible())
  }
  ratio <- t2 / t1
  cat(sprintf("%-30s n = %6d  ours %7.2f s  mgcv %7.2f s  ratio %6.1f  max rel dfit %.1e  edf %.2f / %.2f%s\n",
              what, n, t1, t2, ratio, max(abs(fitted(f) / fitted(g) - 1)), f$edf, sum(g$edf),
              if (openblas && !is.null(target))
                sprintf("  [target >= %g: %s]", target, if (ratio >= target) "met" else "MISSED")
              else ""))
}

# Our fits first, then mgcv's: loading mgcv (and the packages it loads)
# makes R's memory management slower for the rest of the session, which
# would slow our fits by up to a factor of two.
cases <- list()
for (n in if (openblas) c(1000L, 4000L) else 500L) {
  d <- sim(n, 1)
  d$y <- rpois(n, exp(d$eta))
  X <- cbind(x1 = d$x1, x2 = d$x2)
  t1 <- min(elapsed(f <- tps(X, d$y, family = poisson(), method = "GML")),
            if (n <= 1000L) elapsed(f <- tps(X, d$y, family = poisson(), method = "GML")) else Inf)
  cases[[length(cases) + 1L]] <- list(what = "poisson full rank GML", n = n, d = d, t1 = t1, f = f,
                                      target = 30, mgcv = n <= 1000L)
}
n <- if (openblas) 20000L else 5000L
d <- sim(n, 2)
d$y <- rbinom(n, 1, plogis(2 * d$eta - 2))
X <- cbind(x1 = d$x1, x2 = d$x2)
B <- X[sample(n, 150), ]
t1 <- min(elapsed(f <- tpsbasis(X, d$y, basis = B, family = binomial(), method = "GML")),
          elapsed(f <- tpsbasis(X, d$y, basis = B, family = binomial(), method = "GML")))
cases[[length(cases) + 1L]] <- list(what = "binomial 150 basis points GML", n = n, d = d, t1 = t1,
                                    f = f, target = 3, mgcv = TRUE, B = B)

have_mgcv <- requireNamespace("mgcv", quietly = TRUE)
if (!have_mgcv) cat("mgcv not installed: ours only\n")
for (cs in cases) {
  g <- NULL; t2 <- NA
  if (have_mgcv && cs$mgcv) {
    d <- cs$d
    t2 <- if (is.null(cs$B))
      elapsed(g <- mgcv::gam(y ~ s(x1, x2, bs = "tp", k = cs$n), data = d, family = poisson(),
                             method = "REML"))
    else
      elapsed(g <- mgcv::gam(y ~ s(x1, x2, bs = "tp", k = 150), data = d, family = binomial(),
                             knots = list(x1 = cs$B[, 1], x2 = cs$B[, 2]), method = "REML"))
  }
  line(cs$what, cs$n, cs$t1, t2, cs$f, g, cs$target)
}
