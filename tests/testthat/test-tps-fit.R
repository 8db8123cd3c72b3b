# The thin-plate smoothing spline from raw data, checked against the exact
# dense solution of the penalised problem, against smooth.spline in one
# dimension, and through its replicate handling, options and statuses.

# Call dtpss_ with work and iwork at their minimum lengths (unless given)
# followed by sentinels; nuniq is the number of distinct rows the call is
# expected to find.
tpss <- function(pts, y, m = 2L, covar = NULL, job = 0L, ngrid = 20L,
                 lamrange = c(0, 0), hatdiag = numeric(length(y)), cost = 1,
                 nuniq = NULL, lwork = NULL, liwork = NULL, ldcrit = ngrid) {
  pts <- as.matrix(pts); n <- nrow(pts); d <- ncol(pts)
  nc <- if (is.null(covar)) 0L else ncol(covar)
  nt <- vd_ivalue("mkpoly_", m = as.integer(m), ndim = d) + nc
  if (is.null(nuniq))
    nuniq <- if (job %% 10 != 0) nrow(unique(cbind(pts, covar))) else n
  if (is.null(lwork)) lwork <- (nt + nuniq + 2) * nuniq + n
  if (is.null(liwork)) liwork <- 2 * n + max(d, nuniq - nt)
  r <- vd("dtpss_", pts = pts, ldpts = n, npts = n, ndim = d, m = as.integer(m),
          covar = if (nc) covar else 0, ldcovar = if (nc) n else 1L, ncovar = nc,
          y = as.double(y), ngrid = as.integer(ngrid), hatdiag = as.double(hatdiag),
          lamrange = as.double(lamrange), cost = cost, rsum = guarded(5),
          isum = iguarded(0, 5), coef = guarded(nt + nuniq),
          sv = guarded(max(nuniq - nt, 1L)), crit = guarded(max(ldcrit, 1L) * 3),
          ldcrit = as.integer(ldcrit), critsum = guarded(9),
          work = guarded(lwork), lwork = as.integer(lwork),
          iwork = iguarded(liwork), liwork = as.integer(liwork),
          job = as.integer(job), info = -99L)
  r$intact <- sapply(c("rsum", "isum", "coef", "sv", "crit", "critsum", "work", "iwork"),
                     function(a) tail_intact(r[[a]]))
  r$nt <- nt
  r$pts <- matrix(r$pts, n)
  r$coef <- r$coef[seq_len(nt + nuniq)]
  r$crit <- matrix(r$crit[seq_len(max(ldcrit, 1L) * 3)], max(ldcrit, 1L))
  r$critsum <- matrix(r$critsum[1:9], 3)
  r
}
lambda_hat <- function(r) r$rsum[1]

surface <- function(p) sin(3 * p[, 1]) + cos(2 * p[, ncol(p)])

test_that("dtpss_ in 2-D and 3-D matches the dense solution at its lambda", {
  # d, m, covariates, n; data whose GCV minimum lies inside the default limits
  cases <- list(c(2, 2, 0, 40), c(2, 3, 0, 40), c(3, 2, 0, 80), c(3, 3, 0, 60), c(2, 2, 1, 40))
  for (cs in cases) {
    d <- as.integer(cs[1]); m <- as.integer(cs[2]); nc <- as.integer(cs[3]); n <- as.integer(cs[4])
    set.seed(1)
    pts <- matrix(runif(n * d, 0, 3), n, d)
    cov <- if (nc) matrix(rnorm(n), n) else NULL
    y <- sin(2 * pts[, 1]) + cos(2 * pts[, d]) + (if (nc) 0.5 * cov[, 1] else 0) +
      rnorm(n, sd = 0.3)
    r <- tpss(pts, y, m, covar = cov, job = 10L)
    expect_identical(r$info, 0L)
    expect_true(all(r$intact))
    ex <- tps_dense_fit(pts, y, m, lambda_hat(r), covar = cov)
    expect_lt(reldiff(r$y, ex$fit), 1e-9)
    expect_lt(reldiff(r$coef, ex$coef), 1e-7)
    expect_lt(reldiff(r$hatdiag, ex$hatdiag), 1e-8)
    expect_equal(n - r$rsum[4], ex$trace, tolerance = 1e-9)
    expect_equal(r$critsum[1, 2], ex$gcv, tolerance = 1e-9)
    expect_equal(r$rsum[3], sum((y - ex$fit)^2), tolerance = 1e-9)
    expect_identical(r$isum[1:4], c(n - r$nt, n + r$nt, r$nt, n))
    # lambda-hat is the minimum of the dense GCV score
    opt <- optimize(function(x) tps_dense_fit(pts, y, m, 10^x / n, covar = cov)$gcv,
                    log10(n * lambda_hat(r)) + c(-1, 1), tol = 1e-6)
    expect_lte(r$critsum[1, 2], opt$objective * (1 + 1e-9))
    # and the coefficients evaluate back to the fitted values
    pr <- vd("dpred_", newpts = pts, ldnew = n, nnew = n, ndim = d, m = as.integer(m),
             bas = r$pts, ldbas = n, nbas = n, newcov = if (nc) cov else 0,
             ldnewcov = n, ncov1 = nc, ncov2 = 0L, coef = r$coef, ncoef = length(r$coef),
             pred = numeric(n), work = numeric((n + r$nt) * n), lwork = as.integer((n + r$nt) * n),
             iwork = integer(d), info = -1L)
    expect_identical(pr$info, 0L)
    expect_lt(reldiff(pr$pred, r$y), 1e-10)
  }
})

