# The GCV fit of a thin-plate problem in diagonal form, end to end, against
# dense solutions of the penalised system and a brute-force search of the
# criterion.

gcv1 <- function(pb, job = 1L, lamrange = c(0, 0), ngrid = 15L,
                 ldcrit = ngrid, cost = 1, pesse = 0, npts = pb$nrow,
                 y = pb$y, hatdiag = rep(SENTINEL, pb$nrow), sv = pb$sv,
                 k = pb$k, ldk = pb$ld, t = pb$t, ldt = pb$ld,
                 nrow = pb$nrow, nnull = pb$nnull,
                 lwork = pb$nrow + sum(sv^2 > 0), extra = 1L) {
  vd("dgcv1_", k = as.double(k), ldk = as.integer(ldk), y = as.double(y),
     nrow = as.integer(nrow), npts = as.integer(npts), t = as.double(t),
     ldt = as.integer(ldt), nnull = as.integer(nnull),
     qraux = as.double(pb$qraux), sv = as.double(sv),
     hatdiag = as.double(hatdiag), lamrange = as.double(lamrange),
     cost = as.double(cost), pesse = as.double(pesse),
     ngrid = as.integer(ngrid), rsum = rep(SENTINEL, 5),
     coef = rep(SENTINEL, pb$nnull + pb$nrow + 1L),
     crit = rep(SENTINEL, 3 * max(ldcrit, 1L)), ldcrit = as.integer(ldcrit),
     critsum = rep(SENTINEL, 9), work = rep(SENTINEL, max(lwork, 0L) + extra),
     lwork = as.integer(lwork), job = as.integer(job), info = 99L)
}

# Dense criterion at x = log10(a): npts (RSS + pesse) / (npts - cost tr)^2,
# tr the penalised part of the trace of the influence matrix.
dense_v <- function(pb, x, npts, pesse, cost) {
  f <- dense_fit(pb, 10^x)
  rss <- sum((pb$y - f$fitted)^2) + pesse
  d <- npts - pb$nnull - cost * (sum(diag(f$hat)) - pb$nnull)
  if (d <= 0) 1e20 else npts * rss / d^2
}

brute_min <- function(pb, lo, hi, npts, pesse, cost) {
  v <- function(x) dense_v(pb, x, npts, pesse, cost)
  xs <- seq(lo, hi, length.out = 201)
  j <- which.min(vapply(xs, v, 0))
  h <- xs[2] - xs[1]
  optimize(v, c(xs[j] - h, xs[j] + h), tol = 1e-9)
}

