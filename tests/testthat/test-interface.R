# The R functions users call: tps(), snsm() and their methods.

set.seed(11)
x1 <- seq(0, 1, length.out = 60)
y1 <- sin(2 * pi * x1) + rnorm(60, sd = 0.2)
x2 <- matrix(runif(120), 60, 2)
y2 <- exp(-3 * rowSums((x2 - 0.5)^2)) + rnorm(60, sd = 0.05)

test_that("the examples of every documented function run", {
  for (topic in c("tps", "predict.tps", "snsm", "simperiodic", "ptps", "tpsbasis")) {
    pdf(NULL)
    expect_no_error(suppressWarnings(example(topic, package = "vandrel", character.only = TRUE,
                                             echo = FALSE, ask = FALSE)))
    dev.off()
  }
})

test_that("tps returns a consistent fit in 1-D and 2-D", {
  for (case in list(list(x1, y1), list(x2, y2))) {
    fit <- tps(case[[1]], case[[2]])
    n <- length(case[[2]])
    expect_s3_class(fit, "tps")
    expect_equal(predict(fit, case[[1]]), fitted(fit), tolerance = 1e-8)
    expect_equal(predict(fit), fitted(fit))
    expect_equal(residuals(fit), case[[2]] - fitted(fit))
    expect_equal(sum(hatvalues(fit)), fit$edf, tolerance = 1e-8)
    expect_length(coef(fit), fit$npoly + fit$nuniq)
    # the GCV score is the one of the grid at lambda-hat, and the minimum
    expect_lte(fit$gcv, min(fit$crit$gcv) * (1 + 1e-10))
    expect_equal(fit$gcv, n * fit$rss / (n - fit$edf)^2, tolerance = 1e-8)
    expect_output(print(fit), "equivalent df")
    expect_output(print(summary(fit)), "GCV score")
  }
})

test_that("fixing lambda at the GCV choice reproduces the searched fit", {
  fit <- tps(x2, y2)
  expect_no_warning(fixed <- tps(x2, y2, lambda = fit$lambda))
  expect_equal(fitted(fixed), fitted(fit), tolerance = 1e-8)
  expect_equal(fixed$lambda, fit$lambda, tolerance = 1e-10)
  # a search range whose minimum is inside, and one that stops short of it
  rng <- tps(x2, y2, lambda = fit$lambda * c(1e-3, 1e3))
  expect_equal(rng$lambda, fit$lambda, tolerance = 1e-4)
  expect_warning(edge <- tps(x2, y2, lambda = fit$lambda * c(10, 1e3)), "lower edge of the search range")
  # the golden-section search may end up to one grid step beyond a limit
  expect_lte(edge$lambda, 10 * fit$lambda * (1 + 1e-8))
  expect_gte(log10(edge$lambda), log10(10 * fit$lambda) - 2 / 79)
})

test_that("replicate handling changes nothing when no point repeats", {
  a <- tps(x2, y2, replicates = TRUE)
  b <- tps(x2, y2, replicates = FALSE)
  expect_equal(fitted(a), fitted(b), tolerance = 1e-6)
  expect_equal(a$lambda, b$lambda, tolerance = 1e-5)
  # the search sees the points in another order, so lambda-hat agrees to
  # the precision of the golden-section search rather than to rounding
  expect_equal(hatvalues(a), hatvalues(b), tolerance = 1e-6)
})

test_that("repeated points are collapsed and predictions follow the centres", {
  xr <- c(x1, x1[1:10])
  yr <- c(y1, y1[1:10] + rnorm(10, sd = 0.2))
  fit <- tps(xr, yr)
  expect_equal(fit$nuniq, 60L)
  expect_gt(fit$pure.error, 0)
  expect_equal(predict(fit, xr), fitted(fit), tolerance = 1e-8)
  expect_error(tps(xr, yr, replicates = FALSE), "degenerate|rank")
})

test_that("covariates enter linearly and are needed for prediction", {
  z <- rnorm(60)
  yz <- y2 + 2 * z
  fit <- tps(x2, yz, covariates = z)
  expect_equal(unname(coef(fit)[fit$npoly + 1]), 2, tolerance = 0.1)
  expect_equal(predict(fit, x2, covariates = z), fitted(fit), tolerance = 1e-8)
  expect_error(predict(fit, x2), "covariates")
})

