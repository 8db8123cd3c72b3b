# A response matrix: every column is the fit of that column alone, on its
# observed rows, whatever the other columns hold.

multi_data <- function(n = 70, seed = 21) {
  set.seed(seed)
  X <- cbind(lon = runif(n), lat = runif(n))
  Y <- sapply(1:3, function(k) sin(k * X[, 1]) + cos(2 * X[, 2]) + rnorm(n, sd = 0.1))
  colnames(Y) <- c("jan", "feb", "mar")
  Y[c(4, 17, 30), "feb"] <- NA
  Y[c(4, 50), "mar"] <- NA
  list(X = X, Y = Y, new = cbind(lon = c(0.1, 0.5, 0.93), lat = c(0.2, 0.8, 0.4)))
}

# Every column of the matrix fit against the fit of that column alone:
# single(o, j) fits column j on its observed rows o.  tol bounds the
# differences of lambda-hat and of the values; a searched lambda-hat at a
# flat minimum is determined only to about the square root of the rounding
# of the criterion, so fits that factor differently from the single fit
# (tpsbasis: one QR of [X | Y]) get a looser bound than fixed-lambda ones.
expect_column_fits <- function(fit, single, Y, new, label, tol = 1e-10, pargs = list()) {
  for (j in seq_len(ncol(Y))) {
    o <- !is.na(Y[, j])
    s <- single(o, j)
    lab <- sprintf("%s, column %d", label, j)
    expect_equal(fit$lambda[[j]], s$lambda, tolerance = tol, label = lab)
    expect_equal(fit$edf[[j]], s$edf, tolerance = tol, label = lab)
    expect_equal(fit$gcv[[j]], s$gcv, tolerance = tol, label = lab)
    expect_equal(unname(fitted(fit)[o, j]), unname(fitted(s)), tolerance = tol, label = lab)
    expect_true(all(is.na(fitted(fit)[!o, j])), label = lab)
    expect_equal(unname(hatvalues(fit)[o, j]), unname(hatvalues(s)), tolerance = tol, label = lab)
    p <- do.call(predict, c(list(fit, new, se.fit = TRUE), pargs))
    q <- do.call(predict, c(list(s, new, se.fit = TRUE), pargs))
    expect_equal(unname(p$fit[, j]), unname(q$fit), tolerance = max(tol, 1e-8), label = lab)
    expect_equal(unname(p$se.fit[, j]), unname(q$se.fit), tolerance = max(tol, 1e-8), label = lab)
  }
}

