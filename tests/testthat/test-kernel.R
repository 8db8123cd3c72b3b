# The fast semi-kernel builder and the evaluation of fitted surfaces, their
# gradients and second partials at new points (vdr_kernel_matrix,
# vdr_predict, predict(..., deriv)).

kmat <- function(p1, p2, m, ldk = nrow(p1), nthreads = 1L)
  .Call("vdr_kernel_matrix", p1, p2, as.integer(m), as.integer(ldk), SENTINEL,
        as.integer(nthreads), PACKAGE = "vandrel")

evalc <- function(newpts, centres, coef, m, ncov = 0L, newcov = NULL, deriv = 0L,
                  nthreads = 1L)
  .Call("vdr_predict", newpts, centres, coef, as.integer(m), as.integer(ncov), 0L, newcov,
        as.integer(deriv), as.integer(nthreads), PACKAGE = "vandrel")

# (m, d) orders: odd and even d, q = 2m - d from 1 to 7, and 2m <= d (left
# to dmakekg_ itself)
kernel_orders <- list(c(1, 1), c(2, 1), c(3, 1), c(4, 1), c(2, 2), c(3, 2), c(4, 2),
                      c(2, 3), c(3, 3), c(3, 4), c(4, 5), c(5, 6), c(1, 2), c(1, 3), c(2, 4))

test_that("the fast kernel matrix equals dmakekg_ to rounding, inside its bounds", {
  set.seed(21)
  for (cs in kernel_orders) {
    m <- cs[1]; d <- cs[2]
    # 300 rows: more than one block of rows; distances from 0 to ~3
    p1 <- matrix(runif(300 * d, -1.5, 1.5), 300, d)
    p2 <- rbind(p1[7, ], matrix(runif(4 * d, -1.5, 1.5), 4, d))
    ref <- matrix(vd("dmakekg_", m = as.integer(m), npts = 300L, ndim = as.integer(d),
                     pts = p1, ldpts = 300L, nbas = 5L, bas = p2, ldbas = 5L,
                     k = numeric(1500), ldk = 300L)$k, 300)
    k <- kmat(p1, p2, m, ldk = 302L)
    lab <- sprintf("m=%d, d=%d", m, d)
    got <- k[1:300, 1:5]
    if (2 * m > d) {
      # a few roundings in the power, the log and the constant
      expect_lt(max(abs(got - ref) / pmax(abs(ref), 1e-300)), 1e-13, label = lab)
    } else {
      expect_identical(got, ref, label = lab)
    }
    expect_identical(got[7, 1], 0, label = lab)  # coincident points
    expect_true(all(k[301:302, ] == SENTINEL) && all(k[, 6] == SENTINEL), label = lab)
    expect_identical(kmat(p1, p2, m, ldk = 302L, nthreads = 4L), k, label = lab)
  }
  # one row short of the leading dimension: nothing written
  p1 <- matrix(runif(20), 10, 2)
  expect_true(all(kmat(p1, p1[1:3, ], 2, ldk = 9L) == SENTINEL))
})

# A surface with every kind of coefficient: polynomial, two covariates,
# kernel on the centres, and the sum of absolute terms at each point.
surface_case <- function(m, d, nb = 40, nn = 25, seed = 1) {
  set.seed(seed)
  cen <- matrix(runif(nb * d), nb, d)
  newpts <- rbind(cen[5, ], matrix(runif((nn - 1) * d, -0.2, 1.2), nn - 1, d))
  cov <- matrix(rnorm(2 * nn), nn, 2)
  tn <- ref_monomials(newpts, m)
  coef <- rnorm(ncol(tn) + 2 + nb)
  kn <- ref_kernel_between(newpts, cen, m)
  list(cen = cen, newpts = newpts, cov = cov, coef = coef,
       absterm = abs(cbind(tn, cov, kn)) %*% abs(coef))
}

