# Diagnostics: standardised residuals, Cook's distances, leverages, the
# residual sum of squares and its degrees of freedom, the log-likelihood
# against mgcv, the posterior covariance against the standard errors.

diag_data <- function(n = 60, seed = 11) {
  set.seed(seed)
  dat <- data.frame(x1 = runif(n), x2 = runif(n))
  dat$y <- sin(3 * dat$x1) + cos(2 * dat$x2) + rnorm(n, sd = 0.2)
  dat
}

test_that("rstandard, cooks.distance and influence follow their definitions, weighted or not", {
  dat <- diag_data()
  w <- c(rep(c(0.5, 2), 29), 0, 0)
  for (wt in list(NULL, w)) {
    fit <- tps(cbind(dat$x1, dat$x2), dat$y, weights = wt)
    ws <- if (is.null(wt)) rep(1, 60) else wt / mean(wt[wt > 0])
    e <- dat$y - fitted(fit); h <- hatvalues(fit)
    n <- sum(ws > 0)
    s2 <- sum(ws * e^2) / (n - fit$edf)
    expect_equal(deviance(fit), sum(ws * e^2), tolerance = 1e-10)
    expect_equal(df.residual(fit), n - fit$edf)
    expect_equal(sigma(fit), sqrt(s2), tolerance = 1e-10)
    r <- sqrt(ws) * e / (sqrt(s2) * sqrt(1 - h))
    r[ws == 0] <- NA
    expect_equal(rstandard(fit), r, tolerance = 1e-8)
    expect_equal(cooks.distance(fit), r^2 * h / (fit$edf * (1 - h)), tolerance = 1e-8)
    inf <- influence(fit)
    expect_equal(inf$hat, h)
    expect_equal(inf$wt.res, sqrt(ws) * e, tolerance = 1e-10)
  }
  expect_error(rstandard(tps(dat$x1, dat$y, hat = FALSE)), "hat = TRUE")
})

test_that("a planted gross error is the largest standardised residual, named in summary()", {
  dat <- diag_data(80, 3)
  rownames(dat) <- paste0("st", seq_len(80))
  dat$y[23] <- dat$y[23] + 3
  dat$x1[5] <- NA          # dropped by the formula: row names keep the user's rows
  fit <- tps(y ~ x1 + x2, dat, na.action = na.exclude)
  r <- rstandard(fit)
  expect_identical(names(which.max(abs(r))), "st23")
  expect_true(is.na(r[5]))
  s <- summary(fit)
  expect_identical(s$largest$row[1], "st23")
  expect_equal(s$largest$leverage[1], unname(hatvalues(fit)[23]))
  expect_output(print(s), "Largest standardised residuals")
  # the matrix interface names rows by their indices
  fm <- tps(cbind(dat$x1, dat$x2)[-5, ], dat$y[-5])
  expect_identical(summary(fm)$largest$row[1], "22")
  pdf(NULL); on.exit(grDevices::dev.off())
  expect_silent(plot(fit, which = "residuals"))
})

test_that("logLik, AIC and BIC agree with mgcv's for the same full-rank model", {
  skip_if_not_installed("mgcv")
  dat <- diag_data()
  n <- nrow(dat)
  fit <- tps(cbind(dat$x1, dat$x2), dat$y)
  sc <- mgcv::gam(y ~ s(x1, x2, k = n), data = dat, fit = FALSE)$smooth[[1]]$S.scale
  g <- mgcv::gam(y ~ s(x1, x2, k = n), data = dat, sp = 10^fit$loglambda * sc)
  # the two fits agree to about 1e-7 relative (test-se.R): the criteria
  # follow to that order
  expect_equal(as.numeric(logLik(fit)), as.numeric(logLik(g)), tolerance = 1e-6)
  expect_equal(attr(logLik(fit), "df"), attr(logLik(g), "df"), tolerance = 1e-6)
  expect_equal(AIC(fit), AIC(g), tolerance = 1e-6)
  expect_equal(BIC(fit), BIC(g), tolerance = 1e-6)
})

test_that("vcov() gives the standard errors of predict() at new points", {
  dat <- diag_data(50, 5)
  new <- cbind(c(0.1, 0.5, 0.9, 1.2), c(0.3, 0.5, 0.95, -0.1))
  cases <- list(
    tps = tps(cbind(dat$x1, dat$x2), dat$y),
    weighted = tps(cbind(dat$x1, dat$x2), dat$y, weights = rep(1:2, 25)),
    basis = tpsbasis(cbind(dat$x1, dat$x2), dat$y, nbasis = 20))
  for (nm in names(cases)) {
    fit <- cases[[nm]]
    V <- vcov(fit)
    expect_identical(dim(V), rep(length(coef(fit)), 2L), label = nm)
    xs <- vandrel:::.vd_apply_coord(new, fit$coord)
    B <- cbind(vandrel:::.vd_tmat(fit$m, xs),
               vandrel:::.vd_kmat(fit$m, xs, fit$centres.scaled %||% fit$centres))
    expect_equal(sqrt(rowSums((B %*% V) * B)), predict(fit, new, se.fit = TRUE)$se.fit,
                 tolerance = 1e-8, label = nm)
  }
  X <- cbind(1, dat$x1, dat$x1^2, dat$x1^3)
  sf <- snsm(X, dat$y, S = diag(c(0, 0, 1, 1)), nnull = 2)
  expect_equal(sqrt(rowSums((X %*% vcov(sf)) * X)), predict(sf, se.fit = TRUE)$se.fit,
               tolerance = 1e-8)
})
