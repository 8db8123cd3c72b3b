# The default search of lambda and the criterion's fall towards
# interpolation.  k exact duplicates leave k residual degrees of freedom
# whose pure error is zero once every distinct point is fitted, so GCV
# tends to 0 as lambda -> 0: the default search takes the interior local
# minimum instead (status -4, a warning), while an explicit range keeps the
# global minimum over it.

interior_warning <- "lower at the interpolating .* interior local minimum"

# data sets and the rows duplicated in them
dup_data <- local({
  set.seed(1)
  x1 <- cbind(runif(155), runif(155))
  y1 <- sin(3 * x1[, 1]) + cos(4 * x1[, 2]) + rnorm(155, sd = 0.3)
  iv <- seq(1, length(volcano), by = 17)   # 313 heights with noise of 8 m
  x2 <- cbind(row(volcano)[iv], col(volcano)[iv])
  set.seed(5)
  y2 <- volcano[iv] + rnorm(length(iv), sd = 8)
  set.seed(3)
  x3 <- cbind(runif(400), runif(400))
  y3 <- sin(3 * x3[, 1]) * cos(4 * x3[, 2]) + rnorm(400, sd = 0.3)
  list(sim155 = list(x = x1, y = y1, rows = 7L),
       volcano313 = list(x = x2, y = y2, rows = 7L),
       sim400 = list(x = x3, y = y3, rows = c(10L, 50L, 100L, 200L, 300L)))
})

with_dups <- function(d) list(x = rbind(d$x, d$x[d$rows, , drop = FALSE]),
                              y = c(d$y, d$y[d$rows]), z = c(d$z, d$z[d$rows]))

test_that("duplicated rows move the edf of the default search a little, not to n", {
  for (nm in names(dup_data)) {
    d <- dup_data[[nm]]
    dd <- with_dups(d)
    for (eng in c("tridiagonal", "linpack", if (nm == "sim155") "krylov")) {
      base <- tps(d$x, d$y, engine = eng)
      expect_warning(f <- tps(dd$x, dd$y, engine = eng), interior_warning)
      expect_identical(f$status, -4L)
      # one in ~150 extra observations: a few degrees of freedom at most
      expect_lt(abs(f$edf - base$edf), 0.2 * base$edf, label = paste(nm, eng))
    }
  }
})

test_that("the interior choice is the minimum of the n-observation criterion around it", {
  d <- dup_data$sim155
  dd <- with_dups(d)
  f <- suppressWarnings(tps(dd$x, dd$y))
  expect_output(print(f), "lambda is an interior minimum; the criterion is lower at the interpolating edge")
  # the dense penalised system of all 156 rows, duplicate included
  g <- function(l) tps_dense_fit(dd$x, dd$y, 2L, 10^l)$gcv
  ref <- tps_dense_fit(dd$x, dd$y, 2L, f$lambda)
  expect_equal(f$edf, ref$trace, tolerance = 1e-8)
  expect_equal(f$gcv, ref$gcv, tolerance = 1e-8)
  opt <- optimize(g, log10(f$lambda) + c(-0.5, 0.5), tol = 1e-7)
  # the criterion is flat at its minimum: lambda to the root of the rounding
  expect_equal(log10(f$lambda), opt$minimum, tolerance = 1e-3)
  # and a search over a range about it, short of the edge, finds it alike
  fr <- tps(dd$x, dd$y, lambda = f$lambda * c(0.01, 100))
  expect_identical(fr$status, 0L)
  expect_equal(fr$loglambda, f$loglambda, tolerance = 1e-4)
})