test_that("surface values equal dpred_ relative to the sum of absolute terms", {
  for (cs in kernel_orders[1:12]) {
    m <- cs[1]; d <- cs[2]
    s <- surface_case(m, d, seed = 10 * m + d)
    nn <- nrow(s$newpts); nb <- nrow(s$cen); np <- length(s$coef) - 2L - nb
    ref <- vd("dpred_", newpts = s$newpts, ldnew = nn, nnew = nn, ndim = as.integer(d),
              m = as.integer(m), bas = s$cen, ldbas = nb, nbas = nb, newcov = s$cov,
              ldnewcov = nn, ncov1 = 2L, ncov2 = 0L, coef = s$coef, ncoef = length(s$coef),
              pred = numeric(nn), work = numeric((np + nb) * nn), lwork = (np + nb) * nn,
              iwork = integer(d), info = -1L)
    expect_identical(ref$info, 0L)
    v <- evalc(s$newpts, s$cen, s$coef, m, 2L, s$cov)
    expect_identical(attr(v, "status"), 0L)
    expect_lt(max(abs(v - ref$pred) / s$absterm), 1e-14, label = sprintf("m=%d, d=%d", m, d))
    # thread count: each point's sum is formed alone, in the same order
    expect_identical(evalc(s$newpts, s$cen, s$coef, m, 2L, s$cov, nthreads = 4L), v)
  }
})

# Central differences of h(x) along each coordinate, for the rows of x.
central_diff <- function(h, x, step) {
  sapply(seq_len(ncol(x)), function(l) {
    e <- matrix(0, nrow(x), ncol(x)); e[, l] <- step
    (h(x + e) - h(x - e)) / (2 * step)
  })
}

test_that("gradients and second partials agree with central differences", {
  # The central difference errs by step^2/6 |f'''| plus rounding
  # eps |f| / step.  Near a centre f''' grows like r^(q-3) (and the kink of
  # q = 1 sits on the centre), so the points are kept at least 0.05 from
  # every centre: with step 1e-5 the error is below ~1e-8 relative to the
  # size of the terms, the tolerance 1e-6 leaves room for the constants.
  for (cs in kernel_orders[1:12]) {
    m <- cs[1]; d <- cs[2]
    s <- surface_case(m, d, nb = 30, nn = 60, seed = 100 + 10 * m + d)
    dist2 <- Reduce(`+`, lapply(seq_len(d), function(j) outer(s$newpts[, j], s$cen[, j], "-")^2))
    far <- apply(dist2, 1, min) > 0.05^2
    x <- s$newpts[far, , drop = FALSE]
    lab <- sprintf("m=%d, d=%d", m, d)
    f <- function(p) evalc(p, s$cen, s$coef, m, 2L, s$cov[seq_len(nrow(p)), , drop = FALSE])
    g <- evalc(x, s$cen, s$coef, m, 2L, deriv = 1L)
    expect_identical(dim(g), c(nrow(x), as.integer(d)))
    scale <- max(s$absterm)
    expect_lt(max(abs(g - central_diff(f, x, 1e-5))) / scale, 1e-6, label = lab)
    # every order, q <= 2 included: away from the centres the third
    # derivatives stay below ~0.05^(q-3) times the terms
    h2 <- evalc(x, s$cen, s$coef, m, 2L, deriv = 2L)
    fd <- do.call(cbind, lapply(seq_len(d), function(l) {
      gl <- central_diff(function(p) evalc(p, s$cen, s$coef, m, 2L, deriv = 1L)[, l],
                         x, 1e-5)
      gl[, l:d, drop = FALSE]
    }))
    expect_identical(dim(h2), c(nrow(x), as.integer(d * (d + 1) / 2)))
    expect_lt(max(abs(h2 - fd)) / scale, 1e-5, label = lab)
    expect_identical(evalc(x, s$cen, s$coef, m, 2L, deriv = 2L, nthreads = 3L), h2)
    expect_identical(evalc(x, s$cen, s$coef, m, 2L, deriv = 1L, nthreads = 4L), g)
  }
})

test_that("at a centre the kernel terms of the derivatives take their limit 0", {
  # a single centre with a kernel coefficient and no polynomial part
  cen <- matrix(c(0.3, 0.6), 1)
  for (m in 2:3) {
    np <- choose(m + 1, 2)
    coef <- c(numeric(np), 1)
    expect_identical(as.vector(evalc(cen, cen, coef, m, deriv = 1L)), c(0, 0))
    # r^2 log r (m = 2) has no second derivatives at r = 0: NaN in every
    # column; with a zero coefficient the term is absent
    h <- as.vector(evalc(cen, cen, coef, m, deriv = 2L))
    if (m == 3) expect_identical(h, c(0, 0, 0)) else expect_true(all(is.nan(h)))
    expect_identical(as.vector(evalc(cen, cen, numeric(np + 1), m, deriv = 2L)), c(0, 0, 0))
  }
  # q = 1 (m = 2 in 3-D, the kernel r): likewise
  expect_true(all(is.nan(evalc(matrix(0.5, 1, 3), matrix(0.5, 1, 3), c(numeric(4), 1), 2L,
                               deriv = 2L))))
})

