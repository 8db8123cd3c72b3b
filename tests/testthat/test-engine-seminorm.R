# The LAPACK engine of the semi-norm family (snsm, ptps, tpsbasis) against
# the LINPACK reference path, dense solves in R, and its own reductions.
#
# Tolerances.  At a fixed lambda both engines compute the same penalised
# least-squares fit from orthogonal factorisations of the same design, so
# fitted values agree to a modest multiple of eps times the condition of
# the reduced problem (1e-9 relative on these well-scaled designs).  With
# lambda searched, lambda-hat is the end of a golden-section search in
# x = log10(n lambda) on a flat criterion: near the minimum two criterion
# values differ by less than their rounding once |dx| ~ sqrt(eps) relative
# to the curvature, so a rounding difference can move x-hat by ~1e-5 and
# lambda-hat by ~1e-4 relative; the trace and fitted values move by the
# same order, the GCV score only to second order (1e-6 covers the small,
# wide problems whose curvature is weakest).

rel <- function(a, b) max(abs(a - b)) / max(abs(b), 1e-300)

# Fits of one problem by both engines, compared on what any correct
# implementation shares.
expect_engines_agree <- function(fit_fun, tol_fit = 1e-4, tol_lam = 1e-3, label = "") {
  a <- fit_fun("linpack")
  b <- fit_fun("lapack")
  expect_identical(b$status, a$status, label = label)
  expect_equal(b$nnull %||% b$npoly, a$nnull %||% a$npoly, label = label)
  expect_lt(rel(b$fitted.values, a$fitted.values), tol_fit, label = label)
  expect_lt(abs(b$lambda / a$lambda - 1), tol_lam, label = label)
  expect_lt(abs(b$edf - a$edf), tol_lam * max(1, a$edf), label = label)
  expect_lt(abs(b$gcv / a$gcv - 1), 1e-6, label = label)
  if (!is.null(a$hat)) expect_lt(max(abs(b$hat - a$hat)), tol_fit, label = label)
  if (!is.null(a$truncation))
    expect_equal(b$truncation, a$truncation, tolerance = tol_lam, label = label)
  expect_equal(length(b$sv), length(a$sv), label = label)
  invisible(list(a = a, b = b))
}

bs_problem <- function(n, p, seed = 1) {
  set.seed(seed)
  t <- sort(runif(n))
  list(X = splines::bs(t, df = p, intercept = TRUE)[, , drop = FALSE],
       S = crossprod(diff(diag(p), differences = 2)),
       y = sin(6 * t) * exp(-t) + rnorm(n, sd = 0.2), t = t)
}

test_that("the two engines agree on a table of semi-norm problems", {
  tall <- bs_problem(300, 25)
  set.seed(3)
  Xw <- matrix(rnorm(18 * 30), 18)
  yw <- drop(Xw %*% sin(seq_len(30) / 5)) + rnorm(18, sd = 0.1)
  Sw <- crossprod(diff(diag(30), differences = 2))
  Xr <- matrix(rnorm(120 * 8), 120)
  yr <- drop(Xr %*% rnorm(8)) + rnorm(120)
  cases <- list(
    tall = function(e) snsm(tall$X, tall$y, tall$S, 2, engine = e),
    wide = function(e) snsm(Xw, yw, Sw, 2, engine = e),
    ridge_nnull0 = function(e) snsm(Xr, yr, diag(8), 0, engine = e),
    truncated_tall = function(e) snsm(tall$X, tall$y, tall$S, 2, truncate = TRUE,
                                      tau = 1e13, engine = e),
    truncated_wide = function(e) snsm(Xw, yw, Sw, 2, truncate = TRUE, tau = 1e14,
                                      engine = e),
    fixed_lambda = function(e) snsm(tall$X, tall$y, tall$S, 2, lambda = 1e-5, engine = e)
  )
  for (nm in names(cases)) {
    r <- expect_engines_agree(cases[[nm]], label = nm)
    if (nm == "fixed_lambda")
      expect_lt(rel(r$b$fitted.values, r$a$fitted.values), 1e-9)
  }
  # the truncated cases really drop directions
  expect_lt(length(cases$truncated_tall("lapack")$sv), 23)
  expect_lt(cases$truncated_wide("lapack")$truncation, 1)
})