test_that("dtpss_ fitted values do not depend on the order of the rows", {
  set.seed(32)
  n <- 30L
  pts <- matrix(runif(2 * n), n, 2)
  y <- surface(pts) + rnorm(n, sd = 0.1)
  a <- tpss(pts, y, job = 0L)
  o <- sample(n)
  # A new order changes the rounding of every criterion value, and the
  # minimiser of a smooth function moves by about the square root of that:
  # lambda-hat agrees to ~1e-8, the fitted values a little better.
  for (job in c(0L, 1L)) {
    b <- tpss(pts[o, ], y[o], job = job)
    expect_lt(reldiff(b$y, a$y[o]), 1e-7)
    expect_equal(b$rsum[1], a$rsum[1], tolerance = 1e-6)
  }
  # job = 1 without replicates: pts come back sorted, y in the caller's order,
  # and the kernel coefficients follow the sorted points
  b <- tpss(pts[o, ], y[o], job = 1L)
  so <- order(pts[o, 1], pts[o, 2])
  expect_identical(b$pts, pts[o, ][so, ])
  expect_identical(b$isum[4], n)
  ka <- a$coef[-(1:3)]
  expect_lt(reldiff(b$coef[-(1:3)], ka[o][so]), 1e-6)
})

test_that("dtpss_ with ndim = 1, m = 2 is the natural cubic smoothing spline", {
  set.seed(33)
  n <- 60
  x <- sort(runif(n, 2, 7))
  y <- sin(x) + rnorm(n, sd = 0.2)
  rng <- diff(range(x))
  # fixed lambda: smooth.spline minimises RSS + L r^3 int f''^2 on x scaled
  # to [0, 1].  It is itself ~1e-6..1e-4 from the exact solution; the dense
  # solve is the exact one.
  for (L in c(1e-6, 1e-4, 1e-2)) {
    r <- tpss(matrix(x), y, job = 100L, lamrange = rep(log10(L * rng^3), 2))
    expect_identical(r$info, -1L)
    ss <- smooth.spline(x, y, all.knots = TRUE, lambda = L)
    expect_lt(reldiff(r$y, predict(ss, x)$y), 2e-4)
    expect_lt(reldiff(r$y, tps_dense_fit(matrix(x), y, 2, L * rng^3 / n)$fit), 1e-10)
  }
  # at the GCV optimum
  r <- tpss(matrix(x), y, job = 0L)
  ss <- smooth.spline(x, y, all.knots = TRUE)
  # (smooth.spline stops its search at a coarser tolerance: ~1e-4 in df)
  expect_equal(n - r$rsum[4], ss$df, tolerance = 5e-4)
  expect_lt(reldiff(r$y, ss$y), 2e-4)
})

# Twelve distinct points, the fifth observed three times (rows 5, 9, 15),
# and a near copy of the second (row 12), in 2-D.
replicated <- function(seed) {
  set.seed(seed)
  base <- matrix(runif(24), 12, 2)
  pts <- rbind(base[1:8, ], base[5, ], base[9:10, ], base[2, ] + c(1e-10, 0),
               base[11:12, ], base[5, ])
  list(pts = pts, y = surface(pts) + rnorm(nrow(pts), sd = 0.2),
       f = surface(pts), exact = rbind(base[1:8, ], base[5, ], base[9:10, ],
                                        base[2, ], base[11:12, ], base[5, ]))
}