test_that("bad input gets a clear error and no fit", {
  bad <- list(
    list(quote(tps("a", 1)), "'x' must be numeric"),
    list(quote(tps(c(1, NA, 3), 1:3)), "non-finite"),
    list(quote(tps(1:5, c(1, 2, Inf, 4, 5))), "'y' contains missing or non-finite"),
    list(quote(tps(1:5, 1:4)), "length 4 but there are 5"),
    list(quote(tps(matrix(runif(20), 10, 2), 1:10, m = 1)), "2m > d"),
    list(quote(tps(c(1, 1, 2, 2), 1:4)), "too few distinct design points"),
    list(quote(tps(1:5, 1:5, covariates = 1:4)), "'covariates' has 4 rows"),
    list(quote(tps(1:5, 1:5, lambda = -1)), "'lambda' must be"),
    list(quote(tps(1:5, 1:5, ngrid = -2)), "'ngrid' must be"),
    list(quote(tps(1:5, 1:5, m = 2.5)), "'m' must be"),
    list(quote(tps(1:5, 1:5, cost = NA)), "'cost' must be"),
    list(quote(tps(cbind(c(0, 0, 1, 1, 2), c(0, 1, 0, 1, 2)), 1:5, covariates = c(1, 2, 1, 2, 1) * 0 + 1)),
         "collinear|degenerate|singular"),
    list(quote(snsm(diag(3), 1:3, diag(2), 0)), "'S' must be a 3 x 3"),
    list(quote(snsm(diag(3), 1:3, diag(3), 3)), "leaves no penalised column"),
    list(quote(snsm(diag(3), 1:3, matrix(1:9, 3), 0)), "symmetric")
  )
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], label = deparse(b[[1]]))
})

test_that("snsm solves ridge regression as a dense solve does", {
  n <- 40; p <- 6
  X <- matrix(rnorm(n * p), n, p)
  y <- drop(X %*% rnorm(p)) + rnorm(n)
  fit <- snsm(X, y, diag(p), nnull = 0)
  beta <- solve(crossprod(X) + n * fit$lambda * diag(p), crossprod(X, y))
  expect_equal(coef(fit), drop(beta), tolerance = 1e-8)
  A <- X %*% solve(crossprod(X) + n * fit$lambda * diag(p), t(X))
  expect_equal(hatvalues(fit), diag(A), tolerance = 1e-8)
  expect_equal(fit$edf, sum(diag(A)), tolerance = 1e-8)
})

test_that("ptps and tpsbasis fit what tps fits when they should", {
  base <- tps(x2, y2)
  p <- ptps(x2, y2)
  expect_equal(fitted(p), fitted(base), tolerance = 1e-6)
  expect_equal(p$edf, base$edf, tolerance = 1e-6)
  b <- tpsbasis(x2, y2, basis = x2)
  expect_equal(fitted(b), fitted(base), tolerance = 1e-6)
  expect_equal(predict(b, x2), fitted(b), tolerance = 1e-8)
  # a smaller basis, chosen from the data
  small <- tpsbasis(x2, y2, nbasis = 25)
  expect_equal(nrow(small$centres), 25L)
  expect_lt(small$edf, 25 + 1e-8)
  expect_equal(predict(small, x2), fitted(small), tolerance = 1e-8)
})

test_that("ptps estimates both kinds of covariates and predicts with them", {
  g <- rnorm(60)
  h <- as.numeric(x2[, 1] > 0.5)
  yy <- y2 + 0.7 * g + 0.3 * h
  fit <- ptps(x2, yy, covariates = h, linear = g)
  expect_equal(unname(coef(fit)[fit$npoly + 2]), 0.7, tolerance = 0.05)
  expect_equal(predict(fit, x2, covariates = h, linear = g), fitted(fit), tolerance = 1e-8)
  expect_error(predict(fit, x2, covariates = h), "linear")
  # replicated points with a free linear term that differs between them
  xr <- rbind(x2, x2[1:5, ])
  gr <- rnorm(65)
  fr <- ptps(xr, c(y2, y2[1:5] + rnorm(5, sd = 0.05)) + gr, linear = gr)
  expect_equal(fr$nuniq, 60L)
  expect_equal(predict(fr, xr, linear = gr), fitted(fr), tolerance = 1e-8)
})