test_that("partial and reduced-basis thin-plate fits agree between the engines", {
  set.seed(4)
  n <- 150
  x <- cbind(runif(n), runif(n))
  xr <- rbind(x, x[1:25, ])                       # replicates
  grp <- rep(0:1, length.out = n); grp <- c(grp, grp[1:25])
  z <- rnorm(n + 25)
  y <- sin(3 * xr[, 1]) + cos(2 * xr[, 2]) + 0.5 * grp + 0.3 * z + rnorm(n + 25, sd = 0.1)
  x1 <- sort(runif(80)); y1 <- sin(2 * pi * x1) + rnorm(80, sd = 0.2)
  x3 <- cbind(x, runif(n))
  cases <- list(
    ptps_both = function(e) ptps(xr, y, covariates = grp, linear = z, engine = e),
    ptps_linear = function(e) ptps(xr, y, linear = cbind(z, grp), engine = e),
    ptps_1d_m1 = function(e) ptps(x1, y1, m = 1, engine = e),
    tpsbasis = function(e) tpsbasis(x, y[1:n], nbasis = 40, engine = e),
    tpsbasis_3d = function(e) tpsbasis(x3, y[1:n] + sin(3 * x3[, 3]), nbasis = 40, m = 2,
                                       engine = e),
    tpsbasis_trunc = function(e) tpsbasis(x, y[1:n], nbasis = 60, truncate = TRUE,
                                          tau = 1e12, engine = e)
  )
  for (nm in names(cases)) {
    r <- expect_engines_agree(cases[[nm]], label = nm)
    # the coefficients describe the same function
    expect_lt(rel(r$b$coefficients, r$a$coefficients), 1e-3, label = nm)
  }
})

test_that("LINPACK's factorisation format is tau times LAPACK's reflectors", {
  # R's qr(LAPACK = TRUE) stores (tau, unit lower reflectors); converted to
  # dqrdc's format, R's LINPACK applier (dqrsl) must give the same Q'y
  set.seed(5)
  A <- matrix(rnorm(40 * 6), 40)
  y <- rnorm(40)
  ql <- qr(A, LAPACK = TRUE)
  tau <- attr(ql, "useLAPACK") && TRUE
  expect_true(tau)
  qa <- unclass(ql)$qr; tv <- unclass(ql)$qraux
  for (j in seq_len(6)) qa[(j + 1):40, j] <- qa[(j + 1):40, j] * tv[j]
  lin <- structure(list(qr = qa, qraux = tv, rank = 6L, pivot = seq_len(6)), class = "qr")
  expect_lt(rel(qr.qty(lin, y), qr.qty(ql, y)), 1e-13)
  expect_lt(rel(qr.qy(lin, y), qr.qy(ql, y)), 1e-13)
})

# Dense penalised solve through the augmented least-squares problem
# [X; sqrt(a) L'] beta = [y; 0] (S = L L', a = n lambda): orthogonal, no
# normal equations, so it keeps the accuracy the conditioning allows.
dense_fit <- function(X, y, S, a, w = NULL) {
  if (!is.null(w)) { X <- X * sqrt(w); y <- y * sqrt(w) }
  e <- eigen(S, symmetric = TRUE)
  L <- e$vectors %*% diag(sqrt(pmax(e$values, 0)), nrow(S))
  beta <- qr.coef(qr(rbind(X, sqrt(a) * t(L))), c(y, numeric(ncol(X))))
  beta
}

test_that("an ill-conditioned design still matches a dense orthogonal solve", {
  set.seed(6)
  n <- 400
  t <- runif(n)
  base <- cbind(sin(3 * t), cos(5 * t), t^3)
  Z <- base[, rep(1:3, each = 3)] + 1e-7 * matrix(rnorm(n * 9), n)  # near copies
  X <- cbind(1, t, Z)
  expect_gt(kappa(X, exact = TRUE), 1e7)
  S <- diag(c(0, 0, rep(1, 9)))
  y <- drop(base %*% c(1, -1, 2)) + 0.5 * t + rnorm(n, sd = 0.05)
  lam <- 1e-9
  f <- snsm(X, y, S, 2, lambda = lam)
  beta <- dense_fit(X, y, S, n * lam)
  # fitted values: well determined whatever the coefficients' conditioning
  expect_lt(rel(f$fitted.values, drop(X %*% beta)), 1e-8)
  expect_lt(rel(f$coefficients, beta), 1e-4)
})

