# Posterior standard errors of the fits: against the dense posterior
# covariance sigma2 (X'X + n lambda S)^-1 written out in R, against mgcv's
# full-rank fit at the same lambda, and by the coverage of their intervals.

# Dense posterior standard errors at the rows X0 of the design of a model
# with design X (observations) and penalty S at a = n lambda:
# sigma2 b'(X'X + a S)^-1 b, with X'X + a S = R'R from the QR of X stacked
# on sqrt(a) S^(1/2) (forming X'X would square the condition of the kernel
# columns, beyond what a dense solve can take for a 1-D cubic spline).
dense_se <- function(X, S, a, sigma2, X0) {
  e <- eigen((S + t(S)) / 2, symmetric = TRUE)
  root <- sqrt(pmax(e$values, 0)) * t(e$vectors)
  qx <- qr(rbind(X, sqrt(a) * root), tol = 1e-14)
  stopifnot(qx$rank == ncol(X))
  R <- qr.R(qx)
  w <- backsolve(R, t(X0[, qx$pivot, drop = FALSE]), transpose = TRUE)
  sqrt(sigma2 * colSums(w^2))
}

# The thin-plate design at pts with kernels on the centres, coefficients of
# the kernels orthogonal at the centres to tc (monomials and covariates of
# the null space there); extra columns `free` join the null space.
tps_design <- function(pts, centres, m, tc, free = NULL) {
  Z <- qr.Q(qr(tc), complete = TRUE)[, -seq_len(ncol(tc)), drop = FALSE]
  list(Z = Z, S = crossprod(Z, tps_kernel_matrix(centres, m) %*% Z),
       X = function(p, cv = NULL) cbind(ref_monomials(p, m), cv,
                                        ref_kernel_between(p, centres, m) %*% Z))
}
pad_penalty <- function(S, k) {
  out <- matrix(0, k + ncol(S), k + ncol(S))
  out[k + seq_len(ncol(S)), k + seq_len(ncol(S))] <- S
  out
}

test_that("tps() standard errors are those of the dense posterior, at the data and new points", {
  # d, m, n, number of replicated rows, covariate, seed (one whose GCV
  # minimum lies inside the search range)
  cases <- list(c(1, 2, 40, 0, 0, 4), c(2, 2, 50, 0, 0, 1), c(2, 3, 45, 0, 0, 1),
                c(2, 2, 40, 8, 0, 1), c(3, 2, 60, 0, 1, 14))
  for (cs in cases) {
    d <- cs[1]; m <- cs[2]; n <- cs[3]; nrep <- cs[4]; nc <- cs[5]
    info <- paste(cs, collapse = " ")
    set.seed(cs[6])
    x <- matrix(runif(n * d), n, d)
    if (nrep) x <- rbind(x, x[sample(n, nrep), , drop = FALSE])
    cv <- if (nc) matrix(rnorm(nrow(x)), nrow(x)) else NULL
    y <- sin(3 * x[, 1]) + cos(2 * x[, d]) + (if (nc) 0.3 * cv[, 1] else 0) +
      rnorm(nrow(x), sd = 0.2)
    fit <- tps(x, y, m = m, covariates = cv)
    des <- tps_design(x, fit$centres, m, cbind(ref_monomials(fit$centres, m),
                                               fit$centre.covariates))
    S <- pad_penalty(des$S, choose(m + d - 1, d) + nc)
    X <- des$X(x, cv)
    a <- 10^fit$loglambda
    # at the data points: sigma2 times the hat diagonal, and the same through
    # the factorisation when the fit holds no hat diagonal
    se <- predict(fit, se.fit = TRUE)
    want <- dense_se(X, S, a, fit$sigma2, X)
    expect_lt(reldiff(se$se.fit, want), 1e-8, label = info)
    expect_identical(se$fit, fit$fitted.values)
    # (its lambda searched on the tridiagonal matrix itself: the same minimum
    # to the search's accuracy, so the posterior is taken at its own lambda)
    nohat <- tps(x, y, m = m, covariates = cv, hat = FALSE)
    expect_lt(reldiff(predict(nohat, se.fit = TRUE)$se.fit,
                      dense_se(X, S, 10^nohat$loglambda, nohat$sigma2, X)), 1e-8, label = info)
    # new points, some outside the hull of the data
    x0 <- matrix(runif(7 * d, -0.2, 1.2), 7, d)
    cv0 <- if (nc) matrix(rnorm(7), 7) else NULL
    p <- predict(fit, x0, covariates = cv0, se.fit = TRUE)
    expect_lt(reldiff(p$se.fit, dense_se(X, S, a, fit$sigma2, des$X(x0, cv0))), 1e-8,
              label = info)
    expect_equal(p$fit, predict(fit, x0, covariates = cv0))
    # the reference path's fit: the same posterior at its own lambda
    fl <- tps(x, y, m = m, covariates = cv, engine = "linpack")
    expect_lt(reldiff(predict(fl, x0, covariates = cv0, se.fit = TRUE)$se.fit,
                      dense_se(X, S, 10^fl$loglambda, fl$sigma2, des$X(x0, cv0))), 1e-8,
              label = info)
    # the factorisation is kept (the tridiagonal one, or the dense one): a
    # second call reuses it
    expect_true(!is.null(fit$posterior$tri) || !is.null(fit$posterior$factor))
    expect_identical(predict(fit, x0, covariates = cv0, se.fit = TRUE)$se.fit, p$se.fit)
  }
})

