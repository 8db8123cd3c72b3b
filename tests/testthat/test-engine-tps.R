# The LAPACK engine of the full thin-plate fit against the reference path
# (the LINPACK driver dtpss_), the dense solution of the weighted penalised
# problem, smooth.spline on large 1-D designs, and through its target trace,
# re-entrancy and statuses.

# The engine entry point called directly (decomp 1 = LAPACK, 0 = LINPACK).
vdr_tpss <- function(x, y, m = 2L, covar = NULL, weights = NULL, ngrid = 20L,
                     ftrue = NULL, lamrange = NULL, cost = 1, replicates = TRUE,
                     hat = TRUE, df = NULL, decomp = 1L, offset = NULL) {
  .Call("vdr_tpss", as.matrix(x), as.double(y), as.integer(m), covar, weights,
        as.integer(ngrid), ftrue, lamrange, as.double(cost), as.integer(replicates),
        as.integer(hat), df, 0L, as.integer(decomp), offset, PACKAGE = "vandrel")
}

# Weighted minimiser of sum w_i (y_i - f_i)^2 + n lambda J(f), weights scaled
# to mean 1, from [K + n lambda W^-1, T; T', 0]: fitted values, influence
# diagonal, trace and the GCV score in the weighted norm.
tps_dense_wfit <- function(pts, y, m, lambda, w, covar = NULL) {
  pts <- as.matrix(pts); n <- nrow(pts)
  w <- w * n / sum(w)
  tm <- cbind(ref_monomials(pts, m), covar); nt <- ncol(tm)
  big <- rbind(cbind(tps_kernel_matrix(pts, m) + n * lambda * diag(1 / w), tm),
               cbind(t(tm), matrix(0, nt, nt)))
  inv <- solve(big)
  cc <- (inv %*% c(y, numeric(nt)))[1:n]
  fit <- y - n * lambda * cc / w
  hat <- 1 - n * lambda * diag(inv)[1:n] / w
  tr <- sum(hat)
  list(fit = fit, hatdiag = hat, trace = tr, gcv = n * sum(w * (y - fit)^2) / (n - tr)^2)
}

