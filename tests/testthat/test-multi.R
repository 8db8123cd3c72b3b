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

expect_column_fits <- function(fit, single, X, Y, new, label, tol = 1e-10) {
  for (j in seq_len(ncol(Y))) {
    o <- !is.na(Y[, j])
    s <- single(X[o, , drop = FALSE], Y[o, j])
    lab <- sprintf("%s, column %d", label, j)
    expect_equal(fit$lambda[[j]], s$lambda, tolerance = tol, label = lab)
    expect_equal(fit$edf[[j]], s$edf, tolerance = tol, label = lab)
    expect_equal(fit$gcv[[j]], s$gcv, tolerance = tol, label = lab)
    expect_equal(unname(fitted(fit)[o, j]), unname(fitted(s)), tolerance = tol, label = lab)
    expect_true(all(is.na(fitted(fit)[!o, j])), label = lab)
    expect_equal(unname(hatvalues(fit)[o, j]), unname(hatvalues(s)), tolerance = tol, label = lab)
    p <- predict(fit, new, se.fit = TRUE)
    q <- predict(s, new, se.fit = TRUE)
    expect_equal(unname(p$fit[, j]), unname(q$fit), tolerance = 1e-8, label = lab)
    expect_equal(unname(p$se.fit[, j]), unname(q$se.fit), tolerance = 1e-8, label = lab)
  }
}

test_that("each column of a matrix fit equals the fit of that column alone", {
  dd <- multi_data()
  X <- dd$X; Y <- dd$Y
  w <- rep(c(1, 3), 35)
  Xr <- X; Xr[2, ] <- Xr[1, ]; Xr[9, ] <- Xr[8, ]     # replicates
  cases <- list(
    list("tps", function(x, y, ...) tps(x, y, ...), list()),
    list("tps linpack", function(x, y, ...) tps(x, y, ...), list(engine = "linpack")),
    list("tps GML", function(x, y, ...) tps(x, y, ...), list(method = "GML")),
    list("tps df", function(x, y, ...) tps(x, y, ...), list(df = 12)),
    list("tpsbasis", function(x, y, ...) tpsbasis(x, y, ...), list(nbasis = 25)))
  for (cs in cases) {
    fit <- do.call(cs[[2]], c(list(X, Y), cs[[3]]))
    expect_s3_class(fit, "vdmulti")
    expect_column_fits(fit, function(x, y) do.call(cs[[2]], c(list(x, y), cs[[3]])), X, Y,
                       dd$new, cs[[1]])
  }
  # weights, and replicated points, go with the rows of each column
  fit <- tps(Xr, Y, weights = w)
  for (j in 1:3) {
    o <- !is.na(Y[, j])
    s <- tps(Xr[o, ], Y[o, j], weights = w[o])
    expect_equal(fit$lambda[[j]], s$lambda, tolerance = 1e-10)
    expect_equal(unname(fitted(fit)[o, j]), unname(fitted(s)), tolerance = 1e-10)
  }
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
    args <- list(x, y, 2L, NULL, NULL, 20L, NULL, NULL, 1, 1L, 1L, NULL, 0L, 1L)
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

test_that("a chunked fit of a matrix response equals the chunked fit of each column", {
  dd <- multi_data(120, 9)
  X <- dd$X; Y <- dd$Y
  chunks <- split(seq_len(120), rep(1:3, length.out = 120))
  bas <- X[seq(1, 120, by = 4), ]
  f <- tpsbasis_chunked(chunks, function(i) list(x = X[i, ], y = Y[i, , drop = FALSE]),
                        basis = bas)
  expect_s3_class(f, "vdmulti")
  for (j in 1:3) {
    o <- !is.na(Y[, j])
    s <- tpsbasis_chunked(chunks, function(i) { i <- i[o[i]]; list(x = X[i, ], y = Y[i, j]) },
                          basis = bas)
    m <- tpsbasis(X[o, ], Y[o, j], basis = bas)
    expect_equal(f$lambda[[j]], s$lambda, tolerance = 1e-10)
    expect_equal(f$edf[[j]], m$edf, tolerance = 1e-6)
    expect_equal(unname(predict(f, dd$new)[, j]), unname(predict(s, dd$new)), tolerance = 1e-10)
  }
  expect_error(fitted(f), "chunked fit keeps no per-observation")
})
