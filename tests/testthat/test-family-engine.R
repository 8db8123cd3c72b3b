# The generalized fit in the engine: the named families of the stats
# package go to it and agree with the IRLS written in R (which a family
# with a changed function still takes); its sentences for bad responses.

# the same family with a changed function: R's own IRLS
r_path <- function(fam) { body(fam$validmu) <- call("{", body(fam$validmu)); fam }

test_that("the engine's fit of each named family agrees with R's IRLS", {
  set.seed(21)
  n <- 60
  X <- cbind(runif(n), runif(n)); f0 <- sin(3 * X[, 1]) + X[, 2]
  yp <- rpois(n, exp(f0)); yb <- rbinom(n, 1, plogis(f0 - 1)); yg <- rgamma(n, 3, 3 / exp(f0))
  off <- runif(n, -0.2, 0.2); w <- rep(c(0, 1, 2), 20)
  cases <- list(
    list(fam = poisson(), y = yp, method = "GCV"),
    list(fam = poisson(), y = yp, method = "GML", offset = off, weights = w),
    list(fam = binomial(), y = yb, method = "GCV", lambda = c(1e-5, 1e-1)),
    list(fam = binomial(link = "probit"), y = yb, method = "GML"),
    list(fam = Gamma(link = "log"), y = yg, method = "GCV"),
    list(fam = Gamma(), y = yg, method = "GML", lambda = 1e-3),
    list(fam = inverse.gaussian(), y = yg, method = "GCV"),
    list(fam = quasipoisson(), y = yp, method = "GML"),
    list(fam = quasibinomial(), y = yb, method = "GCV", weights = w))
  for (cs in cases) {
    fit <- function(fam, lambda) suppressWarnings(
      tps(X, cs$y, family = fam, method = cs$method, lambda = lambda, offset = cs$offset,
          weights = cs$weights, hat = TRUE))
    label <- paste(cs$fam$family, cs$fam$link, cs$method)
    # at a fixed lambda the same converged fit
    a <- fit(cs$fam, 1e-3); b <- fit(r_path(cs$fam), 1e-3)
    for (k in c("edf", "deviance", "null.deviance", "scale", "score", "iter"))
      expect_equal(a[[k]], b[[k]], tolerance = 1e-7, label = paste(label, k))
    expect_equal(fitted(a), fitted(b), tolerance = 1e-7, label = label)
    expect_equal(a$hat, b$hat, tolerance = 1e-7, label = label)
    # the search: the same minimum of the criterion; its place to the
    # search's tolerance (a flat criterion moves it with the last bits of
    # the warm starts)
    a <- fit(cs$fam, cs$lambda); b <- fit(r_path(cs$fam), cs$lambda)
    expect_equal(a$score, b$score, tolerance = 1e-7, label = paste(label, "score"))
    expect_lt(abs(a$loglambda - b$loglambda), 2e-3)
    expect_identical(nrow(a$crit) > 0, nrow(b$crit) > 0)
  }
})

test_that("the engine's spellings of the families are taken by name", {
  set.seed(2)
  X <- cbind(runif(40), runif(40)); y <- rgamma(40, 2, 2)
  expect_equal(fitted(tps(X, y, family = "gamma")), fitted(tps(X, y, family = Gamma())))
  expect_identical(tps(X, y, family = "inverse_gaussian")$family$family, "inverse.gaussian")
  expect_error(tps(X, y, family = "nonesuch"),
               paste0("'family' = \"nonesuch\" is not a family function: ",
                      vandrel:::.vd_lookup("vdr_glm", 1L)), fixed = TRUE)
})

test_that("bad responses get the engine's sentence of the family", {
  X <- cbind(runif(30), runif(30)); y <- rpois(30, 2)
  # (codes 10 + the family's place in the engine's list)
  cases <- list(list(poisson(), c(-1, y[-1]), 11L),
                list(binomial(), c(1.5, rep(0:1, length.out = 29)), 12L),
                list(Gamma(), c(0, y[-1] + 1), 13L), list(inverse.gaussian(), c(-2, y[-1] + 1), 14L),
                list(quasipoisson(), c(-3, y[-1]), 15L),
                list(quasibinomial(), c(-0.5, y[-1] / 10), 16L),
                list(gaussian(link = "log"), c(0, y[-1] + 1), 10L))
  for (cs in cases) {
    s <- vandrel:::.vd_lookup("vdr_glm", cs[[3]])
    expect_match(s, "^'y' ")
    expect_error(tps(X, cs[[2]], family = cs[[1]]), s, fixed = TRUE)
  }
})

