# Fit quantities in the diagonal coordinates, against dense solutions of the
# penalised system: rotation, fitted values, hat diagonal, error estimates,
# coefficients.

# The pieces of a diagonal problem as the fit routines take them; u and k12
# live inside k, which has leading dimension ld.
fit_args <- function(pb) {
  nn <- pb$nnull; ld <- pb$ld
  list(t = as.double(pb$t), ldt = ld, nrow = as.integer(pb$nrow),
       nnull = as.integer(nn), qraux = pb$qraux)
}
u_block <- function(pb, nsv = pb$nsv) {
  m <- pb$nrow - pb$nnull
  ub <- matrix(SENTINEL, pb$ld, max(nsv, 1L))
  ub[seq_len(m), seq_len(nsv)] <- pb$u[, seq_len(nsv)]
  ub
}

rsap <- function(pb, nsv = pb$nsv, y = pb$y, extra = 1L) {
  a <- fit_args(pb)
  out <- vd("drsap_", t = a$t, ldt = a$ldt, nrow = a$nrow, nnull = a$nnull,
            qraux = a$qraux, u = as.double(u_block(pb, nsv)), ldu = pb$ld,
            nrowu = a$nrow - a$nnull, nsv = as.integer(nsv), y = as.double(y),
            rssnul = 0, rssrem = 0, work = guarded(nsv, extra))
  out
}

test_that("drsap_ rotates the response and splits its sum of squares", {
  for (cs in list(list(n = 9L, nn = 2L, drop = 0L), list(n = 10L, nn = 3L, drop = 2L))) {
    pb <- diag_problem(cs$n, cs$nn, seed = 3L, drop = cs$drop, ldpad = 2L)
    for (nsv in unique(c(pb$nsv, 0L))) {
      out <- rsap(pb, nsv)
      qty <- qr.qty(pb$qrt, pb$y)
      resid <- qty[-seq_len(cs$nn)]
      z <- drop(crossprod(pb$u[, seq_len(nsv), drop = FALSE], resid))
      expect_equal(out$y[seq_len(cs$nn)], qty[seq_len(cs$nn)], tolerance = 1e-13)
      expect_equal(out$y[cs$nn + seq_len(nsv)], z, tolerance = 1e-12)
      if (nsv < cs$n - cs$nn)
        expect_equal(out$y[(cs$nn + nsv + 1L):cs$n], resid[(nsv + 1L):length(resid)],
                     tolerance = 1e-13)
      rssnul <- sum(lm.fit(pb$tm, pb$y)$residuals^2)
      expect_equal(out$rssnul, rssnul, tolerance = 1e-12)
      expect_lt(abs(out$rssrem - (rssnul - sum(z^2))), 1e-12 * rssnul)
      expect_equal(sum(out$y[seq_len(cs$nn)]^2) + out$rssnul, sum(pb$y^2),
                   tolerance = 1e-13)
      expect_true(tail_intact(out$work))
    }
  }
  # full rank: nothing of Q2'y lies outside the span of u
  pb <- diag_problem(8L, 2L, seed = 5L)
  expect_lt(abs(rsap(pb)$rssrem), 1e-13 * sum(pb$y^2))
})

# The response rotated and its penalised components shrunk at a, as the
# coefficient step leaves them.
shrunk_response <- function(pb, a, nsv = pb$nsv) {
  r <- rsap(pb, nsv)$y
  z <- r[pb$nnull + seq_len(nsv)]
  s <- pb$sv[seq_len(nsv)]
  r[pb$nnull + seq_len(nsv)] <- s * z / (s^2 + a)
  r
}

