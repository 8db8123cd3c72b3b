# Diagnostics of generalized fits against glm() and mgcv, residual types
# and prior weights on every fit, the IRLS's count of its iterations, and
# fits of several responses with a family.
#
# At lambda = 1e4 (in the units of these fixtures, coordinates in [0, 1])
# the penalised part of every fit below keeps a share of about 1e-6 of the
# trace (edf - rank), so the fit is the unpenalised model to that order:
# glm() on the polynomial part (and the linear terms) is the oracle, with a
# tolerance of 1e-5.

glm_data <- function(n = 40, seed = 11) {
  set.seed(seed)
  x1 <- runif(n); x2 <- runif(n); z <- rnorm(n)
  eta <- 0.5 + x1 - x2 + 0.3 * z
  trials <- sample(2:6, n, replace = TRUE)
  list(x1 = x1, x2 = x2, z = z, X = cbind(x1 = x1, x2 = x2),
       yp = rpois(n, exp(eta)), trials = trials, yb = rbinom(n, trials, plogis(eta - 0.5)),
       yg = rgamma(n, shape = 4, rate = 4 / exp(eta)),
       B = outer(x1, seq(0.1, 0.9, by = 0.1), function(a, k) pmax(a - k, 0)^3))
}

# The messages of the warnings an expression gives.
count_warnings <- function(expr) {
  msgs <- character()
  withCallingHandlers(expr, warning = function(w) {
    msgs <<- c(msgs, conditionMessage(w)); invokeRestart("muffleWarning")
  })
  msgs
}

# glm()'s diagnostics against ours; rstandard and Cook's distances carry the
# scale, which glm() estimates by the Pearson statistic and the fit by
# Fletcher's estimate: compared scale-free
expect_diagnostics_like_glm <- function(f, g, what, use = TRUE) {
  phi <- summary(g)$dispersion
  tol <- 1e-5
  expect_equal(unname(hatvalues(f)[use]), unname(hatvalues(g)), tolerance = tol,
               label = paste(what, "hat values"))
  for (type in c("deviance", "pearson"))
    expect_equal(unname(rstandard(f, type = type)[use]) * sqrt(f$scale),
                 unname(rstandard(g, type = type)) * sqrt(phi), tolerance = tol,
                 label = paste(what, type, "standardised residuals"))
  expect_equal(unname(cooks.distance(f)[use]),
               unname(cooks.distance(g, dispersion = f$scale)), tolerance = 1e-4,
               label = paste(what, "Cook's distances"))
  inf <- influence(f); ig <- influence(g, do.coef = FALSE)
  for (k in c("hat", "sigma", "dev.res", "pear.res"))
    expect_equal(unname(inf[[k]][use]), unname(ig[[k]]), tolerance = tol,
                 label = paste(what, "influence()$", k))
  expect_equal(deviance(f), deviance(g), tolerance = tol, label = paste(what, "deviance"))
  expect_identical(family(f), f$family)
  # the covariance of the unpenalised part, the polynomial in the fit's
  # centred and scaled coordinates when it has them (glm(): the raw ones,
  # intercept first), linear terms as they are
  q <- ncol(vcov(g))
  tr <- f$coord
  Tm <- diag(q)
  if (!is.null(tr)) {
    k <- seq_along(tr$centre) + 1L
    Tm[1L, k] <- tr$centre
    Tm[k, k] <- diag(tr$scale, length(k))
  }
  expect_equal(unname(Tm %*% vcov(g) %*% t(Tm)) / phi, unname(vcov(f)[1:q, 1:q]) / f$scale,
               tolerance = tol, label = paste(what, "covariance"))
  expect_equal(df.residual(f), df.residual(g), tolerance = tol)
  # (glm() keeps the rows of weight zero here)
  expect_equal(unname(weights(f, "working")), unname(weights(g, "working")),
               tolerance = tol, label = paste(what, "working weights"))
}