test_that("a family the engine does not take keeps R's IRLS", {
  set.seed(5)
  X <- cbind(runif(50), runif(50)); y <- rpois(50, 3)
  ctl <- list(trace = TRUE)
  msgs <- capture_messages(tps(X, y, family = poisson(), lambda = 1e-2, control = ctl))
  expect_match(msgs[1], "^IRLS 1: penalised deviance")
  # quasi() is not among the engine's names: the same fit as quasipoisson()
  q1 <- tps(X, y, family = quasi(link = "log", variance = "mu"), lambda = 1e-2)
  q2 <- tps(X, y, family = quasipoisson(), lambda = 1e-2)
  expect_equal(fitted(q1), fitted(q2), tolerance = 1e-7)
})

test_that("the engine's fit refuses requests that do not fit its problem and sizes its results", {
  set.seed(8)
  n <- 20
  X <- cbind(1, runif(n), matrix(rnorm(n * 3), n))
  form <- .Call(vandrel:::C_vdr_glm_form, 1L, X, 2L)
  g2 <- rowSums(X[, 3:5]^2)
  req <- list(family = "poisson", link = "log", y = as.double(rpois(n, 2)), pw = NULL,
              offset = NULL, criterion = 0L, lambda = 0.1, lamf = 1, cost = 1, epsilon = 1e-10, maxit = 100L,
              hat = TRUE)
  run <- function(g = g2, dims = c(2L, 3L), r = req) {
    res <- .Call(vandrel:::C_vdr_glm_fit, form, NULL, g, dims, r)
    if (res$status != 0L) stop(vandrel:::.vd_lookup("vdr_glm", res$status), call. = FALSE)
    res
  }
  res <- run()
  expect_identical(lengths(res[c("beta", "eta", "mu", "w", "hat", "y", "pw")]),
                   c(beta = 5L, eta = 20L, mu = 20L, w = 20L, hat = 20L, y = 20L, pw = 20L))
  bad <- function(field, value) { r <- req; r[field] <- list(value); r }
  cases <- list(
    list(g = g2[-1], msg = "'g2' must be"),
    list(dims = c(2L, 2L), msg = "'dims' must add up"),
    list(r = bad("y", as.double(rpois(n - 1, 2))), msg = "'y' must be"),
    list(r = bad("pw", rep(1, n + 1)), msg = "'pw' must be"),
    list(r = bad("offset", numeric(3)), msg = "'offset' must be"),
    list(r = bad("criterion", 2L), msg = "'criterion'"),
    list(r = bad("maxit", 0L), msg = "'maxit'"),
    list(r = bad("family", "nonesuch"), msg = "the family is not one the engine fits"),
    list(r = bad("link", "probit"), msg = "the link is not one this family takes"),
    list(r = bad("lambda", c(1, 2, 3)), msg = "'lambda' must be NULL or one or two"),
    list(r = bad("lambda", -1), msg = "the request of the generalized fit is inconsistent"),
    list(r = bad("y", c(-1, rpois(n - 1, 2) + 0)), msg = "'y' does not suit the poisson family"))
  for (cs in cases)
    expect_error(do.call(run, cs[setdiff(names(cs), "msg")]), cs$msg, fixed = TRUE)
  # a centres form: every observation names one of its centres
  cen <- cbind(runif(12), runif(12))
  cp <- .Call(vandrel:::C_vdr_glm_centres, cen, 2L, qr(cbind(1, cen))$qr,
              qr(cbind(1, cen))$qraux, 1L)
  r12 <- bad("y", rpois(12, 2) + 0)
  for (idx in list(c(0L, 2:12), c(1:11, 13L), 1:11 + 0.5))
    expect_error(.Call(vandrel:::C_vdr_glm_fit, cp$form, idx, cp$g2, c(3L, 9L), r12), "'idx'")
  expect_length(.Call(vandrel:::C_vdr_glm_fit, cp$form, 1:12, cp$g2, c(3L, 9L), r12)$beta, 12L)
})
