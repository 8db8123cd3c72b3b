# The engine's own LINPACK routines (vdr_linpack) against R's factorisations:
# svd() (LAPACK), qr() with LINPACK's dqrdc2 and with LAPACK's pivoted QR,
# chol(pivot = TRUE), backsolve(), and R's own compiled dtrco.

lp <- function(routine, x, job, a1 = NULL, a2 = NULL)
  .Call(vandrel:::C_vdr_linpack, routine, x, as.integer(job), a1, a2)

set.seed(21)
# well separated singular values, so that the vectors are defined up to sign
sep_matrix <- function(n, p) {
  k <- min(n, p)
  qr.Q(qr(matrix(rnorm(n * n), n))) [, 1:k, drop = FALSE] %*%
    diag(2^(k:1), k) %*% t(qr.Q(qr(matrix(rnorm(p * p), p)))[, 1:k, drop = FALSE])
}

test_that("dsvdc gives svd()'s singular values and vectors (up to sign) for every job and shape", {
  mats <- list(tall = sep_matrix(8, 5), wide = sep_matrix(4, 7), square = sep_matrix(6, 6),
               row = sep_matrix(1, 3), col = sep_matrix(5, 1),
               rank2 = sep_matrix(6, 2) %*% matrix(rnorm(8), 2, 4))
  for (nm in names(mats)) for (job in c(0L, 11L, 21L)) {
    x <- mats[[nm]]; n <- nrow(x); p <- ncol(x); k <- min(n, p)
    r <- svd(x, nu = n, nv = p)
    out <- lp("dsvdc", x, job)
    info <- paste(nm, job)
    expect_identical(out$info, 0L, info = info)
    s1 <- r$d[1]
    expect_lt(max(abs(out$s[1:k] - r$d)), 1e-13 * s1, label = info)
    # the superdiagonal of the bidiagonal form (order min(n + 1, p)) is gone
    expect_lt(max(abs(out$e[seq_len(min(n + 1, p))])), 1e-13 * s1, label = info)
    if (job == 0L) next
    # the vectors of the nonzero singular values agree with LAPACK's up to sign
    nz <- which(r$d > 1e-10 * s1)
    sgn <- function(a, b) a * rep(sign(colSums(a * b)), each = nrow(a))
    expect_lt(max(abs(sgn(out$v[, nz, drop = FALSE], r$v[, nz, drop = FALSE]) - r$v[, nz])), 1e-12,
              label = info)
    expect_lt(max(abs(sgn(out$u[, nz, drop = FALSE], r$u[, nz, drop = FALSE]) - r$u[, nz])), 1e-12,
              label = info)
    # all of them orthonormal, and together the matrix
    expect_lt(max(abs(crossprod(out$v) - diag(p))), 1e-13, label = info)
    expect_lt(max(abs(crossprod(out$u) - diag(ncol(out$u)))), 1e-13, label = info)
    expect_lt(max(abs(out$u[, 1:k] %*% (out$s[1:k] * t(out$v[, 1:k])) - x)), 1e-13 * s1,
              label = info)
  }
  # the left vectors over x itself (as the kernel's decomposition asks)
  # are those of separate storage
  x <- mats$tall
  expect_identical(lp("dsvdc_over", x, 20L), lp("dsvdc", x, 20L))
})

test_that("dqrdc without pivoting is qr()'s LINPACK factor, with pivoting LAPACK's pivots and triangle", {
  x <- matrix(rnorm(40), 10, 4) %*% diag(c(1, 10, 0.1, 3))
  r <- qr(x, LAPACK = FALSE)
  out <- lp("dqrdc", x, 0L)
  expect_lt(max(abs(out$qr - r$qr)), 1e-13 * max(abs(x)))
  expect_lt(max(abs(out$qraux - r$qraux)), 1e-13)
  rp <- qr(x, LAPACK = TRUE)
  pv <- lp("dqrdc", x, 1L)
  expect_identical(pv$jpvt, rp$pivot)
  expect_lt(max(abs(abs(diag(pv$qr)) - abs(diag(rp$qr)))), 1e-13 * max(abs(x)))
})

test_that("dqrsl applies qr()'s factor as qr.qy, qr.qty, qr.coef, qr.resid and qr.fitted do", {
  x <- matrix(rnorm(36), 9, 4); y <- rnorm(9)
  r <- qr(x, LAPACK = FALSE)
  out <- lp("dqrsl", r$qr, 11111L, r$qraux, y)
  want <- list(qy = qr.qy(r, y), qty = qr.qty(r, y), b = qr.coef(r, y),
               rsd = qr.resid(r, y), xb = qr.fitted(r, y))
  for (nm in names(want))
    expect_lt(max(abs(out[[nm]] - want[[nm]])), 1e-13 * max(abs(y)) * kappa(x), label = nm)
  expect_identical(out$info, 0L)
  # a zero on R's diagonal stops the coefficients there
  z <- r$qr; z[3, 3] <- 0
  expect_identical(lp("dqrsl", z, 100L, r$qraux, y)$info, 3L)
})

test_that("dchdc with pivoting is chol(pivot = TRUE)'s factor and order", {
  g <- matrix(rnorm(42), 7, 6)
  a <- crossprod(g) + diag(6) * 0.1
  r <- chol(a, pivot = TRUE)
  out <- lp("dchdc", a, 1L)
  expect_identical(out$info, 6L)
  expect_identical(out$jpvt, attr(r, "pivot"))
  expect_lt(max(abs(out$a[upper.tri(a, diag = TRUE)] - r[upper.tri(r, diag = TRUE)])),
            1e-12 * max(a))
  # without pivoting: chol(); a semi-definite matrix of rank 3 stops after
  # at most its rank and a rounding's worth of pivots
  expect_lt(max(abs(lp("dchdc", a, 0L)$a[upper.tri(a, diag = TRUE)] - chol(a)[upper.tri(a, diag = TRUE)])),
            1e-12 * max(a))
  s <- crossprod(matrix(rnorm(18), 3, 6))
  st <- lp("dchdc", s, 1L)$info
  expect_gte(st, 3L)
  expect_lte(st, 6L)
})

test_that("dtrsl solves with backsolve() and dtrco estimates as R's compiled dtrco", {
  t_up <- matrix(rnorm(25), 5) * upper.tri(diag(5), diag = TRUE) + diag(5) * 4
  b <- rnorm(5)
  cases <- list(list(job = 1L, t = t_up, want = backsolve(t_up, b)),
                list(job = 11L, t = t_up, want = backsolve(t_up, b, transpose = TRUE)),
                list(job = 0L, t = t(t_up), want = forwardsolve(t(t_up), b)),
                list(job = 10L, t = t(t_up), want = forwardsolve(t(t_up), b, transpose = TRUE)))
  for (cs in cases) {
    out <- lp("dtrsl", cs$t, cs$job, b)
    expect_identical(out$info, 0L)
    expect_lt(max(abs(out$b - cs$want)), 1e-13 * max(abs(cs$want)), label = cs$job)
    rc <- lp("dtrco", cs$t, cs$job %% 10L)$rcond
    ref <- .Fortran(base:::.F_dtrco, cs$t, 5L, 5L, k = double(1), double(5), cs$job %% 10L)$k
    expect_equal(rc, ref, tolerance = 1e-13, label = cs$job)
  }
  z <- t_up; z[4, 4] <- 0
  expect_identical(lp("dtrsl", z, 1L, b)$info, 4L)
  expect_identical(lp("dtrco", z * 0, 1L)$rcond, 0)
})
