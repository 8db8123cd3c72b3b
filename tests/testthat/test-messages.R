# Messages that name what is wrong: the scale and the spread of weights,
# the criterion at the edge of the search, the labels of the summaries.

set.seed(41)
m2 <- cbind(a = runif(50), b = runif(50))
my <- sin(3 * m2[, 1]) + m2[, 2]^2 + rnorm(50, sd = 0.1)
mw <- runif(50, 0.5, 2)
# a regression spline in the first coordinate: truncated cubics at 15 knots
mX <- cbind(1, m2[, 1], outer(m2[, 1], seq(0.05, 0.95, length.out = 15),
                              function(a, k) pmax(a - k, 0)^3))
mfits <- list(
  tps = function(w, ...) tps(m2, my, weights = w, ...),
  tps_linpack = function(w, ...) tps(m2, my, weights = w, engine = "linpack", ...),
  ptps = function(w, ...) ptps(m2, my, weights = w, ...),
  tpsbasis = function(w, ...) tpsbasis(m2, my, nbasis = 30, weights = w, ...),
  snsm = function(w, ...) snsm(mX, my, S = diag(rep(0:1, c(2, 15))), nnull = 2,
                               weights = w, ...))

test_that("weights are relative: a common factor, up to the largest double, changes nothing", {
  for (nm in names(mfits)) {
    ref <- mfits[[nm]](mw)
    fix <- mfits[[nm]](mw, lambda = ref$lambda)
    for (s in c(1e-300, 1e300, .Machine$double.xmax / max(mw))) {
      info <- paste(nm, s)
      # the search finds the same minimum (its position to the search's
      # tolerance: the criterion is flat there) ...
      f <- mfits[[nm]](s * mw)
      expect_equal(f$gcv, ref$gcv, tolerance = 1e-10, info = info)
      expect_equal(f$loglambda, ref$loglambda, tolerance = 1e-6, info = info)
      # ... and at one lambda the fit is the same
      g <- mfits[[nm]](s * mw, lambda = ref$lambda)
      expect_equal(fitted(g), fitted(fix), tolerance = 1e-10, info = info)
      expect_equal(c(g$edf, g$sigma2), c(fix$edf, fix$sigma2), tolerance = 1e-10, info = info)
      expect_equal(predict(g, se.fit = TRUE)$se.fit, predict(fix, se.fit = TRUE)$se.fit,
                   tolerance = 1e-8, info = info)
    }
  }
})

test_that("weights too far apart are named as the cause of a singular fit", {
  w1 <- c(1e300, rep(1, 49))
  for (nm in names(mfits))
    expect_error(mfits[[nm]](w1), "'weights' span a factor of 1e\\+300", info = nm)
  # beyond the floating-point range the small ones would vanish
  expect_error(tps(m2, my, weights = c(rep(1e300, 25), rep(1e-300, 25))),
               "'weights' span more than the range of floating-point numbers")
  # a sound spread, and a singular design with even weights, keep their answers
  expect_no_error(tps(m2, my, weights = c(1e6, rep(1, 49))))
  line <- cbind(1:10, 2 * (1:10))
  expect_error(tps(line, rnorm(10), weights = rep(2, 10)), "points in 'x' lie \\(nearly\\) on")
})

test_that("the warning of an edge minimum names the criterion that chose lambda", {
  for (meth in c("GCV", "GML")) {
    f <- tps(m2, my, method = meth)
    expect_warning(tps(m2, my, method = meth, lambda = f$lambda * c(10, 1e3)),
                   sprintf("the %s minimum lies at the lower edge.*not minimise %s.*'lambda'",
                           meth, meth))
    expect_warning(ptps(m2, my, method = meth, lambda = f$lambda * c(1e-3, 0.1)),
                   sprintf("the %s minimum lies at the upper edge", meth))
  }
})

test_that("summaries say basis points for a reduced basis and show pure error only where it is computed", {
  xr <- rbind(m2, m2[1:10, ]); yr <- c(my, my[1:10] + rnorm(10, sd = 0.1))
  out <- function(f) capture.output(print(summary(f)))
  expect_match(out(tpsbasis(xr, yr, nbasis = 30)), "Observations: 60   basis points: 30$", all = FALSE)
  expect_match(out(tps(xr, yr)), "Observations: 60   distinct points: 50   pure-error SS: [0-9.]+$",
               all = FALSE)
  for (f in list(tpsbasis(xr, yr, nbasis = 30), ptps(xr, yr)))
    expect_no_match(out(f), "pure-error|NA", all = TRUE)
})

test_that("workspace sizes beyond R's integers give the size message, not an overflow", {
  set.seed(21)
  n <- 2e5
  x <- cbind(runif(n), runif(n)); y <- rnorm(n)
  # 50 000 basis points: the workspace count overflows an integer product
  expect_error(expect_no_warning(tpsbasis(x, y, basis = x[1:50000, ], engine = "linpack")),
               "too large for a single fit: use fewer basis points")
})