test_that("standard errors at new points from the tridiagonal factors match the dense posterior", {
  # d, m, n, replicated rows, covariates in the null space, weights (0 none,
  # 1 positive, 2 with zeros), fixed lambda (0: searched), seed
  cases <- list(c(1, 2, 40, 0, 0, 0, 0, 4), c(1, 2, 30, 6, 0, 2, 1e-4, 2),
                c(2, 2, 50, 0, 0, 1, 0, 1), c(2, 3, 45, 8, 0, 2, 0, 1),
                c(2, 2, 40, 8, 1, 1, 2e-4, 3), c(3, 2, 60, 0, 1, 2, 0, 14),
                c(3, 3, 70, 5, 0, 0, 1e-3, 5))
  for (cs in cases) {
    d <- cs[1]; m <- cs[2]; n <- cs[3]; nrep <- cs[4]; nc <- cs[5]; wk <- cs[6]
    info <- paste(cs, collapse = " ")
    set.seed(cs[8])
    x <- matrix(runif(n * d), n, d)
    rr <- if (nrep) sample(n, nrep)
    if (nrep) x <- rbind(x, x[rr, , drop = FALSE])
    N <- nrow(x)
    # a covariate in the null space takes one value per point
    cv <- if (nc) matrix(cos(3 * x[, 1]) + x[, d]^2, N)
    y <- sin(3 * x[, 1]) + cos(2 * x[, d]) + (if (nc) 0.3 * cv[, 1] else 0) + rnorm(N, sd = 0.2)
    w <- switch(wk + 1, NULL, runif(N, 0.5, 3), c(0, 0, runif(N - 2, 0.5, 3)))
    if (wk == 2 && nrep) w[n + 1L] <- 0   # a replicate of weight zero
    fit <- tps(x, y, m = m, covariates = cv, weights = w,
               lambda = if (cs[7] > 0) cs[7])
    pos <- if (is.null(w)) rep(TRUE, N) else w > 0
    ws <- if (is.null(w)) rep(1, N) else w / mean(w[pos])
    des <- tps_design(x, fit$centres, m, cbind(ref_monomials(fit$centres, m),
                                               fit$centre.covariates))
    X <- des$X(x, cv)
    S <- pad_penalty(des$S, choose(m + d - 1, d) + nc)
    x0 <- matrix(runif(9 * d, -0.3, 1.3), 9, d)
    cv0 <- if (nc) matrix(cos(3 * x0[, 1]) + x0[, d]^2, 9)
    want <- dense_se(sqrt(ws[pos]) * X[pos, , drop = FALSE], S, 10^fit$loglambda, fit$sigma2,
                     des$X(x0, cv0))
    got <- predict(fit, x0, covariates = cv0, se.fit = TRUE)$se.fit
    # the factors of the fast route are the ones kept (Q as its reflectors
    # for a few points)
    expect_identical(fit$posterior$tri$kind, "tridiagonal", label = info)
    expect_identical(fit$posterior$tri$factor$qformed, 0L, label = info)
    expect_null(fit$posterior$factor, label = info)
    expect_lt(reldiff(got, want), if (d == 1) 1e-7 else 1e-8, label = info)
    # at the observations of weight zero and at all of them without hat values
    if (wk == 2) {
      se0 <- predict(fit, se.fit = TRUE)$se.fit[!pos]
      expect_lt(reldiff(se0, dense_se(sqrt(ws[pos]) * X[pos, , drop = FALSE], S,
                                      10^fit$loglambda, fit$sigma2, X[!pos, , drop = FALSE])),
                if (d == 1) 1e-7 else 1e-8, label = info)
    }
    # a first request for many points forms Q itself: the same values, to
    # rounding amplified by the conditioning (larger for 1-D kernels)
    fit$posterior <- new.env()
    tol <- if (d == 1) 1e-9 else 1e-11
    many <- rep(seq_len(9), length.out = N)
    sm <- predict(fit, x0[many, , drop = FALSE], covariates = cv0[many, , drop = FALSE],
                  se.fit = TRUE)$se.fit
    expect_identical(fit$posterior$tri$factor$qformed, 1L, label = info)
    expect_lt(reldiff(sm, got[many]), tol, label = info)
    expect_lt(reldiff(predict(fit, x0, covariates = cv0, se.fit = TRUE)$se.fit, sm[1:9]),
              tol, label = info)
    # the same through the dense factors
    fit$posterior <- new.env()
    fit$posterior$factor <- vandrel:::.vd_posterior(fit)$factor
    expect_lt(reldiff(predict(fit, x0, covariates = cv0, se.fit = TRUE)$se.fit, got),
              if (d == 1) 1e-7 else 1e-8, label = info)
  }
  # ptps() with covariates in the null space, with and without free linear
  # terms (two of them, one value per replicate group), several threads
  set.seed(8)
  x <- matrix(runif(100), 50, 2); x <- rbind(x, x[1:6, ])
  c1 <- matrix(x[, 1] * x[, 2], 56)
  c2 <- cbind(rnorm(50), runif(50))[c(1:50, 1:6), ]
  y <- sin(3 * x[, 1]) + 0.5 * c1[, 1] + c2 %*% c(0.3, -0.2) + rnorm(56, sd = 0.2)
  w <- runif(56, 0.5, 2); ws <- w / mean(w)
  x0 <- matrix(runif(14, -0.2, 1.2), 7); c10 <- matrix(x0[, 1] * x0[, 2], 7)
  c20 <- matrix(rnorm(14), 7)
  for (lin in list(NULL, c2[, 1, drop = FALSE], c2)) {
    nl <- NCOL(lin) * !is.null(lin)
    fit <- ptps(x, y, covariates = c1, linear = lin, weights = w)
    des <- tps_design(x, fit$centres, 2, cbind(ref_monomials(fit$centres, 2),
                                               fit$centres[, 1] * fit$centres[, 2]))
    l0 <- if (nl) c20[, seq_len(nl), drop = FALSE]
    want <- dense_se(sqrt(ws) * des$X(x, cbind(c1, lin)), pad_penalty(des$S, 4 + nl),
                     10^fit$loglambda, fit$sigma2, des$X(x0, cbind(c10, l0)))
    expect_lt(reldiff(predict(fit, x0, covariates = c10, linear = l0, se.fit = TRUE,
                              nthreads = 3)$se.fit, want), 1e-8, label = nl)
    expect_identical(fit$posterior$tri$kind, "tridiagonal", label = nl)
  }
})