test_that("dgcv1_ matches the dense fit at the lambda it chose", {
  cases <- list(
    list(n = 14L, nn = 2L, drop = 0L, npts = 14L, pesse = 0, cost = 1, seed = 1L),
    list(n = 12L, nn = 3L, drop = 2L, npts = 12L, pesse = 0, cost = 1, seed = 2L),
    list(n = 11L, nn = 2L, drop = 0L, npts = 16L, pesse = 0.05, cost = 1, seed = 3L),
    list(n = 13L, nn = 2L, drop = 0L, npts = 13L, pesse = 0, cost = 1.4, seed = 4L)
  )
  for (cs in cases) {
    pb <- diag_problem(cs$n, cs$nn, seed = cs$seed, drop = cs$drop, ldpad = 1L,
                       noise = 0.2)
    out <- gcv1(pb, job = 1L, npts = cs$npts, pesse = cs$pesse, cost = cs$cost)
    expect_identical(out$info, 0L)
    nsv <- pb$nsv
    s <- pb$sv[seq_len(nsv)]
    expect_equal(out$lamrange, c(2 * log10(s[nsv]) - 2, 2 * log10(s[1]) + 2))
    crit <- matrix(out$crit, 15)
    critsum <- matrix(out$critsum, 3)
    xhat <- critsum[1, 1]
    best <- brute_min(pb, out$lamrange[1], out$lamrange[2], cs$npts, cs$pesse,
                      cs$cost)
    expect_lt(abs(xhat - best$minimum), 1e-4)
    expect_lte(critsum[1, 2], best$objective * (1 + 1e-9))
    expect_equal(critsum[1, 2], dense_v(pb, xhat, cs$npts, cs$pesse, cs$cost),
                 tolerance = 1e-8)
    expect_equal(crit[, 2], vapply(crit[, 1], function(x)
      dense_v(pb, x, cs$npts, cs$pesse, cs$cost), 0), tolerance = 1e-7)

    a <- 10^xhat
    ref <- dense_fit(pb, a)
    co <- out$coef[seq_len(cs$nn + cs$n)]
    expect_lt(reldiff(out$y, ref$fitted), 1e-9)
    expect_lt(reldiff(out$hatdiag, diag(ref$hat)), 1e-9)
    if (cs$drop == 0L) {
      expect_lt(reldiff(co[seq_len(cs$nn)], ref$d), 1e-8)
      expect_lt(reldiff(co[-seq_len(cs$nn)], ref$c), 1e-8)
      expect_equal(out$rsum[2], drop(ref$c %*% pb$kern %*% ref$c), tolerance = 1e-7)
    }
    expect_equal(out$rsum[1], a / cs$npts)
    expect_equal(out$rsum[3], sum((pb$y - ref$fitted)^2) + cs$pesse,
                 tolerance = 1e-9)
    expect_equal(out$rsum[4], cs$npts - cs$nn - cs$cost * (sum(out$hatdiag) - cs$nn),
                 tolerance = 1e-12)
    expect_identical(out$rsum[5], SENTINEL)
    expect_true(tail_intact(out$work))
    expect_true(tail_intact(out$coef))
    blk <- gcvcom()
    expect_identical(c(blk$npts, blk$nnull), c(cs$npts, cs$nn))
    expect_identical(c(blk$rss, blk$trdf), out$rsum[3:4])
    resid <- qr.qty(pb$qrt, pb$y)[-seq_len(cs$nn)]
    z <- drop(crossprod(pb$u[, seq_len(nsv), drop = FALSE], resid))
    expect_lt(abs(blk$rssadd - (sum(resid^2) - sum(z^2) + cs$pesse)),
              1e-12 * sum(pb$y^2))
    # criterion at lambda = 0 and lambda = infinity
    q <- cs$npts - cs$nn
    if (q != nsv) {
      expect_equal(critsum[2, 2], cs$npts * blk$rssadd / (q - nsv)^2)
    } else {
      expect_equal(critsum[2, 2], cs$npts * sum((z / s^2)^2) / sum(1 / s^2)^2,
                   tolerance = 1e-10)
    }
    expect_equal(critsum[3, 2],
                 (sum(lm.fit(pb$tm, pb$y)$residuals^2) + cs$pesse) / q,
                 tolerance = 1e-10)
    expect_true(all(crit[, 3] == SENTINEL))
    expect_true(all(critsum[, 3] == SENTINEL))
  }
})

test_that("dgcv1_ options: no diagonal, supplied limits, error estimates", {
  pb <- diag_problem(12L, 2L, seed = 7L, noise = 0.2)
  f <- sin(2 * pi * pb$x)
  plain <- gcv1(pb, job = 0L, hatdiag = f)
  expect_identical(plain$hatdiag, f)
  expect_identical(plain$info, 0L)
  expect_gt(diff(plain$lamrange), 0)

  # equal supplied limits fix lambda; the fit is complete and flagged -1
  fixed <- gcv1(pb, job = 11L, lamrange = c(-3, -3), ngrid = 4L)
  expect_identical(fixed$info, -1L)
  expect_identical(fixed$lamrange, c(-3, -3))
  expect_equal(fixed$rsum[1], 10^-3 / 12)
  expect_lt(reldiff(fixed$y, dense_fit(pb, 1e-3)$fitted), 1e-9)
  expect_lt(reldiff(fixed$hatdiag, diag(dense_fit(pb, 1e-3)$hat)), 1e-9)
  expect_true(all(matrix(fixed$crit, 4)[, 1] == -3))

  # supplied limits above the minimum: warning -1 after a complete fit
  xhat <- matrix(plain$critsum, 3)[1, 1]
  up <- gcv1(pb, job = 10L, lamrange = c(xhat + 1, xhat + 3))
  expect_identical(up$info, -1L)
  expect_lte(matrix(up$critsum, 3)[1, 1], xhat + 1)
  expect_lt(reldiff(up$y, dense_fit(pb, 10^matrix(up$critsum, 3)[1, 1])$fitted), 1e-9)
  down <- gcv1(pb, job = 10L, lamrange = c(xhat - 3, xhat - 1))
  expect_identical(down$info, -2L)

  # error estimates: hatdiag comes back as Q'f
  est <- gcv1(pb, job = 100L, hatdiag = f)
  expect_equal(est$hatdiag, qr.qty(pb$qrt, f), tolerance = 1e-13)
  crit <- matrix(est$crit, 15)
  mse <- function(x) sum((dense_fit(pb, 10^x)$fitted - f)^2) / 12
  expect_equal(crit[, 3], vapply(crit[, 1], mse, 0), tolerance = 1e-7)
  expect_equal(matrix(est$critsum, 3)[1, 3], mse(matrix(est$critsum, 3)[1, 1]),
               tolerance = 1e-7)
  expect_identical(est$y, plain$y)
  expect_identical(est$coef, plain$coef)
  # both: the diagonal replaces the reference values after the estimates
  both <- gcv1(pb, job = 101L, hatdiag = f)
  expect_identical(both$crit, est$crit)
  expect_lt(reldiff(both$hatdiag, diag(dense_fit(pb, 10^matrix(both$critsum, 3)[1, 1])$hat)),
            1e-9)
})

