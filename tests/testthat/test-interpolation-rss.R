# Near interpolation the residual sum of squares outside the penalised
# components is zero in exact arithmetic; formed as a difference of two
# nearly equal sums it came out about -1e-14, and through it RSS, the
# criterion and sigma^2 went negative, SEs NaN and the GCV search ran to the
# lower edge.  Every path must keep these non-negative and finite.

# The summaries of a fit that must stay sound: RSS, criterion values,
# residual variance (NA allowed: no residual degrees of freedom), SEs.
expect_sound_fit <- function(f, label) {
  expect_true(is.finite(f$rss) && f$rss >= 0, label = paste(label, "rss"))
  expect_true(!is.na(f$gcv) && f$gcv >= 0, label = paste(label, "gcv"))
  crit <- f$crit[[2L]]
  expect_true(all(!is.na(crit) & crit >= 0), label = paste(label, "criterion table"))
  expect_true(all(!is.na(f$critsum[, 2L]) & f$critsum[, 2L] >= 0),
              label = paste(label, "critsum"))
  expect_true(is.na(f$sigma2) || (is.finite(f$sigma2) && f$sigma2 >= 0),
              label = paste(label, "sigma2"))
  # an interpolating fit has no standard errors and says so
  se <- tryCatch(suppressWarnings(predict(f, se.fit = TRUE)$se.fit),
                 error = function(e) if (grepl("no residual degrees", conditionMessage(e))) NA
                                     else stop(e))
  expect_false(any(is.nan(se)), label = paste(label, "se"))
  expect_true(all(is.na(se) | se >= 0), label = paste(label, "se sign"))
}

# drsap_ on a diagonal problem (helper-gcv.R), u with its leading nsv columns.
rotate <- function(pb, y = pb$y, nsv = pb$nsv) {
  m <- pb$nrow - pb$nnull
  ub <- matrix(0, pb$ld, max(nsv, 1L))
  ub[seq_len(m), seq_len(nsv)] <- pb$u[, seq_len(nsv)]
  vd("drsap_", t = as.double(pb$t), ldt = pb$ld, nrow = as.integer(pb$nrow),
     nnull = as.integer(pb$nnull), qraux = pb$qraux, u = as.double(ub), ldu = pb$ld,
     nrowu = as.integer(m), nsv = as.integer(nsv), y = as.double(y),
     rssnul = 0, rssrem = 0, work = numeric(nsv))
}

test_that("drsap_ never returns a negative remainder", {
  # square u: nothing lies outside its span, the remainder is zero; with
  # dropped components and a response in the span of the rest it is zero
  # up to rounding, and never below
  for (seed in 1:12) {
    pb <- diag_problem(12L, 2L, seed = seed)
    out <- rotate(pb)
    expect_identical(out$rssrem, 0)
    pb <- diag_problem(12L, 2L, seed = seed, drop = 3L)
    q2 <- pb$q[, -seq_len(2L)]
    y <- drop(pb$tm %*% c(1, -2) + q2 %*% pb$u[, seq_len(pb$nsv)] %*% rnorm(pb$nsv))
    out <- rotate(pb, y = y)
    expect_gte(out$rssrem, 0)
    expect_lt(out$rssrem, 1e-13 * out$rssnul)
  }
})

test_that("the reported RSS is the sum of squared residuals near interpolation", {
  # |rss - sum(r^2)| may be 2 ||r|| times the error of the fitted values,
  # taken as 1e-12 ||y||; a remainder formed as a difference errs by about
  # 1e-15 ||y||^2, far beyond that once ||r|| is small
  check <- function(f, y, label) {
    r2 <- sum((y - f$fitted.values)^2)
    expect_lte(abs(f$rss - r2), 2 * sqrt(r2) * 1e-12 * sqrt(sum(y^2)) + 1e-300,
               label = label)
  }
  set.seed(1)
  X <- cbind(runif(100), runif(100))
  y <- sin(3 * X[, 1]) + rnorm(100, sd = .2)
  for (engine in c("lapack", "linpack"))
    check(suppressWarnings(tps(X, y, lambda = 1e-14, engine = engine)), y, engine)
  for (seed in 1:5) {
    # a pair 1e-8 apart: one eigenvalue of the projected kernel at rounding
    # level, set to zero, its component (about 1e-16) left in the residual
    set.seed(seed)
    x <- runif(40); x <- c(x, x[1] + 1e-8); y <- sin(3 * x)
    for (lambda in c(1e-14, 1e-9)) {
      f <- suppressWarnings(tps(x, y, lambda = lambda))
      expect_lt(length(f$sv), 41 - 2)
      check(f, y, sprintf("pair seed %d lambda %g", seed, lambda))
    }
    X <- matrix(runif(400), 20); y <- rnorm(20)
    for (engine in c("lapack", "linpack"))
      check(suppressWarnings(snsm(X, y, S = diag(20), nnull = 0, lambda = 1e-12, engine = engine)),
            y, sprintf("snsm seed %d %s", seed, engine))
    x <- runif(30); z <- runif(30); y <- sin(3 * x) + z
    check(suppressWarnings(ptps(x, y, linear = z, lambda = 1e-12)), y, sprintf("ptps seed %d", seed))
  }
})

test_that("a search range reaching interpolation finds the interior GCV minimum", {
  set.seed(1)
  X <- cbind(runif(100), runif(100))
  y <- sin(3 * X[, 1]) + rnorm(100, sd = .2)
  f0 <- tps(X, y)
  for (engine in c("lapack", "linpack")) {
    f <- tps(X, y, lambda = c(1e-14, 1e-2), engine = engine)
    expect_equal(f$edf, f0$edf, tolerance = 1e-3)
    expect_sound_fit(f, engine)
  }
})

test_that("noise-free data keep RSS, criterion, sigma^2 and SEs sound", {
  for (seed in 1:30) {
    set.seed(seed)
    x <- runif(50)
    for (method in c("GCV", "GML"))
      expect_sound_fit(suppressWarnings(tps(x, sin(3 * x), method = method)),
                       sprintf("tps seed %d %s", seed, method))
  }
  for (seed in 1:20) {
    set.seed(seed)
    X <- matrix(runif(400), 20)
    y <- rnorm(20)
    for (engine in c("lapack", "linpack")) for (lambda in list(1e-14, c(1e-14, 1e-2)))
      expect_sound_fit(suppressWarnings(snsm(X, y, S = diag(20), nnull = 0, lambda = lambda,
                                             engine = engine)),
                       sprintf("snsm seed %d %s lambda %g", seed, engine, lambda[1]))
    x <- runif(30); z <- runif(30)
    expect_sound_fit(suppressWarnings(ptps(x, sin(3 * x) + z, linear = z)),
                     sprintf("ptps seed %d", seed))
  }
})