test_that("fits the tridiagonal factors do not cover take the dense route", {
  set.seed(21)
  x <- matrix(runif(80), 40); x <- rbind(x, x[1:5, ])
  z <- matrix(rnorm(45), 45)   # linear terms that vary within replicate groups
  y <- sin(3 * x[, 1]) + 0.3 * z[, 1] + rnorm(45, sd = 0.1)
  x0 <- matrix(runif(10), 5); z0 <- matrix(rnorm(5), 5)
  fits <- list(ptps(x, y, linear = z, lambda = 1e-4), tpsbasis(x, y, nbasis = 15),
               # clustered 1-D points: the projected kernel at the rounding floor
               # (its small designs taken by the dense route)
               tps(c(runif(30), 0.5 + 1e-5 * (1:20)), rnorm(50), m = 3, lambda = 1e-2),
               # a centre whose only observation has weight zero
               ptps(x, y, covariates = x[, 1] * x[, 2], weights = c(rep(1, 9), 0, rep(1, 35))))
  for (f in fits) {
    nd <- if (ncol(f$centres) == 1) matrix(c(0.2, 0.5, 0.9)) else x0
    se <- if (f$ncov2 > 0) predict(f, nd, linear = z0, se.fit = TRUE)$se.fit
          else if (f$ncov1 > 0) predict(f, nd, covariates = nd[, 1] * nd[, 2], se.fit = TRUE)$se.fit
          else predict(f, nd, se.fit = TRUE)$se.fit
    expect_true(all(is.finite(se) & se > 0))
    expect_null(f$posterior$tri)
    expect_false(is.null(f$posterior$factor))
  }
  # the centre without weight keeps its kernel (the covariate there read from
  # its observation of weight zero): the dense posterior of the data of
  # positive weight on all 40 centres
  f <- fits[[4]]
  expect_identical(nrow(f$centres), 40L)
  cc <- f$centres[, 1] * f$centres[, 2]
  des <- tps_design(x, f$centres, 2, cbind(ref_monomials(f$centres, 2), cc))
  X <- des$X(x, x[, 1] * x[, 2])[-10, ]
  expect_lt(reldiff(predict(f, x0, covariates = x0[, 1] * x0[, 2], se.fit = TRUE)$se.fit,
                    dense_se(X, pad_penalty(des$S, 4), 10^f$loglambda, f$sigma2,
                             des$X(x0, x0[, 1] * x0[, 2]))), 1e-8)
})

