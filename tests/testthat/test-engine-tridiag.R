# The tridiagonal engine of the full thin-plate fit (decomp 1, the default
# of tps()) against the full symmetric eigendecomposition (decomp 2), the
# reference path (decomp 0, the LINPACK decomposition) and dense solves of
# the penalised problem.

tri_call <- function(x, y, decomp, m = 2L, covar = NULL, weights = NULL, ngrid = 30L,
                     ftrue = NULL, lamrange = NULL, hat = TRUE, df = NULL, crit = 0L,
                     replicates = TRUE) {
  .Call("vdr_tpss", as.matrix(x), as.double(y), as.integer(m), covar, weights,
        as.integer(ngrid), ftrue, lamrange, 1, as.integer(replicates), as.integer(hat),
        df, as.integer(crit), as.integer(decomp), NULL, PACKAGE = "vandrel")
}

# Weighted dense solution at lambda (weights scaled to mean 1), rows may
# repeat a point: fitted values and influence diagonal.
tri_dense <- function(x, y, m, lambda, w = NULL, covar = NULL) {
  x <- as.matrix(x); n <- nrow(x)
  w <- if (is.null(w)) rep(1, n) else w * n / sum(w)
  tm <- cbind(ref_monomials(x, m), covar); nt <- ncol(tm)
  big <- rbind(cbind(tps_kernel_matrix(x, m) + n * lambda * diag(1 / w, n), tm),
               cbind(t(tm), matrix(0, nt, nt)))
  inv <- solve(big)
  cc <- (inv %*% c(y, numeric(nt)))[1:n]
  list(fit = y - n * lambda * cc / w, hatdiag = 1 - n * lambda * diag(inv)[1:n] / w)
}

tri_cases <- function() {
  set.seed(19)
  clustered <- sort(c(runif(60, 0, 0.02), runif(60, 0.5, 0.52), runif(80)))
  eq <- (seq_len(150) - 0.5) / 150
  x2 <- matrix(runif(300), 150)
  x3 <- matrix(runif(360), 120)
  base <- matrix(runif(80), 40)
  reps <- base[rep(1:40, each = 3), ]
  list(
    list(name = "1-D uniform, m = 2, GCV", x = matrix(runif(200)), m = 2L),
    list(name = "1-D clustered, m = 2, GML", x = matrix(clustered), m = 2L, crit = 1L),
    list(name = "1-D equally spaced, m = 3, fixed lambda", x = matrix(eq), m = 3L,
         lamrange = c(-7, -7)),
    list(name = "2-D, covariate, lambda range", x = x2, m = 2L,
         covar = matrix(x2[, 1] * x2[, 2]), lamrange = c(-6, 0)),
    list(name = "2-D replicates, weights, df", x = reps, m = 2L,
         weights = runif(120, 0.3, 3), df = 12),
    list(name = "3-D, m = 2, GCV, error estimates", x = x3, m = 2L, ftrue = TRUE),
    list(name = "3-D, m = 3, GML", x = x3[1:100, ], m = 3L, crit = 1L)
  )
}

tri_response <- function(x) {
  f <- sin(3 * x[, 1]) + if (ncol(x) > 1) x[, 2]^2 else 0
  list(f = f, y = f + rnorm(nrow(x), sd = 0.15))
}