test_that("dtpss_ with replicates fits the full data on the unique points", {
  dat <- replicated(34)
  n <- nrow(dat$pts)
  r <- tpss(dat$pts, dat$y, job = 11L, nuniq = 12L)
  expect_true(r$info %in% c(0L, -1L, -2L))
  expect_true(all(r$intact))
  expect_identical(r$isum[1:4], c(9L, 15L, 3L, 12L))
  trio <- c(5, 9, 15)
  ss <- function(v) sum((v - mean(v))^2)
  expect_equal(r$rsum[5], ss(dat$y[trio]) + ss(dat$y[c(2, 12)]))
  expect_equal(r$y[trio], rep(r$y[5], 3))
  expect_equal(r$y[12], r$y[2])
  # the near copy counts as the point it is close to
  ex <- tps_dense_fit(dat$exact, dat$y, 2, lambda_hat(r))
  expect_lt(reldiff(r$y, ex$fit), 1e-9)
  expect_lt(reldiff(r$hatdiag, ex$hatdiag), 1e-8)
  expect_equal(r$hatdiag[trio], rep(ex$hatdiag[5], 3), tolerance = 1e-8)
  expect_equal(n - r$rsum[4], ex$trace, tolerance = 1e-9)
  expect_equal(r$critsum[1, 2], ex$gcv, tolerance = 1e-9)
  # kernel coefficients belong to the unique sorted points: the dense
  # coefficients of a group add up to them
  key <- paste(dat$exact[, 1], dat$exact[, 2])
  ukey <- paste(r$pts[1:12, 1], r$pts[1:12, 2])
  csum <- tapply(ex$coef[-(1:3)], factor(key, levels = ukey), sum)
  expect_lt(reldiff(r$coef[-(1:3)], csum), 1e-7)
  expect_lt(reldiff(r$coef[1:3], ex$coef[1:3]), 1e-9)
})

test_that("dtpss_ options: job digits 0, 1, 10, 11, 100 and the error estimates", {
  set.seed(35)
  n <- 25L
  pts <- matrix(runif(2 * n), n, 2)
  cov <- matrix(rnorm(n), n)
  y <- surface(pts) + 0.3 * cov[, 1] + rnorm(n, sd = 0.1)
  h0 <- rep(-5, n)

  r <- tpss(pts, y, covar = cov, job = 0L, hatdiag = h0, lamrange = c(9, 9))
  expect_identical(r$pts, pts)
  expect_identical(matrix(r$covar, n), cov)
  expect_identical(r$isum[4], n)
  expect_identical(r$rsum[5], 0)
  expect_identical(r$hatdiag, h0)
  sv <- r$sv[1:r$isum[1]]
  expect_equal(r$lamrange, c(2 * log10(sv[length(sv)]) - 2, 2 * log10(sv[1]) + 2))
  ex <- tps_dense_fit(pts, y, 2, lambda_hat(r), covar = cov)

  # each fit searches its own lambda-hat; the GCV minimum is flat to a few
  # 1e-8 in log10(n lambda), so the searches agree to that and each fit is
  # compared with the dense fit at its own lambda-hat
  for (job in c(1L, 10L, 11L)) {
    b <- tpss(pts, y, covar = cov, job = job, hatdiag = h0)
    expect_lt(abs(log10(b$rsum[1] / r$rsum[1])), 1e-6)
    exb <- tps_dense_fit(pts, y, 2, lambda_hat(b), covar = cov)
    expect_lt(reldiff(b$y, exb$fit), 1e-9)
    if (job >= 10L) expect_lt(reldiff(b$hatdiag, exb$hatdiag), 1e-8)
    else expect_identical(b$hatdiag, h0)
  }

  # supplied limits are used as they are
  b <- tpss(pts, y, covar = cov, job = 100L, lamrange = c(-3, 1), ngrid = 5L)
  expect_identical(b$lamrange, c(-3, 1))
  expect_equal(b$crit[, 1], seq(-3, 1, length.out = 5))
  b <- tpss(pts, y, covar = cov, job = 100L, lamrange = c(-1, -1))
  expect_identical(b$info, -1L)
  expect_equal(b$rsum[1], 0.1 / n)

  # error estimates against reference values: the mean squared error at lambda-hat
  f <- surface(pts) + 0.3 * cov[, 1]
  b <- tpss(pts, y, covar = cov, job = 1000L, hatdiag = f)
  expect_equal(b$critsum[1, 3], mean((r$y - f)^2), tolerance = 1e-9)
})