test_that("dgcv1_ failed checks leave every argument and gcvcom_ untouched", {
  pb <- diag_problem(9L, 2L, seed = 5L, ldpad = 1L)
  n <- 9L; nsv <- pb$nsv
  cases <- list(
    list(info = 1L, args = list(nrow = 0L)),
    list(info = 1L, args = list(nnull = 9L, nrow = 9L)),
    list(info = 1L, args = list(nnull = 0L)),
    list(info = 1L, args = list(ldk = 8L)),
    list(info = 1L, args = list(ldt = 8L)),
    list(info = 2L, args = list(ngrid = -1L)),
    list(info = 2L, args = list(ngrid = 6L, ldcrit = 5L)),
    list(info = 3L, args = list(lwork = 2L + 9L - 1L)),
    # long enough for nnull + npts, not for the nrow + nsv the fit uses
    list(info = 3L, args = list(lwork = n + nsv - 1L)),
    list(info = 4L, args = list(job = 10L, lamrange = c(1, 0)))
  )
  for (cs in cases) {
    set_gcvcom(rssadd = -5, npts = -5L, nnull = -5L, rss = -5, trdf = -5)
    args <- c(list(pb), cs$args)
    if (is.null(cs$args$lamrange)) args$lamrange <- c(7, 8)
    hat_in <- seq_len(n) / 10
    args$hatdiag <- hat_in
    out <- do.call(gcv1, args)
    expect_identical(out$info, cs$info)
    expect_identical(out$y, pb$y)
    expect_identical(out$hatdiag, hat_in)
    expect_identical(out$lamrange, args$lamrange)
    expect_identical(out$k, as.double(pb$k))
    for (nm in c("rsum", "coef", "crit", "critsum", "work"))
      expect_true(all(out[[nm]] == SENTINEL), info = nm)
    expect_identical(gcvcom(), list(rssadd = -5, rss = -5, trdf = -5,
                                    npts = -5L, nnull = -5L))
  }
  # the workspace the fit uses is enough, and nothing past it is touched
  ok <- gcv1(pb, lwork = n + nsv, extra = 3L)
  expect_identical(ok$info, 0L)
  expect_true(tail_intact(ok$work, 3L))
})

test_that("dgcv1_ stage statuses and what they leave", {
  pb <- diag_problem(9L, 2L, seed = 6L)
  # no positive singular value: criterion stage, status 1
  zero <- gcv1(pb, sv = numeric(7), lwork = 11L)
  expect_identical(zero$info, 11L)
  expect_equal(zero$y, qr.qty(pb$qrt, pb$y), tolerance = 1e-13)
  expect_true(all(zero$crit == SENTINEL))
  expect_identical(gcvcom()$npts, 9L)
  # a negative singular value before the end: status 2
  neg <- gcv1(pb, sv = c(pb$sv[1:6], -pb$sv[7]))
  expect_identical(neg$info, 12L)
  expect_true(all(neg$rsum == SENTINEL))
  # R1 numerically singular: coefficient stage, after the criterion outputs
  t <- pb$t
  t[2, 2] <- 1e-17 * t[1, 1]
  ill <- gcv1(pb, t = t, job = 1L)
  expect_identical(ill$info, 21L)
  good <- gcv1(pb, job = 1L)
  expect_identical(ill$critsum, good$critsum)
  expect_identical(ill$rsum[1:4], good$rsum[1:4])
  expect_true(all(ill$hatdiag == SENTINEL))
})