pdcr <- function(pb, a, nsv = pb$nsv, extra = 1L) {
  ar <- fit_args(pb)
  r <- shrunk_response(pb, a, nsv)
  vd("dpdcr_", t = ar$t, ldt = ar$ldt, nrow = ar$nrow, nnull = ar$nnull,
     qraux = ar$qraux, sv = as.double(pb$sv[seq_len(max(nsv, 1L))]),
     nsv = as.integer(nsv), u = as.double(u_block(pb, nsv)), ldu = pb$ld,
     lamhat = as.double(a), ytil = r, z = r[-seq_len(pb$nnull)],
     yhat = rep(SENTINEL, pb$nrow), work = guarded(pb$nrow + nsv, extra))
}

test_that("dpdcr_ gives the fitted values of the penalised fit", {
  for (cs in list(list(n = 9L, nn = 2L, drop = 0L, a = 0.01),
                  list(n = 12L, nn = 3L, drop = 3L, a = 0.3),
                  list(n = 7L, nn = 2L, drop = 0L, a = 1e-9))) {
    pb <- diag_problem(cs$n, cs$nn, seed = 11L, drop = cs$drop, ldpad = 1L)
    out <- pdcr(pb, cs$a)
    expect_lt(reldiff(out$yhat, dense_fit(pb, cs$a)$fitted), 1e-9)
    expect_true(tail_intact(out$work))
  }
  # no penalised component: the least-squares fit by T
  pb <- diag_problem(8L, 2L, seed = 2L)
  out <- pdcr(pb, 1, nsv = 0L)
  expect_lt(reldiff(out$yhat, lm.fit(pb$tm, pb$y)$fitted.values), 1e-13)
})

hat_diag <- function(pb, a, nsv = pb$nsv, extra = 1L) {
  ar <- fit_args(pb)
  vd("ddiag_", t = ar$t, ldt = ar$ldt, nrow = ar$nrow, nnull = ar$nnull,
     qraux = ar$qraux, sv = as.double(pb$sv[seq_len(max(nsv, 1L))]),
     nsv = as.integer(nsv), u = as.double(u_block(pb, nsv)), ldu = pb$ld,
     lamhat = as.double(a), hatdiag = guarded(pb$nrow, extra),
     work = guarded(pb$nrow + nsv, extra))
}

test_that("ddiag_ is the diagonal of the influence matrix", {
  for (cs in list(list(n = 10L, nn = 2L, drop = 0L, a = 0.02),
                  list(n = 13L, nn = 3L, drop = 4L, a = 0.5),
                  list(n = 9L, nn = 2L, drop = 0L, a = 1e4))) {
    pb <- diag_problem(cs$n, cs$nn, seed = 4L, drop = cs$drop, ldpad = 2L)
    out <- hat_diag(pb, cs$a)
    h <- out$hatdiag[seq_len(cs$n)]
    expect_lt(reldiff(h, diag(dense_fit(pb, cs$a)$hat)), 1e-9)
    s <- pb$sv[seq_len(pb$nsv)]
    expect_equal(sum(h), cs$nn + sum(s^2 / (s^2 + cs$a)), tolerance = 1e-12)
    expect_true(tail_intact(out$hatdiag))
    expect_true(tail_intact(out$work))
  }
  pb <- diag_problem(9L, 3L, seed = 6L)
  # a = 0 with every residual direction penalised: the identity
  expect_equal(hat_diag(pb, 0)$hatdiag[1:9], rep(1, 9), tolerance = 1e-13)
  # no penalised component: the projection on the columns of T
  h0 <- hat_diag(pb, 1, nsv = 0L)$hatdiag[1:9]
  expect_equal(h0, rowSums(qr.Q(pb$qrt)^2), tolerance = 1e-13)
  expect_equal(sum(h0), 3, tolerance = 1e-13)
})