test_that("1-D gradient and curvature of a cubic spline match smooth.spline", {
  set.seed(7)
  n <- 80
  x <- sort(runif(n, 1, 4))
  y <- exp(-x) * sin(3 * x) + rnorm(n, sd = 0.05)
  L <- 1e-5
  # smooth.spline's lambda L on x scaled to [0, 1] is n lambda = L r^3 here
  fit <- tps(x, y, m = 2, lambda = L * diff(range(x))^3 / n)
  ss <- smooth.spline(x, y, all.knots = TRUE, lambda = L)
  g <- seq(1.05, 3.95, length.out = 200)
  d1 <- predict(fit, g, deriv = 1)
  expect_identical(dim(d1), c(200L, 1L))
  # smooth.spline itself is ~1e-5 from the exact minimiser in the values
  # (see the fit tests); differentiation costs about a factor 10 each time
  expect_lt(reldiff(d1, predict(ss, g, deriv = 1)$y), 1e-3)
  expect_lt(reldiff(predict(fit, g, deriv = 2), predict(ss, g, deriv = 2)$y), 1e-2)
})

test_that("predict(deriv = ) on fits: gradients of the surface, covariates add nothing", {
  set.seed(8)
  x <- matrix(runif(120), 60, 2)
  z <- rnorm(60)
  y <- sin(3 * x[, 1]) * x[, 2] + 0.5 * z + rnorm(60, sd = 0.05)
  fit <- tps(x, y, covariates = z)
  nd <- matrix(runif(20, 0.2, 0.8), 10, 2, dimnames = list(NULL, c("a", "b")))
  g <- predict(fit, nd, covariates = rep(0, 10), deriv = 1)
  expect_identical(dim(g), c(10L, 2L))
  # the covariates shift the values, not the slopes
  h <- function(p) predict(fit, p, covariates = rep(0.3, nrow(p)))
  expect_lt(max(abs(g - central_diff(h, nd, 1e-5))), 1e-6 * max(abs(fitted(fit))))
  expect_identical(predict(fit, nd, covariates = z[1:10], deriv = 1), g)
  expect_identical(predict(fit, deriv = 1), predict(fit, x, covariates = z, deriv = 1))
  # values are the reference evaluation to rounding
  expect_lt(reldiff(predict(fit, nd, covariates = z[1:10]),
                    vandrel:::.vd_pred(vandrel:::.vd_apply_coord(nd, fit$coord), z[1:10],
                                       fit$m, fit$centres.scaled, 1L, 0L,
                                       fit$coefficients)), 1e-13)
  # partial thin-plate fit with both kinds of covariates
  w <- rnorm(60)
  pf <- ptps(x, y + w, covariates = z, linear = w, m = 3)
  hp <- function(p) predict(pf, p, covariates = rep(1, nrow(p)), linear = rep(-1, nrow(p)))
  gp <- predict(pf, nd, covariates = z[1:10], linear = w[1:10], deriv = 1)
  expect_lt(max(abs(gp - central_diff(hp, nd, 1e-5))), 1e-6 * max(abs(fitted(pf))))
  hh <- predict(pf, nd, covariates = z[1:10], linear = w[1:10], deriv = 2)
  expect_identical(dim(hh), c(10L, 3L))
  expect_identical(predict(pf, nd, covariates = z[1:10], linear = w[1:10], deriv = 2,
                           nthreads = 2), hh)
  expect_identical(predict(pf, deriv = 1), predict(pf, x, covariates = z, linear = w, deriv = 1))
})

test_that("predict refuses derivatives it cannot give, naming the argument", {
  set.seed(9)
  x <- matrix(runif(60), 30, 2)
  fit <- tps(x, x[, 1] + rnorm(30, sd = 0.1), lambda = 1e-3)
  expect_error(predict(fit, x, deriv = 3), "'deriv'")
  expect_error(predict(fit, x, deriv = c(0, 1)), "'deriv'")
  expect_error(predict(fit, x, nthreads = 0), "'nthreads'")
  expect_error(predict(fit, x, nthreads = 1.5), "'nthreads'")
  f1 <- tps(x[, 1], x[, 2], m = 1, lambda = 1e-2)
  expect_identical(dim(predict(f1, c(0.21, 0.5), deriv = 1)), c(2L, 1L))
})