test_that("the LAPACK and LINPACK engines give the same fits", {
  # d, m, covariates, n, replicated rows, fixed lambda (log10(n lambda), NA searched)
  cases <- list(c(1, 2, 0, 50, 0, NA), c(1, 3, 0, 50, 0, -4), c(2, 2, 0, 80, 0, NA),
                c(2, 3, 0, 60, 0, -3), c(3, 2, 0, 80, 0, NA), c(3, 3, 0, 70, 0, -2),
                c(2, 2, 1, 60, 0, NA), c(2, 2, 0, 60, 15, NA), c(1, 2, 1, 40, 10, -3))
  for (cs in cases) {
    d <- cs[1]; m <- as.integer(cs[2]); nc <- cs[3]; n <- cs[4]; nrep <- cs[5]; xl <- cs[6]
    set.seed(10 * d + m)
    x <- matrix(runif(n * d), n, d)
    if (nrep) x <- rbind(x, x[sample(n, nrep), , drop = FALSE])
    N <- nrow(x)
    cov <- if (nc) matrix(rnorm(N), N) else NULL
    if (nrep && nc) cov[n + seq_len(nrep), ] <- cov[match(data.frame(t(x[n + seq_len(nrep), , drop = FALSE])),
                                                         data.frame(t(x))), ]
    y <- sin(3 * x[, 1]) + cos(2 * x[, d]) + (if (nc) 0.5 * cov[, 1] else 0) + rnorm(N, sd = 0.2)
    lam <- if (is.na(xl)) NULL else 10^xl / N
    lp <- tps(x, y, m = m, covariates = cov, lambda = lam, ngrid = 40L)
    ln <- tps(x, y, m = m, covariates = cov, lambda = lam, ngrid = 40L, engine = "linpack")
    label <- paste(cs, collapse = " ")
    if (is.null(lam)) {
      # lambda-hat sits at a flat minimum: the two searches may stop 1e-6
      # apart in log10(n lambda); the minimum value agrees to second order
      expect_equal(lp$loglambda, ln$loglambda, tolerance = 1e-4, label = label)
      expect_equal(lp$gcv, ln$gcv, tolerance = 1e-9, label = label)
      tol_fit <- 1e-6
    } else {
      # same lambda: both are backward-stable decompositions of a matrix
      # whose conditioning on the fitted values is that of K + n lambda I
      expect_equal(lp$lambda, ln$lambda, tolerance = 1e-14, label = label)
      expect_equal(lp$gcv, ln$gcv, tolerance = 1e-9, label = label)
      tol_fit <- 1e-9
    }
    expect_lt(reldiff(lp$fitted.values, ln$fitted.values), tol_fit, label = label)
    expect_lt(reldiff(lp$hat, ln$hat), 10 * tol_fit, label = label)
    expect_equal(lp$edf, ln$edf, tolerance = 10 * tol_fit, label = label)
    # the whole grid, over which the small eigenvalues' vectors matter: their
    # angles are good to eps / relative gap, ~ eps n^5 for the 1-D kernel
    # (3e-8 at n = 50)
    expect_equal(lp$crit$gcv, ln$crit$gcv, tolerance = 1e-6, label = label)
    expect_equal(sum(lp$hat), lp$edf, tolerance = 1e-9, label = label)
    # and the LAPACK fit is the exact one at its own lambda
    ex <- tps_dense_wfit(x, y, m, lp$lambda, rep(1, N), covar = cov)
    expect_lt(reldiff(lp$fitted.values, ex$fit), 1e-8, label = label)
    expect_equal(lp$gcv, ex$gcv, tolerance = 1e-8, label = label)
  }
})

# Large 1-D designs, where the projected cubic kernel has a condition number
# near n^4 and rounding makes it numerically indefinite.  The reference BLAS
# needs minutes for the eigenvectors at n = 5000: that size runs under an
# optimised BLAS or with VANDREL_LARGE_TESTS=1.
large_ok <- function() {
  nzchar(Sys.getenv("VANDREL_LARGE_TESTS")) ||
    grepl("openblas|mkl", paste(Sys.getenv("LD_PRELOAD"), extSoftVersion()[["BLAS"]]),
          ignore.case = TRUE)
}

test_that("the LAPACK engine fits large 1-D designs and matches smooth.spline", {
  for (n in c(2000L, 5000L)) {
    if (n > 2000L && !large_ok()) next
    for (design in c("uniform", "equal")) {
      set.seed(n)
      x <- if (design == "uniform") runif(n) else (seq_len(n) - 0.5) / n
      y <- sin(2 * pi * x) + rnorm(n, sd = 0.3)
      rng <- diff(range(x))
      label <- paste(n, design)
      f <- tps(x, y, hat = FALSE, ngrid = 0L)
      expect_true(f$status %in% c(0L, -1L, -2L), label = label)
      expect_true(f$edf > 4 && f$edf < 30, label = label)
      # at a fixed lambda: smooth.spline minimises RSS + L r^3 int f''^2 on x
      # scaled to [0, 1], so n lambda = L r^3
      L <- 1e-6
      g <- tps(x, y, lambda = L * rng^3 / n, hat = FALSE, ngrid = 0L)
      ss <- smooth.spline(x, y, all.knots = TRUE, lambda = L)
      expect_lt(reldiff(g$fitted.values, predict(ss, x)$y), 1e-5, label = label)
    }
  }
})