test_that("projected kernels on the rounding floor: the shifted tridiagonal route", {
  # forced for small designs (the dense route takes them by default); the
  # tolerances are those of the floor's directions measured on these designs
  old <- options(vandrel.se.dense.max = 0L)
  on.exit(options(old))
  set.seed(22)
  x2 <- rbind(matrix(runif(100), 50), cbind(0.5 + 1e-6 * runif(30), 0.5 + 1e-6 * runif(30)))
  x1 <- sort(runif(400))
  for (cs in list(list(x = x1, m = 2, tol = 1e-4), list(x = x2, m = 2, tol = 1e-5))) {
    x <- as.matrix(cs$x); d <- ncol(x); n <- nrow(x)
    y <- sin(3 * x[, 1]) + (if (!is.null(cs$lin)) cs$lin[, 1] else 0) + rnorm(n, sd = 0.1)
    fit <- if (is.null(cs$lin)) tps(x, y, m = cs$m) else ptps(x, y, m = cs$m, linear = cs$lin)
    x0 <- matrix(runif(10 * d, -0.1, 1.1), 10, d)
    l0 <- if (!is.null(cs$lin)) matrix(rnorm(10))
    got <- if (is.null(l0)) predict(fit, x0, se.fit = TRUE)$se.fit
           else predict(fit, x0, linear = l0, se.fit = TRUE)$se.fit
    expect_gt(fit$posterior$tri$factor$shift, 0)
    des <- tps_design(x, fit$centres, cs$m, ref_monomials(fit$centres, cs$m))
    S <- pad_penalty(des$S, choose(cs$m + d - 1, d) + !is.null(cs$lin))
    expect_lt(reldiff(got, dense_se(des$X(x, cs$lin), S, 10^fit$loglambda, fit$sigma2,
                                    des$X(x0, l0))), cs$tol)
  }
})

