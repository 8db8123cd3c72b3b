# The null-space matrix T, the semi-kernel K and evaluation at new points.

maketg <- function(m, pts, covar = NULL, ldt = nrow(pts)) {
  pts <- as.matrix(pts)
  n <- nrow(pts); d <- ncol(pts)
  nc <- if (is.null(covar)) 0L else ncol(covar)
  np <- vd_ivalue("mkpoly_", m = as.integer(m), ndim = d)
  r <- vd("dmaketg_", m = as.integer(m), npts = n, ndim = d, pts = pts, ldpts = n,
          covar = if (nc) covar else 0, ldcovar = if (nc) n else 1L, ncovar = nc,
          npoly = 0L, t = matrix(SENTINEL, ldt, np + nc + 1L), ldt = as.integer(ldt),
          iwork = integer(d), info = -1L)
  list(t = matrix(r$t, ldt), npoly = r$npoly, info = r$info)
}

# Monomials in the library's order, built independently: all exponent
# vectors of degree e, in descending lexicographic order, degree by degree.

test_that("dmaketg_ builds the monomials in order, then the covariates", {
  set.seed(1)
  for (cs in list(c(1, 1), c(1, 3), c(2, 1), c(2, 2), c(3, 2), c(4, 1), c(4, 2), c(3, 3), c(5, 3))) {
    m <- cs[1]; d <- cs[2]
    pts <- matrix(runif(7 * d, -2, 2), 7, d)
    cov <- matrix(rnorm(14), 7, 2)
    r <- maketg(m, pts, cov, ldt = 9L)
    want <- ref_monomials(pts, m)
    expect_identical(r$info, 0L)
    expect_identical(r$npoly, ncol(want))
    expect_equal(r$t[1:7, 1:r$npoly], want, tolerance = 1e-14, ignore_attr = TRUE)
    expect_identical(r$t[1:7, r$npoly + 1:2], cov)
    # rows beyond npts and the column after the covariates are untouched
    expect_true(all(r$t[8:9, ] == SENTINEL))
    expect_true(all(r$t[, r$npoly + 3] == SENTINEL))
  }
  # products are formed exactly as x_j times an earlier column
  pts <- matrix(c(0.1, 0.7, 1.3, 2.9, -0.4, 0.3), 3, 2)
  t3 <- maketg(3, pts)$t
  expect_identical(t3[, 4], pts[, 1] * pts[, 1])
  expect_identical(t3[, 5], pts[, 1] * pts[, 2])
  expect_identical(t3[, 6], pts[, 2] * pts[, 2])
})

test_that("dmaketg_ refuses leading dimensions its copies would overrun", {
  pts <- matrix(runif(10), 5, 2)
  r <- vd("dmaketg_", m = 2L, npts = 5L, ndim = 2L, pts = pts, ldpts = 5L, covar = 0,
          ldcovar = 1L, ncovar = 0L, npoly = 0L, t = numeric(12), ldt = 4L,
          iwork = integer(2), info = -1L)
  expect_identical(r$info, 2L)
  expect_true(all(r$t == 0))
  r <- vd("dmaketg_", m = 2L, npts = 5L, ndim = 2L, pts = pts, ldpts = 5L, covar = numeric(4),
          ldcovar = 4L, ncovar = 1L, npoly = 0L, t = numeric(20), ldt = 5L,
          iwork = integer(2), info = -1L)
  expect_identical(r$info, 2L)
})

test_that("dmaketg_ writes nothing without a valid count of columns", {
  # T has npoly + ncovar columns: none for m = 0 (npoly 0) or for a count
  # beyond the int range (npoly -1), fewer than npoly for ncovar < 0
  cases <- list(list(m = 0L, ndim = 2L, ncovar = 0L, ncolt = 0L),
                list(m = 100000L, ndim = 3L, ncovar = 0L, ncolt = 0L),
                list(m = 2L, ndim = 2L, ncovar = -1L, ncolt = 2L))
  for (cs in cases) {
    r <- vd("dmaketg_", m = cs$m, npts = 4L, ndim = cs$ndim, pts = runif(12),
            ldpts = 4L, covar = 0, ldcovar = 4L, ncovar = cs$ncovar, npoly = -9L,
            t = guarded(4L * cs$ncolt), ldt = 4L, iwork = iguarded(3), info = -1L)
    expect_identical(r$info, 1L, label = paste("m", cs$m, "ncovar", cs$ncovar))
    expect_true(all(r$t == guarded(4L * cs$ncolt)))
    expect_identical(r$npoly, vd_ivalue("mkpoly_", m = cs$m, ndim = cs$ndim))
  }
})


