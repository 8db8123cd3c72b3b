# Semi-norm smoothing: the driver dsnsm_ and its fit stage dgcv_ / dcfcr_,
# against a dense solve of (X'X + npts lambda S) beta = X'y.

snsm_problem <- function(kind, seed) {
  set.seed(seed)
  switch(kind,
    ridge = {
      X <- matrix(rnorm(40 * 6), 40, 6)
      list(X = X, y = drop(X %*% c(2, -1, 0.5, 0, 1, -2)) + rnorm(40),
           S = diag(6), nnull = 0L)
    },
    spline = {
      x <- sort(runif(60)); X <- bspline_design(x, 12L)
      list(X = X, y = sin(2 * pi * x) + 0.3 * rnorm(60), S = diff_penalty(12),
           nnull = 2L)
    },
    wide = {
      # 20 coefficients, 18 observations: 18 penalised directions against
      # 16 residual degrees of freedom
      x <- (seq_len(18) - 0.5) / 18; X <- bspline_design(x, 20L)
      list(X = X, y = sin(2 * pi * x) + 0.4 * rnorm(18), S = diff_penalty(20),
           nnull = 2L)
    },
    short = {
      # second differences have rank ncol - 2 while only one null direction
      # is declared
      x <- sort(runif(50)); X <- bspline_design(x, 10L)
      list(X = X, y = exp(x) + 0.2 * rnorm(50), S = diff_penalty(10),
           nnull = 1L)
    })
}

test_that("dsnsm_ matches the dense penalised solve at its GCV choice", {
  cases <- read.table(header = TRUE, text = "
    kind   seed job  info nnull_out
    ridge  41   1    0    0
    spline 42   1    0    2
    wide   43   1    0    2
    short  44   1    -3   2
    spline 42   1001 0    2
  ")
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lab <- sprintf("%s, job %d", cs$kind, cs$job)
    pb <- snsm_problem(cs$kind, cs$seed)
    n <- nrow(pb$X); p <- ncol(pb$X)
    fit <- snsm_call(pb$X, pb$y, pb$S, pb$nnull, job = cs$job)
    expect_identical(fit$info, cs$info, label = lab)
    expect_identical(fit$nnull, as.integer(cs$nnull_out), label = lab)
    k <- p - cs$nnull_out
    expect_identical(fit$isum, as.integer(c(min(k, n - cs$nnull_out), p, cs$nnull_out)),
                     label = lab)
    expect_identical(fit$rsum[5], 1, label = lab)
    a <- fit$rsum[1] * n
    expect_equal(log10(a), fit$critsum[1], tolerance = 1e-12, label = lab)

    ref <- pls_fit(pb$X, pb$y, pb$S, a)
    expect_lt(reldiff(fit$coef, ref$beta), 1e-8, label = lab)
    expect_lt(reldiff(fit$y, ref$fitted), 1e-10, label = lab)
    expect_lt(reldiff(fit$hatdiag, ref$hat), 1e-10, label = lab)
    expect_equal(fit$rsum[4], n - ref$trace, tolerance = 1e-10, label = lab)
    expect_equal(fit$rsum[3], sum((pb$y - ref$fitted)^2), tolerance = 1e-10, label = lab)
    # penalty of the fit: beta' S beta
    expect_equal(fit$rsum[2], drop(t(ref$beta) %*% pb$S %*% ref$beta),
                 tolerance = 1e-8, label = lab)

    # the chosen parameter minimises the GCV function computed directly
    xhat <- gcv_argmin(pb$X, pb$y, pb$S, fit$lamrange[1], fit$lamrange[2])
    expect_lt(abs(fit$critsum[1] - xhat), 1e-4, label = lab)
    expect_lte(gcv_dense(pb$X, pb$y, pb$S, fit$critsum[1]),
               gcv_dense(pb$X, pb$y, pb$S, xhat) * (1 + 1e-10), label = lab)
    expect_equal(fit$critsum[4], gcv_dense(pb$X, pb$y, pb$S, fit$critsum[1]),
                 tolerance = 1e-10, label = lab)

    # nothing written past the arrays
    expect_true(tail_intact(fit$work) && tail_intact(fit$iwork) &&
                tail_intact(fit$sv), label = lab)
  }
})

