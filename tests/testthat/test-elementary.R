# Fill, polynomial-term count, factorial, permutations, row selection.

test_that("mkpoly_ counts monomials of degree < m in ndim variables", {
  cases <- rbind(
    c(1, 0, 1), c(1, 3, 1), c(3, 0, 1), c(2, 1, 2), c(2, 2, 3), c(2, 3, 4),
    c(3, 2, 6), c(3, 3, 10), c(4, 2, 10), c(0, 2, 0), c(-1, 2, 0), c(2, -1, 0),
    c(5, 7, choose(11, 7)))
  for (i in seq_len(nrow(cases))) {
    expect_identical(vd_ivalue("mkpoly_", m = as.integer(cases[i, 1]),
                               ndim = as.integer(cases[i, 2])),
                     as.integer(cases[i, 3]), label = paste(cases[i, 1:2], collapse = ","))
  }
  # beyond 32 bits: -1, never a wrapped value
  expect_identical(vd_ivalue("mkpoly_", m = 40L, ndim = 40L), -1L)
  expect_identical(vd_ivalue("mkpoly_", m = .Machine$integer.max, ndim = 2L), -1L)
  expect_identical(vd_ivalue("mkpoly_", m = .Machine$integer.max, ndim = 0L), 1L)
})

test_that("fact_ is exact up to 12! and out of range below 0 and above 12", {
  for (n in 0:12) expect_identical(vd_ivalue("fact_", n = n), as.integer(factorial(n)))
  expect_identical(vd_ivalue("fact_", n = -1L), 0L)
  expect_identical(vd_ivalue("fact_", n = 13L), -1L)
  expect_identical(vd_ivalue("fact_", n = .Machine$integer.max), -1L)
})

test_that("dset_ writes exactly the strided elements", {
  x0 <- as.numeric(1:20)
  set <- function(n, incx, x = x0, val = 9) vd("dset_", n = as.integer(n), val = val,
                                           x = x, incx = as.integer(incx))$x
  expect_identical(set(0, 1), x0)
  expect_identical(set(-3, 1), x0)
  expect_identical(set(4, 1), c(rep(9, 4), x0[5:20]))
  expect_identical(set(12, 1), c(rep(9, 12), x0[13:20]))
  expect_identical(set(3, 3), replace(x0, c(1, 4, 7), 9))
  expect_identical(set(7, 3), replace(x0, seq(1, 19, 3), 9))
  # a non-positive stride writes nothing
  expect_identical(set(5, 0), x0)
  expect_identical(set(5, -2), x0)
})

test_that("dset_ reads val once even when it is an element of x", {
  # .C copies its arguments, so aliasing is shown through the internal
  # callers; here the value must be the one given
  x <- c(5, 1, 2, 3, 4, 6, 7)
  expect_identical(vd("dset_", n = 7L, val = x[1], x = x, incx = 1L)$x, rep(5, 7))
})

test_that("permutations gather and scatter, and perm comes back unchanged", {
  perms <- list(c(2L, 3L, 1L), c(2L, 1L, 4L, 3L), 1:5, c(5L, 1L, 4L, 2L, 3L))
  for (p in perms) {
    n <- length(p)
    x <- as.numeric(10 * seq_len(n))
    g <- vd("dprmut_", x = x, n = n, perm = p, job = 0L)
    expect_identical(g$x, x[p])
    expect_identical(g$perm, p)
    s <- vd("dprmut_", x = x, n = n, perm = p, job = 1L)
    want <- x; want[p] <- x
    expect_identical(s$x, want)
    expect_identical(s$perm, p)
    # scatter undoes gather
    expect_identical(vd("dprmut_", x = g$x, n = n, perm = p, job = 7L)$x, x)
    ix <- 100L + seq_len(n)
    expect_identical(vd("prmut_", ix = ix, n = n, perm = p, job = 0L)$ix, ix[p])
    expect_identical(vd("prmut_", ix = ix, n = n, perm = p, job = 1L)$ix,
                     replace(ix, p, ix))
    mat <- matrix(as.numeric(seq_len(4 * n)), 4, n)
    cm <- vd("dcpmut_", x = mat, ldx = 4L, nrow = 3L, ncol = n, perm = p, job = 0L)
    want <- mat; want[1:3, ] <- mat[1:3, p]
    expect_identical(matrix(cm$x, 4), want)
    expect_identical(cm$perm, p)
  }
  big <- sample.int(500L)
  x <- rnorm(500)
  expect_identical(vd("dprmut_", x = x, n = 500L, perm = big, job = 0L)$x, x[big])
})

test_that("permutations of length < 2, nrow 0, and invalid vectors change nothing", {
  expect_identical(vd("dprmut_", x = 3, n = 1L, perm = 1L, job = 0L)$x, 3)
  expect_identical(vd("dprmut_", x = c(1, 2), n = 0L, perm = c(2L, 1L), job = 0L)$x, c(1, 2))
  mat <- matrix(1:6 + 0, 2)
  r <- vd("dcpmut_", x = mat, ldx = 2L, nrow = 0L, ncol = 3L, perm = c(3L, 1L, 2L), job = 0L)
  expect_identical(r$x, mat)
  expect_identical(r$perm, c(3L, 1L, 2L))
  # not a permutation (out of range, repeated, zero): nothing moves and perm is intact
  for (p in list(c(2L, 4L, 1L), c(2L, 2L, 1L), c(0L, 1L, 2L), c(-2L, 1L, 3L))) {
    for (job in 0:1) {
      r <- vd("dprmut_", x = c(1, 2, 3), n = 3L, perm = p, job = job)
      expect_identical(r$x, c(1, 2, 3))
      expect_identical(r$perm, p)
    }
  }
  # columns longer than the leading dimension: nothing moves
  r <- vd("dcpmut_", x = mat, ldx = 2L, nrow = 3L, ncol = 3L, perm = c(3L, 1L, 2L), job = 0L)
  expect_identical(r$x, mat)
})

test_that("duni_ compacts the rows flagged 0, also in place", {
  pts <- matrix(as.numeric(1:15), 5, 3)
  flags <- c(0L, 1L, 1L, 0L, 1L)
  out <- vd("duni_", pts = pts, ldpts = 5L, npts = 5L, ndim = 3L, flags = flags,
            upts = matrix(-1, 4, 3), ldupts = 4L)
  want <- matrix(-1, 4, 3); want[1:2, ] <- pts[c(1, 4), ]
  expect_identical(matrix(out$upts, 4), want)
  all0 <- vd("duni_", pts = pts, ldpts = 5L, npts = 5L, ndim = 3L, flags = integer(5),
             upts = matrix(0, 5, 3), ldupts = 5L)
  expect_identical(matrix(all0$upts, 5), pts)
  # a destination too short for the kept rows is not written
  short <- vd("duni_", pts = pts, ldpts = 5L, npts = 5L, ndim = 3L, flags = integer(5),
              upts = matrix(0, 4, 3), ldupts = 4L)
  expect_identical(as.numeric(short$upts), numeric(12))
})
