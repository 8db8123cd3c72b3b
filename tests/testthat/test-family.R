# Generalized fits (family =) against mgcv's penalised likelihood fits of the
# same model: the full thin-plate space (k = n), the same basis points
# (knots), and the same penalty on a given design (paraPen).  mgcv chooses
# lambda by GCV / UBRE (GCV.Cp) and by the Laplace-approximate restricted
# likelihood (REML); compared are the quantities both fits share: fitted
# values, trace and link-scale standard errors.

fam_data <- function(n, seed) {
  set.seed(seed)
  X <- cbind(x1 = runif(n), x2 = runif(n))
  eta <- sin(3 * X[, 1]) + cos(2 * X[, 2])
  data.frame(X, yp = rpois(n, exp(eta)), yb = rbinom(n, 1, plogis(2 * eta - 2)),
             yg = rgamma(n, shape = 5, rate = 5 / exp(eta / 3)),
             yl = exp(eta / 2) + rnorm(n, sd = 0.1))
}

fam_cases <- list(list(fam = poisson(), y = "yp", tol = 1e-3),
                  list(fam = binomial(), y = "yb", tol = 1e-3),
                  list(fam = Gamma(), y = "yg", tol = 1e-2),
                  list(fam = gaussian(link = "log"), y = "yl", tol = 1e-3))

expect_like_mgcv <- function(f, g, tol, what) {
  rel <- max(abs(fitted(f) - fitted(g)) / abs(fitted(g)))
  expect_lt(rel, tol, label = paste(what, "fitted values"))
  expect_lt(abs(f$edf / sum(g$edf) - 1), 0.02, label = paste(what, "edf"))
  se <- predict(f, se.fit = TRUE)$se.fit
  expect_lt(max(abs(se / predict(g, se.fit = TRUE)$se.fit - 1)), 0.05,
            label = paste(what, "link-scale standard errors"))
}

test_that("full-rank fits match mgcv (k = n) for both criteria", {
  skip_if_not_installed("mgcv")
  d <- fam_data(150, 1)
  X <- as.matrix(d[, c("x1", "x2")])
  for (cs in fam_cases) for (meth in c("GCV", "GML")) {
    f <- tps(X, d[[cs$y]], family = cs$fam, method = meth)
    g <- mgcv::gam(stats::reformulate("s(x1, x2, bs = 'tp', k = 150)", cs$y), data = d,
                   family = cs$fam, method = if (meth == "GML") "REML" else "GCV.Cp")
    expect_like_mgcv(f, g, cs$tol, paste(cs$fam$family, meth))
    expect_equal(f$criterion, if (meth == "GML") "GML"
                              else if (cs$fam$family %in% c("Gamma", "gaussian")) "GCV"
                              else "UBRE")
  }
})

test_that("fits on given basis points match mgcv with the same knots, at new points too", {
  skip_if_not_installed("mgcv")
  d <- fam_data(300, 2)
  X <- as.matrix(d[, c("x1", "x2")])
  B <- X[seq(1, 300, by = 7.5), ]
  nd <- data.frame(x1 = c(0.2, 0.5, 0.9), x2 = c(0.3, 0.6, 0.1))
  for (cs in fam_cases) for (meth in c("GCV", "GML")) {
    f <- tpsbasis(X, d[[cs$y]], basis = B, family = cs$fam, method = meth)
    g <- mgcv::gam(stats::reformulate(sprintf("s(x1, x2, bs = 'tp', k = %d)", nrow(B)), cs$y),
                   data = d, family = cs$fam, knots = list(x1 = B[, 1], x2 = B[, 2]),
                   method = if (meth == "GML") "REML" else "GCV.Cp")
    what <- paste("basis", cs$fam$family, meth)
    expect_like_mgcv(f, g, cs$tol, what)
    pf <- predict(f, as.matrix(nd), type = "response", se.fit = TRUE)
    pg <- predict(g, nd, type = "response", se.fit = TRUE)
    expect_lt(max(abs(pf$fit / pg$fit - 1)), cs$tol, label = paste(what, "new points"))
    expect_lt(max(abs(pf$se.fit / pg$se.fit - 1)), 0.05, label = paste(what, "response SEs"))
  }
})