test_that("weights scale rows: dense weighted solve, repeated rows, zero weights", {
  p0 <- bs_problem(200, 15, seed = 7)
  X <- p0$X; y <- p0$y; S <- p0$S; n <- nrow(X)
  set.seed(8)
  w <- rpois(n, 2) + 0
  npos <- sum(w > 0)
  lam <- 1e-4
  for (e in c("lapack", "linpack")) {
    f <- snsm(X, y, S, 2, lambda = lam, weights = w, engine = e)
    beta <- dense_fit(X, y, S, npos * lam, w / mean(w[w > 0]))
    expect_lt(rel(f$coefficients, beta), 1e-8, label = e)
    expect_lt(rel(f$fitted.values, drop(X %*% beta)), 1e-9, label = e)
    # zero weights: fitted from the coefficients, no influence
    expect_true(all(f$hat[w == 0] == 0))
    # weights are scaled to mean 1: their scale changes nothing, and integer
    # weights are repeated rows at the same lambda
    expect_lt(rel(snsm(X, y, S, 2, lambda = lam, weights = 7 * w, engine = e)$coefficients,
                  f$coefficients), 1e-10, label = e)
    idx <- rep(seq_len(n), w)
    g <- snsm(X[idx, ], y[idx], S, 2, lambda = lam, engine = e)
    expect_lt(rel(f$coefficients, g$coefficients), 1e-8, label = e)
    expect_equal(f$nobs, npos)
  }
  # the influence of the weighted problem: A = W^1/2 X (X'WX + a S)^-1 X' W^1/2
  f <- snsm(X, y, S, 2, lambda = lam, weights = w)
  sw <- sqrt(w / mean(w[w > 0]))
  H <- (X * sw) %*% solve(crossprod(X * sw) + npos * lam * S, t(X * sw))
  expect_lt(max(abs(f$hat - diag(H))), 1e-8)
  expect_equal(f$edf, sum(diag(H)), tolerance = 1e-8)
  # weights searched by GCV: the engines agree
  expect_engines_agree(function(e) snsm(X, y, S, 2, weights = w, engine = e))
  # thin-plate drivers: all-ones weights are no weights; zero weights drop rows
  set.seed(9)
  xx <- cbind(runif(120), runif(120)); yy <- sin(4 * xx[, 1]) * xx[, 2] + rnorm(120, sd = 0.1)
  a <- tpsbasis(xx, yy, nbasis = 30)
  b <- tpsbasis(xx, yy, basis = a$centres, weights = rep(1, 120))
  expect_lt(rel(b$fitted.values, a$fitted.values), 1e-12)
  w0 <- rep(1, 120); w0[1:10] <- 0
  for (e in c("lapack", "linpack")) {
    c0 <- tpsbasis(xx, yy, basis = a$centres, weights = w0, lambda = a$lambda, engine = e)
    d0 <- tpsbasis(xx[-(1:10), ], yy[-(1:10)], basis = a$centres, lambda = a$lambda,
                   engine = e)
    expect_lt(rel(c0$fitted.values[-(1:10)], d0$fitted.values), 1e-9, label = e)
    expect_lt(rel(c0$fitted.values[1:10], predict(d0, xx[1:10, ])), 1e-9, label = e)
    pw <- ptps(xx, yy, linear = xx[, 1]^2, weights = w0, lambda = 1e-4, engine = e)
    pd <- ptps(xx[-(1:10), ], yy[-(1:10)], linear = xx[-(1:10), 1]^2, lambda = 1e-4,
               engine = e)
    expect_lt(rel(pw$fitted.values[-(1:10)], pd$fitted.values), 1e-8, label = e)
  }
  expect_error(snsm(X, y, S, 2, weights = -w), "weights")
  expect_error(snsm(X, y, S, 2, weights = w[-1]), "weights")
  expect_error(snsm(X, y, S, 2, weights = c(1, 1, rep(0, n - 2))), "positive weights")
})