test_that("weights give the weighted dense solution and repeated observations", {
  set.seed(3)
  n <- 40L
  x <- matrix(runif(2 * n), n)
  y <- sin(3 * x[, 1]) + x[, 2]^2 + rnorm(n, sd = 0.2)
  w <- runif(n, 0.2, 3)
  for (engine in c("lapack", "linpack")) {
    f <- tps(x, y, weights = w, engine = engine)
    ex <- tps_dense_wfit(x, y, 2L, f$lambda, w)
    expect_lt(reldiff(f$fitted.values, ex$fit), 1e-8, label = engine)
    expect_lt(reldiff(f$hat, ex$hatdiag), 1e-8, label = engine)
    expect_equal(f$edf, ex$trace, tolerance = 1e-9, label = engine)
    expect_equal(f$gcv, ex$gcv, tolerance = 1e-9, label = engine)
    # the scale of the weights changes nothing (but rounding: the search may
    # then stop elsewhere on the flat minimum)
    f2 <- tps(x, y, weights = 7 * w, engine = engine)
    expect_lt(reldiff(f2$fitted.values, f$fitted.values), 1e-7)
    expect_equal(f2$loglambda, f$loglambda, tolerance = 1e-5)
    expect_equal(f2$gcv, f$gcv, tolerance = 1e-12)
  }
  # integer weights at a fixed lambda: the data with each row repeated, and
  # with replicate handling also the weighted rows holding replicates
  k <- rep(1:3, length.out = n)
  lam <- 1e-4
  fw <- tps(x, y, weights = k, lambda = lam)
  idx <- rep(seq_len(n), k)
  fr <- tps(x[idx, ], y[idx], lambda = lam)
  expect_lt(reldiff(fw$fitted.values, fr$fitted.values[match(seq_len(n), idx)]), 1e-9)
  expect_equal(fw$edf, fr$edf, tolerance = 1e-9)
  expect_lt(reldiff(fw$hat, k * fr$hat[match(seq_len(n), idx)]), 1e-8)
  xr <- rbind(x, x[1:10, ]); yr <- c(y, y[1:10] + rnorm(10, sd = 0.2)); wr <- c(w, w[1:10] / 2)
  fwr <- tps(xr, yr, weights = wr, lambda = lam)
  exr <- tps_dense_wfit(xr, yr, 2L, lam, wr)
  expect_lt(reldiff(fwr$fitted.values, exr$fit), 1e-8)
  expect_lt(reldiff(fwr$hat, exr$hatdiag), 1e-8)
  expect_equal(fwr$edf, exr$trace, tolerance = 1e-9)
  expect_equal(fwr$pure.error, sum((wr * (length(wr) / sum(wr)) *
                                      (yr - ave(yr * wr, c(1:n, 1:10)) / ave(wr, c(1:n, 1:10)))^2)),
               tolerance = 1e-12)
  # zero weights: the fit of the other rows, the surface at the zeroed ones
  w0 <- w; w0[c(3, 17, 30)] <- 0
  f0 <- tps(x, y, weights = w0, lambda = lam)
  fk <- tps(x[w0 > 0, ], y[w0 > 0], weights = w[w0 > 0], lambda = lam)
  expect_equal(f0$fitted.values[w0 > 0], fk$fitted.values, tolerance = 1e-10)
  expect_equal(f0$fitted.values[w0 == 0], predict(fk, x[w0 == 0, ]), tolerance = 1e-10)
  expect_equal(f0$hat[w0 == 0], c(0, 0, 0))
  expect_equal(f0$edf, fk$edf, tolerance = 1e-10)
  expect_equal(f0$nobs, sum(w0 > 0))   # those that take part
})