test_that("dtpss_ error estimates with replicates are over all observations", {
  dat <- replicated(36)
  r <- tpss(dat$pts, dat$y, job = 11L, nuniq = 12L)
  mse <- mean((r$y - dat$f)^2)
  for (job in c(1001L, 1011L)) {
    b <- tpss(dat$pts, dat$y, job = job, hatdiag = dat$f, nuniq = 12L)
    expect_equal(b$critsum[1, 3], mse, tolerance = 1e-8, info = job)
    expect_lt(reldiff(b$y, r$y), 1e-10)
  }
  b <- tpss(dat$pts, dat$y, job = 1011L, hatdiag = dat$f, nuniq = 12L)
  expect_lt(reldiff(b$hatdiag, r$hatdiag), 1e-10)
})

test_that("dtpss_ argument errors: status 1, only isum(3) written", {
  set.seed(37)
  pts <- matrix(runif(20), 10, 2); y <- rnorm(10)
  base <- list(npts = 10L, ndim = 2L, m = 2L, ngrid = 5L, ldcrit = 5L, ncovar = 0L,
               ldpts = 10L)
  bad <- list(list(npts = 0L), list(m = 0L), list(ndim = 0L), list(ngrid = -1L),
              list(ngrid = 6L), list(m = 1L), list(ncovar = -1L), list(ldpts = 9L))
  for (b in bad) {
    a <- modifyList(base, b)
    r <- vd("dtpss_", pts = pts, ldpts = a$ldpts, npts = a$npts, ndim = a$ndim, m = a$m,
            covar = 0, ldcovar = 1L, ncovar = a$ncovar, y = y, ngrid = a$ngrid,
            hatdiag = numeric(10), lamrange = c(0, 0), cost = 1, rsum = guarded(5, 0),
            isum = iguarded(0, 4), coef = guarded(13, 0), sv = guarded(7, 0),
            crit = guarded(15, 0), ldcrit = a$ldcrit, critsum = guarded(9, 0),
            work = guarded(1000, 0), lwork = 1000L, iwork = iguarded(100, 0),
            liwork = 100L, job = 11L, info = -99L)
    expect_identical(r$info, 1L, info = names(b))
    expect_identical(r$isum[c(1, 2, 4)], rep(ISENTINEL, 3), info = names(b))
    expect_identical(r$y, y)
    expect_identical(r$pts, pts)
  }
  r <- tpss(pts, y, ngrid = 0L)          # an empty table is fine
  expect_true(r$info %in% c(0L, -1L, -2L))
})

test_that("dtpss_ statuses of the data and the workspace", {
  dat <- replicated(38)
  n <- nrow(dat$pts)
  # equal coordinates, different covariates
  cov <- matrix(as.double(seq_len(n)), n)
  r <- tpss(dat$pts, dat$y, covar = cov, job = 1L, nuniq = n)
  expect_identical(r$info, 2L)
  # exact duplicates without replicate handling: the projected kernel is singular
  r <- tpss(dat$pts, dat$y, job = 0L)
  expect_identical(r$info, 102L)
  expect_identical(r$isum[1], n - 3L)
  # too few distinct points for the polynomial part
  r <- tpss(dat$pts[c(1, 2, 3, 1, 2), ], dat$y[1:5], job = 1L, nuniq = 3L)
  expect_identical(r$info, 5L)
  expect_identical(r$isum[2:4], c(6L, 3L, 3L))
  r <- tpss(dat$pts[1:3, ], dat$y[1:3], job = 0L)
  expect_identical(r$info, 5L)

  # real workspace: the minimum passes and nothing past it is written
  lw <- (3 + 12 + 2) * 12 + n
  ok <- tpss(dat$pts, dat$y, job = 11L, nuniq = 12L, lwork = lw)
  expect_true(ok$info <= 0L && all(ok$intact))
  r <- tpss(dat$pts, dat$y, job = 11L, nuniq = 12L, lwork = lw - 1L)
  expect_identical(r$info, 3L)
  expect_identical(r$isum[2:4], c(15L, 3L, 12L))
  # replicate detection itself needs npts reals
  r <- tpss(dat$pts, dat$y, job = 1L, nuniq = 12L, lwork = n - 1L)
  expect_identical(r$info, 3L)
  expect_identical(r$isum[c(1, 2, 4)], rep(ISENTINEL, 3))

  # integer workspace: 2 npts plus the larger of ndim and the order n of
  # the projected kernel (here ndim = 3 > n = 1)
  set.seed(39)
  p3 <- matrix(runif(15), 5, 3); y3 <- rnorm(5)
  ok <- tpss(p3, y3, job = 0L, liwork = 13L, lwork = 200L)
  expect_true(ok$info <= 0L && all(ok$intact))
  r <- tpss(p3, y3, job = 0L, liwork = 12L, lwork = 200L)
  expect_identical(r$info, 4L)
  r <- tpss(dat$pts, dat$y, job = 1L, nuniq = 12L, liwork = 2L * n - 1L)
  expect_identical(r$info, 4L)

  # the fit's own workspace test at the driver's minimum when nuniq < 2 nt
  set.seed(40)
  p8 <- matrix(runif(16), 8, 2)
  r <- tpss(p8, surface(p8), m = 3L, job = 0L)
  expect_identical(r$info, 203L)
})