test_that("weighted tps() fits: X'WX in the posterior, sigma2 A_ii / w_i at the data", {
  set.seed(9)
  n <- 45
  x <- matrix(runif(2 * n), n, 2)
  y <- sin(3 * x[, 1]) + cos(2 * x[, 2]) + rnorm(n, sd = 0.2)
  for (w in list(runif(n, 0.5, 3), c(0, 0, runif(n - 2, 0.5, 3)))) {
    fit <- tps(x, y, weights = w, lambda = 2e-4)
    pos <- w > 0
    ws <- w / mean(w[pos])
    des <- tps_design(x[pos, ], fit$centres, 2, ref_monomials(fit$centres, 2))
    X <- des$X(x)
    S <- pad_penalty(des$S, 3)
    want <- dense_se(sqrt(ws[pos]) * X[pos, ], S, 10^fit$loglambda, fit$sigma2, X)
    expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, want), 1e-8)
    fit$hat <- NULL
    expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, want), 1e-8)
  }
  # the same for a reduced basis and a general design
  w <- c(0, runif(n - 1, 0.5, 3)); pos <- w > 0; ws <- w / mean(w[pos])
  fb <- tpsbasis(x, y, nbasis = 15, weights = w, lambda = 2e-4)
  des <- tps_design(x, fb$centres, 2, ref_monomials(fb$centres, 2))
  X <- des$X(x)
  want <- dense_se(sqrt(ws[pos]) * X[pos, ], pad_penalty(des$S, 3), 10^fb$loglambda,
                   fb$sigma2, X)
  expect_lt(reldiff(predict(fb, se.fit = TRUE)$se.fit, want), 1e-8)
  Xs <- cbind(1, x[, 1], matrix(rnorm(n * 5), n))
  Ss <- diag(c(0, 0, rep(1, 5)))
  fs <- snsm(Xs, y, Ss, nnull = 2, weights = w, lambda = 0.01)
  want <- dense_se(sqrt(ws[pos]) * Xs[pos, ], Ss, 10^fs$loglambda, fs$sigma2, Xs)
  expect_lt(reldiff(predict(fs, se.fit = TRUE)$se.fit, want), 1e-8)
})