test_that("each column of a matrix fit equals the fit of that column alone", {
  dd <- multi_data()
  X <- dd$X; Y <- dd$Y
  Y4 <- cbind(Y, apr = Y[, "feb"] * 2 + X[, 1])          # feb's pattern of missing rows
  w <- rep(c(1, 3), 35)
  w0 <- rep(c(1, 3, 0, 2), length.out = 70)              # some rows weigh nothing
  z <- X[, 1] * X[, 2] + (1:70) %% 3                     # a covariate
  Xr <- X; Xr[2, ] <- Xr[1, ]; Xr[9, ] <- Xr[8, ]     # replicates
  per_row <- function(a, o) lapply(a, function(v) if (length(v) == 70L) v[o] else v)
  cases <- list(
    # the tridiagonal engine fits the columns of a group together: its block
    # rotations round differently from one column's, and a searched lambda
    # sits on a flat minimum (ptps() at distinct points runs there too)
    list("tps", tps, list(), 1e-6),
    list("tps linpack", tps, list(engine = "linpack"), 1e-10),
    list("tps GML", tps, list(method = "GML"), 1e-6),
    list("tps df", tps, list(df = 12), 1e-8),
    list("ptps", ptps, list(covariates = z), 1e-6, list(covariates = c(0.5, 1, 2))),
    list("tpsbasis", tpsbasis, list(nbasis = 25), 1e-5),
    list("tpsbasis GML", tpsbasis, list(nbasis = 25, method = "GML"), 1e-5),
    list("tpsbasis linpack, weights", tpsbasis, list(nbasis = 25, engine = "linpack",
                                                     weights = w0), 1e-5),
    list("tpsbasis fixed lambda, weights", tpsbasis, list(nbasis = 30, lambda = 1e-4,
                                                          weights = w0), 1e-9),
    list("tpsbasis df, m = 3", tpsbasis, list(nbasis = 30, m = 3, df = 9), 1e-9))
  for (cs in cases) {
    fit <- do.call(cs[[2]], c(list(X, Y4), cs[[3]]))
    expect_s3_class(fit, "vdmulti")
    expect_column_fits(fit, function(o, j) do.call(cs[[2]], c(list(X[o, ], Y4[o, j]),
                                                              per_row(cs[[3]], o))),
                       Y4, dd$new, cs[[1]], cs[[4]], if (length(cs) > 4L) cs[[5]] else list())
  }
  # weights, and replicated points, go with the rows of each column
  fit <- tps(Xr, Y, weights = w)
  for (j in 1:3) {
    o <- !is.na(Y[, j])
    s <- tps(Xr[o, ], Y[o, j], weights = w[o])
    expect_equal(fit$lambda[[j]], s$lambda, tolerance = 1e-10)
    expect_equal(unname(fitted(fit)[o, j]), unname(fitted(s)), tolerance = 1e-10)
  }
  # a reduced-basis fit of a matrix whose column is in a group of its own
  # still agrees with the column's fit (the zero-weight rows: hat 0)
  fb <- tpsbasis(X, Y4[, c("jan", "mar")], nbasis = 25, lambda = 1e-4, weights = w0)
  expect_identical(fb$groups, 2L)
  expect_true(all(hatvalues(fb)[w0 == 0 & !is.na(Y4[, "mar"]), "mar"] == 0))
  # scales chosen by the criterion are chosen for each column on its own
  # (lat's scale of jan ends on its bound, with a warning each time)
  fa <- suppressWarnings(tpsbasis(X, Y[, 1:2], nbasis = 20, scale = "auto"))
  expect_identical(fa$fits[["jan"]]$scale,
                   suppressWarnings(tpsbasis(X, Y[, 1], nbasis = 20, scale = "auto"))$scale)
})

# Diagnostics of a matrix fit: one value (or matrix) per surface, those of
# the surface's own fit.
test_that("likelihoods, covariances and residual summaries of a matrix fit are per surface", {
  dd <- multi_data()
  for (f in list(function(x, y) tps(x, y), function(x, y) tpsbasis(x, y, nbasis = 25, df = 10))) {
    fit <- f(dd$X, dd$Y)
    ll <- logLik(fit)
    expect_s3_class(ll, "logLik")
    expect_identical(names(ll), colnames(dd$Y))
    for (j in 1:3) {
      o <- !is.na(dd$Y[, j])
      s <- f(dd$X[o, ], dd$Y[o, j])
      ls <- logLik(s)
      expect_equal(as.numeric(ll[j]), as.numeric(ls), tolerance = 1e-8)
      expect_equal(attr(ll, "df")[[j]], attr(ls, "df"), tolerance = 1e-8)
      expect_identical(attr(ll, "nobs")[[j]], attr(ls, "nobs"))
      expect_equal(AIC(fit)[[j]], AIC(s), tolerance = 1e-8)
      expect_equal(BIC(fit)[[j]], BIC(s), tolerance = 1e-8)
      expect_equal(deviance(fit)[[j]], deviance(s), tolerance = 1e-8)
      expect_equal(sigma(fit)[[j]], sigma(s), tolerance = 1e-8)
      expect_equal(df.residual(fit)[[j]], df.residual(s), tolerance = 1e-8)
      expect_equal(unname(rstandard(fit)[o, j]), unname(rstandard(s)), tolerance = 1e-7)
      expect_equal(unname(vcov(fit)[[j]]), unname(vcov(s)), tolerance = 1e-7)
    }
    expect_identical(names(AIC(fit)), colnames(dd$Y))
  }
  expect_error(AIC(fit, fit), "takes that fit alone")
})