test_that("df fixes the trace of the fit", {
  p0 <- bs_problem(250, 20, seed = 10)
  for (e in c("lapack", "linpack")) {
    f <- snsm(p0$X, p0$y, p0$S, 2, df = 6.5, engine = e)
    expect_equal(f$edf, 6.5, tolerance = 1e-9)
    g <- snsm(p0$X, p0$y, p0$S, 2, lambda = f$lambda, engine = e)
    expect_lt(rel(f$fitted.values, g$fitted.values), 1e-9)
  }
  set.seed(11)
  xx <- cbind(runif(100), runif(100)); yy <- xx[, 1] * xx[, 2] + rnorm(100, sd = 0.1)
  for (e in c("lapack", "linpack")) {
    expect_equal(tpsbasis(xx, yy, nbasis = 30, df = 8, engine = e)$edf, 8, tolerance = 1e-9)
    expect_equal(ptps(xx, yy, linear = xx[, 2]^2, df = 9, engine = e)$edf, 9, tolerance = 1e-9)
    # with weights, through the formula interface
    wf <- tpsbasis(y ~ a + b, data = data.frame(y = yy, a = xx[, 1], b = xx[, 2]),
                   weights = rep(1:2, 50), nbasis = 30, df = 7, engine = e)
    expect_equal(wf$edf, 7, tolerance = 1e-9)
  }
  expect_error(snsm(p0$X, p0$y, p0$S, 2, df = 2), "'df'")
  expect_error(snsm(p0$X, p0$y, p0$S, 2, df = 21), "'df'")
  expect_error(tpsbasis(xx, yy, nbasis = 30, df = 31), "'df'")
})

test_that("the triangle of qr([X | y]) with nobs and pesse reproduces the full fit", {
  p0 <- bs_problem(500, 18, seed = 12)
  X <- p0$X; y <- p0$y; S <- p0$S; n <- nrow(X); p <- ncol(X)
  R <- qr.R(qr(cbind(X, y)))
  Rx <- R[1:p, 1:p]; qty <- R[1:p, p + 1]; pesse <- R[p + 1, p + 1]^2
  for (decomp in 0:1) {
    full <- .Call(vandrel:::C_vdr_snsm, X, y, S, 2L, c(0, 0), 80L, 1, 1, 1L, NULL,
                  NULL, NULL, 0L, decomp, NULL, NULL)
    tri <- .Call(vandrel:::C_vdr_snsm, Rx, qty, S, 2L, c(0, 0), 80L, 1, 1, 0L, NULL,
                 NULL, NULL, 0L, decomp, n, pesse)
    expect_equal(tri$info, full$info)
    expect_equal(tri$rsum[1], full$rsum[1], tolerance = 1e-4)      # lambda-hat
    expect_equal(tri$critsum[1, 2], full$critsum[1, 2], tolerance = 1e-9)  # GCV
    tr <- function(o) 2 + sum(o$sv^2 / (o$sv^2 + n * o$rsum[1]))
    expect_equal(tr(tri), tr(full), tolerance = 1e-4)
    expect_lt(rel(tri$coef, full$coef), 1e-4)
    # at one fixed lambda the coefficients agree to rounding
    lr <- rep(log10(n * 1e-5), 2)
    a <- .Call(vandrel:::C_vdr_snsm, X, y, S, 2L, lr, 0L, 1, 1, 10L, NULL, NULL, NULL,
               0L, decomp, NULL, NULL)
    b <- .Call(vandrel:::C_vdr_snsm, Rx, qty, S, 2L, lr, 0L, 1, 1, 10L, NULL, NULL, NULL,
               0L, decomp, n, pesse)
    expect_lt(rel(b$coef, a$coef), 1e-9)
    expect_equal(b$rsum[3], a$rsum[3], tolerance = 1e-9)           # RSS
  }
})