pmse <- function(pb, f, grid, xhat, npts = pb$nrow, ldcrit = length(grid),
                 nsv = pb$nsv, extra = 1L) {
  ar <- fit_args(pb)
  r <- rsap(pb, nsv)$y
  crit <- matrix(SENTINEL, max(ldcrit, 1L), 3)
  crit[seq_along(grid), 1] <- grid
  critsum <- matrix(SENTINEL, 3, 3)
  critsum[1, 1] <- xhat
  out <- vd("dpmse_", t = ar$t, ldt = ar$ldt, nrow = ar$nrow,
            npts = as.integer(npts), nnull = ar$nnull, qraux = ar$qraux,
            sv = as.double(pb$sv[seq_len(max(nsv, 1L))]), nsv = as.integer(nsv),
            u = as.double(u_block(pb, nsv)), ldu = pb$ld, ytil = r,
            z = r[-seq_len(pb$nnull)], ngrid = length(grid), ftrue = as.double(f),
            crit = as.double(crit), ldcrit = as.integer(max(ldcrit, 1L)),
            critsum = as.double(critsum), work = guarded(nsv, extra))
  out$crit <- matrix(out$crit, max(ldcrit, 1L))
  out$critsum <- matrix(out$critsum, 3)
  out
}

test_that("dpmse_ estimates the mean squared error at every lambda", {
  pb <- diag_problem(11L, 2L, seed = 8L, ldpad = 1L)
  f <- sin(2 * pi * pb$x)
  grid <- c(-6, -4, -2.5, -1)
  out <- pmse(pb, f, grid, xhat = -3.3, npts = 13L)
  mse <- function(a) sum((dense_fit(pb, a)$fitted - f)^2) / 13
  expect_equal(out$crit[, 3], vapply(10^grid, mse, 0), tolerance = 1e-8)
  expect_equal(out$critsum[1, 3], mse(10^-3.3), tolerance = 1e-8)
  # lambda = 0 interpolates; lambda = infinity is the fit by T alone
  expect_equal(out$critsum[2, 3], sum((pb$y - f)^2) / 13, tolerance = 1e-10)
  expect_equal(out$critsum[3, 3],
               sum((lm.fit(pb$tm, pb$y)$fitted.values - f)^2) / 13,
               tolerance = 1e-10)
  expect_identical(out$crit[, 1], grid)
  expect_true(all(out$crit[, 2] == SENTINEL))
  expect_true(all(out$critsum[2:3, 1:2] == SENTINEL))
  expect_true(tail_intact(out$work))
  expect_equal(out$ftrue, qr.qty(pb$qrt, f), tolerance = 1e-13)
  # f equal to the fit at some lambda: no error there, up to the rounding
  # of the two fits (relative 1e-12 is far above it, the MSE of f itself is
  # 0.01); never negative, at any lambda
  fit <- dense_fit(pb, 10^-2.5)$fitted
  at_fit <- pmse(pb, fit, grid, xhat = -2.5)
  expect_lt(at_fit$critsum[1, 3], 1e-24 * mean(fit^2))
  for (xh in seq(-6, 1, by = 0.5)) {
    fx <- dense_fit(pb, 10^xh)$fitted
    e <- pmse(pb, fx, grid, xhat = xh)
    expect_true(all(c(e$critsum[, 3], e$crit[, 3]) >= 0), label = sprintf("f = fit at %g", xh))
  }
  # no grid: only column 3 of the summary
  none <- pmse(pb, f, numeric(0), xhat = -3.3, ldcrit = 2L)
  expect_true(all(none$crit == SENTINEL))
  expect_equal(none$critsum[, 3], out$critsum[, 3] * 13 / 11, tolerance = 1e-14)
})