test_that("dmakekg_ matches the closed forms for odd and even dimensions", {
  set.seed(2)
  for (cs in list(c(2, 1), c(3, 1), c(1, 1), c(2, 2), c(3, 2), c(2, 3), c(3, 3), c(3, 4), c(4, 5), c(5, 6))) {
    m <- cs[1]; d <- cs[2]
    pts <- matrix(runif(6 * d, -1.5, 1.5), 6, d)
    bas <- rbind(pts[2, ], matrix(runif(3 * d, -1.5, 1.5), 3, d))
    r <- vd("dmakekg_", m = as.integer(m), npts = 6L, ndim = as.integer(d), pts = pts,
            ldpts = 6L, nbas = 4L, bas = bas, ldbas = 4L, k = matrix(SENTINEL, 7, 5), ldk = 7L)
    k <- matrix(r$k, 7)
    dist <- as.matrix(dist(rbind(pts, bas)))[1:6, 6 + 1:4]
    expect_equal(k[1:6, 1:4], ref_kernel(dist, m, d), tolerance = 1e-13,
                 ignore_attr = TRUE, label = sprintf("K(m=%d,d=%d)", m, d))
    expect_identical(k[2, 1], 0)  # coincident point
    expect_true(all(k[7, ] == SENTINEL) && all(k[, 5] == SENTINEL))
  }
  # the familiar special cases, and the sign for d = 2, m = 3
  r <- c(0.5, 2)
  expect_equal(ref_kernel(r, 2, 1), r^3 / 12)
  expect_equal(ref_kernel(r, 2, 2), r^2 * log(r) / (8 * pi))
  expect_equal(ref_kernel(r, 2, 3), -r / (8 * pi))
  expect_equal(ref_kernel(r, 3, 2), -r^4 * log(r) / (128 * pi))
  expect_equal(ref_kernel(r, 3, 4), r^2 * log(r) / (64 * pi^2))
})

test_that("dmakekg_ forms its constants for any int order without overflow", {
  # 2m and (m-1)! leave the int range; the entries are of no use, but the
  # call must stay defined (the sanitizer run checks that) and quick
  pts <- matrix(c(0, 0.5, 1, 0.25, 0.75, 0), 3, 2)
  for (m in c(.Machine$integer.max, -.Machine$integer.max, NA_integer_)) for (d in 1:2) {
    r <- vd("dmakekg_", m = m, npts = 3L, ndim = d, pts = pts[, 1:d], ldpts = 3L,
            nbas = 3L, bas = pts[, 1:d], ldbas = 3L, k = guarded(9), ldk = 3L)
    expect_true(tail_intact(r$k))
    expect_identical(r$k[c(1, 5, 9)], c(0, 0, 0))
  }
})

test_that("dmakekg_ of a set with itself is symmetric with a zero diagonal", {
  pts <- matrix(runif(20), 10, 2)
  k <- matrix(vd("dmakekg_", m = 2L, npts = 10L, ndim = 2L, pts = pts, ldpts = 10L,
                 nbas = 10L, bas = pts, ldbas = 10L, k = numeric(100), ldk = 10L)$k, 10)
  expect_identical(k, t(k))
  expect_true(all(diag(k) == 0))
})