test_that("truncated dsnsm_ with tau = 0 gives the full fit", {
  pb <- snsm_problem("wide", 46)
  full <- snsm_call(pb$X, pb$y, pb$S, pb$nnull, job = 1L)
  trunc <- snsm_call(pb$X, pb$y, pb$S, pb$nnull, job = 1001L)
  expect_identical(c(full$info, trunc$info), c(0L, 0L))
  expect_identical(trunc$isum, full$isum)
  expect_identical(trunc$rsum[5], 1)
  expect_lt(reldiff(trunc$sv[1:full$isum[1]], full$sv[1:full$isum[1]]), 1e-12)
  # the same minimum of the criterion; its location on a flat minimum is
  # fixed only to about sqrt(eps), and the fit follows it
  expect_equal(trunc$critsum[4], full$critsum[4], tolerance = 1e-12)
  expect_lt(abs(trunc$critsum[1] - full$critsum[1]), 1e-6)
  for (f in c("y", "coef", "hatdiag", "lamrange"))
    expect_lt(reldiff(trunc[[f]], full[[f]]), 1e-6, label = f)
  expect_lt(reldiff(trunc$rsum[1:4], full$rsum[1:4]), 1e-6)
  # at one fixed lambda the two fits agree to rounding
  lam <- full$lamrange[1] + 0.6 * diff(full$lamrange)
  full <- snsm_call(pb$X, pb$y, pb$S, pb$nnull, job = 11L, lamrange = c(lam, lam))
  trunc <- snsm_call(pb$X, pb$y, pb$S, pb$nnull, job = 1011L, lamrange = c(lam, lam))
  for (f in c("y", "coef", "hatdiag"))
    expect_lt(reldiff(trunc[[f]], full[[f]]), 1e-9, label = f)
  expect_lt(reldiff(trunc$rsum[1:4], full$rsum[1:4]), 1e-9)
})

test_that("truncated dsnsm_ on a low-rank design drops the tail and reports it", {
  set.seed(46)
  n <- 50L; p <- 10L
  X <- matrix(rnorm(n * 4), n, 4) %*% matrix(rnorm(4 * p), 4, p) +
    1e-8 * matrix(rnorm(n * p), n, p)
  y <- drop(X %*% rnorm(p)) + rnorm(n)
  tau <- 1e6
  # the same fixed parameter for both, so that only the decomposition differs
  lam <- c(0.5, 0.5)
  full <- snsm_call(X, y, diag(p), 0L, job = 10L, lamrange = lam)
  trunc <- snsm_call(X, y, diag(p), 0L, job = 1010L, lamrange = lam, tau = tau)
  expect_identical(c(full$info, trunc$info), c(-1L, -1L))
  expect_identical(full$isum[1], p)
  expect_identical(trunc$isum[1], 5L)  # rank 4, and the first negligible row
  a <- 10^0.5
  r5 <- trunc$rsum[5]
  expect_true(r5 < 1 && r5 > 0)
  truncss <- a * (1 / r5 - 1)
  expect_lte(truncss, 2^-52 * tau * sum(X^2))
  expect_lt(reldiff(trunc$y, full$y), 1e-6)
  expect_lt(reldiff(full$y, pls_fit(X, y, diag(p), a)$fitted), 1e-10)
})

test_that("dsnsm_ argument checks write only isum(2)", {
  pb <- snsm_problem("spline", 47)
  n <- 60L; p <- 12L
  checks <- list(
    list(lab = "npts 0", a = list(npts = 0L), info = 1L),
    list(lab = "ncol 0", a = list(ncol = 0L, nnull = 0L), info = 1L),
    list(lab = "nnull = ncol", a = list(nnull = 12L), info = 1L),
    list(lab = "nnull < 0", a = list(nnull = -1L), info = 1L),
    list(lab = "npts <= nnull", a = list(npts = 2L), info = 1L),
    list(lab = "lwork", a = list(lwork = snsm_lwork(n, p, 2L) - 1L), info = 2L),
    list(lab = "liwork", a = list(liwork = 10L + 12L - 1L), info = 3L),
    list(lab = "ngrid < 0", a = list(ngrid = -1L, ldcrit = 1L), info = 4L),
    list(lab = "ngrid > ldcrit", a = list(ngrid = 5L, ldcrit = 4L), info = 4L),
    list(lab = "tau < 0", a = list(tau = -1e-300), info = 4L)
  )
  for (ck in checks) {
    fit <- do.call(snsm_call, modifyList(list(X = pb$X, y = pb$y, S = pb$S, nnull = 2L), ck$a))
    expect_identical(fit$info, ck$info, label = ck$lab)
    expect_identical(fit$isum, c(ISENTINEL, ck$a$ncol %||% 12L, ISENTINEL),
                     label = ck$lab)
    expect_identical(fit$y, pb$y, label = ck$lab)
    expect_identical(fit$x[1:n, ], pb$X, label = ck$lab)
    expect_true(all(fit$rsum == SENTINEL) && all(fit$coef == SENTINEL) &&
                all(fit$sv == SENTINEL) && all(fit$work == SENTINEL),
                label = ck$lab)
  }
})