test_that("second derivatives of low orders: given off the centres, NA with a warning on them", {
  set.seed(12)
  x <- matrix(runif(80), 40, 2)
  y <- sin(3 * x[, 1]) * x[, 2] + rnorm(40, sd = 0.05)
  x3 <- matrix(runif(120), 40, 3)
  y3 <- sin(3 * x3[, 1]) * x3[, 2] + x3[, 3]^2 + rnorm(40, sd = 0.05)
  # m = 2 in 2-D (r^2 log r, the default) and in 3-D (r).  Second
  # differences of the values with step h err by about h^2/6 |f''''|
  # (|f''''| ~ r^(q-4) of the kernel terms, r >= 0.1 here) plus rounding
  # 4 eps |f| / h^2: with h = 2e-4 both stay near 1e-8 of the terms, and
  # the tolerance 1e-5 leaves room for the constants
  for (cs in list(list(fit = tps(x, y), x = x), list(fit = tps(x3, y3, m = 2), x = x3))) {
    fit <- cs$fit; d <- ncol(cs$x)
    nd <- matrix(runif(40 * d, 0.1, 0.9), 40, d)
    dist <- sqrt(Reduce(`+`, lapply(seq_len(d), function(j) outer(nd[, j], cs$x[, j], "-")^2)))
    nd <- nd[apply(dist, 1, min) > 0.1, , drop = FALSE]
    expect_gte(nrow(nd), 3L)
    h2 <- expect_silent(predict(fit, nd, deriv = 2))
    f <- function(p) predict(fit, p)
    h <- 2e-4
    e <- function(l) { v <- matrix(0, nrow(nd), d); v[, l] <- h; v }
    fd <- do.call(cbind, lapply(seq_len(d), function(l) sapply(l:d, function(k)
      (f(nd + e(l) + e(k)) - f(nd + e(l) - e(k)) - f(nd - e(l) + e(k)) + f(nd - e(l) - e(k))) /
        (4 * h^2))))
    expect_lt(max(abs(h2 - fd)) / max(abs(h2)), 1e-5, label = sprintf("d = %d", d))
    # on design points: NA rows and a warning, the other rows unchanged
    at <- rbind(nd[1:2, ], cs$x[3, ], nd[3, ], cs$x[7, ])
    expect_warning(ha <- predict(fit, at, deriv = 2), "do not exist at the centres.*NA at 2 of the 5")
    expect_true(all(is.na(ha[c(3, 5), ])))
    expect_identical(unname(ha[c(1, 2, 4), ]), unname(h2[1:3, ]))
    expect_warning(hd <- predict(fit, deriv = 2), "NA at 40 of the 40")
    expect_true(all(is.na(hd)))
  }
  # a higher order has second derivatives at the centres as well
  f3 <- tps(x, y, m = 3)
  expect_true(all(is.finite(expect_silent(predict(f3, x[1:3, ], deriv = 2)))))
})

test_that("vdr_predict reports its statuses and writes no values on failure", {
  cen <- matrix(runif(10), 5, 2); pts <- matrix(runif(6), 3, 2); coef <- rnorm(8)
  cases <- list(list(m = 1L, coef = rnorm(8), deriv = 0L, nt = 1L, st = 1L),   # 2m = d
                list(m = 2L, coef = rnorm(7), deriv = 0L, nt = 1L, st = 2L),   # ncoef
                list(m = 2L, coef = coef, deriv = 3L, nt = 1L, st = 4L),
                list(m = 2L, coef = coef, deriv = 0L, nt = 0L, st = 6L))
  for (cs in cases) {
    r <- evalc(pts, cen, cs$coef, cs$m, deriv = cs$deriv, nthreads = cs$nt)
    expect_identical(attr(r, "status"), cs$st)
    expect_true(all(is.na(r)))
  }
  expect_identical(attr(evalc(pts, cen[0, , drop = FALSE], coef[1:3], 2L), "status"), 3L)
  expect_identical(length(evalc(pts[0, , drop = FALSE], cen, coef, 2L)), 0L)
  expect_error(evalc(pts, cen[, 1, drop = FALSE], coef, 2L), "same number of columns")
  expect_error(evalc(pts, cen, c(coef, 1), 2L, ncov = 1L, newcov = matrix(0, 2, 1)),
               "'newcov'")
})