predict_call <- function(newpts, m, bas, coef, newcov = NULL, lwork = NULL, ncoef = length(coef)) {
  nn <- nrow(newpts); d <- ncol(newpts); nb <- nrow(bas)
  np <- vd_ivalue("mkpoly_", m = as.integer(m), ndim = d)
  nc <- if (is.null(newcov)) 0L else ncol(newcov)
  need <- (np + nb) * nn
  if (is.null(lwork)) lwork <- need
  vd("dpred_", newpts = newpts, ldnew = nn, nnew = nn, ndim = d, m = as.integer(m),
     bas = bas, ldbas = nb, nbas = nb, newcov = if (nc) newcov else 0, ldnewcov = max(1L, nn),
     ncov1 = nc, ncov2 = 0L, coef = coef, ncoef = as.integer(ncoef), pred = rep(SENTINEL, nn),
     work = guarded(max(lwork, 0)), lwork = as.integer(lwork), iwork = integer(d), info = -1L)
}

test_that("dpred_ evaluates T d + C b + K c", {
  set.seed(3)
  for (cs in list(c(2, 1), c(2, 2), c(3, 2), c(2, 3), c(1, 1))) {
    m <- cs[1]; d <- cs[2]
    bas <- matrix(runif(8 * d), 8, d)
    newpts <- rbind(bas[3, ], matrix(runif(5 * d), 5, d))
    cov <- matrix(rnorm(12), 6, 2)
    tn <- ref_monomials(newpts, m)
    dist <- as.matrix(dist(rbind(newpts, bas)))[1:6, 6 + 1:8]
    kn <- ref_kernel(dist, m, d)
    coef <- rnorm(ncol(tn) + 2 + 8)
    r <- predict_call(newpts, m, bas, coef, newcov = cov)
    expect_identical(r$info, 0L)
    want <- cbind(tn, cov, kn) %*% coef
    expect_lt(reldiff(r$pred, want), 1e-13)
    expect_true(tail_intact(r$work))
  }
})

test_that("dpred_ reports its statuses and writes nothing on failure", {
  bas <- matrix(runif(8), 4, 2)
  newpts <- matrix(runif(6), 3, 2)
  coef <- rnorm(7)
  ok <- predict_call(newpts, 2, bas, coef)
  expect_identical(ok$info, 0L)
  # the exact workspace length is enough; one less is refused
  short <- predict_call(newpts, 2, bas, coef, lwork = 20L)
  expect_identical(short$info, 3L)
  expect_true(all(short$pred == SENTINEL))
  expect_identical(predict_call(newpts, 2, bas, coef, ncoef = 6L)$info, 2L)
  expect_identical(predict_call(newpts, 1, bas, rnorm(5))$info, 1L)  # 2m = d
  expect_identical(predict_call(newpts, 0, bas, rnorm(4))$info, 1L)
  r <- vd("dpred_", newpts = newpts, ldnew = 2L, nnew = 3L, ndim = 2L, m = 2L, bas = bas,
          ldbas = 4L, nbas = 4L, newcov = 0, ldnewcov = 3L, ncov1 = 0L, ncov2 = 0L, coef = coef,
          ncoef = 7L, pred = numeric(3), work = numeric(21), lwork = 21L, iwork = integer(2),
          info = -1L)
  expect_identical(r$info, 1L)  # leading dimension shorter than the rows
  # covariate counts whose sum leaves the int range: refused (the covariate
  # matrix has no rows to address), without overflow
  for (nc in list(c(.Machine$integer.max, 1L), c(.Machine$integer.max, .Machine$integer.max))) {
    r <- vd("dpred_", newpts = newpts, ldnew = 3L, nnew = 3L, ndim = 2L, m = 2L, bas = bas,
            ldbas = 4L, nbas = 4L, newcov = SENTINEL, ldnewcov = 0L, ncov1 = nc[1],
            ncov2 = nc[2], coef = coef, ncoef = 7L, pred = guarded(3), work = numeric(21),
            lwork = 21L, iwork = integer(2), info = -1L)
    expect_identical(r$info, 1L)
    expect_true(all(r$pred == guarded(3)))
  }
  # no new points: nothing to do, and no complaint
  r <- vd("dpred_", newpts = 0, ldnew = 0L, nnew = 0L, ndim = 2L, m = 2L, bas = bas,
          ldbas = 4L, nbas = 4L, newcov = 0, ldnewcov = 1L, ncov1 = 0L, ncov2 = 0L, coef = coef,
          ncoef = 7L, pred = 0, work = 0, lwork = 0L, iwork = integer(2), info = -1L)
  expect_identical(r$info, 0L)
})