test_that("dtpss_ output in the units of y scales exactly with y 2^k", {
  # the fit is made for y brought near one by a power of two, so y 2^k gives
  # the same lambda and trace and every output scaled by 2^k or 4^k
  set.seed(36)
  pts <- matrix(runif(60), 30, 2)
  pts <- rbind(pts, pts[1:4, ])  # replicates: pure error enters
  f <- surface(pts)
  y <- f + rnorm(34, sd = 0.1)
  r <- tpss(pts, y, job = 1011L, hatdiag = f, ngrid = 8L)
  for (k in c(-300, 300)) {
    s <- 2^k
    b <- tpss(pts, y * s, job = 1011L, hatdiag = f * s, ngrid = 8L)
    lab <- sprintf("y 2^%d", k)
    expect_identical(b$info, r$info, label = lab)
    expect_identical(b$y, r$y * s, label = lab)
    expect_identical(b$coef, r$coef * s, label = lab)
    expect_identical(b$rsum[1:5], r$rsum[1:5] * c(1, s^2, s^2, 1, s^2), label = lab)
    expect_identical(b$crit, r$crit * rep(c(1, s^2, s^2), each = 8), label = lab)
    expect_identical(b$critsum, r$critsum * rep(c(1, s^2, s^2), each = 3), label = lab)
    expect_identical(b$hatdiag, r$hatdiag, label = lab)
  }
})

test_that("dtpss_ on y without a penalised part: lambda at the upper limit", {
  # rounding leaves a penalised part of about n eps |y|; the criterion of
  # that noise put lambda anywhere (trace 54.7 for a quadratic, m = 3)
  set.seed(37)
  n <- 60L
  pts <- matrix(runif(2 * n), n, 2)
  quad <- 1 + 2 * pts[, 1] - 3 * pts[, 2] + pts[, 1]^2 - pts[, 1] * pts[, 2] + 0.5 * pts[, 2]^2
  cases <- list(list(lab = "constant, m = 2", y = rep(3.7, n), m = 2L, nnull = 3L),
                list(lab = "linear, m = 2", y = 1 + pts[, 1] - 2 * pts[, 2], m = 2L, nnull = 3L),
                list(lab = "quadratic, m = 3", y = quad, m = 3L, nnull = 6L),
                list(lab = "zero", y = numeric(n), m = 2L, nnull = 3L))
  for (cs in cases) {
    r <- tpss(pts, cs$y, m = cs$m, job = 10L)
    expect_identical(r$info, -2L, label = cs$lab)
    expect_identical(r$critsum[1, 1], r$lamrange[2], label = cs$lab)
    edf <- n - r$rsum[4]
    expect_true(edf >= cs$nnull && edf < cs$nnull + 0.1, label = cs$lab)
    expect_equal(sum(r$hatdiag), edf, tolerance = 1e-10, label = cs$lab)
    expect_lt(max(abs(r$y - cs$y)), 1e-12 * max(1, abs(cs$y)))
    # a fixed lambda is kept
    b <- tpss(pts, cs$y, m = cs$m, job = 100L, lamrange = c(-2, -2))
    expect_identical(b$info, -1L, label = cs$lab)
    expect_equal(b$rsum[1], 0.01 / n)
  }
  # a penalised part well above rounding is smoothed as usual
  r <- tpss(pts, quad + 1e-9 * sin(9 * pts[, 1]), m = 3L, job = 0L)
  expect_gt(n - r$rsum[4], 6.5)
})