test_that("dsnsm_ decomposition and fit failures", {
  pb <- snsm_problem("spline", 48)
  w <- snsm_problem("wide", 48)
  X0 <- pb$X
  X0[, 12] <- X0[, 11]  # columns 11, 12 are the free ones under diag(1, ..., 1, 0, 0)
  cases <- list(
    list(lab = "ldx < ncol", info = 101L, isum = c(0L, 20L, 2L),
         a = list(X = w$X, y = w$y, S = w$S, nnull = 2L, ldx = 18L)),
    list(lab = "lds < ncol", info = 101L, isum = c(0L, 12L, 2L),
         a = list(lds = 11L)),
    list(lab = "penalty of rank 0", info = 105L, isum = c(0L, 12L, 12L),
         a = list(S = matrix(0, 12, 12))),
    list(lab = "raised nnull >= npts", info = 106L, isum = c(0L, 12L, 9L),
         a = list(X = pb$X[1:9, ], y = pb$y[1:9], S = rand_penalty(12, 3))),
    list(lab = "rank above ncol - nnull", info = 111L, isum = c(0L, 12L, 2L),
         a = list(S = diag(12))),
    list(lab = "wide, short scratch", info = 131L, isum = c(0L, 20L, 2L),
         a = list(X = w$X, y = w$y, S = w$S, nnull = 2L,
                  lwork = 18L + 18L^2 + 40L - 2L + 18L * 16L + 18L)),
    list(lab = "inverted limits", info = 205L, isum = c(10L, 12L, 2L),
         a = list(job = 1010L, lamrange = c(1, 0))),
    list(lab = "zero design", info = 211L, isum = c(6L, 6L, 0L),
         a = list(X = matrix(0, 60, 6), S = diag(6), nnull = 0L)),
    list(lab = "collinear free part", info = 221L, isum = c(10L, 12L, 2L),
         a = list(X = X0, S = diag(c(rep(1, 10), 0, 0))))
  )
  for (cs in cases) {
    fit <- do.call(snsm_call, modifyList(list(X = pb$X, y = pb$y, S = pb$S, nnull = 2L),
                                    cs$a))
    expect_identical(fit$info, cs$info, label = cs$lab)
    expect_identical(fit$isum, cs$isum, label = cs$lab)
    if (cs$info < 200L) {
      expect_identical(fit$y, cs$a$y %||% pb$y, label = cs$lab)
      expect_true(all(fit$coef == SENTINEL) && all(fit$rsum[1:4] == SENTINEL),
                  label = cs$lab)
    }
    if (cs$info %in% c(205L, 211L, 221L))
      expect_identical(fit$rsum[5], 0, label = cs$lab)  # the untransformed truncss
    if (cs$info == 205L) expect_identical(fit$lamrange, c(1, 0))
  }
})

test_that("dsnsm_ reports the raised null space over a search-limit warning", {
  pb <- snsm_problem("short", 49)
  fit <- snsm_call(pb$X, pb$y, pb$S, 1L, job = 11L, lamrange = c(-1, -1))
  expect_identical(fit$info, -3L)
  expect_identical(fit$isum, c(8L, 10L, 2L))
  expect_true(all(fit$crit[1:25] == -1))
  ref <- pls_fit(pb$X, pb$y, pb$S, 0.1)
  expect_lt(reldiff(fit$y, ref$fitted), 1e-10)
  expect_lt(reldiff(fit$coef, ref$beta), 1e-8)
})