test_that("the tridiagonal engine equals the eigendecomposition, the reference path and a dense solve", {
  for (cs in tri_cases()) {
    set.seed(nchar(cs$name))
    r <- tri_response(cs$x)
    args <- list(x = cs$x, y = r$y, m = cs$m, covar = cs$covar, weights = cs$weights,
                 ftrue = if (isTRUE(cs$ftrue)) r$f, lamrange = cs$lamrange, df = cs$df,
                 crit = cs$crit %||% 0L)
    tr <- do.call(tri_call, c(args, decomp = 1L))
    ev <- do.call(tri_call, c(args, decomp = 2L))
    ln <- do.call(tri_call, c(args, decomp = 0L))
    lab <- cs$name
    expect_true(tr$info %in% c(0L, -1L, -2L), label = lab)
    expect_identical(tr$info, ev$info, label = lab)
    nt <- tr$isum[3]; n <- tr$npts
    sv <- tr$sv[seq_len(tr$isum[1])]
    # lambda: identical when fixed or given by df, to the flatness of the
    # criterion at its minimum when searched
    fixed <- !is.null(cs$df) || (!is.null(cs$lamrange) && diff(cs$lamrange) == 0)
    tol_lam <- if (fixed) 1e-12 else 1e-4
    expect_equal(tr$rsum[1], ev$rsum[1], tolerance = tol_lam, label = lab)
    expect_lt(reldiff(tr$y, ev$y), 1e-5, label = lab)
    expect_lt(reldiff(tr$sv, ev$sv), 1e-8, label = lab)
    expect_equal(tr$critsum[1, 2], ev$critsum[1, 2], tolerance = 1e-7, label = lab)
    # at one lambda the two decompositions agree to their conditioning
    at <- rep(tr$critsum[1, 1], 2)
    ev <- do.call(tri_call, c(modifyList(args, list(lamrange = at, df = NULL)), decomp = 2L))
    expect_lt(reldiff(tr$y, ev$y), 1e-8, label = lab)
    expect_lt(reldiff(tr$hatdiag, ev$hatdiag), 1e-8, label = lab)
    expect_equal(tr$rsum[2:3], ev$rsum[2:3], tolerance = 1e-7, label = lab)
    if (isTRUE(cs$ftrue))
      expect_equal(tr$critsum[2, 3], ev$critsum[2, 3], tolerance = 1e-7, label = lab)
    expect_gte(tr$rsum[3], 0)
    # the trace of the search is the sum of the hat diagonal
    edf <- nt + sum(sv^2 / (sv^2 + n * tr$rsum[1]))
    expect_equal(sum(tr$hatdiag), edf, tolerance = 1e-9, label = lab)
    if (!is.null(cs$df)) expect_equal(edf, cs$df, tolerance = 1e-8, label = lab)
    if (ln$info %in% c(0L, -1L, -2L)) {
      expect_lt(reldiff(tr$y, ln$y), 1e-6, label = paste(lab, "(reference path)"))
      expect_equal(tr$rsum[1], ln$rsum[1], tolerance = max(tol_lam, 1e-6),
                   label = paste(lab, "(reference path)"))
    }
    # the dense solve at the engine's lambda (3-D m = 3 kernels are too
    # ill-conditioned for an unpivoted dense solve to be an oracle)
    if (ncol(cs$x) < 3L || cs$m == 2L) {
      ex <- tri_dense(cs$x, r$y, cs$m, tr$rsum[1], cs$weights, cs$covar)
      expect_lt(reldiff(tr$y, ex$fit), 1e-6, label = paste(lab, "(dense)"))
      expect_lt(reldiff(tr$hatdiag, ex$hatdiag), 1e-6, label = paste(lab, "(dense)"))
    }
  }
})

test_that("a reduction whose trailing updates run in several strips equals a dense solve", {
  # beyond n = 4100 the trailing update of the first panels of the
  # reduction is split into strips of columns between polls
  set.seed(23)
  n <- 4200L
  x <- cbind(runif(n), runif(n)); y <- sin(3 * x[, 1]) + x[, 2]^2 + rnorm(n, sd = 0.15)
  tr <- tri_call(x, y, 1L, lamrange = c(-5, -5), hat = FALSE)
  expect_true(tr$info %in% c(0L, -1L, -2L))  # a fixed lambda is on its own edge
  tm <- ref_monomials(x, 2L)
  big <- rbind(cbind(tps_kernel_matrix(x, 2L) + n * tr$rsum[1] * diag(n), tm),
               cbind(t(tm), matrix(0, 3, 3)))
  cc <- solve(big, c(y, 0, 0, 0))[1:n]
  expect_lt(reldiff(tr$y, y - n * tr$rsum[1] * cc), 1e-6)
})