test_that("ptps(), tpsbasis() and snsm() standard errors are those of the dense posterior", {
  set.seed(7)
  n <- 50
  x <- matrix(runif(2 * n), n, 2)
  c1 <- matrix(x[, 1] * x[, 2], n)  # a function of the point: one value per point
  c2 <- matrix(rnorm(n), n)
  y <- sin(3 * x[, 1]) + 0.5 * c1[, 1] + 0.3 * c2[, 1] + rnorm(n, sd = 0.2)
  x0 <- matrix(runif(10), 5, 2)
  c10 <- matrix(x0[, 1] * x0[, 2], 5); c20 <- matrix(rnorm(5), 5)

  fit <- ptps(x, y, covariates = c1, linear = c2)
  des <- tps_design(x, fit$centres, 2, cbind(ref_monomials(fit$centres, 2),
                                             fit$centres[, 1] * fit$centres[, 2]))
  X <- des$X(x, cbind(c1, c2)); S <- pad_penalty(des$S, 5)
  a <- 10^fit$loglambda
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit,
                    dense_se(X, S, a, fit$sigma2, X)), 1e-8)
  expect_lt(reldiff(predict(fit, x0, covariates = c10, linear = c20, se.fit = TRUE)$se.fit,
                    dense_se(X, S, a, fit$sigma2, des$X(x0, cbind(c10, c20)))), 1e-8)
  fit$hat <- NULL
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, dense_se(X, S, a, fit$sigma2, X)), 1e-8)

  fit <- tpsbasis(x, y, nbasis = 20)
  des <- tps_design(x, fit$centres, 2, ref_monomials(fit$centres, 2))
  X <- des$X(x); S <- pad_penalty(des$S, 3)
  a <- 10^fit$loglambda
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, dense_se(X, S, a, fit$sigma2, X)), 1e-8)
  expect_lt(reldiff(predict(fit, x0, se.fit = TRUE)$se.fit,
                    dense_se(X, S, a, fit$sigma2, des$X(x0))), 1e-8)
  fit$hat <- NULL
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, dense_se(X, S, a, fit$sigma2, X)), 1e-8)

  # a general design and a penalty whose null space is not a set of columns
  Xs <- cbind(1, x, matrix(rnorm(n * 6), n))
  R <- qr.Q(qr(matrix(rnorm(81), 9)))
  Ss <- R %*% diag(c(5, 3, 2, 1, 0.5, 0.2, 0, 0, 0)) %*% t(R)
  ys <- drop(Xs %*% rnorm(9)) + rnorm(n)
  fit <- snsm(Xs, ys, Ss, nnull = 3)
  a <- 10^fit$loglambda
  X0 <- matrix(rnorm(27), 3)
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit,
                    dense_se(Xs, Ss, a, fit$sigma2, Xs)), 1e-8)
  p <- predict(fit, X0, se.fit = TRUE)
  expect_lt(reldiff(p$se.fit, dense_se(Xs, Ss, a, fit$sigma2, X0)), 1e-8)
  expect_equal(p$fit, drop(X0 %*% fit$coefficients))
  fit$hat <- NULL
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, dense_se(Xs, Ss, a, fit$sigma2, Xs)), 1e-8)
  # ridge regression (no null space) and a design wider than it is tall,
  # at a fixed lambda
  Xw <- matrix(rnorm(20 * 30), 20)
  for (cs in list(list(X = Xs[, 4:9], S = diag(6), nnull = 0),
                  list(X = Xw, S = diag(c(0, rep(1, 29))), nnull = 1))) {
    yy <- cs$X[, 1] + rnorm(nrow(cs$X))
    fit <- snsm(cs$X, yy, cs$S, nnull = cs$nnull, lambda = 0.05)
    want <- dense_se(cs$X, cs$S, 10^fit$loglambda, fit$sigma2, cs$X)
    expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, want), 1e-8)
    fit$hat <- NULL
    expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, want), 1e-8)
  }
  expect_error(predict(fit, matrix(1, 2, 3)), "30 columns")
})

test_that("tps() standard errors match mgcv's full-rank thin-plate fit at the same lambda", {
  skip_if_not_installed("mgcv")
  set.seed(11)
  n <- 60
  dat <- data.frame(x1 = runif(n), x2 = runif(n))
  dat$y <- sin(3 * dat$x1) + cos(2 * dat$x2) + rnorm(n, sd = 0.2)
  fit <- tps(cbind(dat$x1, dat$x2), dat$y)
  # mgcv scales its penalty by S.scale before applying sp: sp = n lambda S.scale
  sc <- mgcv::gam(y ~ s(x1, x2, k = n), data = dat, fit = FALSE)$smooth[[1]]$S.scale
  g <- mgcv::gam(y ~ s(x1, x2, k = n), data = dat, sp = 10^fit$loglambda * sc)
  expect_equal(sum(g$edf), fit$edf, tolerance = 1e-7)
  expect_lt(reldiff(fitted(g), fit$fitted.values), 1e-7)
  new <- data.frame(x1 = c(0.1, 0.5, 0.9, 1.1), x2 = c(0.3, 0.5, 0.95, -0.1))
  # mgcv's own decomposition rounds its fitted values at ~1e-9, a little
  # more after the solve for the covariance
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, predict(g, se.fit = TRUE)$se.fit), 1e-6)
  expect_lt(reldiff(predict(fit, as.matrix(new), se.fit = TRUE)$se.fit,
                    predict(g, new, se.fit = TRUE)$se.fit), 1e-6)
})

