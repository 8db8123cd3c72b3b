# Offsets: a known part o of the predictor.  A Gaussian fit with an offset
# is the fit of y - o with o added back; a generalized fit has eta = o + f
# (compared with mgcv's fit of the same model); predict() reads the
# offset() terms from newdata and asks for the values of an offset vector.

off_data <- function(n = 70, seed = 1) {
  set.seed(seed)
  d <- data.frame(x1 = runif(n), x2 = runif(n), a = runif(n, 0.5, 4), z = rnorm(n))
  d$la <- log(d$a)
  d$y <- sin(3 * d$x1) + d$x2 + 2 * d$la + 0.5 * d$z + rnorm(n, sd = 0.1)
  d$cnt <- rpois(n, d$a * exp(sin(3 * d$x1) + cos(2 * d$x2)))
  d
}
off_new <- data.frame(x1 = c(0.2, 0.5, 0.8), x2 = c(0.3, 0.6, 0.1), a = c(1, 2, 0.7),
                      z = c(0, 1, -1))

# a fit with offset o against the fit of y - o: the same lambda, trace,
# coefficients and criterion, fitted values o higher, the same residuals
# (tol: y - o formed in another order moves lambda within the tolerance
# of its search)
expect_offset_identity <- function(f, f0, o, what, tol = 1e-10) {
  for (k in c("lambda", "edf", "gcv", "rss"))
    expect_equal(f[[k]], f0[[k]], tolerance = tol, label = paste(what, k))
  expect_equal(unname(coef(f)), unname(coef(f0)), tolerance = tol, label = paste(what, "coef"))
  expect_equal(unname(fitted(f)), unname(fitted(f0)) + o, tolerance = tol,
               label = paste(what, "fitted"))
  expect_equal(unname(residuals(f)), unname(residuals(f0)), tolerance = tol,
               label = paste(what, "residuals"))
}

test_that("a Gaussian fit with an offset is the fit of y - offset plus the offset", {
  d <- off_data()
  X <- as.matrix(d[c("x1", "x2")])
  Bd <- cbind(1, d$x1, poly(d$x1, 6)); S <- diag(c(0, 0, rep(1, 6)))
  cases <- list(
    tps = list(tps(y ~ x1 + x2 + offset(la), data = d), tps(I(y - la) ~ x1 + x2, data = d)),
    tps.matrix = list(tps(X, d$y, offset = d$la), tps(X, d$y - d$la)),
    tps.GML = list(tps(y ~ x1 + x2, data = d, offset = la, method = "GML"),
                   tps(I(y - la) ~ x1 + x2, data = d, method = "GML")),
    ptps = list(ptps(y ~ x1 + x2 + offset(la), data = d, linear = ~ z),
                ptps(I(y - la) ~ x1 + x2, data = d, linear = ~ z)),
    tpsbasis = list(tpsbasis(y ~ x1 + x2 + offset(la), data = d, nbasis = 25),
                    tpsbasis(I(y - la) ~ x1 + x2, data = d, nbasis = 25)),
    snsm = list(snsm(y ~ poly(x1, 6) + offset(la), data = d, S = diag(c(0, rep(1, 6))),
                     nnull = 1),
                snsm(I(y - la) ~ poly(x1, 6), data = d, S = diag(c(0, rep(1, 6))), nnull = 1)),
    snsm.matrix = list(snsm(Bd, d$y, S, 2, offset = d$la), snsm(Bd, d$y - d$la, S, 2)))
  for (nm in names(cases))
    expect_offset_identity(cases[[nm]][[1]], cases[[nm]][[2]], d$la, nm)
  expect_equal(cases$tps[[1]]$offset, d$la)
})

test_that("offset() terms and the offset argument are summed, as model.offset() does", {
  d <- off_data()
  f0 <- tps(I(y - la - 0.5 * z - x2) ~ x1 + x2, data = d)
  f <- tps(y ~ x1 + x2 + offset(la) + offset(0.5 * z), data = d, offset = x2)
  expect_offset_identity(f, f0, d$la + 0.5 * d$z + d$x2, "summed", tol = 1e-6)
  # the offset's missing values are dropped with the rest of the row
  d$la[3] <- NA
  fna <- tps(y ~ x1 + x2 + offset(la), data = d, na.action = na.exclude)
  expect_equal(fna$nobs, nrow(d) - 1L)
  expect_true(is.na(fitted(fna)[3]))
  X <- as.matrix(d[c("x1", "x2")])
  expect_error(tps(X, d$y, offset = d$la), "'offset' must be finite")
  expect_error(tps(X, d$y, offset = d$la[-1]), "'offset' must be a numeric vector of 70 values")
})

