# The formula interface, names, and the way predict() reads its arguments.

set.seed(21)
fd <- data.frame(a = runif(60), b = runif(60), z = rnorm(60),
                 g = factor(sample(c("p", "q", "r"), 60, TRUE)))
fd$y <- sin(3 * fd$a) + fd$b^2 + 0.5 * fd$z + c(p = 0, q = 0.3, r = -0.2)[as.character(fd$g)] +
  rnorm(60, sd = 0.05)
fx <- as.matrix(fd[, c("a", "b")])

test_that("formula and matrix interfaces give the same fits", {
  S <- diag(c(0, 0, 1, 1)); X <- model.matrix(~ a + b + z, fd)
  pairs <- list(
    list(tps(y ~ a + b, data = fd), tps(fx, fd$y)),
    list(tps(y ~ a + b, data = fd, covariates = ~ z), tps(fx, fd$y, covariates = fd$z)),
    list(ptps(y ~ a + b, data = fd, linear = ~ z + g), ptps(fx, fd$y, linear = cbind(fd$z, model.matrix(~ g, fd)[, -1]))),
    list(tpsbasis(y ~ a + b, data = fd, nbasis = 20), tpsbasis(fx, fd$y, nbasis = 20)),
    list(snsm(y ~ a + b + z, data = fd, S = S, nnull = 2), snsm(X, fd$y, S, 2))
  )
  for (p in pairs) {
    expect_equal(fitted(p[[1]]), fitted(p[[2]]), tolerance = 1e-12)
    expect_equal(unname(coef(p[[1]])), unname(coef(p[[2]])), tolerance = 1e-12)
    expect_equal(p[[1]]$lambda, p[[2]]$lambda, tolerance = 1e-12)
    expect_equal(predict(p[[1]], fd[1:7, ]), unname(fitted(p[[2]])[1:7]), tolerance = 1e-8,
                 ignore_attr = TRUE)
  }
  # the formula names the coordinates, the covariates and the response
  f <- ptps(y ~ a + b, data = fd, linear = ~ z + g)
  expect_identical(names(coef(f))[1:6], c("(Intercept)", "a", "b", "z", "gq", "gr"))
  expect_identical(f$yname, "y")
  expect_identical(names(coef(pairs[[5]][[1]])), colnames(X))
})

test_that("subset and na.action act on the response, coordinates and covariates together", {
  d <- fd
  d$y[3] <- NA; d$z[8] <- NA; d$a[11] <- NA
  ok <- setdiff(seq_len(60), c(3, 8, 11))
  ref <- tps(fx[ok, ], d$y[ok], covariates = d$z[ok])
  om <- tps(y ~ a + b, data = d, covariates = ~ z)
  expect_equal(fitted(om), fitted(ref), tolerance = 1e-12, ignore_attr = TRUE)
  expect_length(fitted(om), 57L)
  ex <- tps(y ~ a + b, data = d, covariates = ~ z, na.action = na.exclude)
  for (v in list(fitted(ex), residuals(ex), hatvalues(ex))) {
    expect_length(v, 60L)
    expect_true(all(is.na(v[c(3, 8, 11)])))
  }
  expect_equal(unname(fitted(ex)[ok]), fitted(ref), tolerance = 1e-12)
  expect_error(tps(y ~ a + b, data = d, na.action = na.fail), "missing values")
  # the default comes from options("na.action"), as in lm()
  op <- options(na.action = "na.exclude"); on.exit(options(op))
  expect_length(residuals(tps(y ~ a + b, data = d)), 60L)
  # subset
  s <- tps(y ~ a + b, data = fd, subset = g != "p")
  keep <- fd$g != "p"
  expect_equal(fitted(s), fitted(tps(fx[keep, ], fd$y[keep])), tolerance = 1e-12,
               ignore_attr = TRUE)
})

test_that("weights reach the default method only when they are given", {
  pass <- function(x, ...) names(list(...))
  expect_null(vandrel:::.vd_call_default(pass, list(x = 1), NULL))
  expect_identical(vandrel:::.vd_call_default(pass, list(x = 1), 1:3), "weights")
})