test_that("columns observed at the same rows, fitted together, are each the fit alone", {
  # 17 columns: the rotations run in slices and the hat sweep in two groups
  # on several threads; one column is flat (nothing penalised to fit)
  set.seed(8)
  n <- 50
  X <- cbind(runif(n), runif(n)); X[2, ] <- X[1, ]; X[9, ] <- X[8, ]
  Y <- sapply(1:17, function(k) sin(k / 3 * X[, 1]) + X[, 2]^2 + rnorm(n, sd = 0.05 * k))
  Y[, 5] <- 1 + 2 * X[, 1] - X[, 2]
  w <- rep(c(1, 2, 0, 1, 3), 10)
  old <- options(vandrel.threads = 3L); on.exit(options(old))
  cases <- list(list(), list(weights = w), list(method = "GML"), list(lambda = 1e-4),
                list(df = 9), list(hat = FALSE))
  for (cs in cases) {
    fit <- suppressWarnings(do.call(tps, c(list(X, Y), cs)))
    expect_identical(fit$groups, 1L)
    # the block's rotations round differently from one column's: a searched
    # lambda sits on a flat minimum and moves by far more than the criterion
    tol <- if (is.null(cs$lambda) && is.null(cs$df)) 1e-6 else 1e-9
    for (j in 1:17) {
      s <- suppressWarnings(do.call(tps, c(list(X, Y[, j]), cs)))
      lab <- sprintf("%s, column %d", paste(names(cs), collapse = " "), j)
      expect_equal(fit$lambda[[j]], s$lambda, tolerance = tol, label = lab)
      expect_equal(fit$edf[[j]], s$edf, tolerance = tol, label = lab)
      expect_equal(fit$gcv[[j]], s$gcv, tolerance = 1e-8, label = lab)
      expect_equal(fit$status[[j]], s$status, label = lab)
      expect_equal(unname(fitted(fit)[, j]), unname(fitted(s)), tolerance = tol, label = lab)
      expect_equal(unname(coef(fit)[, j]), unname(coef(s)), tolerance = 100 * tol, label = lab)
      if (!isFALSE(cs$hat))
        expect_equal(unname(hatvalues(fit)[, j]), unname(hatvalues(s)), tolerance = tol,
                     label = lab)
    }
  }
})

test_that("reduced-basis hat values of many columns stay exact on metre coordinates near interpolation", {
  set.seed(3); n <- 300
  x <- cbind(e = 5e5 + 1e5 * runif(n), n = 4e6 + 1e5 * runif(n))
  Y <- cbind(a = sin(x[, 1] / 3e4) + rnorm(n, sd = 0.1), b = cos(x[, 2] / 2e4), c = rnorm(n))
  bas <- x[1:90, ]
  # lambda far below rounding: the hat matrix is the projection on the design
  fr <- suppressWarnings(tpsbasis(x, Y, basis = bas, lambda = 1e-30))
  # the design [T | K q2] of the reduced basis: its column space has one
  # dimension per basis point
  tr <- vandrel:::.vd_coord_transform(x)
  X <- vandrel:::.vd_tpsbasis_reduce(tr$x, vandrel:::.vd_apply_coord(bas, tr), 2L, Y, NULL)$X
  expect_equal(ncol(X), 90L)
  h0 <- rowSums(qr.Q(qr(X, LAPACK = TRUE))^2)
  for (j in 1:3) {
    expect_equal(unname(hatvalues(fr)[, j]), h0, tolerance = 1e-8)
    expect_equal(sum(hatvalues(fr)[, j]), fr$edf[[j]], tolerance = 1e-12)
  }
  fs <- tpsbasis(x, Y, basis = bas)
  for (j in 1:3) {
    s <- tpsbasis(x, Y[, j], basis = bas)
    expect_equal(unname(hatvalues(fs)[, j]), unname(hatvalues(s)), tolerance = 1e-6)
    expect_true(all(hatvalues(fs)[, j] >= 0 & hatvalues(fs)[, j] <= 1))
  }
})