test_that("predict() reads offset() terms from newdata and asks for an offset vector's values", {
  d <- off_data()
  f0 <- tps(I(y - la) ~ x1 + x2, data = d)
  p0 <- predict(f0, off_new)
  nd <- transform(off_new, la = log(a))
  ft <- tps(y ~ x1 + x2 + offset(log(a)), data = d)
  expect_equal(predict(ft, off_new), p0 + log(off_new$a), tolerance = 1e-10)
  se <- predict(ft, off_new, se.fit = TRUE)
  expect_equal(se$se.fit, predict(f0, off_new, se.fit = TRUE)$se.fit, tolerance = 1e-10)
  ci <- predict(ft, off_new, interval = "confidence")
  expect_equal(unname(ci[, "lwr"] + ci[, "upr"]) / 2, unname(p0 + log(off_new$a)),
               tolerance = 1e-10)
  expect_error(predict(ft, off_new[c("x1", "x2")]), "lacks the variable 'a'")
  # coordinates as a bare matrix: the offset() terms cannot be evaluated
  expect_error(predict(ft, unname(as.matrix(off_new[c("x1", "x2")]))), "offset =")
  expect_equal(predict(ft, unname(as.matrix(off_new[c("x1", "x2")])), offset = log(off_new$a)),
               unname(p0 + log(off_new$a)), tolerance = 1e-10)
  # an offset vector on the fitting data says nothing of new points
  fa <- tps(y ~ x1 + x2, data = d, offset = la)
  fm <- tps(as.matrix(d[c("x1", "x2")]), d$y, offset = d$la)
  for (f in list(fa, fm)) {
    expect_error(predict(f, nd), "give its values at the new points")
    expect_equal(unname(predict(f, as.matrix(nd[c("x1", "x2")]), offset = nd$la)),
                 unname(p0 + nd$la), tolerance = 1e-10)
  }
  expect_equal(predict(fa, nd, offset = nd$la), p0 + nd$la, tolerance = 1e-10)
  expect_error(predict(fa, nd, offset = 1:2), "a numeric vector of 3 values")
  expect_equal(predict(fa), fitted(fa))
  expect_error(predict(fa, offset = 1), "without 'newdata'")
  expect_error(predict(ft, off_new, offset = 1), "leave out 'offset'")
  expect_error(predict(f0, off_new, offset = 1), "the fit has no offset")
})

test_that("Poisson fits with an offset match mgcv's, at new points with a new offset too", {
  skip_if_not_installed("mgcv")
  d <- off_data(80, 2)
  f <- tps(cnt ~ x1 + x2 + offset(log(a)), data = d, family = poisson(), method = "GML")
  g <- mgcv::gam(cnt ~ s(x1, x2, bs = "tp", k = 80) + offset(log(a)), data = d,
                 family = poisson, method = "REML")
  expect_lt(max(abs(fitted(f) / fitted(g) - 1)), 1e-3)
  expect_lt(abs(f$edf / sum(g$edf) - 1), 0.02)
  pf <- predict(f, off_new, type = "response")
  expect_lt(max(abs(pf / predict(g, off_new, type = "response") - 1)), 1e-3)
  expect_equal(predict(f, off_new), log(pf), tolerance = 1e-10)
  expect_equal(f$null.deviance, glm(cnt ~ 1 + offset(log(a)), poisson, data = d)$deviance,
               tolerance = 1e-8)
  # the matrix interface, the offset at new points given to predict()
  X <- as.matrix(d[c("x1", "x2")])
  fm <- tps(X, d$cnt, offset = log(d$a), family = poisson(), method = "GML")
  expect_equal(fitted(fm), fitted(f), tolerance = 1e-8)
  expect_equal(unname(predict(fm, as.matrix(off_new[1:2]), offset = log(off_new$a),
                              type = "response")), unname(pf), tolerance = 1e-8)
  # an observation of weight zero takes no part: its fitted value is the
  # surface there with its own offset
  w <- rep(1, 80); w[7] <- 0
  fz <- tps(X, d$cnt, offset = log(d$a), weights = w, family = poisson(), lambda = 1e-4)
  f7 <- tps(X[-7, ], d$cnt[-7], offset = log(d$a[-7]), family = poisson(), lambda = 1e-4)
  expect_equal(unname(fitted(fz)[7]), unname(predict(f7, X[7, , drop = FALSE],
               offset = log(d$a[7]), type = "response")), tolerance = 1e-8)
  # UBRE against mgcv's GCV.Cp, for a reduced basis
  fu <- tpsbasis(cnt ~ x1 + x2 + offset(log(a)), data = d, basis = X[1:40, ],
                 family = poisson())
  gu <- mgcv::gam(cnt ~ s(x1, x2, bs = "tp", k = 40) + offset(log(a)), data = d,
                  family = poisson, knots = list(x1 = X[1:40, 1], x2 = X[1:40, 2]),
                  method = "GCV.Cp")
  expect_lt(max(abs(fitted(fu) / fitted(gu) - 1)), 1e-3)
})