test_that("formula fits predict from a data frame by name, covariates included", {
  f <- tps(y ~ a + b, data = fd, covariates = ~ z + g)
  nd <- fd[c(5, 9, 2), c("g", "z", "b", "a")]
  want <- predict(tps(fx, fd$y, covariates = model.matrix(~ z + g, fd)[, -1]),
                  fx[c(5, 9, 2), ], covariates = model.matrix(~ z + g, fd)[c(5, 9, 2), -1])
  expect_equal(unname(predict(f, nd)), want, tolerance = 1e-10)
  # one level of the factor only: its columns still come from the fitted levels
  expect_equal(unname(predict(f, nd[2, ])), want[2], tolerance = 1e-10)
  nd$z[2] <- NA
  p <- predict(f, nd)
  expect_true(is.na(p[2]))
  expect_equal(unname(p[-2]), want[-2], tolerance = 1e-10)
  expect_error(predict(f, nd[, c("a", "b", "z")]), "lacks the variable 'g'")
  expect_error(predict(f, fd[1:2, ], covariates = 1:2), "columns of 'newdata'")
  # transformed coordinates are rebuilt from the raw variables
  lf <- tps(y ~ log(a) + b, data = fd)
  expect_equal(unname(predict(lf, fd[1:4, ])), fitted(lf)[1:4], tolerance = 1e-8)
  expect_error(tps(y ~ a * b, data = fd), "'\\+' only")
  expect_error(tps(y ~ g + b, data = fd), "'g' must be numeric")
  expect_error(tps(y ~ a + b, data = fd, covariates = fd$z), "one-sided formula")
})

test_that("matrix fits with named coordinates match new data by name", {
  d <- data.frame(a = runif(50), b = runif(50))
  f <- suppressWarnings(tps(d, d$a + 10 * d$b))   # a plane: lambda-hat at an edge
  expect_equal(predict(f, data.frame(b = 0.9, a = 0.1)), 9.1, tolerance = 1e-6)
  expect_equal(predict(f, cbind(b = 0.9, a = 0.1, c = 5)), 9.1, tolerance = 1e-6)
  expect_equal(predict(f, cbind(0.1, 0.9)), 9.1, tolerance = 1e-6)   # no names: by position
  expect_error(predict(f, data.frame(b = 0.9, c = 0.1)), "lacks the variable 'a'")
  # reduced-basis fits read named basis points the same way
  tb <- suppressWarnings(tpsbasis(d, d$a + 10 * d$b, basis = d[1:20, c("b", "a")]))
  expect_equal(predict(tb, data.frame(b = 0.9, a = 0.1)), 9.1, tolerance = 1e-4)
})

test_that("predict refuses arguments it does not know", {
  f <- tps(fx, fd$y)
  p <- ptps(fx, fd$y, linear = fd$z)
  s <- snsm(diag(4), 1:4, diag(4), 0)
  calls <- list(quote(predict(f, fx, type = "response")), quote(predict(f, fx, derivs = 1)),
                quote(predict(f, fx, NULL, 0, 1, FALSE, "none", 0.95, TRUE)),
                quote(predict(p, fx, linear = fd$z, type = "link")),
                quote(predict(s, diag(4), interval = "confidence", pred.var = 1)))
  for (cl in calls) expect_error(eval(cl), "does not know the argument", label = deparse(cl))
  expect_error(predict(f, fx, NULL, TRUE), "'deriv' must be")  # the fourth is deriv
  # a method can declare what it accepts
  g <- function(...) vandrel:::.vd_check_dots(..., .accepted = "se.fit", .fun = "predict")
  expect_silent(g(se.fit = TRUE))
  expect_error(g(se.fit = TRUE, deriv = 1), "'deriv'")
  expect_error(tps(fx, fd$y, wieghts = 1), "'wieghts'")
})