test_that("ptps() with a free linear term and snsm() match mgcv's fits of the same model", {
  skip_if_not_installed("mgcv")
  # two observations at each of 75 points, the linear term varying between
  # them: the full thin-plate space has 75 coefficients
  d <- fam_data(75, 3)[rep(1:75, 2), ]
  X <- as.matrix(d[, c("x1", "x2")])
  set.seed(4); d$z <- rnorm(150)
  d$yp <- rpois(150, exp(sin(3 * d$x1) + cos(2 * d$x2) + 0.3 * d$z))
  f <- ptps(X, d$yp, linear = d$z, family = poisson(), method = "GML")
  g <- mgcv::gam(yp ~ z + s(x1, x2, bs = "tp", k = 75), data = d, family = poisson(),
                 method = "REML")
  expect_like_mgcv(f, g, 1e-3, "ptps poisson GML")
  # a cubic regression basis and its penalty, for snsm(); the null space of
  # S (constant and linear) is unpenalised
  x <- d$x1
  sm <- mgcv::smoothCon(mgcv::s(x, bs = "cr", k = 12), data = data.frame(x = x),
                        absorb.cons = FALSE)[[1]]
  Xd <- sm$X; S <- sm$S[[1]]
  yb <- d$yb
  for (meth in c("GCV", "GML")) {
    f <- snsm(Xd, yb, S, nnull = 2, family = binomial(), method = meth)
    g <- mgcv::gam(yb ~ Xd - 1, paraPen = list(Xd = list(S)), family = binomial(),
                   method = if (meth == "GML") "REML" else "GCV.Cp")
    expect_like_mgcv(f, g, 1e-3, paste("snsm binomial", meth))
  }
})

test_that("binomial responses: 0/1, proportions with trials, and two columns agree", {
  set.seed(5)
  X <- cbind(runif(80), runif(80))
  trials <- sample(1:6, 80, replace = TRUE)
  succ <- rbinom(80, trials, plogis(2 * X[, 1] - 1))
  f2 <- tps(X, cbind(succ, trials - succ), family = binomial(), lambda = 1e-3)
  fp <- tps(X, succ / trials, weights = trials, family = binomial(), lambda = 1e-3)
  expect_equal(fitted(f2), fitted(fp), tolerance = 1e-10)
  expect_equal(f2$deviance, fp$deviance, tolerance = 1e-10)
  # the same trials written out as 0/1 observations at repeated points
  i <- rep(seq_len(80), trials)
  y01 <- unlist(lapply(seq_len(80), function(k) rep(1:0, c(succ[k], trials[k] - succ[k]))))
  f01 <- tps(X[i, ], y01, family = binomial(), lambda = 1e-3 * mean(trials) * 80 / length(i))
  expect_equal(fitted(f01)[!duplicated(i)], fitted(fp), tolerance = 1e-7)
  # GLM summaries as glm() defines them
  expect_equal(f2$null.deviance,
               glm(cbind(succ, trials - succ) ~ 1, family = binomial())$deviance, tolerance = 1e-10)
  expect_equal(as.numeric(logLik(f2)),
               sum(dbinom(succ, trials, fitted(f2), log = TRUE)), tolerance = 1e-10)
})

