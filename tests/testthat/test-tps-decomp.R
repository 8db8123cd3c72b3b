# Reduction of a thin-plate problem to diagonal form: Q'KQ from the QR of T,
# the design at a set of points, and the Cholesky + SVD diagonalisation.

ftkf <- function(tq, k, ldk = nrow(k)) {
  n <- nrow(k)
  kk <- matrix(SENTINEL, ldk, n); kk[1:n, ] <- k
  r <- vd("dftkf_", t = tq$qr, ldt = nrow(tq$qr), npts = n, nt = ncol(tq$qr),
          qraux = tq$qraux, k = kk, ldk = as.integer(ldk), work = guarded(n))
  list(k = matrix(r$k, ldk), work = r$work)
}

test_that("dftkf_ forms Q'KQ for the Householder factor of T", {
  set.seed(11)
  for (cs in list(c(6, 1), c(9, 3), c(12, 4))) {
    n <- cs[1]; p <- cs[2]
    tm <- cbind(1, matrix(rnorm(n * (p - 1)), n))
    a <- matrix(rnorm(n * n), n); k <- a + t(a)
    tq <- qr(tm)                      # LINPACK Householder, full rank: no pivoting
    q <- qr.Q(tq, complete = TRUE)
    r <- ftkf(tq, k, ldk = n + 2)
    expect_lt(reldiff(r$k[1:n, ], crossprod(q, k %*% q)), 1e-13)
    expect_true(all(r$k[n + 1:2, ] == SENTINEL))
    expect_true(tail_intact(r$work))
  }
})

setup <- function(pts, m, covar = NULL, wts = 0, ldk = nrow(pts), nguard = 1L) {
  pts <- as.matrix(pts); n <- nrow(pts); d <- ncol(pts)
  nc <- if (is.null(covar)) 0L else ncol(covar)
  nt <- vd_ivalue("mkpoly_", m = as.integer(m), ndim = d) + nc
  vd("dsetup_", pts = pts, ldpts = n, covar = if (nc) covar else 0,
     ldcovar = if (nc) n else 1L, ndim = d, m = as.integer(m), ncovar = nc,
     npts = n, wts = if (length(wts) == 1) wts else as.double(wts),
     t = guarded(n * max(nt, 1L), nguard), ldt = n, nt = 0L,
     qraux = guarded(max(nt, 1L), nguard), k = guarded(ldk * n, nguard),
     ldk = as.integer(ldk), work = guarded(n, nguard), iwork = iguarded(d, nguard),
     info = -1L)
}

test_that("dsetup_ reduces the weighted design: QR of WT and Q'(WKW)Q", {
  set.seed(12)
  for (cs in list(c(1, 2), c(2, 2), c(2, 3), c(3, 2), c(3, 3))) {
    d <- cs[1]; m <- cs[2]; n <- 14
    pts <- matrix(runif(n * d), n, d)
    cov <- matrix(rnorm(n), n, 1)
    w <- sqrt(sample(1:3, n, TRUE))
    r <- setup(pts, m, cov, w)
    expect_identical(r$info, 0L)
    nt <- r$nt
    tm <- cbind(1, pts, if (m == 3) do.call(cbind, lapply(1:d, function(i)
      sapply(i:d, function(j) pts[, i] * pts[, j])))) 
    tm <- cbind(tm, cov)
    expect_identical(nt, ncol(tm))
    tq <- qr(w * tm)
    q <- qr.Q(tq, complete = TRUE)
    kt <- outer(w, w) * tps_kernel_matrix(pts, m)
    k <- matrix(r$k[1:(n * n)], n)
    expect_lt(reldiff(k, crossprod(q, kt %*% q)), 1e-12)
    # R up to the column signs of Q; the column space of T itself
    expect_lt(reldiff(abs(matrix(r$t[1:(n * nt)], n)[1:nt, ][upper.tri(diag(nt), TRUE)]),
                      abs(tq$qr[1:nt, ][upper.tri(diag(nt), TRUE)])), 1e-12)
    # symmetric, and the trace of K~ (zero diagonal) is kept
    expect_lt(max(abs(k - t(k))), 1e-12 * max(abs(k)))
    expect_lt(abs(sum(diag(k))), 1e-12 * max(abs(k)) * n)
    for (a in c("t", "qraux", "k", "work", "iwork")) expect_true(tail_intact(r[[a]]), info = a)
  }
})

test_that("dsetup_: no weighting and unit weights give identical results", {
  set.seed(13)
  pts <- matrix(runif(20), 10, 2)
  a <- setup(pts, 2, wts = 0)
  b <- setup(pts, 2, wts = rep(1, 10))
  for (x in c("t", "qraux", "k", "nt", "info")) expect_identical(a[[x]], b[[x]])
})