test_that("at a lambda that leaves the polynomial model, the diagnostics are glm()'s", {
  d <- glm_data()
  w0 <- rep(1, 40); w0[c(5, 17)] <- 0
  fams <- list(
    list(fam = poisson(), y = d$yp, w = NULL, gy = d$yp),
    # prior weights, two of them zero (glm() leaves those rows out)
    list(fam = poisson(), y = d$yp, w = w0, gy = d$yp),
    list(fam = binomial(), y = cbind(d$yb, d$trials - d$yb), w = NULL,
         gy = cbind(d$yb, d$trials - d$yb)),
    list(fam = Gamma(link = "log"), y = d$yg, w = NULL, gy = d$yg))
  for (cs in fams) {
    f <- tps(d$X, cs$y, weights = cs$w, family = cs$fam, lambda = 1e4)
    g <- glm(cs$gy ~ d$x1 + d$x2, family = cs$fam, weights = cs$w)
    use <- if (is.null(cs$w)) TRUE else cs$w > 0
    expect_diagnostics_like_glm(f, g, paste("tps", cs$fam$family), use)
    if (!is.null(cs$w)) {
      expect_equal(hatvalues(f)[!use], c(0, 0))
      expect_true(all(is.na(rstandard(f)[!use])) && all(is.na(cooks.distance(f)[!use])))
    }
  }
  # replicated design points: one centre, several observations
  rep_rows <- c(1:40, 1:10)
  yr <- c(d$yp, rpois(10, 2))
  f <- tps(d$X[rep_rows, ], yr, family = poisson(), lambda = 1e4)
  expect_equal(f$nuniq, 40L)
  expect_diagnostics_like_glm(f, glm(yr ~ d$x1[rep_rows] + d$x2[rep_rows], family = poisson()),
                              "tps replicated points")
  # every kind of fit, Poisson counts
  kinds <- list(
    tpsbasis = list(fit = tpsbasis(d$X, d$yp, nbasis = 15, family = poisson(), lambda = 1e4),
                    glm = d$yp ~ d$x1 + d$x2),
    ptps = list(fit = ptps(d$X, d$yp, linear = d$z, family = poisson(), lambda = 1e4),
                glm = d$yp ~ d$x1 + d$x2 + d$z),
    snsm = list(fit = snsm(cbind(1, d$x1, d$B), d$yp, S = diag(c(0, 0, rep(1, 9))), nnull = 2,
                           family = poisson(), lambda = 1e4),
                glm = d$yp ~ d$x1))
  for (k in names(kinds))
    expect_diagnostics_like_glm(kinds[[k]]$fit, glm(kinds[[k]]$glm, family = poisson()), k)
})

test_that("hat values are mgcv's at full rank and the same trace", {
  skip_if_not_installed("mgcv")
  set.seed(3)
  n <- 50
  x <- sort(runif(n))
  trials <- sample(1:4, n, replace = TRUE)
  cases <- list(list(fam = poisson(), y = rpois(n, exp(1 + sin(2 * pi * x))), w = NULL),
                list(fam = binomial(), y = rbinom(n, trials, plogis(2 * sin(2 * pi * x))) / trials,
                     w = trials))
  for (cs in cases) {
    g <- mgcv::gam(cs$y ~ s(x, bs = "tp", k = n), family = cs$fam, weights = cs$w,
                   method = "REML")
    # the same penalty: at the same trace the same lambda
    f <- tps(x, cs$y, family = cs$fam, weights = cs$w, df = sum(g$edf))
    expect_equal(f$hat, unname(g$hat), tolerance = 1e-5, label = cs$fam$family)
    expect_equal(sum(hatvalues(f)), f$edf, tolerance = 1e-10)
  }
})

test_that("diagnostics of a formula fit are padded by na.exclude and named by its rows", {
  d <- glm_data()
  df <- data.frame(y = d$yp, x1 = d$x1, x2 = d$x2, w = runif(40, 0.5, 2))
  df$x1[3] <- NA
  f <- tps(y ~ x1 + x2, data = df, weights = w, family = poisson(), na.action = na.exclude)
  for (v in list(hatvalues(f), rstandard(f), cooks.distance(f), influence(f)$sigma,
                 residuals(f, "pearson"), weights(f), weights(f, "working"))) {
    expect_length(v, 40)
    expect_true(is.na(v[3]) && !anyNA(v[-3]))
  }
  expect_equal(names(rstandard(f))[1:2], c("1", "2"))
  expect_equal(weights(f)[-3], df$w[-3])
  # hat = FALSE keeps none, and the message says what to do
  f0 <- tps(y ~ x1 + x2, data = df, family = poisson(), hat = FALSE)
  expect_error(rstandard(f0), "refit with hat = TRUE")
  expect_error(cooks.distance(f0), "refit with hat = TRUE")
  expect_error(rstandard(f, type = "working"), "'type' must be one of \"deviance\", \"pearson\"")
  expect_error(weights(f, type = "x"), "'type' must be one of \"prior\", \"working\"")
})