test_that("covariates that differ at repeated points are fitted as linear terms", {
  aq <- airquality[complete.cases(airquality), ]
  x <- as.matrix(aq[, c("Temp", "Wind")])
  ref <- ptps(x, aq$Ozone, linear = aq$Solar.R)
  for (rep in c(TRUE, FALSE)) {
    f <- tps(x, aq$Ozone, covariates = aq$Solar.R, replicates = rep)
    expect_equal(fitted(f), fitted(ref), tolerance = 1e-10)
    expect_equal(f$edf, ref$edf, tolerance = 1e-10)
    expect_equal(f$nuniq, ref$nuniq)
  }
  expect_output(print(f), "free linear terms")
  newx <- cbind(Temp = c(70, 85), Wind = c(12, 6))
  expect_equal(predict(f, newx, covariates = c(100, 250)),
               predict(ref, newx, linear = c(100, 250)), tolerance = 1e-10)
  expect_equal(predict(f, x, covariates = aq$Solar.R), fitted(f), tolerance = 1e-8)
  expect_error(predict(f, newx), "covariates")
  # the same through the formula, with the rows of missing values left out
  ff <- tps(Ozone ~ Temp + Wind, data = airquality, covariates = ~ Solar.R)
  expect_equal(unname(fitted(ff)), fitted(ref), tolerance = 1e-10)
  expect_equal(unname(predict(ff, data.frame(Temp = c(70, 85), Wind = c(12, 6), Solar.R = c(100, 250)))),
               predict(ref, newx, linear = c(100, 250)), tolerance = 1e-10)
  # near replicates with different covariates take the same path
  xn <- rbind(fx, fx[1, ] + 1e-9)
  fn <- tps(xn, c(fd$y, fd$y[1]), covariates = c(fd$z, fd$z[1] + 1))
  expect_true(fn$partial)
  expect_equal(predict(fn, xn[1:3, ], covariates = fd$z[1:3]), fitted(fn)[1:3], tolerance = 1e-8)
})

test_that("the partial fit of tps() takes its method, weights and df, and counts the points", {
  aq <- airquality[complete.cases(airquality), ]
  x <- as.matrix(aq[, c("Temp", "Wind")])
  set.seed(4); w <- runif(nrow(aq), 0.5, 2)
  cases <- list(list(method = "GML"), list(weights = w), list(df = 12),
                list(method = "GML", weights = w))
  for (a in cases) {
    f <- do.call(tps, c(list(x, aq$Ozone, covariates = aq$Solar.R), a))
    ref <- do.call(ptps, c(list(x, aq$Ozone, linear = aq$Solar.R), a))
    info <- paste(names(a), collapse = "+")
    expect_true(f$partial, info = info)
    expect_identical(f$method, ref$method, info = info)
    expect_equal(fitted(f), fitted(ref), tolerance = 1e-10, info = info)
    expect_equal(c(f$lambda, f$edf, f$gcv), c(ref$lambda, ref$edf, ref$gcv), tolerance = 1e-10,
                 info = info)
    if (identical(a$method, "GML")) expect_equal(f$gml, ref$gml, tolerance = 1e-10)
    if (!is.null(a$df)) expect_equal(f$edf, a$df, tolerance = 1e-8)
  }
  # weights are relative there too
  expect_equal(fitted(tps(x, aq$Ozone, covariates = aq$Solar.R, weights = 1e6 * w)),
               fitted(tps(x, aq$Ozone, covariates = aq$Solar.R, weights = w)), tolerance = 1e-10)
  # the note counts the design points at which the covariates differ
  k <- sum(tapply(aq$Solar.R, paste(aq$Temp, aq$Wind), function(v) length(unique(v)) > 1))
  expect_gt(k, 1L)
  expect_identical(f$nvary, k)
  expect_output(print(f), sprintf("differ between observations at %d design points:", k))
  x1 <- rbind(fx, fx[1, ])
  f1 <- tps(x1, c(fd$y, fd$y[1]), covariates = c(fd$z, fd$z[1] + 1))
  expect_output(print(f1), "differ between observations at 1 design point:")
})

test_that("'.' in a formula stands for the other columns of the data, as in lm()", {
  d <- fd[, c("y", "a", "b", "z")]
  d$w <- seq(0.5, 2, length.out = 60)
  nd <- data.frame(a = c(0.2, 0.7), b = c(0.4, 0.1), z = c(0, 1), w = 1)
  pairs <- list(
    list(tps(y ~ ., data = d[1:4], covariates = ~ z), tps(y ~ a + b, data = d, covariates = ~ z)),
    list(tps(y ~ ., data = d, covariates = ~ z, weights = w),
         tps(y ~ a + b, data = d, covariates = ~ z, weights = w)),
    list(tps(y ~ . - b, data = d[1:3]), tps(y ~ a, data = d)),
    list(ptps(y ~ ., data = d[1:4], linear = ~ z), ptps(y ~ a + b, data = d, linear = ~ z)),
    list(tpsbasis(y ~ ., data = d[1:3], nbasis = 20), tpsbasis(y ~ a + b, data = d, nbasis = 20)),
    list(snsm(y ~ ., data = d[1:3], S = diag(c(0, 1, 1)), nnull = 1),
         snsm(y ~ a + b, data = d, S = diag(c(0, 1, 1)), nnull = 1)))
  for (i in seq_along(pairs)) {
    f <- pairs[[i]][[1]]; g <- pairs[[i]][[2]]
    expect_equal(fitted(f), fitted(g), tolerance = 1e-12, info = i)
    expect_identical(f$vars, g$vars, info = i)
    expect_equal(predict(f, nd), predict(g, nd), tolerance = 1e-12, info = i)
  }
  expect_identical(pairs[[1]][[1]]$formula, y ~ a + b)
  expect_error(tps(y ~ .), "give 'data'")
})