test_that("predictions, residuals, logLik and AIC follow the glm() conventions", {
  d <- fam_data(120, 6)
  X <- as.matrix(d[, c("x1", "x2")])
  f <- tps(X, d$yp, family = poisson(), method = "GML")
  g <- cbind(c(0.1, 0.5, 0.8), c(0.9, 0.4, 0.2))
  pl <- predict(f, g, se.fit = TRUE)
  pr <- predict(f, g, type = "response", se.fit = TRUE)
  expect_equal(pr$fit, exp(pl$fit))
  expect_equal(pr$se.fit, exp(pl$fit) * pl$se.fit)
  expect_equal(predict(f, X), f$linear.predictors, tolerance = 1e-9)
  expect_equal(predict(f, type = "response"), fitted(f))
  mu <- fitted(f); y <- d$yp
  expect_equal(sum(residuals(f)^2), f$deviance)
  expect_equal(residuals(f, "pearson"), (y - mu) / sqrt(mu))
  expect_equal(residuals(f, "response"), y - mu)
  expect_equal(residuals(f, "working"), (y - mu) / mu)
  ll <- logLik(f)
  expect_equal(as.numeric(ll), sum(dpois(y, mu, log = TRUE)))
  expect_equal(attr(ll, "df"), f$edf)
  expect_equal(AIC(f), -2 * as.numeric(ll) + 2 * f$edf)
  expect_equal(f$dev.expl, 1 - f$deviance / f$null.deviance)
  # an estimated scale counts as a parameter
  fg <- tps(X, d$yg, family = Gamma(link = "log"), lambda = 1e-3)
  expect_equal(attr(logLik(fg), "df"), fg$edf + 1)
  expect_output(print(f), "Family: poisson")
  expect_output(print(summary(fg)), "Scale: .* \\(estimated\\)")
  pdf(NULL); on.exit(grDevices::dev.off())
  expect_silent(plot(f, type = "response"))
  expect_silent(plot(f, which = "criterion"))
})

test_that("the Gaussian identity fit is today's fit; other links and quasi families use the same lambda", {
  set.seed(7)
  X <- cbind(runif(60), runif(60)); y <- X[, 1]^2 + rnorm(60, sd = 0.1)
  w <- runif(60, 0.5, 2)
  strip <- function(f) f[setdiff(names(f), c("call", "posterior"))]
  expect_identical(strip(tps(X, y, weights = w, family = gaussian())), strip(tps(X, y, weights = w)))
  expect_identical(strip(tpsbasis(X, y, nbasis = 20, family = "gaussian")),
                   strip(tpsbasis(X, y, nbasis = 20)))
  # the same weighted least-squares fit through the IRLS at a fixed lambda
  q <- tps(X, y, weights = w, lambda = 1e-4, family = quasi(link = "identity", variance = "constant"))
  expect_equal(fitted(q), fitted(tps(X, y, weights = w, lambda = 1e-4)), tolerance = 1e-9)
  expect_equal(q$lambda, 1e-4)
  # quasi-Poisson at fixed lambda: the Poisson fit, with an estimated scale
  yc <- rpois(60, exp(1 + X[, 1]))
  qp <- tps(X, yc, family = quasipoisson(), lambda = 1e-3)
  expect_equal(fitted(qp), fitted(tps(X, yc, family = poisson(), lambda = 1e-3)))
  expect_false(qp$scale.known)
  expect_true(is.finite(qp$scale) && qp$scale > 0)
  # a df target
  expect_equal(tps(X, yc, family = poisson(), df = 6)$edf, 6, tolerance = 1e-4)
})

test_that("non-convergence and separation are warned about", {
  d <- fam_data(100, 8)
  X <- as.matrix(d[, c("x1", "x2")])
  expect_warning(f <- tps(X, d$yp, family = poisson(), lambda = 1e-4, control = list(maxit = 1)),
                 "did not converge in 1 iterations")
  expect_false(f$converged)
  yb <- as.numeric(X[, 1] > 0.5)
  expect_warning(tps(X, yb, family = binomial(), lambda = 1e-9), "numerically 0 or 1")
})

