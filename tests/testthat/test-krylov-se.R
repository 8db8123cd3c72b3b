# Hat values and standard errors of the matrix-free engine (engine =
# "krylov") against the exact engine at the same lambda.  The hat values
# are Monte-Carlo estimates: their errors are compared with the standard
# errors they come with.  The standard errors at points are exact to the
# solves' tolerance (1e-10): compared per unit of the residual scale, since
# each fit's sigma uses its own trace (the Krylov one an estimate).

kse_data <- function(n, d, seed, reps = 0L) {
  set.seed(seed)
  x <- matrix(runif(n * d), n, d)
  if (reps) x[seq_len(reps), ] <- x[reps + seq_len(reps), ]
  f <- sin(3 * x[, 1]) + (if (d > 1) x[, 2]^2 else 0) + (if (d > 2) cos(4 * x[, 3]) else 0)
  list(x = x, y = f + rnorm(n, sd = 0.1))
}

# se per unit of sigma, from predict()
kse_unit <- function(fit, newdata = NULL) {
  p <- if (is.null(newdata)) predict(fit, se.fit = TRUE) else predict(fit, newdata, se.fit = TRUE)
  p$se.fit / p$residual.scale
}

test_that("estimated hat values agree with the exact ones within their Monte-Carlo errors", {
  cases <- list(
    list(name = "2-D", n = 500, d = 2, lambda = 1e-4),
    list(name = "1-D weights", n = 300, d = 1, lambda = 1e-6, w = TRUE),
    list(name = "2-D replicates, weights of zero", n = 500, d = 2, lambda = 1e-3, reps = 80L,
         w = TRUE, zero = c(3L, 200L)),
    list(name = "3-D m = 3", n = 400, d = 3, lambda = 1e-3, m = 3L))
  for (cs in cases) {
    dat <- kse_data(cs$n, cs$d, seed = cs$n + cs$d, reps = cs$reps %||% 0L)
    w <- NULL
    if (isTRUE(cs$w)) { set.seed(3); w <- runif(cs$n, 0.5, 2); w[cs$zero] <- 0 }
    ex <- tps(dat$x, dat$y, lambda = cs$lambda, weights = w, m = cs[["m"]])
    kr <- tps(dat$x, dat$y, lambda = cs$lambda, weights = w, m = cs[["m"]], engine = "krylov",
              hat = TRUE, control = list(hat.probes = 64))
    expect_true(kr$hat.estimated, info = cs$name)
    se <- kr$krylov$hat.se
    pos <- if (is.null(w)) seq_len(cs$n) else which(w > 0)
    expect_equal(kr$hat[-pos], ex$hat[-pos], info = cs$name)   # weight zero: 0
    z <- (kr$hat[pos] - ex$hat[pos]) / se[pos]
    # the errors are centred (the estimate is unbiased) and of the size stated
    expect_lt(abs(mean(z)), 4 * sd(z) / sqrt(length(z)), label = cs$name)
    expect_gt(sd(z), 0.7, label = cs$name)
    expect_lt(sd(z), 1.3, label = cs$name)
    rel <- (kr$hat[pos] - ex$hat[pos]) / ex$hat[pos]
    expect_lt(abs(mean(rel)), 4 * sqrt(mean((se[pos] / ex$hat[pos])^2) / length(pos)),
              label = cs$name)
    # their sum is an estimate of the trace: within its error of the exact
    # trace and of the fit's own estimate
    expect_lt(abs(sum(kr$hat) - ex$edf), 4 * kr$krylov$hat.se.edf, label = cs$name)
    expect_lt(abs(sum(kr$hat) - kr$edf),
              4 * sqrt(kr$krylov$hat.se.edf^2 + kr$krylov$se.edf^2), label = cs$name)
  }
})