test_that("hat = FALSE gives the same lambda and fitted values as hat = TRUE", {
  # Without hat values the search runs on T + a I by factorisation (sv then
  # empty), unless T has eigenvalues at the rounding floor (clustered 1-D)
  # or error estimates are asked for: those keep T's eigenvalues.  The
  # criterion at lambda = 0 involves T^-1, as conditioned as T itself.
  set.seed(7)
  base <- matrix(runif(100), 50)
  cases <- c(tri_cases(), list(
    list(name = "2-D replicates, GML search", x = base[rep(1:50, each = 2), ], m = 2L,
         crit = 1L),
    list(name = "2-D replicates, weights, GCV search", x = base[rep(1:50, each = 2), ],
         m = 2L, weights = runif(100, 0.5, 2))))
  for (cs in cases) {
    set.seed(2)
    r <- tri_response(cs$x)
    args <- list(x = cs$x, y = r$y, m = cs$m, covar = cs$covar, weights = cs$weights,
                 ftrue = if (isTRUE(cs$ftrue)) r$f, lamrange = cs$lamrange, df = cs$df,
                 crit = cs$crit %||% 0L, decomp = 1L)
    a <- do.call(tri_call, c(args, hat = TRUE))
    b <- do.call(tri_call, c(args, hat = FALSE))
    lab <- cs$name
    expect_identical(c(a$info, b$info), rep(a$info, 2), label = lab)
    eigenfree <- !grepl("clustered|error|df", lab)
    expect_identical(b$isum[1] == 0L, eigenfree, label = lab)
    expect_equal(b$rsum[1], a$rsum[1], tolerance = 1e-5, label = lab)
    expect_equal(b$rsum[2:4], a$rsum[2:4], tolerance = 1e-5, label = lab)
    expect_equal(b$critsum[1, ], a$critsum[1, ], tolerance = 1e-6, label = lab)
    expect_equal(b$critsum[2, ], a$critsum[2, ], tolerance = 1e-3, label = lab)
    expect_equal(b$critsum[3, ], a$critsum[3, ], tolerance = 1e-12, label = lab)
    # default limits: two decades beyond the extreme eigenvalues of T, the
    # smallest known to p eps mu_1 (bisection or the QL iteration); the grid
    # table where that makes the limits agree
    p <- a$isum[4] - a$isum[3]
    cond <- 10^(a$lamrange[2] - a$lamrange[1] - 4)
    expect_equal(b$lamrange[2], a$lamrange[2], tolerance = 1e-12, label = lab)
    expect_lt(abs(b$lamrange[1] - a$lamrange[1]), log10(1 + 10 * p * 2^-52 * cond) + 1e-12,
              label = lab)
    if (abs(b$lamrange[1] - a$lamrange[1]) < 1e-9)
      expect_equal(b$crit[, 1:2], a$crit[, 1:2], tolerance = 1e-6, label = lab)
    expect_lt(reldiff(a$y, b$y), 1e-6, label = lab)
    expect_lt(reldiff(a$coef, b$coef), 1e-4, label = lab)
    # the trace against T's eigenvalues at the same lambda
    sv <- a$sv[seq_len(a$isum[1])]
    expect_equal(a$trace, sum(sv^2 / (sv^2 + a$npts * a$rsum[1])), tolerance = 1e-12, label = lab)
    expect_equal(b$trace, a$trace, tolerance = 1e-6, label = lab)
    if (!is.null(cs$df)) expect_equal(b$trace + a$isum[3], cs$df, tolerance = 1e-8, label = lab)
    if (is.null(cs$ftrue)) expect_true(all(b$hatdiag == 0), label = lab)
  }
  # what tps() reports: edf from the trace, sv empty
  set.seed(4)
  x <- matrix(runif(240), 120)
  y <- x[, 1] * sin(4 * x[, 2]) + rnorm(120, sd = 0.1)
  for (method in c("GCV", "GML")) {
    f <- tps(x, y, method = method)
    g <- tps(x, y, method = method, hat = FALSE)
    expect_length(g$sv, 0)
    expect_equal(g$edf, f$edf, tolerance = 1e-6, label = method)
    expect_equal(g$edf, sum(f$hat), tolerance = 1e-6, label = method)
    expect_equal(g$sigma2, f$sigma2, tolerance = 1e-6, label = method)
    expect_lt(reldiff(g$fitted.values, f$fitted.values), 1e-6, label = method)
  }
})