test_that("confidence intervals: layout, level, refusals", {
  set.seed(12)
  x <- runif(40); y <- sin(4 * x) + rnorm(40, sd = 0.1)
  fit <- tps(x, y)
  p <- predict(fit, c(0.2, 0.5), se.fit = TRUE, interval = "confidence", level = 0.9)
  expect_identical(colnames(p$fit), c("fit", "lwr", "upr"))
  expect_equal(p$fit[, "upr"] - p$fit[, "fit"], qnorm(0.95) * p$se.fit)
  expect_equal(p$fit[, "fit"] - p$fit[, "lwr"], qnorm(0.95) * p$se.fit)
  expect_equal(p$residual.scale, sqrt(fit$sigma2))
  ci <- predict(fit, interval = "confidence")
  expect_identical(dim(ci), c(40L, 3L))
  for (bad in list(0, 1, c(0.9, 0.95), NA, "0.9"))
    expect_error(predict(fit, se.fit = TRUE, level = bad), "'level'")
  expect_error(predict(fit, interval = "tolerance"), "'arg'")
  tr <- tpsbasis(x, y, nbasis = 10, truncate = TRUE)
  expect_error(predict(tr, se.fit = TRUE), "truncate")
})

test_that("95% intervals at the data points cover the true surface about 95% of the time", {
  # 100 simulations of n = 100 points.  The 100 intervals of one data set
  # share its lambda-hat and sigma2-hat, so they are far from independent:
  # the coverage of one set spreads with sd about 0.10 (0.0218 for 100
  # independent intervals), a little more when GCV undersmooths, and the
  # average of 100 sets has sd about 0.01 (measured over 400 further sets:
  # 0.940 +- 0.006; this seed gives 0.957).  The Bayesian intervals hold on
  # average over the design, not pointwise.  We accept 0.95 +- 0.03, three
  # such standard deviations.
  f <- function(x) sin(2 * pi * x[, 1]) * cos(pi * x[, 2]) + x[, 2]^2
  set.seed(13)
  cover <- vapply(1:100, function(s) {
    x <- matrix(runif(200), 100, 2)
    y <- f(x) + rnorm(100, sd = 0.3)
    ci <- predict(tps(x, y, ngrid = 30L), interval = "confidence")
    mean(ci[, "lwr"] <= f(x) & f(x) <= ci[, "upr"])
  }, 0)
  expect_gt(mean(cover), 0.92)
  expect_lt(mean(cover), 0.98)
})