test_that("hat values of a Krylov fit: asked for, reported as estimates, and refused otherwise", {
  dat <- kse_data(150, 2, seed = 11)
  d <- data.frame(a = dat$x[, 1], b = dat$x[, 2], y = dat$y)
  d$y[c(4, 90)] <- NA
  kr <- tps(y ~ a + b, data = d, engine = "krylov", hat = TRUE, na.action = na.exclude)
  .vd_krylov_said <- get(".vd_krylov_said", asNamespace("vandrel"))
  rm(list = ls(.vd_krylov_said), envir = .vd_krylov_said)
  expect_message(h <- hatvalues(kr), "Monte-Carlo estimates from 32 probes")
  expect_silent(hatvalues(kr))   # once per session
  expect_length(h, 150L)
  expect_true(all(is.na(h[c(4, 90)])))
  expect_true(attr(h, "estimated"))
  expect_length(attr(h, "se"), 150L)
  expect_true(all(attr(h, "se")[-c(4, 90)] > 0))
  # not asked for: none, and hatvalues() says how to get them
  k0 <- tps(dat$x, dat$y, engine = "krylov")
  expect_null(k0$hat)
  expect_error(hatvalues(k0), "refit with hat = TRUE")
  # the same probes from the same seed; another count is another estimate
  k1 <- tps(dat$x, dat$y, engine = "krylov", hat = TRUE)
  k2 <- tps(dat$x, dat$y, engine = "krylov", hat = TRUE)
  k3 <- tps(dat$x, dat$y, engine = "krylov", hat = TRUE, control = list(hat.probes = 8))
  expect_identical(k1$hat, k2$hat)
  expect_false(identical(k1$hat, k3$hat))
  expect_identical(k1$coefficients, k0$coefficients)   # the fit itself does not change
  expect_error(tps(dat$x, dat$y, engine = "krylov", hat = TRUE, control = list(hat.probes = 1)),
               "control\\$hat.probes")
})

test_that("standard errors of a Krylov fit are the exact engine's", {
  cases <- list(
    list(name = "2-D, points inside and outside", n = 400, d = 2, lambda = 1e-4, lo = -0.2, hi = 1.2),
    list(name = "1-D", n = 200, d = 1, lambda = 1e-6, lo = -0.1, hi = 1.1),
    list(name = "3-D", n = 300, d = 3, lambda = 1e-3, lo = 0, hi = 1),
    list(name = "2-D m = 3, weights, zero weights, replicates", n = 400, d = 2, lambda = 1e-3,
         m = 3L, reps = 60L, w = TRUE, lo = 0, hi = 1),
    # more distinct points than the local solves take at once (1024)
    list(name = "2-D, 1500 points", n = 1500, d = 2, lambda = 1e-4, lo = 0.05, hi = 0.95))
  for (cs in cases) {
    dat <- kse_data(cs$n, cs$d, seed = cs$n, reps = cs$reps %||% 0L)
    w <- NULL
    if (isTRUE(cs$w)) { set.seed(4); w <- runif(cs$n, 0.5, 2); w[c(5L, 100L)] <- 0 }
    ex <- tps(dat$x, dat$y, lambda = cs$lambda, weights = w, m = cs[["m"]], hat = FALSE)
    kr <- tps(dat$x, dat$y, lambda = cs$lambda, weights = w, m = cs[["m"]], engine = "krylov")
    set.seed(5)
    g <- matrix(runif(40 * cs$d, cs$lo, cs$hi), 40)
    expect_lt(max(abs(kse_unit(kr, g) / kse_unit(ex, g) - 1)), 1e-5, label = cs$name)
    if (cs$n <= 400) {   # at the observations (those of weight zero too)
      expect_lt(max(abs(kse_unit(kr) / kse_unit(ex) - 1)), 1e-5, label = cs$name)
    }
  }
  # a point at a centre: the hat value there (no part outside the fit's space)
  dat <- kse_data(300, 2, seed = 6)
  ex <- tps(dat$x, dat$y, lambda = 1e-4)
  kr <- tps(dat$x, dat$y, lambda = 1e-4, engine = "krylov")
  expect_equal(kse_unit(kr, dat$x[1:3, ]), sqrt(ex$hat[1:3]), tolerance = 1e-8)
  # intervals are built on them
  ci <- predict(kr, dat$x[1:3, ], interval = "confidence")
  expect_equal(unname(ci[, "upr"] - ci[, "fit"]),
               qnorm(0.975) * predict(kr, dat$x[1:3, ], se.fit = TRUE)$se.fit, tolerance = 1e-12)
})