test_that("bad responses and families are refused, naming the argument", {
  X <- cbind(runif(30), runif(30)); y <- rpois(30, 2)
  cases <- list(
    list(y = c(-1, y[-1]), fam = poisson(), msg = "'y' does not suit the poisson family"),
    list(y = c(1.5, rep(0:1, length.out = 29)), fam = binomial(), msg = "'y' does not suit the binomial"),
    list(y = c(0, runif(29)), fam = Gamma(), msg = "'y' does not suit the Gamma"),
    list(y = c(0, runif(29)), fam = gaussian(link = "log"),
         msg = "'y' must be positive for the gaussian family with the log link"),
    list(y = cbind(y, c(-1, y[-1])), fam = binomial(), msg = "successes, failures"),
    list(y = y, fam = "nonesuch", msg = "'family' = \"nonesuch\""),
    list(y = y, fam = list(family = "poisson"), msg = "'family' must be a family"),
    list(y = y, fam = structure(list(family = "odd", link = "x"), class = "family"),
         msg = "'family' = odd cannot be fitted: it lacks"),
    list(y = y, fam = structure(list(family = "nb"), class = c("extended.family", "family")),
         msg = "extended family"))
  for (cs in cases)
    expect_error(tps(X, cs$y, family = cs$fam), cs$msg, fixed = TRUE)
  # proportions above one (successes above the trials)
  expect_error(tps(X, rep(c(0.5, 1.2), 15), weights = rep(4, 30), family = binomial()),
               "'y' does not suit the binomial")
  expect_error(tps(X, y, family = poisson(), ftrue = y), "'ftrue'")
  expect_error(tps(X, y, family = poisson(), control = list(eps = 1)), "'control' has unknown")
  expect_error(snsm(diag(30), y, diag(30), nnull = 0, family = poisson(), truncate = TRUE),
               "truncate")
  # what the Gaussian fits take and generalized ones do not (yet)
  expect_error(tps(X, y, family = poisson(), scale = c(1, 2)), "'scale' is not available")
  expect_error(tpsbasis(X, y, basis = X[1:10, ], family = poisson(), scale = c(1, 2)),
               "'scale' is not available")
  pieces <- list(list(x = X[1:15, ], y = y[1:15]), list(x = X[16:30, ], y = y[16:30]))
  expect_error(tpsbasis_chunked(pieces, basis = X[1:10, ], family = poisson(), weights = "w"),
               "'weights'")
  expect_error(tpsbasis_chunked(pieces, basis = X[1:10, ], family = poisson(), df = 5), "'df'")
})

test_that("the formula interface passes the family and predicts from data frames", {
  d <- fam_data(100, 9)
  f <- tps(yp ~ x1 + x2, data = d, family = poisson(), lambda = 1e-3)
  g <- tps(as.matrix(d[, c("x1", "x2")]), d$yp, family = poisson(), lambda = 1e-3)
  expect_equal(fitted(f), fitted(g), ignore_attr = TRUE)
  nd <- data.frame(x1 = c(0.3, 0.6), x2 = c(0.5, 0.5))
  expect_equal(predict(f, nd, type = "response"),
               predict(g, as.matrix(nd), type = "response"), ignore_attr = TRUE)
  d$n <- 4; d$s <- pmin(d$yp, 4)
  fb <- tps(cbind(s, n - s) ~ x1 + x2, data = d, family = binomial(), lambda = 1e-3)
  expect_equal(fitted(fb), fitted(tps(as.matrix(d[, c("x1", "x2")]), d$s / 4, weights = d$n,
                                      family = binomial(), lambda = 1e-3)), ignore_attr = TRUE)
  # without a family two response columns are two surfaces
  expect_s3_class(tps(cbind(s, n - s) ~ x1 + x2, data = d), "vdmulti")
})