test_that("an offset vector serves every surface of a matrix response", {
  d <- off_data()
  X <- as.matrix(d[c("x1", "x2")])
  Y <- cbind(a = d$y, b = d$y + d$x1^2)
  Y[5, 2] <- NA   # the second surface on its own rows
  for (fun in list(tps, tpsbasis)) {
    f <- fun(X, Y, offset = d$la)
    f0 <- fun(X, Y - d$la)
    expect_equal(fitted(f), fitted(f0) + d$la, tolerance = 1e-10)
    expect_equal(f$lambda, f0$lambda, tolerance = 1e-10)
    expect_equal(predict(f, X[1:3, ], offset = d$la[1:3]), predict(f0, X[1:3, ]) + d$la[1:3],
                 tolerance = 1e-10)
  }
  d$y2 <- Y[, 2]
  ff <- tps(cbind(y, y2) ~ x1 + x2 + offset(la), data = d)
  f0 <- tps(X, Y - d$la)
  expect_equal(unname(fitted(ff)), unname(fitted(f0) + d$la), tolerance = 1e-10)
  expect_equal(unname(predict(ff, transform(off_new, la = log(a)))),
               unname(predict(f0, as.matrix(off_new[1:2])) + log(off_new$a)), tolerance = 1e-10)
  expect_error(tps(X, Y, offset = cbind(d$la, d$la)), "a matrix of 70 x 2 cannot be")
})

test_that("chunked fits take the offset column of each chunk", {
  d <- off_data(80, 3)
  X <- as.matrix(d[c("x1", "x2")])
  B <- X[seq(1, 80, by = 3), ]
  ch <- split(d, rep(1:4, each = 20))
  rl <- function(k) list(x = as.matrix(k[c("x1", "x2")]), y = k$y, lo = k$la)
  rf <- function(k) data.frame(k[c("x1", "x2")], y = k$y, lo = k$la)
  fi <- tpsbasis(X, d$y, basis = B, offset = d$la)
  for (rd in list(rl, rf)) {
    fc <- tpsbasis_chunked(ch, rd, basis = B, offset = "lo")
    expect_equal(fc$lambda, fi$lambda, tolerance = 1e-6)
    r <- do.call(rbind, residuals_chunked(fc, ch, rd))
    expect_equal(r$fitted, unname(fitted(fi)), tolerance = 1e-6)
    expect_equal(r$residuals, unname(residuals(fi)), tolerance = 1e-6)
    expect_equal(predict(fc, X[1:3, ], offset = d$la[1:3]), predict(fi, X[1:3, ],
                 offset = d$la[1:3]), tolerance = 1e-6)
  }
  expect_error(predict(fc, X[1:3, ]), "offset =")
  expect_error(tpsbasis_chunked(ch, rl, basis = B, offset = "nope"),
               "chunk 1 could not be reduced: the reader returned no element 'nope'")
  expect_error(tpsbasis_chunked(ch, rl, basis = B, offset = 1), "name of the column")
  # the semi-norm fit
  Bd <- cbind(1, d$x1, poly(d$x1, 6)); S <- diag(c(0, 0, rep(1, 6)))
  cs <- lapply(split(seq_len(80), rep(1:4, each = 20)),
               function(i) list(X = Bd[i, ], y = d$y[i], o = d$la[i]))
  fs <- snsm_chunked(cs, S = S, nnull = 2, offset = "o")
  fsi <- snsm(Bd, d$y, S, 2, offset = d$la)
  expect_equal(fs$lambda, fsi$lambda, tolerance = 1e-6)
  expect_equal(unname(coef(fs)), unname(coef(fsi)), tolerance = 1e-6)
  # Poisson: the offset in every pass's linear predictor
  rp <- function(k) list(x = as.matrix(k[c("x1", "x2")]), y = k$cnt, lo = k$la)
  fp <- tpsbasis_chunked(ch, rp, basis = B, offset = "lo", family = poisson(), lambda = 1e-3)
  fpi <- tpsbasis(X, d$cnt, basis = B, offset = d$la, family = poisson(), lambda = 1e-3)
  expect_equal(fp$deviance, fpi$deviance, tolerance = 1e-7)
  expect_equal(predict(fp, X[1:3, ], offset = d$la[1:3], type = "response"),
               predict(fpi, X[1:3, ], offset = d$la[1:3], type = "response"), tolerance = 1e-7)
  # the second pass reads the offset again: the means and residuals of the fit in memory
  rr <- do.call(rbind, residuals_chunked(fp, ch, rp, type = "pearson"))
  expect_equal(rr$fitted, unname(fitted(fpi)), tolerance = 1e-6)
  expect_equal(rr$residuals, unname(residuals(fpi, type = "pearson")), tolerance = 1e-6)
})