test_that("the final IRLS counts its steps from the starting values, bounded by control$maxit", {
  d <- glm_data(60, 4)
  # with a search of lambda (whose fits start from one another)
  expect_warning(f <- tps(d$X, d$yp, family = poisson(), control = list(maxit = 1)),
                 "did not converge in 1 iterations")
  expect_false(f$converged)
  expect_equal(f$iter, 1L)
  expect_output(print(f), "NOT converged in 1 iterations")
  # glm()'s count at a lambda that leaves the polynomial model, same tolerance
  for (fam in list(poisson(), Gamma(link = "log"))) {
    y <- if (fam$family == "poisson") d$yp else d$yg
    f <- tps(d$X, y, family = fam, lambda = 1e4, control = list(epsilon = 1e-8))
    g <- glm(y ~ d$X, family = fam, control = list(epsilon = 1e-8))
    expect_true(f$converged)
    expect_equal(f$iter, g$iter, label = fam$family)
  }
  f <- tps(d$X, d$yp, family = poisson())
  expect_gt(f$iter, 2L)
  expect_output(print(f), sprintf("converged in %d iterations", f$iter))
  # the chunked fit counts its passes the same way
  ch <- split(seq_len(60), rep(1:3, 20))
  expect_warning(fc <- tpsbasis_chunked(ch, function(i) list(x = d$X[i, ], y = d$yp[i]),
                                        basis = d$X[1:12, ], family = poisson(),
                                        control = list(maxit = 1)),
                 "did not converge in 1 iterations")
  expect_false(fc$converged)
})

test_that("print and summary name the criterion used and how lambda was found", {
  d <- glm_data(60, 5)
  cases <- list(list(fam = poisson(), y = d$yp, args = list(), crit = "UBRE", how = "chosen by UBRE"),
                list(fam = Gamma(link = "log"), y = d$yg, args = list(), crit = "GCV",
                     how = "chosen by GCV"),
                list(fam = poisson(), y = d$yp, args = list(method = "GML"), crit = "GML",
                     how = "chosen by GML"),
                list(fam = poisson(), y = d$yp, args = list(lambda = 1e-3), crit = "UBRE",
                     how = "   given \\(UBRE"),
                list(fam = poisson(), y = d$yp, args = list(df = 6), crit = "UBRE",
                     how = "set by the target df"))
  for (cs in cases) {
    f <- do.call(tps, c(list(d$X, cs$y, family = cs$fam), cs$args))
    expect_output(print(f), paste(cs$crit, "score"))
    expect_output(print(summary(f)), cs$how)
    expect_output(print(summary(f)), paste0("\\(", cs$crit, " score"))
  }
})

test_that("non-integer counts give one warning, beginning as glm()'s", {
  d <- glm_data(30, 6)
  yq <- d$yp + 0.5
  w <- count_warnings(f <- tps(d$X, yq, family = poisson(), lambda = 1e-2))
  expect_length(w, 1L)
  expect_match(w, "^non-integer x = 0?\\.?[0-9]+\\.500000: 'y' has 30 non-integer values")
  expect_equal(AIC(f), Inf)
  # proportions whose successes are not whole numbers of the trials
  w <- count_warnings(tps(d$X, (d$yb + 0.3) / (d$trials + 1), weights = d$trials + 1,
                          family = binomial(), lambda = 1e-2))
  expect_length(w, 1L)
  expect_match(w, "^non-integer #successes in a binomial fit \\(30 observations")
  # whole counts, and the quasi families, warn of nothing
  expect_length(count_warnings(tps(d$X, d$yp, family = poisson(), lambda = 1e-2)), 0L)
  expect_length(count_warnings(tps(d$X, yq, family = quasipoisson(), lambda = 1e-2)), 0L)
  # chunked: one warning for all chunks and passes
  ch <- split(seq_len(30), rep(1:3, 10))
  w <- count_warnings(tpsbasis_chunked(ch, function(i) list(x = d$X[i, ], y = yq[i]),
                                       basis = d$X[1:10, ], family = poisson(), lambda = 1e-2))
  expect_length(w, 1L)
  expect_match(w, "'y' has 30 non-integer values")
})