test_that("standard errors of a Krylov fit: the limit on points and what is approximate", {
  dat <- kse_data(1300, 2, seed = 7)
  kr <- tps(dat$x, dat$y, lambda = 1e-4, engine = "krylov")
  withr::with_options(list(vandrel.krylov.se.max = 10L), {
    expect_error(predict(kr, dat$x[1:11, ], se.fit = TRUE), "11 points are more than the 10")
    expect_error(predict(kr, se.fit = TRUE), "raise options\\(vandrel.krylov.se.max\\)")
  })
  # far outside the hull of 1300 points the share outside the fit's space
  # does not settle on the nearest 1024: said, not hidden
  expect_warning(predict(kr, rbind(c(1.5, 0.5), c(0.5, 0.5)), se.fit = TRUE),
                 "1 of the 2 points are approximate")
})

test_that("the .Call entries of the solves check their arguments", {
  dat <- kse_data(60, 2, seed = 8)
  x <- dat$x
  hat <- function(...) .Call("vdr_krylov_hat", ..., PACKAGE = "vandrel")
  var <- function(...) .Call("vdr_krylov_var", ..., PACKAGE = "vandrel")
  ctl <- c(1e-10, 2000, 32)
  expect_error(hat(x, NULL, 2L, 1e-3, 8L, 1, c(1e-10, 2000), 1L), "'ctl'")
  expect_error(hat(x, NULL, 2L, 1e-3, 8L, 1, c(1e-10, 2000, 0), 1L), "block")
  expect_error(hat(x, runif(3), 2L, 1e-3, 8L, 1, ctl, 1L), "'weights'")
  expect_error(hat(x, NULL, 2L, 1e-3, 1L, 1, ctl, 1L), "'nprobe'")
  expect_error(var(x, NULL, 2L, 1e-3, matrix(0, 2, 3), ctl, 1L), "'newx'")
  expect_error(var(x, NULL, 2L, -1, x[1:2, ], ctl, 1L), "'a'")
  # statuses: a solve held to one step, weights none positive, too few points
  expect_equal(var(x, NULL, 2L, 1e-6, x[1:2, ], c(1e-10, 1, 32), 1L)$status, 9L)
  expect_equal(hat(x, rep(0, 60), 2L, 1e-3, 8L, 1, ctl, 1L)$status, 7L)
  expect_equal(var(x[1:3, ], NULL, 2L, 1e-3, x[1:2, ], ctl, 1L)$status, 5L)
  # a block of one, and of more than the points: the same variances
  v1 <- var(x, NULL, 2L, 1e-3, x[1:5, ] + 0.01, c(1e-10, 2000, 1), 2L)$var
  v2 <- var(x, NULL, 2L, 1e-3, x[1:5, ] + 0.01, c(1e-10, 2000, 64), 2L)$var
  expect_equal(v1, v2, tolerance = 1e-9)
})

test_that("a Krylov fit's values at new points come from the tiled kernel product", {
  dat <- kse_data(700, 2, seed = 12)
  kr <- tps(dat$x, dat$y, engine = "krylov")
  set.seed(13)
  g <- matrix(runif(2 * 3000, -0.1, 1.1), 3000)   # a block of rows beyond 2048
  ref <- vandrel:::.vd_eval(vandrel:::.vd_apply_coord(g, kr$coord), NULL, 2L, kr$centres.scaled,
                            0L, 0L, unname(kr$coefficients), 0, 1)
  for (nt in c(1L, 3L)) {
    p <- withr::with_options(list(vandrel.threads = nt), predict(kr, g))
    expect_equal(as.vector(p), as.vector(ref), tolerance = 1e-12)
  }
  # at the centres, the fitted values
  expect_equal(as.vector(predict(kr, dat$x[1:5, ])), kr$fitted.values[1:5], tolerance = 1e-10)
  expect_length(predict(kr, g[0, , drop = FALSE]), 0L)
})

test_that("hat values of a matrix-free fit with covariates are refused, not estimated without them", {
  set.seed(43)
  x <- matrix(runif(200), 100)
  z <- rnorm(100)
  y <- sin(3 * x[, 1]) + z + rnorm(100, sd = 0.1)
  expect_error(tps(x, y, covariates = z, engine = "krylov", hat = TRUE),
               "hat values of fits without 'covariates' only")
  expect_null(tps(x, y, covariates = z, engine = "krylov")$hat)
})