test_that("a complete column is unchanged by another column's missing values", {
  dd <- multi_data()
  full <- dd$Y; full[, "feb"] <- ifelse(is.na(full[, "feb"]), 0.3, full[, "feb"])
  a <- tps(dd$X, dd$Y)
  b <- tps(dd$X, full)
  # jan is fitted with feb in b, alone in a: the same to the rounding of
  # the shared rotations (a searched lambda on a flat minimum)
  expect_equal(fitted(a)[, "jan"], fitted(b)[, "jan"], tolerance = 1e-6)
  expect_equal(a$lambda[["jan"]], b$lambda[["jan"]], tolerance = 1e-6)
  # one pattern per group: jan (none missing), feb, mar
  expect_identical(a$groups, 3L); expect_identical(b$groups, 2L)
})

test_that("the formula interface: cbind() response, missing values per surface, methods", {
  dd <- multi_data()
  dat <- data.frame(dd$X, dd$Y)
  dat$lat[60] <- NA                     # a missing coordinate drops the row
  fit <- tps(cbind(jan, feb, mar) ~ lon + lat, dat, na.action = na.exclude)
  expect_identical(dim(fitted(fit)), c(70L, 3L))
  expect_identical(colnames(fitted(fit)), c("jan", "feb", "mar"))
  expect_true(all(is.na(fitted(fit)[60, ])))
  s <- tps(feb ~ lon + lat, dat)
  expect_equal(fit$lambda[["feb"]], s$lambda, tolerance = 1e-10)
  nd <- data.frame(lon = c(0.2, 0.7), lat = c(0.3, NA))
  p <- predict(fit, nd)
  expect_identical(dim(p), c(2L, 3L))
  expect_equal(unname(p[, "feb"]), unname(predict(s, nd)), tolerance = 1e-8)
  expect_true(all(is.na(p[2, ])))
  expect_identical(dim(rstandard(fit)), c(70L, 3L))
  # coefficients: a matrix when the surfaces share their centres, else a list
  expect_identical(dim(coef(tps(dd$X, cbind(a = dd$Y[, 1], b = dd$Y[, 1]^2)))), c(73L, 2L))
  expect_identical(lengths(coef(fit)), c(jan = 72L, feb = 69L, mar = 70L))
  expect_output(print(fit), "3 surfaces")
  expect_output(print(summary(fit)), "Largest standardised residuals over all surfaces")
  pdf(NULL); on.exit(grDevices::dev.off())
  expect_silent(plot(fit, surface = "mar", which = "fit"))
  expect_error(plot(fit, surface = "dec"), "no surface named 'dec'")
})

test_that("derivatives of a matrix fit stack each surface's as a third dimension", {
  dd <- multi_data()
  fit <- tps(dd$X, dd$Y)
  for (k in 1:2) {
    p <- predict(fit, dd$new, deriv = k)
    expect_identical(dim(p)[c(1, 3)], c(nrow(dd$new), ncol(dd$Y)))
    expect_identical(dimnames(p)[[3]], colnames(dd$Y))
    for (j in seq_len(ncol(dd$Y)))
      expect_identical(p[, , j], predict(fit$fits[[j]], dd$new, deriv = k))
  }
})

test_that("a response matrix is refused where a column cannot be fitted", {
  dd <- multi_data()
  Y <- dd$Y
  Y[, "mar"] <- NA
  expect_error(tps(dd$X, Y), "'mar' of 'y' has no observed values")
  Y <- dd$Y; Y[3, 1] <- Inf
  expect_error(tps(dd$X, Y), "infinite or NaN")
  expect_error(tps(dd$X[-1, ], dd$Y), "'y' has 70 rows but 'x' has 69")
  Y <- dd$Y; Y[-(1:3), "feb"] <- NA
  expect_error(tps(dd$X, Y), "column 'feb'.*too few distinct design points")
})