test_that("several responses with a family: each column its own fit, as the fit of it alone", {
  d <- glm_data(50, 7)
  Y <- cbind(a = d$yp, b = rpois(50, exp(sin(3 * d$x2))), c = rpois(50, 2))
  Y[4, 2] <- NA
  fits <- list(tps = function(y, ...) tps(d$X, y, family = poisson(), ...),
               tpsbasis = function(y, ...) tpsbasis(d$X, y, basis = d$X[1:15, ],
                                                    family = poisson(), ...),
               ptps = function(y, ...) ptps(d$X, y, linear = d$z, family = poisson(), ...))
  for (k in names(fits)) {
    m <- fits[[k]](Y)
    expect_s3_class(m, "vdmulti")
    expect_identical(m$family$family, "poisson")
    for (j in 1:3) {
      rows <- !is.na(Y[, j])
      xs <- if (k == "ptps") NULL else d$X[rows, ]
      one <- switch(k,
        tps = tps(d$X[rows, ], Y[rows, j], family = poisson()),
        tpsbasis = tpsbasis(d$X[rows, ], Y[rows, j], basis = d$X[1:15, ], family = poisson()),
        ptps = ptps(d$X[rows, ], Y[rows, j], linear = d$z[rows], family = poisson()))
      expect_equal(m$lambda[[j]], one$lambda, tolerance = 1e-10, label = paste(k, j))
      expect_equal(fitted(m)[rows, j], fitted(one), tolerance = 1e-10)
      expect_equal(hatvalues(m)[rows, j], one$hat, tolerance = 1e-10)
      expect_equal(residuals(m, "pearson")[rows, j], residuals(one, "pearson"), tolerance = 1e-10)
      expect_equal(rstandard(m)[rows, j], unname(rstandard(one)), tolerance = 1e-10)
      expect_equal(deviance(m)[[j]], deviance(one), tolerance = 1e-10)
    }
    expect_true(is.na(fitted(m)[4, 2]) && is.na(residuals(m)[4, 2]))
    expect_equal(residuals(m), residuals(m, "deviance"))
  }
  m <- fits$tps(Y)
  expect_equal(m$criterion, c(a = "UBRE", b = "UBRE", c = "UBRE"))
  expect_output(print(m), "Family: poisson")
  expect_output(print(m), "lambda chosen by UBRE")
  expect_equal(predict(m, d$X[1:3, ], type = "response"),
               fitted(m)[1:3, ], tolerance = 1e-8, ignore_attr = TRUE)
  expect_equal(predict(m), log(fitted(m)), tolerance = 1e-10)
  expect_equal(weights(m), matrix(1, 50, 3, dimnames = list(NULL, colnames(Y)))
               * ifelse(is.na(Y), NA, 1))
  expect_equal(unname(AIC(m)[1]), AIC(tps(d$X, Y[, 1], family = poisson())), tolerance = 1e-8)
  # two columns: two responses, except for a binomial response (successes, failures)
  expect_s3_class(tps(d$X, Y[, 1:2], family = poisson()), "vdmulti")
  fb <- tps(d$X, cbind(d$yb, d$trials - d$yb), family = binomial())
  expect_s3_class(fb, "vdglm")
  expect_equal(weights(fb), d$trials)
  # a formula with several responses
  df <- data.frame(d$X, a = Y[, 1], c = Y[, 3])
  mf <- tps(cbind(a, c) ~ x1 + x2, data = df, family = poisson())
  expect_equal(fitted(mf), fitted(m)[, c(1, 3)], tolerance = 1e-10, ignore_attr = TRUE)
  # the columns that do not converge are named
  w <- count_warnings(tps(d$X, Y[, c(1, 3)], family = poisson(), control = list(maxit = 1)))
  expect_match(w, "^the surface of column '[ac]' of 'y': the penalised IRLS did not converge")
  expect_setequal(sub("^the surface of column '(.)'.*", "\\1", w), c("a", "c"))
})