test_that("a model frame left without observations says which variable is missing", {
  d <- fd[1:20, c("y", "a", "b")]
  d0 <- transform(d, y = NA_real_)
  expect_error(tps(y ~ a + b, data = d0), "'y' is missing \\(NA\\) in every observation")
  expect_error(tps(y ~ a + b, data = transform(d, a = NA, b = NA)), "'a', 'b' are missing")
  d1 <- d; d1$a[1:10] <- NA; d1$b[11:20] <- NA
  expect_error(ptps(y ~ a + b, data = d1), "every observation has a missing value")
  expect_error(tpsbasis(y ~ a + b, data = d, subset = a > 2), "no observations \\(after 'subset'\\)")
  expect_error(tps(d$a, d0$y), "'y' contains missing")
})

test_that("repeated points with replicates = FALSE point to the remedy", {
  xr <- rbind(fx, fx[1:4, ])
  yr <- c(fd$y, fd$y[1:4] + 0.01)
  expect_error(tps(xr, yr, replicates = FALSE), "replicates = TRUE")
  expect_error(tps(rbind(fx, fx[1, ] + 1e-9), c(fd$y, 1), replicates = FALSE), "replicates = TRUE")
})

test_that("near replicates merged by the routine size the coefficients", {
  set.seed(1)
  x <- matrix(runif(40), 20)
  x <- rbind(x, x[1, ] + 1e-9)
  y <- sin(3 * x[, 1]) + x[, 2] + rnorm(21, sd = 0.1)
  f <- tps(x, y)
  expect_equal(f$nuniq, 20L)
  expect_length(coef(f), f$npoly + 20L)
  expect_equal(predict(f, x[1:3, ]), fitted(f)[1:3], tolerance = 1e-8)
  p <- ptps(x, y, linear = rnorm(21))
  expect_length(coef(p), p$npoly + 1L + p$nuniq)
  expect_equal(predict(p, x[1:3, ], linear = p$linear[1:3]), fitted(p)[1:3], tolerance = 1e-8)
})

test_that("coefficients are named by the monomials the routine builds", {
  cases <- list(c(m = 2, d = 2), c(m = 3, d = 2), c(m = 2, d = 3), c(m = 4, d = 3), c(m = 3, d = 1))
  for (cs in cases) {
    m <- cs[["m"]]; d <- cs[["d"]]
    pts <- matrix(runif(7 * d) + 0.5, 7, d)
    vars <- c("long", "lat", "depth")[seq_len(d)]
    np <- vd_ivalue("mkpoly_", m = as.integer(m), ndim = as.integer(d))
    tt <- vd("dmaketg_", m = as.integer(m), npts = 7L, ndim = as.integer(d), pts = pts, ldpts = 7L,
             covar = 0, ldcovar = 1L, ncovar = 0L, npoly = 0L, t = matrix(0, 7, np), ldt = 7L,
             iwork = integer(d), info = 0L)
    nms <- vandrel:::.vd_monomial_names(m, vars)
    expect_length(nms, np)
    # evaluate each name as a product of powers and compare with the column
    colnames(pts) <- vars
    for (j in seq_len(np)) {
      val <- if (nms[j] == "(Intercept)") rep(1, 7) else
        Reduce(`*`, lapply(strsplit(nms[j], ":")[[1]], function(f) {
          pw <- strsplit(f, "^", fixed = TRUE)[[1]]
          pts[, pw[1]]^(if (length(pw) > 1) as.numeric(pw[2]) else 1)
        }))
      expect_equal(tt$t[, j], val, tolerance = 1e-14, label = paste(nms[j], "m =", m, "d =", d))
    }
  }
  expect_identical(vandrel:::.vd_monomial_names(3, c("long", "lat")),
                   c("(Intercept)", "long", "lat", "long^2", "long:lat", "lat^2"))
  f <- tps(depth ~ long + lat, data = quakes[1:80, ], m = 3)
  expect_identical(names(coef(f)), c("(Intercept)", "long", "lat", "long^2", "long:lat", "lat^2",
                                     paste0("k", seq_len(f$nuniq))))
  expect_identical(colnames(f$centres), c("long", "lat"))
  # matrix fits: column names, else x1, x2, ... or the name of the vector
  expect_identical(names(coef(tps(unname(fx), fd$y)))[1:3], c("(Intercept)", "x1", "x2"))
  u <- fd$a
  expect_identical(names(coef(tps(u, fd$y, covariates = fd$z)))[1:3], c("(Intercept)", "u", "covariates"))
})