test_that("standard errors of the tridiagonal fit agree with the reference path", {
  set.seed(5)
  x <- matrix(runif(160), 80)
  y <- cos(2 * x[, 1]) * x[, 2] + rnorm(80, sd = 0.1)
  a <- tps(x, y)
  b <- tps(x, y, engine = "linpack")
  g <- matrix(runif(20), 10)
  expect_equal(a$lambda, b$lambda, tolerance = 1e-5)
  expect_lt(reldiff(predict(a, g, se.fit = TRUE)$se.fit, predict(b, g, se.fit = TRUE)$se.fit), 1e-5)
  expect_lt(reldiff(predict(a, se.fit = TRUE)$se.fit, predict(b, se.fit = TRUE)$se.fit), 1e-5)
})

test_that("near interpolation every sum of squares stays non-negative", {
  set.seed(1)
  X <- cbind(runif(100), runif(100))
  y <- sin(3 * X[, 1]) + rnorm(100, sd = 0.2)
  f <- tps(X, y, lambda = c(1e-14, 1e-2))
  expect_gte(f$rss, 0)
  expect_gte(f$gcv, 0)
  expect_true(f$edf < 90)   # the criterion does not prefer interpolation
  # noise-free data: RSS, GCV, sigma^2 and the standard errors stay >= 0
  for (seed in 1:10) {
    set.seed(seed)
    x <- runif(50)
    g <- suppressWarnings(tps(x, sin(3 * x)))   # interpolation is right here
    expect_gte(g$rss, 0)
    expect_gte(g$gcv, 0)
    expect_gte(g$sigma2, 0)
    expect_false(anyNA(predict(g, se.fit = TRUE)$se.fit))
  }
})

test_that("large 1-D designs: clustered and equally spaced points", {
  ok <- nzchar(Sys.getenv("VANDREL_LARGE_TESTS")) ||
    grepl("openblas|mkl", paste(Sys.getenv("LD_PRELOAD"), extSoftVersion()[["BLAS"]]),
          ignore.case = TRUE)
  skip_if_not(ok, "a fast BLAS (large designs)")
  for (n in c(2000L, 5000L)) for (design in c("clustered", "equal")) {
    set.seed(n)
    x <- if (design == "equal") (seq_len(n) - 0.5) / n else
      sort(c(runif(n / 2, 0, 0.01), runif(n / 4, 0.6, 0.605), runif(n / 4)))
    y <- sin(2 * pi * x) + rnorm(n, sd = 0.3)
    lab <- paste(n, design)
    # fixed lambda against smooth.spline (n lambda = L r^3 on x in [0, 1])
    L <- 1e-6
    g <- tps(x, y, lambda = L * diff(range(x))^3 / n, hat = FALSE, ngrid = 0L)
    ss <- smooth.spline(x, y, all.knots = TRUE, lambda = L)
    # (clustered points at spacings near 1e-5 leave both fits this far apart)
    expect_lt(reldiff(g$fitted.values, predict(ss, x)$y),
              if (design == "equal") 1e-5 else 1e-4, label = lab)
    if (n == 2000L) {
      # the search against the full eigendecomposition
      a <- tri_call(matrix(x), y, 1L, ngrid = 40L)
      b <- tri_call(matrix(x), y, 2L, ngrid = 40L)
      expect_equal(a$rsum[1], b$rsum[1], tolerance = 1e-4, label = lab)
      expect_lt(reldiff(a$y, b$y), 1e-6, label = lab)
      expect_lt(reldiff(a$hatdiag, b$hatdiag), 1e-6, label = lab)
    }
  }
})