test_that("chunked binomial and Poisson fits equal the in-memory ones", {
  set.seed(10)
  n <- 240
  X <- cbind(x1 = runif(n), x2 = runif(n))
  eta <- sin(3 * X[, 1]) + cos(2 * X[, 2])
  trials <- sample(1:5, n, replace = TRUE)
  yb <- rbinom(n, trials, plogis(eta - 1))
  B <- X[seq(1, n, by = 8), ]
  ch <- split(seq_len(n), rep(1:3, length.out = n))
  rd <- function(i) list(x = X[i, ], y = cbind(yb[i], trials[i] - yb[i]))
  g <- cbind(c(0.2, 0.5, 0.8), c(0.3, 0.5, 0.7))
  for (meth in c("GCV", "GML")) {
    f <- tpsbasis(X, cbind(yb, trials - yb), basis = B, family = binomial(), method = meth)
    fc <- tpsbasis_chunked(ch, rd, basis = B, family = binomial(), method = meth)
    expect_equal(fc$edf, f$edf, tolerance = 1e-3)
    expect_equal(predict(fc, g, type = "response"), predict(f, g, type = "response"),
                 tolerance = 1e-4)
  }
  # at a fixed lambda the two solve the same problem: equal to rounding
  f <- tpsbasis(X, yb / trials, weights = trials, basis = B, family = binomial(), lambda = 1e-4)
  fc <- tpsbasis_chunked(ch, function(i) list(x = X[i, ], y = yb[i] / trials[i], weights = trials[i]),
                         basis = B, family = binomial(), lambda = 1e-4)
  expect_equal(predict(fc, g), predict(f, g), tolerance = 1e-8)
  expect_equal(fc$deviance, f$deviance, tolerance = 1e-8)
  # a general design, Poisson counts
  Xd <- cbind(1, X, X^2); S <- diag(c(0, 0, 0, 1, 1))
  yp <- rpois(n, exp(eta))
  f <- snsm(Xd, yp, S, nnull = 3, family = poisson(), method = "GML")
  fc <- snsm_chunked(ch, function(i) list(X = Xd[i, ], y = yp[i]), S = S, nnull = 3,
                     family = poisson(), method = "GML")
  expect_equal(unname(coef(fc)), unname(coef(f)), tolerance = 1e-4)
  expect_error(tpsbasis_chunked(ch, function(i) list(x = X[i, ], y = -yb[i]), basis = B,
                                family = poisson()),
               "chunk 1 could not be read: 'y' does not suit the poisson family")
})

test_that("observations of weight zero take no part and are predicted by the surface", {
  set.seed(11)
  X <- cbind(runif(80), runif(80)); y <- rpois(80, exp(X[, 1]))
  w <- rep(1, 80); w[1:3] <- 0
  for (fit in list(function(...) tps(..., lambda = 1e-3), function(...) tpsbasis(..., basis = X[4:40, ], lambda = 1e-3))) {
    f <- fit(X, y, weights = w, family = poisson())
    f0 <- fit(X[-(1:3), ], y[-(1:3)], family = poisson())
    expect_equal(f$nobs, 77L)
    expect_equal(fitted(f)[-(1:3)], fitted(f0), tolerance = 1e-8)
    expect_equal(fitted(f)[1:3], predict(f, X[1:3, ], type = "response"), tolerance = 1e-10)
  }
})

test_that("the held problem of the IRLS solves, inverts and reads its factor like a dense solve", {
  set.seed(12)
  # a design of more rows than one block of the cross-product (and not a
  # multiple of it), and a penalty at centres
  n <- 2500L; p <- 7L; q <- 2L
  X <- matrix(rnorm(n * p), n); w <- runif(n); v <- rnorm(n)
  Om <- crossprod(matrix(rnorm(40 * 30), 30)); wc <- runif(40, 0.5, 2); vc <- rnorm(40)
  cases <- list(list(kind = 1L, m = X, q = q, w = w, v = v, a = 3,
                     A = crossprod(X, w * X) + diag(rep(c(0, 3), c(q, p - q))),
                     rhs = crossprod(X, w * v)),
                list(kind = 0L, m = Om, q = 0L, w = wc, v = vc, a = 0.7,
                     A = diag(wc) + 0.7 * Om, rhs = vc))
  for (cs in cases) {
    form <- .Call(vandrel:::C_vdr_glm_form, cs$kind, cs$m, cs$q)
    s <- .Call(vandrel:::C_vdr_glm_solve, form, cs$w, cs$v, cs$a)
    expect_equal(s$info, 0L)
    expect_equal(s$b, drop(solve(cs$A, cs$rhs)), tolerance = 1e-10)
    expect_equal(s$logdet, as.numeric(determinant(cs$A)$modulus), tolerance = 1e-10)
    Ai <- solve(cs$A)
    u <- seq_len(ncol(cs$A)) / 10
    r <- .Call(vandrel:::C_vdr_glm_inverse, form, s$generation, u, cs$kind == 1L)
    expect_equal(r$diag, diag(Ai), tolerance = 1e-10)
    expect_equal(r$Av, drop(Ai %*% u), tolerance = 1e-10)
    if (cs$kind == 1L) {
      expect_equal(r$h, rowSums((X %*% Ai) * X), tolerance = 1e-10)
      expect_equal(.Call(vandrel:::C_vdr_glm_apply, form, u), drop(X %*% u), tolerance = 1e-12)
    } else {
      expect_equal(.Call(vandrel:::C_vdr_glm_apply, form, u)$pen, sum(u * (Om %*% u)),
                   tolerance = 1e-12)
    }
    # a later solve replaces the factor: the earlier one is no longer read
    s2 <- .Call(vandrel:::C_vdr_glm_solve, form, cs$w, cs$v, 2 * cs$a)
    expect_null(.Call(vandrel:::C_vdr_glm_inverse, form, s$generation, NULL, FALSE))
    # a matrix that is not positive definite is reported, not factored
    bad <- .Call(vandrel:::C_vdr_glm_solve, form, 0 * cs$w, cs$v, 0)
    expect_gt(bad$info, 0L)
    expect_true(all(is.na(bad$b)))
  }
})