test_that("a held decomposition serves only the matrix it was computed from", {
  set.seed(5)
  xa <- cbind(runif(40), runif(40)); xb <- xa; xb[7, 1] <- xb[7, 1] + 0.01
  y <- rnorm(40)
  run <- function(x, cache = NULL) {
    args <- list(x, y, 2L, NULL, NULL, 20L, NULL, NULL, 1, 1L, 1L, NULL, 0L, 1L, NULL)
    if (is.null(cache)) do.call(.Call, c(list("vdr_tpss", PACKAGE = "vandrel"), args))
    else do.call(.Call, c(list("vdr_tpss_cached", cache), args, PACKAGE = "vandrel"))
  }
  cache <- .Call("vdr_decomp_cache", NULL, PACKAGE = "vandrel")
  a1 <- run(xa, cache); b1 <- run(xb, cache); a2 <- run(xa, cache)
  expect_identical(b1$y, run(xb)$y)
  expect_identical(a1$y, run(xa)$y)
  expect_identical(a2$y, a1$y)
  expect_null(.Call("vdr_decomp_cache", cache, PACKAGE = "vandrel"))
  expect_identical(run(xa, cache)$y, a1$y)
})

test_that("a chunked fit of a matrix response reads each chunk once and equals the fit of each column", {
  dd <- multi_data(120, 9)
  X <- dd$X
  # apr shares feb's missing rows; mar parts from them in the second chunk
  Y <- cbind(dd$Y, apr = dd$Y[, "feb"] + X[, 2])
  Y[101, c("feb", "apr")] <- NA
  w0 <- rep(c(1, 2, 0, 3), 30)
  chunks <- split(seq_len(120), rep(1:3, length.out = 120))
  bas <- X[seq(1, 120, by = 4), ]
  reads <- 0
  for (wt in list(NULL, w0)) {
    reads <- 0
    f <- tpsbasis_chunked(chunks, function(i) {
      reads <<- reads + 1
      list(x = X[i, ], y = Y[i, , drop = FALSE], weights = wt[i])
    }, basis = bas)
    expect_s3_class(f, "vdmulti")
    expect_identical(f$groups, 3L)
    expect_identical(reads, length(chunks) + 1)   # the first chunk names the columns
    for (j in 1:4) {
      o <- !is.na(Y[, j])
      s <- tpsbasis_chunked(chunks, function(i) {
        i <- i[o[i]]; list(x = X[i, ], y = Y[i, j], weights = wt[i])
      }, basis = bas)
      expect_equal(f$lambda[[j]], s$lambda, tolerance = 1e-5)
      expect_equal(f$edf[[j]], s$edf, tolerance = 1e-5)
      expect_identical(f$nobs[[j]], s$nobs)
      expect_identical(f$fits[[j]]$chunked$box, s$chunked$box)
      p <- predict(f, dd$new, se.fit = TRUE); q <- predict(s, dd$new, se.fit = TRUE)
      expect_equal(unname(p$fit[, j]), unname(q$fit), tolerance = 1e-6)
      expect_equal(unname(p$se.fit[, j]), unname(q$se.fit), tolerance = 1e-6)
    }
  }
  expect_error(fitted(f), "chunked fit keeps no per-observation")
  # a semi-norm problem with a matrix response, at a fixed lambda
  Xd <- cbind(1, X, X^2, X[, 1] * X[, 2]); S <- diag(c(0, 0, 0, 1, 1, 1))
  g <- snsm_chunked(chunks, function(i) list(X = Xd[i, ], y = Y[i, , drop = FALSE]), S = S,
                    nnull = 3, lambda = 1e-3)
  for (j in 1:4) {
    o <- !is.na(Y[, j])
    s <- snsm_chunked(chunks, function(i) { i <- i[o[i]]; list(X = Xd[i, ], y = Y[i, j]) },
                      S = S, nnull = 3, lambda = 1e-3)
    expect_equal(unname(coef(g)[, j]), unname(coef(s)), tolerance = 1e-9)
  }
  expect_output(print(g), "4 responses")
  # errors: a column with no observations, a chunk whose y changes shape
  Yn <- Y; Yn[, "mar"] <- NA
  expect_error(tpsbasis_chunked(chunks, function(i) list(x = X[i, ], y = Yn[i, , drop = FALSE]),
                                basis = bas), "'mar' of 'y' has no observed values")
  expect_error(tpsbasis_chunked(chunks, function(i)
    list(x = X[i, ], y = Y[i, if (i[1] == 1) 1:4 else 1:3, drop = FALSE]), basis = bas),
    "chunk 2 could not be reduced: .*not a matrix of 4 columns")
})