test_that("dpmse_ with dropped components keeps them out of every fit", {
  pb <- diag_problem(12L, 3L, seed = 9L, drop = 3L)
  f <- cos(3 * pb$x)
  out <- pmse(pb, f, c(-5, -2), xhat = -3)
  mse <- function(a) sum((dense_fit(pb, a)$fitted - f)^2) / 12
  expect_equal(out$crit[, 3], c(mse(1e-5), mse(1e-2)), tolerance = 1e-8)
  expect_equal(out$critsum[1, 3], mse(1e-3), tolerance = 1e-8)
  # lambda -> 0: the projection on span(T) and the kept singular vectors
  # (a dense solve at a tiny lambda would be too ill-conditioned to serve)
  keep <- cbind(pb$tm, pb$q[, -seq_len(pb$nnull)] %*% pb$u[, seq_len(pb$nsv)])
  expect_equal(out$critsum[2, 3], sum((qr.fitted(qr(keep), pb$y) - f)^2) / 12,
               tolerance = 1e-10)
  expect_equal(out$critsum[3, 3],
               sum((lm.fit(pb$tm, pb$y)$fitted.values - f)^2) / 12,
               tolerance = 1e-10)
})

cfcr1 <- function(pb, a, nsv = pb$nsv, t = pb$t, qraux = pb$qraux,
                  extra = 1L) {
  nn <- pb$nnull; n <- pb$nrow; m <- n - nn
  r <- rsap(pb, nsv)$y
  k12 <- matrix(SENTINEL, max(nn, 1L) + 1L, m)
  k12[seq_len(nn), ] <- pb$k[seq_len(nn), nn + seq_len(m)]
  vd("dcfcr1_", t = as.double(t), ldt = pb$ld, nnull = as.integer(nn),
     qraux = as.double(qraux), u = as.double(u_block(pb, nsv)), ldu = pb$ld,
     k12 = as.double(k12), ldk12 = nrow(k12), nrow = as.integer(n),
     sv = as.double(pb$sv[seq_len(max(nsv, 1L))]), nsv = as.integer(nsv),
     lamhat = as.double(a), ytil = r, z = r[nn + seq_len(nsv)],
     coef = guarded(nn + n, extra), penalty = 0,
     work = guarded(max(m, nn), extra), info = 99L)
}

test_that("dcfcr1_ gives the coefficients of the penalised fit", {
  for (cs in list(list(n = 10L, nn = 2L, a = 0.01), list(n = 12L, nn = 3L, a = 2),
                  list(n = 6L, nn = 3L, a = 1e-6))) {
    pb <- diag_problem(cs$n, cs$nn, seed = 12L, ldpad = 2L)
    out <- cfcr1(pb, cs$a)
    ref <- dense_fit(pb, cs$a)
    expect_identical(out$info, 0L)
    co <- out$coef[seq_len(cs$nn + cs$n)]
    expect_lt(reldiff(co[seq_len(cs$nn)], ref$d), 1e-8)
    expect_lt(reldiff(co[cs$nn + seq_len(cs$n)], ref$c), 1e-8)
    expect_lt(max(abs(crossprod(pb$tm, co[cs$nn + seq_len(cs$n)]))),
              1e-12 * sqrt(sum(ref$c^2)))
    expect_equal(out$penalty, sum(out$z^2), tolerance = 1e-14)
    # ztilde'ztilde is the roughness c'Kc of the fit
    expect_equal(out$penalty, drop(ref$c %*% pb$kern %*% ref$c), tolerance = 1e-7)
    expect_true(tail_intact(out$coef))
    expect_true(tail_intact(out$work))
  }
})

test_that("dcfcr1_ refuses an ill-conditioned polynomial part", {
  pb <- diag_problem(8L, 2L, seed = 1L)
  t <- pb$t
  t[2, 2] <- 1e-17 * t[1, 1]  # R1 numerically singular
  out <- cfcr1(pb, 0.1, t = t)
  expect_identical(out$info, 1L)
  # the right-hand side Q1'y - Q1'K Q2 u ctilde is left in place of d
  qty <- qr.qty(pb$qrt, pb$y)
  c2 <- crossprod(pb$q[, -(1:2)], dense_fit(pb, 0.1)$c)
  rhs <- qty[1:2] - pb$k[1:2, 3:8] %*% c2
  expect_lt(reldiff(out$coef[1:2], rhs), 1e-8)
})