test_that("ptps and tpsbasis refuse bad input with clear messages", {
  bad <- list(
    list(quote(ptps(x2, y2, covariates = 1:3)), "'covariates' has 3 rows"),
    list(quote(ptps(c(1, 1, 2, 3), 1:4, covariates = c(1, 2, 3, 4))),
         "same coordinates but different covariate|too few distinct"),
    list(quote(tpsbasis(x2, y2, basis = x2[1:3, ])), "too few"),
    list(quote(tpsbasis(x2, y2, basis = x2[, 1])), "columns"),
    list(quote(tpsbasis(x2, y2, basis = rbind(x2[1:5, ], x2[1, ]))), "repeated"),
    list(quote(tpsbasis(x2, y2, tau = -1)), "'tau' must be")
  )
  for (b in bad) expect_error(eval(b[[1]]), b[[2]], label = deparse(b[[1]]))
})

test_that("status codes map to the routine's own sentences", {
  expect_error(vandrel:::.vd_status(2L, "dtpss_"), "same coordinates")
  expect_error(vandrel:::.vd_status(1221L, "dptpss_"), "collinear")
  expect_error(vandrel:::.vd_status(221L, "dtpkm_"), "collinear")
  expect_error(vandrel:::.vd_status(999L, "dtpss_"), "status 999 of dtpss_")
  expect_warning(vandrel:::.vd_status(-2L, "dsnsm_"), "upper edge")
  expect_silent(vandrel:::.vd_status(-1L, "dsnsm_", fixed = TRUE))
  expect_warning(vandrel:::.vd_status(-3L, "dsnsm_"), "null space was enlarged")
})

test_that("a singular polynomial part is explained without covariates when there are none", {
  t <- seq(0, 1, length.out = 20)
  x <- cbind(t, 2 * t + 1)  # all on one line: 1, x1, x2 dependent
  err <- tryCatch(tps(x, sin(3 * t)), error = conditionMessage)
  expect_match(err, "numerically singular.*'x'")
  expect_false(grepl("covariate", err))
  expect_error(tps(x, sin(3 * t), covariates = rnorm(20)), "covariates collinear")
})

test_that("prediction in blocks of rows equals prediction in one piece", {
  z <- rnorm(60)
  fit <- tps(x2, y2 + z, covariates = z)
  newx <- matrix(runif(46), 23, 2)
  newz <- rnorm(23)
  # the coefficients belong to the fit's own (centred, scaled) coordinates
  xs <- vandrel:::.vd_apply_coord(newx, fit$coord)
  one <- vandrel:::.vd_pred(xs, newz, fit$m, fit$centres.scaled, 1L, 0L, coef(fit))
  blocks <- vandrel:::.vd_pred(xs, newz, fit$m, fit$centres.scaled, 1L, 0L, coef(fit),
                               block = 7 * (fit$npoly + fit$nuniq))
  # the matrix-vector products have other shapes: equal to rounding
  expect_lt(reldiff(blocks, one), 1e-13)
  # predict() evaluates point by point: the same values to rounding
  expect_lt(reldiff(predict(fit, newx, covariates = newz), one), 1e-13)
  expect_identical(vandrel:::.vd_nuniq(rbind(x2, x2[3:7, ], x2[3, ])), 60L)
})

test_that("error estimates against true values are the mean squared error over all observations", {
  xr <- c(x1, x1[1:15])
  f <- sin(2 * pi * xr)
  yr <- f + rnorm(75, sd = 0.2)
  for (hat in c(TRUE, FALSE)) {
    fit <- tps(xr, yr, ftrue = f, hat = hat)
    expect_equal(fit$critsum["lambda.hat", "mse"], mean((fitted(fit) - f)^2), tolerance = 1e-8)
    expect_true(all(is.finite(fit$crit$mse)))
    expect_equal(min(fit$crit$mse), fit$critsum["lambda.hat", "mse"], tolerance = 0.5)
  }
})

test_that("print notes an edge minimum only for a searched lambda", {
  fit <- tps(x2, y2)
  expect_no_match(capture.output(print(tps(x2, y2, lambda = fit$lambda))), "edge", all = FALSE)
  edge <- suppressWarnings(tps(x2, y2, lambda = fit$lambda * c(10, 1e3)))
  expect_match(capture.output(print(edge)), "edge of the search range", all = FALSE)
})