test_that("dsetup_ refuses counts and leading dimensions it cannot build with", {
  pts <- matrix(runif(10), 5, 2)
  cases <- list(
    list(m = 0L, ncovar = 0L, ldk = 5L, ldpts = 5L, info = 1L),   # mkpoly_ = 0
    list(m = 2L, ncovar = -1L, ldk = 5L, ldpts = 5L, info = 1L),  # would write 3 columns into nt = 2
    list(m = 2L, ncovar = 0L, ldk = 4L, ldpts = 5L, info = 2L),
    list(m = 2L, ncovar = 0L, ldk = 5L, ldpts = 4L, info = 2L))
  for (cs in cases) {
    r <- vd("dsetup_", pts = pts, ldpts = cs$ldpts, covar = 0, ldcovar = 1L, ndim = 2L,
            m = cs$m, ncovar = cs$ncovar, npts = 5L, wts = 0, t = guarded(15), ldt = 5L,
            nt = 0L, qraux = guarded(3), k = guarded(25), ldk = cs$ldk, work = guarded(5),
            iwork = iguarded(2), info = -1L)
    expect_identical(r$info, cs$info)
    expect_true(all(r$t[1:15] == 0) && all(r$k[1:25] == 0))
  }
})

sgdc1 <- function(a, lwork = 2L * nrow(a), lda = nrow(a)) {
  n <- nrow(a)
  aa <- matrix(SENTINEL, lda, n); aa[1:n, ] <- a
  r <- vd("dsgdc1_", a = aa, lda = as.integer(lda), n = n, sv = guarded(n),
          ipvt = iguarded(n), work = guarded(lwork), lwork = as.integer(lwork), info = -1L)
  r$a <- matrix(r$a, lda)
  r
}

test_that("dsgdc1_ gives the eigenvalues (as sv^2) and eigenvectors of an SPD matrix", {
  set.seed(14)
  for (n in c(1, 2, 5, 12)) {
    b <- matrix(rnorm(n * n), n)
    a <- crossprod(b) + diag(0.1, n)
    r <- sgdc1(a, lda = n + 1)
    expect_identical(r$info, 0L)
    u <- r$a[1:n, , drop = FALSE]
    sv <- r$sv[1:n]
    ev <- eigen(a, symmetric = TRUE)$values
    expect_lt(reldiff(sv^2, ev), 1e-12)
    expect_true(all(diff(sv) <= 0))
    expect_lt(max(abs(crossprod(u) - diag(n))), 1e-12)
    expect_lt(reldiff(a %*% u, u %*% diag(sv^2, n)), 1e-12)
    expect_true(all(r$a[n + 1, ] == SENTINEL))
    expect_true(tail_intact(r$sv) && tail_intact(r$work) && tail_intact(r$ipvt))
  }
})

test_that("dsgdc1_ small cases: 1x1, diag(1, 4), a zero row, empty", {
  r <- sgdc1(matrix(9))
  expect_identical(r$info, 0L)
  expect_equal(r$sv[1], 3)
  expect_equal(abs(r$a[1, 1]), 1)

  r <- sgdc1(diag(c(1, 4)))
  expect_equal(r$sv[1:2], c(2, 1))
  expect_equal(abs(r$a[1:2, 1]), c(0, 1))

  a <- diag(c(2, 0, 3)); a[1, 3] <- a[3, 1] <- 0.5
  r <- sgdc1(a)
  expect_identical(r$info, 2L)
  expect_identical(r$sv[1:3], c(0, 0, 0))

  r <- vd("dsgdc1_", a = SENTINEL, lda = 1L, n = 0L, sv = SENTINEL, ipvt = ISENTINEL,
          work = SENTINEL, lwork = 0L, info = -1L)
  expect_identical(r$info, 0L)
  expect_identical(c(r$a, r$sv, r$work), rep(SENTINEL, 3))
})

test_that("dsgdc1_ needs lwork >= 2n", {
  a <- diag(3) + 0.1
  ok <- sgdc1(a, lwork = 6L)
  expect_identical(ok$info, 0L)
  expect_true(tail_intact(ok$work))
  short <- sgdc1(a, lwork = 5L)
  expect_identical(short$info, 1L)
  expect_identical(short$a[1:3, ], a)
  expect_true(all(short$sv[1:3] == 0))
})

test_that("dsgdc1_ refuses lda < n, whose last column would run past a", {
  a <- diag(3) + 0.1
  r <- vd("dsgdc1_", a = guarded(6), lda = 2L, n = 3L, sv = guarded(3),
          ipvt = iguarded(3), work = guarded(6), lwork = 6L, info = -1L)
  expect_identical(r$info, 4L)
  expect_true(all(r$a[1:6] == 0) && tail_intact(r$a))
  expect_true(all(r$sv[1:3] == 0) && all(r$ipvt[1:3] == 0L))
})
