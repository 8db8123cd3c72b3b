# The fits do not change under translation, rotation and a common scaling of
# the coordinates, nor under a permutation of the rows or a scaling of y;
# lambda follows a scaling of the coordinates by s as s^(2m - d).  Each
# transformed fit searches its own lambda, so fitted values agree within
# the flatness of the criterion at its minimum.

inv_rotation <- function(d, angle = 0.7) {
  r <- diag(d)
  r[1:2, 1:2] <- matrix(c(cos(angle), sin(angle), -sin(angle), cos(angle)), 2)
  if (d == 3L) r <- r %*% rbind(c(1, 0, 0), c(0, cos(0.4), -sin(0.4)), c(0, sin(0.4), cos(0.4)))
  r
}

# transforms of the coordinates: list(f = point map, s = its scale, perm)
inv_transforms <- function(d, n) {
  utm <- c(5e5, 4.5e6, 120)[seq_len(d)]
  list(list(lab = "UTM, 100 m", f = function(p) sweep(p * 100, 2, utm, "+"), s = 100),
       list(lab = "UTM, 1000 km", f = function(p) sweep(p * 1e6, 2, utm, "+"), s = 1e6),
       list(lab = "rotation", f = function(p) p %*% inv_rotation(d), s = 1),
       list(lab = "scale 1e-7", f = function(p) p * 1e-7, s = 1e-7),
       list(lab = "scale 1e7", f = function(p) p * 1e7, s = 1e7),
       list(lab = "permutation", perm = rev(seq_len(n)), f = identity, s = 1),
       list(lab = "y 1e150", ys = 1e150, f = identity, s = 1),
       list(lab = "y 1e-150", ys = 1e-150, f = identity, s = 1))
}

inv_fit <- function(kind, x, y, m, z, basis) {
  switch(kind,
         tps = tps(x, y, m = m),
         ptps = ptps(x, y, m = m, linear = z),
         tpsbasis = tpsbasis(x, y, m = m, basis = basis))
}

test_that("tps, ptps and tpsbasis are invariant under similarity maps of the coordinates", {
  set.seed(61)
  n <- 70L
  for (d in 2:3) for (m in 2:3) for (kind in c("tps", "ptps", "tpsbasis")) {
    x <- matrix(runif(d * n), n, d)
    z <- rnorm(n)
    y <- sin(3 * x[, 1]) + cos(2 * x[, d]) + 0.5 * z * (kind == "ptps") + rnorm(n, sd = 0.1)
    basis <- x[seq(1, n, by = 2), , drop = FALSE]
    newx <- matrix(runif(5 * d), 5, d)
    base <- suppressWarnings(inv_fit(kind, x, y, m, z, basis))
    pbase <- if (kind == "ptps") predict(base, newx, linear = rnorm(5) * 0) else predict(base, newx)
    for (tf in inv_transforms(d, n)) {
      lab <- sprintf("%s, d = %d, m = %d, %s", kind, d, m, tf$lab)
      o <- tf$perm %||% seq_len(n)
      ys <- tf$ys %||% 1
      fit <- withCallingHandlers(
        inv_fit(kind, tf$f(x)[o, , drop = FALSE], y[o] * ys, m, z[o], tf$f(basis)),
        warning = function(w) if (grepl("edge of the search range", conditionMessage(w)))
          invokeRestart("muffleWarning"))
      expect_true(fit$status %in% c(0L, -1L, -2L), label = lab)
      expect_lt(reldiff(fit$fitted.values / ys, base$fitted.values[o]), 1e-6, label = lab)
      expect_lt(abs(fit$edf - base$edf), 1e-4, label = lab)
      # the score scales with y^2 (a huge score is a value, not a placeholder)
      expect_equal(fit$gcv / ys^2, base$gcv, tolerance = 1e-6, label = lab)
      expect_lt(abs(fit$loglambda - base$loglambda - (2 * m - d) * log10(tf$s)), 1e-4,
                label = lab)
      p <- if (kind == "ptps") predict(fit, tf$f(newx), linear = numeric(5)) else
        predict(fit, tf$f(newx))
      expect_lt(reldiff(p / ys, pbase), 1e-6, label = lab)
      if (kind == "tps") {
        # centres in the user's coordinates; predictions at the data are the fit
        expect_equal(unname(fit$centres[order(fit$centres[, 1]), ]),
                     unique(tf$f(x))[order(unique(tf$f(x))[, 1]), ], tolerance = 1e-12,
                     label = lab)
        expect_lt(reldiff(predict(fit, tf$f(x)[o, , drop = FALSE]), fit$fitted.values), 1e-9,
                  label = lab)
      }
    }
  }
})