test_that("residual types and prior weights of Gaussian fits are glm()'s, the weights as given", {
  d <- glm_data(40, 8)
  yl <- 1 + d$x1 - d$x2 + 0.5 * d$z + rnorm(40, sd = 0.2)
  w <- runif(40, 0.2, 5); w[7] <- 0
  types <- c("deviance", "pearson", "working", "response")
  kinds <- list(
    tps = list(fit = tps(d$X, yl, weights = w, lambda = 1e4), glm = yl ~ d$x1 + d$x2),
    ptps = list(fit = ptps(d$X, yl, linear = d$z, weights = w, lambda = 1e4),
                glm = yl ~ d$x1 + d$x2 + d$z),
    tpsbasis = list(fit = tpsbasis(d$X, yl, nbasis = 15, weights = w, lambda = 1e4),
                    glm = yl ~ d$x1 + d$x2),
    snsm = list(fit = snsm(cbind(1, d$x1, d$B), yl, S = diag(c(0, 0, rep(1, 9))), nnull = 2,
                           weights = w, lambda = 1e4),
                glm = yl ~ d$x1),
    # covariates that vary at a design point: the partial fit inside tps()
    partial = list(fit = tps(cbind(d$x1, d$x2)[c(1:39, 1), ], yl, covariates = d$z,
                             weights = w, lambda = 1e4),
                   glm = yl ~ d$x1[c(1:39, 1)] + d$x2[c(1:39, 1)] + d$z))
  for (k in names(kinds)) {
    f <- kinds[[k]]$fit
    g <- glm(kinds[[k]]$glm, weights = w)
    for (type in types)
      expect_equal(residuals(f, type = type), unname(residuals(g, type = type)),
                   tolerance = 1e-5, label = paste(k, type))
    expect_equal(residuals(f), residuals(f, "response"))
    expect_equal(weights(f), w, label = k)
    expect_error(residuals(f, type = "partial"),
                 "'type' must be one of \"response\", \"deviance\", \"pearson\", \"working\"")
  }
  # unweighted: NULL weights, as lm() gives; pearson = response
  f <- tps(d$X, yl)
  expect_null(weights(f))
  expect_equal(residuals(f, "pearson"), residuals(f))
  # formula fits are padded by na.exclude; fits of several surfaces give matrices
  df <- data.frame(y = yl, y2 = -yl, x1 = d$x1, x2 = d$x2, w = w)
  df$x2[2] <- NA
  ff <- tps(y ~ x1 + x2, data = df, weights = w, na.action = na.exclude)
  expect_equal(weights(ff), c(w[1], NA, w[-(1:2)]))
  expect_equal(residuals(ff, "pearson"), sqrt(weights(ff)) * residuals(ff))
  m <- tps(cbind(y, y2) ~ x1 + x2, data = df, weights = w, na.action = na.exclude)
  expect_equal(unname(weights(m)[, 2]), c(w[1], NA, w[-(1:2)]))
  expect_equal(residuals(m, "pearson"), sqrt(weights(m)) * residuals(m))
  expect_null(weights(tps(d$X, cbind(yl, -yl))))
  # a chunked fit keeps nothing per observation
  ch <- split(seq_len(40), rep(1:2, 20))
  fc <- tpsbasis_chunked(ch, function(i) list(x = d$X[i, ], y = yl[i]), basis = d$X[1:12, ])
  expect_error(weights(fc), "a chunked fit keeps no per-observation weights")
})

test_that("residuals_chunked() gives the means and the residual types of the in-memory fit", {
  d <- glm_data(60, 9)
  ch <- split(seq_len(60), rep(1:3, 20))
  B <- d$X[1:12, ]
  rows <- unlist(ch[2:3], use.names = FALSE)
  trial_reader <- function(i) list(x = d$X[i, ], y = cbind(d$yb[i], d$trials[i] - d$yb[i]))
  fc <- tpsbasis_chunked(ch, trial_reader, basis = B, family = binomial(), lambda = 1e-3)
  f <- tpsbasis(d$X, cbind(d$yb, d$trials - d$yb), basis = B, family = binomial(),
                lambda = 1e-3)
  for (type in c("deviance", "pearson", "working", "response")) {
    r <- residuals_chunked(fc, ch, trial_reader, which = 2:3, type = type)
    expect_equal(unlist(lapply(r, `[[`, "residuals"), use.names = FALSE),
                 residuals(f, type)[rows], tolerance = 1e-7, label = type)
  }
  expect_equal(unlist(lapply(r, `[[`, "fitted"), use.names = FALSE), fitted(f)[rows],
               tolerance = 1e-7)
  expect_error(residuals_chunked(fc, ch, trial_reader, hat = TRUE), "fit the chunks of interest in memory")
  # Gaussian, weighted: Pearson residuals sqrt(w) (y - f) with the weights as read
  yl <- d$x1 + rnorm(60, sd = 0.1); w <- runif(60, 0.5, 4)
  rd <- function(i) list(x = d$X[i, ], y = yl[i], weights = w[i])
  gc <- tpsbasis_chunked(ch, rd, basis = B, lambda = 1e-3)
  g <- tpsbasis(d$X, yl, basis = B, weights = w, lambda = 1e-3)
  r <- residuals_chunked(gc, ch, rd, which = 2:3, type = "pearson")
  expect_equal(unlist(lapply(r, `[[`, "residuals"), use.names = FALSE),
               residuals(g, "pearson")[rows], tolerance = 1e-7)
  expect_equal(residuals_chunked(gc, ch, rd, which = 1)[[1]]$residuals,
               residuals(g)[ch[[1]]], tolerance = 1e-7)
  expect_error(residuals_chunked(gc, ch, rd, type = "raw"), "'type' must be one of")
})