test_that("the thin-plate penalty at the centres is exact near the polynomials, so large lambdas converge", {
  # coordinates of very different spread (metres beside degrees): the
  # projected kernel is ill-conditioned and Omega large, and near a
  # polynomial b' (Omega b) would be rounding times |Omega| |b|^2
  set.seed(5); n <- 150
  d <- data.frame(lon = runif(n), lat = runif(n), elev = runif(n, 0, 2000))
  X <- as.matrix(d); y <- sin(3 * d$lon) + d$elev / 2000 + rnorm(n, sd = 0.1) + 3
  cen <- scale(X, center = TRUE, scale = FALSE) / 2048
  Nc <- cbind(1, cen, cen[, 1]^2, cen[, 1] * cen[, 2], cen[, 1] * cen[, 3], cen[, 2]^2,
              cen[, 2] * cen[, 3], cen[, 3]^2)
  qc <- qr(Nc)
  cp <- .Call(vandrel:::C_vdr_glm_centres, cen, 3L, qc$qr, qc$qraux, 1L)
  expect_equal(cp$info, 0L)
  K <- .Call(vandrel:::C_vdr_kernel_matrix, cen, cen, 3L, n, 0, 1L)[, 1:n]
  Z <- qr.Q(qc, complete = TRUE)[, -(1:10)]
  Om <- Z %*% solve(crossprod(Z, K %*% Z), t(Z))
  u <- rnorm(n)
  pu <- .Call(vandrel:::C_vdr_glm_apply, cp$form, u)
  expect_equal(pu$pen, sum(u * (Om %*% u)), tolerance = 1e-6)
  expect_equal(pu$omb, drop(Om %*% u), tolerance = 1e-6)
  # a polynomial plus a small wiggle: the penalty is that of the wiggle alone
  v <- Z %*% rnorm(n - 10) * 1e-8
  pw <- .Call(vandrel:::C_vdr_glm_apply, cp$form, drop(v))$pen
  pp <- .Call(vandrel:::C_vdr_glm_apply, cp$form, drop(Nc %*% rnorm(10) + v))$pen
  expect_equal(pp, pw, tolerance = 1e-6)
  # the IRLS at large lambda converges as glm() does on the polynomial
  g <- glm(y ~ poly(lon, lat, elev, degree = 2, raw = TRUE), data = d,
           family = gaussian(link = "log"))
  for (lam in c(1e6, 2e9)) {
    f <- tps(X, y, family = gaussian(link = "log"), lambda = lam)
    expect_true(f$converged && f$iter <= 10, label = paste("lambda", lam, "iterations", f$iter))
  }
  expect_lt(max(abs(fitted(f) / fitted(g) - 1)), 1e-4)
  fp <- tps(X, rpois(n, y), family = poisson(), lambda = 2e9)
  expect_true(fp$converged && fp$iter <= 10)
})