test_that("responses fitted on one decomposition equal their fits one at a time", {
  p0 <- bs_problem(300, 18, seed = 5)
  X <- p0$X; S <- p0$S; n <- nrow(X)
  set.seed(6)
  Y <- cbind(p0$y, p0$y + rnorm(n, sd = 0.5), X[, 1:2] %*% c(1, -2), rnorm(n))  # col 3 flat
  pesse <- c(0, 0.3, 0, 2)
  one <- function(k, lr, job, df, crit, decomp)
    .Call(vandrel:::C_vdr_snsm, X, Y[, k], S, 2L, lr, 20L, 1, 1e-6, job, NULL, NULL, df,
          crit, decomp, n, pesse[k])
  cases <- list(list(lr = c(0, 0), job = 1L, df = NULL), list(lr = c(-6, -6), job = 11L, df = NULL),
                list(lr = c(0, 0), job = 0L, df = 7), list(lr = c(0, 0), job = 1000L, df = NULL))
  for (decomp in 0:1) for (crit in 0:1) for (cs in cases) {
    all <- .Call(vandrel:::C_vdr_snsm_columns, X, Y, S, 2L, rep(cs$lr, 4), 20L, 1, 1e-6,
                 cs$job, cs$df, crit, decomp, n, pesse)
    for (k in 1:4) {
      o <- one(k, cs$lr, cs$job, cs$df, crit, decomp)
      expect_identical(all$info[k], o$info)
      expect_equal(all$rsum[, k], o$rsum, tolerance = 1e-12)
      expect_equal(all$coef[, k], o$coef, tolerance = 1e-12)
      expect_equal(all$y[, k], o$y, tolerance = 1e-12)
      expect_equal(all$critsum[, 3 * (k - 1) + 1:3], o$critsum, tolerance = 1e-12)
      expect_equal(all$crit[, 3 * (k - 1) + 1:3], o$crit, tolerance = 1e-12)
      if (cs$job %% 10L == 1L) expect_equal(all$hatdiag[, k], o$hatdiag, tolerance = 1e-12)
    }
    expect_identical(all$isum, o$isum)
  }
  cols <- function(Y, lr = c(0, 0, 0, 0), pesse = c(0, 0))
    .Call(vandrel:::C_vdr_snsm_columns, X, Y, S, 2L, lr, 20L, 1, 1, 1L, NULL, 0L, 1L, n, pesse)
  expect_error(cols(Y[-1, 1:2]), "'Y'")
  expect_error(cols(Y[, 1:2], lr = c(0, 0)), "'lamrange'")
  expect_error(cols(Y[, 1:2], pesse = c(0, -1)), "'pesse'")
  expect_equal(.Call(vandrel:::C_vdr_snsm_columns, X, Y, S, 2L, rep(0, 8), 20L, 1, 1, 101L,
                     NULL, 0L, 1L, n, pesse)$info, rep(1L, 4))   # no error estimates
})

test_that("the .Call entries refuse bad sizes with statuses or named errors", {
  set.seed(13)
  X <- matrix(rnorm(40), 10); y <- rnorm(10); S <- diag(4)
  call_snsm <- function(X, y, S, nnull, decomp = 1L, ngrid = 10L, tau = 1, job = 1L)
    .Call(vandrel:::C_vdr_snsm, X, y, S, as.integer(nnull), c(0, 0), as.integer(ngrid), 1,
          tau, as.integer(job), NULL, NULL, NULL, 0L, as.integer(decomp), NULL, NULL)
  for (d in 0:1) {
    expect_equal(call_snsm(X, y, S, 4L, d)$info, 1L)          # nothing penalised
    expect_equal(call_snsm(X, y, S, -1L, d)$info, 1L)
    expect_equal(call_snsm(X[1:2, ], y[1:2], S, 2L, d)$info, 1L)  # npts <= nnull
    expect_equal(call_snsm(X, y, S, 1L, d, ngrid = -1L)$info, 4L)
    expect_equal(call_snsm(X, y, S, 1L, d, tau = -1)$info, 4L)
    expect_equal(call_snsm(X, y, -S, 1L, d)$info, 105L)       # penalty of rank 0
  }
  expect_error(call_snsm(X, y[-1], S, 1L), "'y'")
  expect_error(call_snsm(X, y, diag(3), 1L), "'S'")
  expect_error(call_snsm(X, y, S, 1L, decomp = 2L), "'decomp'")
  pts <- cbind(runif(20), runif(20)); yy <- rnorm(20)
  tk <- function(bas, m = 2L) .Call(vandrel:::C_vdr_tpkm, pts, yy, bas, m, c(0, 0), 10L, 1,
                                    1, 1L, NULL, NULL, NULL, 0L, 1L)
  expect_equal(tk(rbind(pts, pts[1:5, ] + 0.01))$info, 101L)  # more basis points than data
  expect_equal(tk(pts[1:3, ])$info, 1L)                        # not more than npoly
  expect_equal(tk(pts[1:8, ], m = 1L)$info, 1L)                # 2m <= d
  pp <- function(m, p = pts) .Call(vandrel:::C_vdr_ptpss, p, yy, m, NULL, 0L, 0L,
                                   c(0, 0), 10L, 1, 1L, NULL, NULL, NULL, 0L, 1L)
  expect_equal(pp(1L)$info, 1L)
  expect_lte(pp(2L)$info, 0L)
  # the engine counts the distinct points itself and sizes its workspace
  # for them: 12 here, the rest repeats
  rp <- pp(2L, pts[c(1:12, 1:8), ])
  expect_lte(rp$info, 0L)
  expect_identical(rp$isum[4], 12L)
})