test_that("df fixes the trace of the fit", {
  set.seed(4)
  n <- 60L
  x <- matrix(runif(2 * n), n)
  y <- sin(3 * x[, 1]) + x[, 2]^2 + rnorm(n, sd = 0.2)
  for (engine in c("lapack", "linpack")) for (df in c(3.5, 8, 20, 59)) {
    f <- tps(x, y, df = df, engine = engine)
    expect_equal(sum(f$hat), df, tolerance = 1e-8, label = paste(engine, df))
    expect_equal(f$edf, df, tolerance = 1e-8, label = paste(engine, df))
  }
  expect_error(tps(x, y, df = 3), "'df' must be one number above 3")
  expect_error(tps(x, y, df = n + 1), "at most 60")
  expect_error(tps(x, y, df = 5, lambda = 1e-3), "either 'lambda' or 'df'")
  # beyond the penalised directions the data determine: a status
  expect_identical(vdr_tpss(x, y, df = 1e6)$info, 6L)
})

test_that("engine fits keep no global state and can be interleaved", {
  set.seed(5)
  a <- list(x = matrix(runif(80), 40), y = rnorm(40))
  b <- list(x = matrix(runif(150), 50)); b$y <- sin(3 * b$x[, 1]) + b$x[, 2] + rnorm(50, sd = 0.1)
  set_gcvcom(rssadd = 1.25, npts = 99L, nnull = 7L, rss = 2.5, trdf = 3.75)
  ra <- vdr_tpss(a$x, a$y); rb <- vdr_tpss(b$x, b$y, decomp = 0L)
  ra2 <- vdr_tpss(a$x, a$y); rb2 <- vdr_tpss(b$x, b$y, decomp = 0L)
  expect_identical(gcvcom(), list(rssadd = 1.25, rss = 2.5, trdf = 3.75, npts = 99L, nnull = 7L))
  expect_identical(ra, ra2)
  expect_identical(rb, rb2)
  # and the engine with the LINPACK decomposition is dtpss_
  n <- 50L
  ref <- .C("dtpss_", pts = b$x, ldpts = n, npts = n, ndim = 3L, m = 2L, covar = 0,
            ldcovar = 1L, ncovar = 0L, y = b$y, ngrid = 20L, hatdiag = numeric(n),
            lamrange = numeric(2), cost = 1, rsum = numeric(5), isum = integer(4),
            coef = numeric(n + 4), sv = numeric(n), crit = numeric(60), ldcrit = 20L,
            critsum = numeric(9), work = numeric(60 * n + 20), lwork = 60L * n + 20L,
            iwork = integer(3 * n), liwork = 3L * n, job = 11L, info = 0L,
            PACKAGE = "vandrel")
  expect_identical(rb$y, ref$y)
  expect_identical(rb$hatdiag, ref$hatdiag)
  expect_identical(rb$rsum, ref$rsum)
  expect_identical(rb$coef, ref$coef)
})

test_that("bad inputs to the engine give statuses and clear messages", {
  set.seed(6)
  x <- matrix(runif(40), 20); y <- rnorm(20)
  expect_identical(vdr_tpss(x, y, m = 1L)$info, 1L)
  expect_identical(vdr_tpss(x, y, weights = c(-1, rep(1, 19)))$info, 7L)
  expect_identical(vdr_tpss(x, y, weights = rep(0, 20))$info, 7L)
  expect_identical(vdr_tpss(x[c(1:3, 1:3), ], y[1:6])$info, 5L)
  expect_error(vdr_tpss(x, y[-1]), "'y' must be a double vector of length 20")
  expect_error(tps(x, y, weights = c(-1, rep(1, 19))), "'weights' must be non-negative")
  expect_error(tps(x, y, weights = rep(0, 20)), "at least one positive")
  expect_error(tps(x, y, weights = 1:3), "'weights' has length 3")
  expect_error(tps(x, y, engine = "qr"), "'engine' must be \"tridiagonal\"")
  # the engine's former name is the same engine
  ft <- tps(x, y); fl <- tps(x, y, engine = "lapack")
  expect_identical(c(ft$engine, fl$engine), c("tridiagonal", "tridiagonal"))
  expect_identical(fitted(fl), fitted(ft))
  expect_error(tps(x[c(1:3, 1:3), ], y[1:6]), "too few distinct design points")
})