test_that("dgcv_ checks leave every argument untouched; dcfcr_ special cases", {
  pb <- snsm_problem("spline", 50)
  n <- 60L; p <- 12L; k <- 10L
  d <- dcom(pb$X, pb$S, 2L, ldx = n)
  expect_identical(d$info, 0L)
  h <- k * k + 2L * p - 2L
  gcv <- function(...) {
    a <- modifyList(list(x = d$x, ldx = n, y = pb$y, s = d$s, lds = d$lds,
                         npts = n, ncol = p, nnull = 2L, ipvt = d$ipvt[1:p],
                         dvec = d$dvec[1:h], ldvec = h, hatdiag = rep(SENTINEL, n),
                         lamrange = c(3, 4), cost = 1, ngrid = 5L,
                         rsum = rep(SENTINEL, 4), coef = rep(SENTINEL, p),
                         crit = rep(SENTINEL, 15), ldcrit = 5L,
                         critsum = rep(SENTINEL, 9), work = guarded(k + n),
                         lwork = k + n, job = 1L, info = 99L), list(...))
    do.call(vd, c(list("dgcv_"), a))
  }
  ok <- gcv()
  expect_identical(ok$info, 0L)
  ref <- pls_fit(pb$X, pb$y, pb$S, ok$rsum[1] * n)
  expect_lt(reldiff(ok$y, ref$fitted), 1e-10)
  expect_true(tail_intact(ok$work))

  checks <- list(
    list(lab = "npts <= nnull", a = list(npts = 2L), info = 1L),
    list(lab = "ncol <= nnull", a = list(nnull = 12L), info = 1L),
    list(lab = "nnull < 0", a = list(nnull = -1L), info = 1L),
    # ncol - nnull outside the int range (NA reaches C as INT_MIN)
    list(lab = "nnull INT_MIN", a = list(nnull = NA_integer_), info = 1L),
    list(lab = "ncol -INT_MAX", a = list(ncol = -.Machine$integer.max), info = 1L),
    list(lab = "ldx < npts", a = list(ldx = 59L), info = 1L),
    list(lab = "lds < ncol", a = list(lds = 11L), info = 1L),
    list(lab = "ngrid > ldcrit", a = list(ngrid = 6L), info = 2L),
    list(lab = "ldvec", a = list(ldvec = h - 1L), info = 3L),
    list(lab = "lwork", a = list(lwork = k + n - 1L), info = 4L),
    list(lab = "inverted limits", a = list(job = 10L, lamrange = c(4, 3)), info = 5L)
  )
  for (ck in checks) {
    set_gcvcom(rssadd = 7, npts = 3L, nnull = 1L, rss = 5, trdf = 2)
    out <- do.call(gcv, ck$a)
    expect_identical(out$info, ck$info, label = ck$lab)
    expect_identical(gcvcom(), list(rssadd = 7, rss = 5, trdf = 2, npts = 3L,
                                    nnull = 1L), label = ck$lab)
    expect_identical(out$y, pb$y, label = ck$lab)
    expect_identical(out$lamrange, ck$a$lamrange %||% c(3, 4), label = ck$lab)
    expect_true(all(out$rsum == SENTINEL) && all(out$coef == SENTINEL) &&
                all(out$crit == SENTINEL) && all(out$critsum == SENTINEL) &&
                all(out$hatdiag == SENTINEL), label = ck$lab)
  }

  # a zero on the diagonal of the penalty factor: caught after the criterion
  s0 <- d$s; s0[4, 4] <- 0
  out <- gcv(s = s0)
  expect_identical(out$info, 22L)
  expect_false(any(out$crit[1:10] == SENTINEL) || any(out$critsum[1:6] == SENTINEL))
  expect_identical(out$rsum[1], ok$rsum[1])

  # dcfcr_ with no component left: the penalised coefficients are zero
  out <- vd("dcfcr_", t = 0, ldt = 1L, nnull = 0L, s = diag(3), lds = 3L,
            ncol = 3L, npen = 3L, qrauxs = numeric(3), ipvt = 1:3, a12 = 0,
            lda12 = 1L, sv = numeric(3), nsv = 0L, v = diag(3), ldv = 3L,
            lamhat = 1, ytil = 0, z = 0, coef = rep(SENTINEL, 3), penalty = -1,
            work = 0, info = 99L)
  expect_identical(out$info, 0L)
  expect_identical(out$coef, c(0, 0, 0))
  expect_identical(out$penalty, 0)
})

test_that("dsnsm_: y in the span of the free columns, and y scaled by 2^k", {
  set.seed(51)
  X <- matrix(rnorm(40 * 8), 40, 8)
  S <- diff_penalty(8L, 2L)             # null space: linear coefficients
  y0 <- drop(X %*% (1:8))
  r <- snsm_call(X, y0, S, 2L, ngrid = 10L)
  expect_identical(r$info, -2L)
  expect_lt(40 - r$rsum[4], 2.1)
  expect_lt(reldiff(r$y, y0), 1e-12)
  # every output in the units of y scales exactly
  y <- y0 + rnorm(40, sd = 3)
  r <- snsm_call(X, y, S, 2L, ngrid = 10L, job = 100L, hatdiag = y0)
  for (k in c(-400, 400)) {
    s <- 2^k
    b <- snsm_call(X, y * s, S, 2L, ngrid = 10L, job = 100L, hatdiag = y0 * s)
    lab <- sprintf("y 2^%d", k)
    expect_identical(b$info, r$info, label = lab)
    expect_identical(b$y, r$y * s, label = lab)
    expect_identical(b$coef, r$coef * s, label = lab)
    expect_identical(b$rsum[1:5], r$rsum[1:5] * c(1, s^2, s^2, 1, 1), label = lab)
    expect_identical(b$crit[1:30], r$crit[1:30] * rep(c(1, s^2, s^2), each = 10), label = lab)
    expect_identical(b$critsum[1:9], r$critsum[1:9] * rep(c(1, s^2, s^2), each = 3),
                     label = lab)
  }
})