test_that("GML: M falls towards interpolation like a^(k/q), so only with many duplicates", {
  set.seed(1)
  x <- cbind(runif(100), runif(100))
  y <- sin(3 * x[, 1]) + cos(4 * x[, 2]) + rnorm(100, sd = 0.3)
  base <- tps(x, y, method = "GML")
  # one duplicate: two decades below the smallest eigenvalue M has fallen
  # by 10^(-2/98) only, above its interior minimum
  f1 <- tps(x[c(1:100, 1L), ], y[c(1:100, 1L)], method = "GML")
  expect_identical(f1$status, 0L)
  # half the rows twice: the grid's minimum lies at the lower limit
  for (eng in c("tridiagonal", "linpack")) {
    expect_warning(f <- tps(x[c(1:100, 1:50), ], y[c(1:100, 1:50)], method = "GML",
                            engine = eng), "the GML criterion is lower at the interpolating")
    expect_identical(f$status, -4L)
    expect_lt(f$edf, 2 * base$edf)
  }
})

test_that("near replicates with little pure error: the interior GCV minimum is mgcv's", {
  skip_if_not_installed("mgcv")
  # 31 trees at 29 distinct points; GCV at lambda = 0 lies below its
  # interior minimum
  x <- as.matrix(trees[, c("Girth", "Height")])
  expect_warning(f <- tps(x, trees$Volume), interior_warning)
  g <- mgcv::gam(Volume ~ s(Girth, Height, k = 29), data = trees, method = "GCV.Cp")
  expect_equal(f$edf, sum(g$edf), tolerance = 1e-5)
  expect_lt(reldiff(f$fitted.values, fitted(g)), 1e-5)
})

test_that("ptps, tpsbasis and snsm take the interior minimum too", {
  d <- dup_data$sim155
  set.seed(9)
  d$z <- rnorm(155)
  d$y <- d$y + 0.5 * d$z
  dd <- with_dups(d)
  fits <- list(
    ptps = function(x, y, z, eng) ptps(x, y, linear = z, engine = eng),
    # as many basis points as distinct points: the same failure
    tpsbasis = function(x, y, z, eng) tpsbasis(x, y, basis = d$x, engine = eng))
  for (nm in names(fits)) for (eng in c("lapack", "linpack")) {
    base <- fits[[nm]](d$x, d$y, d$z, eng)
    expect_warning(f <- fits[[nm]](dd$x, dd$y, dd$z, eng), interior_warning)
    expect_identical(f$status, -4L)
    expect_lt(abs(f$edf - base$edf), 0.2 * base$edf, label = paste(nm, eng))
  }
  # snsm: a ridge-like penalised regression on a duplicated row of a
  # square design (every column penalised beyond the intercept)
  set.seed(2)
  X <- cbind(1, matrix(rnorm(40 * 39), 40))
  y <- drop(X[, 1:4] %*% c(1, 2, -1, 0.5)) + rnorm(40)
  S <- diag(c(0, rep(1, 39)))
  Xd <- rbind(X, X[3, ]); yd <- c(y, y[3])
  for (eng in c("lapack", "linpack")) {
    base <- snsm(X, y, S, 1L, engine = eng)
    expect_warning(f <- snsm(Xd, yd, S, 1L, engine = eng), interior_warning)
    expect_lt(abs(f$edf - base$edf), 0.2 * base$edf, label = eng)
  }
})

test_that("several responses and the chunked fit take the interior minimum per surface", {
  d <- dup_data$sim155
  dd <- with_dups(d)
  Y <- cbind(dd$y, -2 * dd$y)
  # one warning per surface
  expect_warning(expect_warning(f <- tps(dd$x, Y), "column 'Y1'.*interior local minimum"),
                 "column 'Y2'.*interior local minimum")
  base <- tps(d$x, d$y)
  expect_equal(unname(f$edf), rep(suppressWarnings(tps(dd$x, dd$y))$edf, 2), tolerance = 1e-6)
  expect_lt(max(abs(f$edf - base$edf)), 0.2 * base$edf)
  chunks <- split(seq_len(nrow(dd$x)), rep(1:3, length.out = nrow(dd$x)))
  reader <- function(i) list(x = dd$x[chunks[[i]], ], y = dd$y[chunks[[i]]])
  expect_warning(fc <- tpsbasis_chunked(seq_along(chunks), reader, basis = d$x),
                 interior_warning)
  expect_lt(abs(fc$edf - base$edf), 0.2 * base$edf)
})