test_that("standard errors of formula fits follow the rows of the data; free covariates", {
  set.seed(14)
  d <- data.frame(a = runif(50), b = runif(50))
  d$y <- sin(3 * d$a) + d$b^2 + rnorm(50, sd = 0.1)
  d$y[4] <- NA
  f <- tps(y ~ a + b, data = d, na.action = na.exclude, lambda = 1e-4)
  m <- tps(as.matrix(d[-4, c("a", "b")]), d$y[-4], lambda = 1e-4)
  p <- predict(f, se.fit = TRUE)
  expect_length(p$se.fit, 50)
  expect_true(is.na(p$se.fit[4]) && is.na(p$fit[4]))
  expect_equal(unname(p$se.fit[-4]), predict(m, se.fit = TRUE)$se.fit, tolerance = 1e-10)
  nd <- data.frame(b = c(0.2, NA, 0.7), a = c(0.5, 0.5, 0.1))
  p <- predict(f, nd, se.fit = TRUE, interval = "confidence")
  expect_true(is.na(p$se.fit[2]) && all(is.na(p$fit[2, ])))
  expect_equal(unname(p$se.fit[-2]), predict(m, cbind(c(0.5, 0.1), c(0.2, 0.7)), se.fit = TRUE)$se.fit,
               tolerance = 1e-10)

  # covariates that differ at one design point enter as free linear terms:
  # the kernels are orthogonal to the monomials only
  x <- as.matrix(d[-4, c("a", "b")]); x <- rbind(x, x[1:5, ])
  z <- rnorm(nrow(x)); y <- sin(3 * x[, 1]) + 0.4 * z + rnorm(nrow(x), sd = 0.1)
  fit <- tps(x, y, covariates = z, lambda = 1e-4)
  expect_true(isTRUE(fit$partial))
  des <- tps_design(x, fit$centres, 2, ref_monomials(fit$centres, 2))
  X <- des$X(x, z)
  want <- dense_se(X, pad_penalty(des$S, 4), 10^fit$loglambda, fit$sigma2, X)
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, want), 1e-8)
  fit$hat <- NULL
  expect_lt(reldiff(predict(fit, se.fit = TRUE)$se.fit, want), 1e-8)
  # chosen by GML, its standard errors are those of the same ptps() fit
  g <- tps(x, y, covariates = z, method = "GML")
  expect_equal(predict(g, se.fit = TRUE)$se.fit,
               predict(ptps(x, y, linear = z, method = "GML"), se.fit = TRUE)$se.fit,
               tolerance = 1e-8)
})

test_that("plot draws the band, the standard-error map and the GML curve", {
  set.seed(15)
  x <- runif(40); x2 <- matrix(runif(80), 40)
  fits <- list(tps(x, sin(4 * x) + rnorm(40, sd = 0.1)),
               tps(x2, x2[, 1]^2 + rnorm(40, sd = 0.1), method = "GML"),
               tps(x2, x2[, 1] + rnorm(40, sd = 0.1), covariates = rnorm(40), lambda = 1e-3))
  pdf(NULL)
  on.exit(dev.off())
  for (f in fits) expect_no_error(plot(f, which = c("gcv", "fit", "se")))
  expect_no_error(plot(fits[[1]], which = "fit", band = FALSE))
  expect_error(plot(fits[[1]], which = "band"), "'arg'")
})

test_that("standard errors do not depend on the origin and unit of the coordinates", {
  set.seed(16)
  x <- matrix(runif(80), 40); y <- sin(3 * x[, 1]) + x[, 2] + rnorm(40, sd = 0.1)
  x0 <- matrix(runif(10), 5)
  a <- tps(x, y, lambda = 1e-4)
  # a shift and a common scaling by 1000 (lambda follows as s^(2m - d) = s^2)
  b <- tps(1000 * x + 5000, y, lambda = 1e-4 * 1000^2)
  sa <- predict(a, x0, se.fit = TRUE)$se.fit
  expect_lt(reldiff(predict(b, 1000 * x0 + 5000, se.fit = TRUE)$se.fit, sa), 1e-7)
  b$hat <- NULL
  expect_lt(reldiff(predict(b, se.fit = TRUE)$se.fit, predict(a, se.fit = TRUE)$se.fit), 1e-7)
  expect_error(predict(a, x0, deriv = 1, se.fit = TRUE), "values only")
  expect_error(predict(a, deriv = 1, interval = "confidence"), "values only")
})

test_that("standard errors are refused where sigma^2 has no degrees of freedom", {
  set.seed(17)
  x <- runif(12); y <- sin(5 * x) + rnorm(12, sd = 0.1)
  # a fit that interpolates has sigma2 = NA (see tps())
  expect_warning(fit <- tps(x, y, lambda = 1e-30), "no degrees of freedom")
  expect_identical(fit$sigma2, NA_real_)
  expect_identical(sigma(fit), NA_real_)
  expect_error(predict(fit, se.fit = TRUE), "no residual degrees of freedom")
  expect_error(predict(fit, 0.5, interval = "confidence"), "no residual degrees of freedom")
  expect_equal(predict(fit, x), y, tolerance = 1e-8)
})