test_that("y near the ends of the floating-point range is fitted as y", {
  # sums of squares of y 1e160 overflow, of y 1e-160 underflow: the fit is
  # made for y scaled by a power of two, replicates' pure error included,
  # and sigma (hence the standard errors) is formed from the residuals
  set.seed(62)
  x <- matrix(runif(100), 50, 2)
  y <- sin(3 * x[, 1]) + cos(2 * x[, 2]) + rnorm(50, sd = 0.1)
  base <- tps(x, y)
  # at 1e160 the score itself (of order 1e318) cannot be stored: said so
  expect_warning(fit <- tps(x, y * 1e160), "beyond the floating-point range")
  expect_identical(fit$gcv, Inf)
  xr <- x; xr[41:50, ] <- x[1:10, ]                     # replicated sites
  w <- rep(c(1, 2.5), 25)
  designs <- list(plain = list(x = x), replicates = list(x = xr),
                  "replicates, weights" = list(x = xr, weights = w),
                  "replicates, linpack" = list(x = xr, engine = "linpack"),
                  "replicates, hat = FALSE" = list(x = xr, hat = FALSE))
  new <- matrix(runif(6), 3, 2)
  for (nm in names(designs)) {
    a <- designs[[nm]]
    base <- do.call(tps, c(a, list(y = y)))
    sb <- predict(base, new, se.fit = TRUE)$se.fit
    for (s in c(1e200, 1e160, 1e-160, 1e-200)) {
      lab <- paste(nm, format(s))
      fit <- suppressWarnings(do.call(tps, c(a, list(y = y * s))))
      expect_identical(fit$status, base$status, label = lab)
      expect_lt(abs(fit$edf - base$edf), 1e-4, label = lab)
      expect_lt(reldiff(fit$fitted.values / s, base$fitted.values), 1e-6, label = lab)
      expect_equal(sigma(fit) / s, sigma(base), tolerance = 1e-6, label = lab)
      expect_equal(predict(fit, new, se.fit = TRUE)$se.fit / s, sb, tolerance = 1e-6,
                   label = lab)
    }
  }
})

# Responses up to the largest double: each fit is that of y 2^-k scaled
# back by 2^k (a power of two changes no digit), or, where that scaled-back
# fit has coefficients or residuals no double holds, an error that says
# what to do; never infinities or NaN with success.
test_that("responses of size 1e308 are fitted as y 2^-k scaled back, or refused", {
  set.seed(1)
  n <- 40
  X <- cbind(runif(n), runif(n))
  y0 <- sin(3 * X[, 1]) + X[, 2] + rnorm(n, sd = 0.1)
  new <- X[1:4, ] + 0.01
  B <- cbind(1, X[, 1], outer(X[, 1], seq(0.1, 0.9, by = 0.1), function(a, b) pmax(a - b, 0)^3))
  S <- diag(c(0, 0, rep(1, 9)))
  fits <- list(
    "tps" = function(y) tps(X, y), "tps linpack" = function(y) tps(X, y, engine = "linpack"),
    "tps GML" = function(y) tps(X, y, method = "GML"),
    "ptps" = function(y) ptps(X, y, linear = X[, 1] * X[, 2]),
    "tpsbasis" = function(y) tpsbasis(X, y, nbasis = 15),
    "tpsbasis linpack" = function(y) tpsbasis(X, y, nbasis = 15, engine = "linpack"),
    "snsm" = function(y) snsm(B, y, S, 2),
    "tps, two responses" = function(y) tps(X, cbind(y, rev(y)), engine = "lapack"))
  ys <- list("1e308 once" = replace(y0, 5, 1e308), "-1e308 once" = replace(y0, 5, -1e308),
             "+-1e308" = replace(y0, c(5, 9), c(1e308, -1e308)),
             "all near 1e308" = y0 / max(abs(y0)) * 1e308, "constant 1e308" = rep(1e308, n))
  k <- 1000
  outcome <- character(0)
  for (fy in names(ys)) for (ff in names(fits)) {
    lab <- paste(ff, fy)
    ref <- suppressWarnings(fits[[ff]](ys[[fy]] / 2^k))
    back <- unlist(c(coef(ref), residuals(ref))) * 2^k
    fit <- tryCatch(suppressWarnings(fits[[ff]](ys[[fy]])), error = function(e) e)
    if (inherits(fit, "error")) {
      expect_match(conditionMessage(fit), "beyond the floating-point range.*divide y by a power of two",
                   label = lab)
      expect_false(all(is.finite(back)), label = lab)
      outcome <- c(outcome, "refused")
      next
    }
    outcome <- c(outcome, "fitted")
    expect_true(all(is.finite(unlist(c(coef(fit), fitted(fit), residuals(fit))))), label = lab)
    expect_equal(unlist(coef(fit)), unlist(coef(ref)) * 2^k, tolerance = 1e-10, label = lab)
    expect_equal(unlist(fitted(fit)), unlist(fitted(ref)) * 2^k, tolerance = 1e-10, label = lab)
    pr <- function(f) if (ff == "ptps") predict(f, new, linear = new[, 1] * new[, 2]) else predict(f, new)
    if (ff != "snsm")
      expect_equal(unlist(pr(fit)), unlist(pr(ref)) * 2^k, tolerance = 1e-10, label = lab)
  }
  expect_setequal(outcome, c("refused", "fitted"))   # both ends of the rule are reached
})

test_that("surfaces with coefficients near 1e308 are evaluated without overflow", {
  # fits whose largest coefficients lie near 1e308: their sums over the
  # centres overflowed (NaN) at new points although the surface does not
  k <- 1000
  for (cs in list(list(seed = 24, method = "GCV"), list(seed = 14, method = "GML"))) {
    set.seed(cs$seed)
    X <- cbind(runif(40), runif(40))
    y <- sin(3 * X[, 1]) + X[, 2] + rnorm(40, sd = 0.1)
    y[5] <- 1e308
    fit <- suppressWarnings(tps(X, y, method = cs$method))
    ref <- suppressWarnings(tps(X, y / 2^k, method = cs$method))
    expect_gt(max(abs(coef(fit))), 1e307)
    new <- rbind(X, X + 0.01)
    for (deriv in 0:1) {
      lab <- paste(cs$method, "deriv", deriv)
      p <- predict(fit, new, deriv = deriv)
      expect_true(all(is.finite(p)), label = lab)
      expect_equal(p, predict(ref, new, deriv = deriv) * 2^k, tolerance = 1e-10, label = lab)
    }
  }
})