test_that("printed headings and plot labels say which model and which variables", {
  fits <- list(
    list(tps(y ~ a + b, data = fd), "^Thin-plate smoothing spline"),
    list(ptps(y ~ a + b, data = fd, linear = ~ z), "^Partial thin-plate"),
    list(tpsbasis(y ~ a + b, data = fd, nbasis = 20), "^Reduced-basis thin-plate"))
  for (f in fits) {
    expect_match(capture.output(print(f[[1]]))[1], f[[2]])
    expect_match(capture.output(print(summary(f[[1]])))[1], f[[2]])
    expect_match(capture.output(print(f[[1]])), "Response y on a, b", all = FALSE)
  }
  expect_match(capture.output(snsm(diag(4), 1:4, diag(4), 0))[1], "semi-norm penalty")
  out <- capture.output(print(summary(fits[[2]][[1]])))
  expect_match(out, "(Intercept)", fixed = TRUE, all = FALSE)
  f1 <- tps(Volume ~ Girth, data = trees)
  expect_identical(vandrel:::.vd_axis_labels(f1), list(vars = "Girth", y = "Volume"))
  w <- faithful$waiting; e <- faithful$eruptions
  expect_identical(vandrel:::.vd_axis_labels(tps(w, e)), list(vars = "w", y = "e"))
  pdf(NULL); on.exit(dev.off())
  expect_no_error(plot(f1))
  expect_no_error(plot(fits[[1]][[1]], which = "fit"))
})

test_that("sizes that cannot be allocated and penalties that are not semi-definite are refused", {
  expect_error(tps(fx, fd$y, ngrid = 1e10), "'ngrid' = 1e\\+10 is too large")
  expect_error(snsm(diag(3), 1:3, diag(3), 0, ngrid = 2e6), "'ngrid'.*too large")
  set.seed(5)
  X <- matrix(rnorm(60), 20, 3); y <- rnorm(20)
  expect_error(snsm(X, y, diag(c(1, -1, 1)), 0), "non-negative definite")
  expect_error(snsm(X, y, -diag(3), 0), "non-negative definite")
  expect_error(snsm(X, y, matrix(0, 3, 3), 0), "penalty is numerically zero")
  # an exactly singular penalty whose eigenvalues carry rounding noise fits
  D <- diff(diag(8), differences = 2)
  P <- crossprod(D); P <- (P + t(P)) / 2
  B <- matrix(rnorm(160), 20, 8)
  expect_lt(min(eigen(P, symmetric = TRUE, only.values = TRUE)$values), 1e-12)
  expect_no_error(snsm(B, y, P, 2))
})

test_that("placeholder scores are shown as Inf or NA with a warning", {
  set.seed(2)
  expect_warning(f <- tps(runif(50), rnorm(50), lambda = 1e-300), "no degrees of freedom")
  expect_identical(f$gcv, Inf)
  expect_true(is.na(f$sigma2))
  out <- capture.output(print(f))
  expect_match(out, "GCV score +Inf", all = FALSE)
  expect_no_match(out, "1e\\+20|-Inf", all = FALSE)
  # a finite fit keeps its numbers and warns nothing
  expect_no_warning(g <- tps(fx, fd$y))
  expect_true(is.finite(g$gcv) && is.finite(g$sigma2))
})