test_that("an explicit range keeps the global minimum at the interpolating edge", {
  d <- dup_data$sim155
  dd <- with_dups(d)
  expect_warning(f <- tps(dd$x, dd$y, lambda = c(1e-14, 1)), "lower edge of the search range")
  expect_gt(f$edf, 154.9)   # every one of the 155 distinct points fitted
  expect_warning(f <- tps(dd$x, dd$y, lambda = c(1e-14, 1), engine = "linpack"),
                 "lower edge of the search range")
  expect_gt(f$edf, 154.9)
  expect_warning(f <- tpsbasis(dd$x, dd$y, basis = d$x, lambda = c(1e-14, 1)),
                 "lower edge of the search range")
  expect_gt(f$edf, 154.9)
  # the reference driver through .C keeps its global minimum over its
  # default limits
  n <- nrow(dd$x); u <- 155; nt <- 3L
  lw <- as.integer((nt + u + 3) * u + n + 3 * nt + 2 * u)
  r <- vd("dtpss_", pts = dd$x, ldpts = n, npts = n, ndim = 2L, m = 2L, covar = 0,
          ldcovar = 1L, ncovar = 0L, y = dd$y, ngrid = 80L, hatdiag = numeric(n),
          lamrange = c(0, 0), cost = 1, rsum = numeric(5), isum = integer(4),
          coef = numeric(nt + u), sv = numeric(u), crit = matrix(0, 80, 3), ldcrit = 80L,
          critsum = numeric(9), work = numeric(lw), lwork = lw, iwork = integer(2 * n + u + 2),
          liwork = as.integer(2 * n + u + 2), job = 11L, info = 0L)
  expect_identical(r$info, -1L)
  expect_gt(sum(r$hatdiag), 154.9)
})

test_that("a criterion falling to the interpolating edge with no interior minimum keeps the edge", {
  # noise-free smooth data: GCV falls all the way towards interpolation (in
  # 1-D down to 1e-12 of its value at the smooth end, where rounding shows)
  g <- seq(0, 1, length.out = 8)
  set.seed(1)
  x1 <- runif(60)
  cases <- list(grid = list(x = cbind(rep(g, 8), rep(g, each = 8)),
                            f = function(x) exp(x[, 1]) * cos(x[, 2])),
                line = list(x = x1, f = function(x) sin(6 * x)))
  for (cs in cases) for (eng in c("tridiagonal", "linpack")) {
    expect_warning(f <- tps(cs$x, cs$f(as.matrix(cs$x)), engine = eng),
                   "lower edge of the search range")
    expect_identical(f$status, -1L)
  }
})

test_that("the generalized search takes an interior minimum over the rough end", {
  # a criterion curve, through the search's IRLS hook: a minimum at
  # log10 a = -2, one step of rise, then a fall below it to the rough end
  # (edf near n) -- the shape duplicates give a deviance that vanishes at
  # interpolation
  n <- 100
  trace_of <- function(la) 3 + 97 * plogis(-(la + 5) * 2)
  curve <- function(score)
    list(method = "GCV", known = FALSE, nobs = n, cost = 1, sol = list(q = 3, r = 97),
         ctl = list(epsilon = 1e-8),
         irls = function(st, a, beta = NULL, edf = TRUE) {
           la <- log10(a); e <- trace_of(la)
           list(beta = 0, edf = e, dev = score(la) * (n - e)^2 / n)
         })
  st <- curve(function(la) 1 + 0.25 * pmin((la + 2)^2, 1) - 0.9 * plogis(-(la + 4) * 6))
  expect_warning(s <- vandrel:::.vd_glm_search(st, 0, 3), interior_warning)
  expect_equal(s$la, -2, tolerance = 2e-3)
  expect_false(s$edge)
  # a curve that only falls towards the rough end keeps the edge
  expect_silent(s <- vandrel:::.vd_glm_search(curve(function(la) 1 + plogis(la)), 0, 3))
  expect_true(s$edge)
  expect_lt(s$la, -6)
})
