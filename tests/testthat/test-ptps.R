# dptpss_: partial thin-plate smoothing spline with null-space covariates
# (one value per distinct point), free linear covariates, and one kernel per
# distinct point while every observation enters the fit.

# Minimum lengths: the real workspace, the integer workspace the length
# test asks for, and the integer workspace the semi-norm fit needs.  The
# semi-norm part needs more when its reduced design is wide (more penalised
# columns npen than residual dimensions r = npts - nnull).
ptps_len <- function(n, nu, nt, nz, d = 1L) {
  ncol <- nu + nz; ldx <- max(ncol, n); npen <- nu - nt
  w <- n + ncol + npen * (npen + 2 + max(n - nt - nz, npen))
  list(lwork = nt * (n + nu + 1) + ncol * (ldx + ncol) + w,
       liwork = 3 * n - nt,
       lifit = 2 * n + max(d, (nu - nt) + ncol))
}

ptps_call <- function(pts, y, m, cov1 = NULL, cov2 = NULL, job = 0L, ngrid = 12L,
                 lwork = NULL, liwork = NULL, extra = 1L, lamrange = c(0, 0)) {
  pts <- as.matrix(pts); n <- nrow(pts); d <- ncol(pts)
  covar <- cbind(cov1, cov2)
  c1 <- NCOL(cov1) * !is.null(cov1); c2 <- NCOL(cov2) * !is.null(cov2)
  np <- choose(m + d - 1, d); nt <- np + c1
  nu <- sum(!duplicated(pts))
  len <- ptps_len(n, nu, nt, c2, d)
  lwork <- if (is.null(lwork)) len$lwork else lwork
  liwork <- if (is.null(liwork)) len$lifit else liwork
  ncoef <- np + c1 + c2 + nu
  r <- vd("dptpss_", pts = pts, ldpts = n, npts = n, ndim = d, m = as.integer(m),
          covar = if (c1 + c2) covar else 0, ldcovar = if (c1 + c2) n else 1L,
          ncov1 = as.integer(c1), ncov2 = as.integer(c2), y = y,
          ngrid = as.integer(ngrid), hatdiag = numeric(n), lamrange = lamrange,
          cost = 1, rsum = guarded(4), isum = rep(ISENTINEL, 5L),
          coef = guarded(max(ncoef, 1)), sv = guarded(max(nu - nt, 1)),
          crit = matrix(0, max(ngrid, 1), 3), ldcrit = max(as.integer(ngrid), 1L),
          critsum = numeric(9), work = guarded(lwork, extra),
          lwork = as.integer(lwork), iwork = iguarded(liwork, extra),
          liwork = as.integer(liwork), job = as.integer(job), info = -99L)
  r$pts <- matrix(r$pts, n); r$np <- np; r$nt <- nt; r$nu <- nu
  r$ncoef <- ncoef; r$extra <- extra
  r
}

# The partial model solved densely in R at the returned lambda.
ptps_dense <- function(pts, y, m, cov1, cov2, lam) {
  keep <- !duplicated(pts)
  u <- pts[keep, , drop = FALSE]
  tobs <- cbind(ref_monomials(pts, m), cov1)
  pt_dense(y, tobs, tobs[keep, , drop = FALSE], cov2, ref_kernel_between(pts, u, m),
           ref_kernel_between(u, u, m), lam)
}

# Replicated design: nu distinct points, the rest repeat some of them in a
# shuffled order; cov1 is a function of the point, cov2 varies freely.
ptps_data <- function(nu, nrep, d, c1, c2, seed) {
  set.seed(seed)
  u <- matrix(runif(nu * d), nu, d)
  idx <- c(seq_len(nu), sample(nu, nrep, replace = TRUE))
  idx <- idx[c(1, sample(2:length(idx)))]
  pts <- u[idx, , drop = FALSE]
  n <- nrow(pts)
  cov1 <- if (c1) sapply(seq_len(c1), function(j) cos(j * 3 * rowSums(pts))) else NULL
  cov2 <- if (c2) matrix(rnorm(n * c2), n, c2) else NULL
  f <- sin(2 * pi * pts[, 1]) + if (d > 1) pts[, 2]^2 else 0
  y <- f + (if (c1) 0.7 * cov1[, 1] else 0) - (if (c2) 0.4 * cov2[, 1] else 0) +
    0.1 * rnorm(n)
  list(pts = pts, y = y, cov1 = if (c1) as.matrix(cov1) else NULL, cov2 = cov2)
}

test_that("dptpss_ fits the partial model a dense solve gives at its lambda", {
  cases <- list(                     # nu, nrep, ndim, m, ncov1, ncov2
    list(20, 10, 2, 2, 1, 1),
    list(14, 6, 1, 1, 1, 1),         # m = 1, ndim = 1 with replicates
    list(15, 0, 1, 2, 0, 2),         # no replicates: ldx = npts + ncov2
    list(16, 8, 2, 3, 0, 0),
    list(12, 5, 3, 2, 2, 0))
  for (k in seq_along(cases)) {
    cs <- cases[[k]]
    dat <- ptps_data(cs[[1]], cs[[2]], cs[[3]], cs[[5]], cs[[6]], seed = 20 + k)
    m <- cs[[4]]; n <- nrow(dat$pts); label <- paste(unlist(cs), collapse = ",")
    r <- ptps_call(dat$pts, dat$y, m, dat$cov1, dat$cov2, job = 1L)
    expect_true(r$info %in% c(0L, -1L, -2L), label = label)
    nu <- r$nu
    nnull <- r$nt + cs[[6]]
    expect_identical(r$isum[1:4], as.integer(c(min(nu - r$nt, n - nnull), r$ncoef, nnull, nu)),
                     label = label)
    # rows 1..nuniq are the distinct points in the caller's order, the
    # other rows unchanged
    keep <- !duplicated(dat$pts)
    expect_identical(r$pts[seq_len(nu), , drop = FALSE], dat$pts[keep, , drop = FALSE])
    if (nu < n) expect_identical(r$pts[-seq_len(nu), , drop = FALSE],
                                 dat$pts[-seq_len(nu), , drop = FALSE])

    ref <- ptps_dense(dat$pts, dat$y, m, dat$cov1, dat$cov2, r$rsum[1])
    expect_lt(reldiff(r$y, ref$fit), 1e-9, label = label)
    expect_lt(reldiff(r$coef[1:r$ncoef], ref$coef), 1e-7, label = label)
    expect_lt(abs(r$rsum[3] - ref$rss) / ref$rss, 1e-9, label = label)
    expect_lt(abs(r$rsum[4] - (n - ref$trace)) / n, 1e-9, label = label)
    expect_lt(reldiff(r$hatdiag, ref$hat), 1e-8, label = label)
    # lambda-hat is a minimum of the GCV score of the dense problem
    for (f in c(0.8, 1.25)) {
      alt <- ptps_dense(dat$pts, dat$y, m, dat$cov1, dat$cov2, f * r$rsum[1])
      expect_lte(ref$gcv, alt$gcv * (1 + 1e-10), label = label)
    }
    # the kernel coefficients are orthogonal to the null space at the
    # distinct points, covariates included
    cc <- r$coef[r$ncoef - nu + seq_len(nu)]
    tu <- cbind(ref_monomials(dat$pts, m), dat$cov1)[keep, , drop = FALSE]
    expect_lt(max(abs(crossprod(tu, cc))), 1e-9 * sqrt(sum(cc^2)), label = label)
    expect_true(tail_intact(r$coef) && tail_intact(r$work) && tail_intact(r$iwork) &&
                tail_intact(r$rsum) && tail_intact(r$isum), label = label)

    # dpred_ at the design points with the returned centres reproduces the fit
    covar <- cbind(dat$cov1, dat$cov2); nc <- NCOL(covar) * !is.null(covar)
    p <- vd("dpred_", newpts = dat$pts, ldnew = n, nnew = n, ndim = ncol(dat$pts),
            m = as.integer(m), bas = r$pts, ldbas = n, nbas = as.integer(nu),
            newcov = if (nc) covar else 0, ldnewcov = n,
            ncov1 = as.integer(NCOL(dat$cov1) * !is.null(dat$cov1)),
            ncov2 = as.integer(NCOL(dat$cov2) * !is.null(dat$cov2)),
            coef = r$coef[1:r$ncoef], ncoef = as.integer(r$ncoef), pred = numeric(n),
            work = numeric((r$np + nu) * n), lwork = as.integer((r$np + nu) * n),
            iwork = integer(ncol(dat$pts)), info = -1L)
    expect_identical(p$info, 0L)
    expect_lt(reldiff(p$pred, r$y), 1e-10, label = label)
  }
})

test_that("dptpss_ without covariates or replicates fits what dtpss_ fits", {
  set.seed(31)
  for (d in 1:2) {
    n <- 40L; pts <- matrix(runif(n * d), n, d)
    y <- cos(3 * pts[, 1]) + (if (d > 1) pts[, 2] else 0) + 0.3 * rnorm(n)
    np <- d + 1L
    r <- ptps_call(pts, y, 2, job = 0L)
    w <- pt_dtpss(pts, y)
    # Both minimise the same criterion, which is flat at its minimum, so
    # lambda-hat agrees only to about the square root of the rounding of V;
    # the fit follows lambda smoothly.  The singular values agree to rounding.
    expect_identical(r$info, w$info)
    expect_lt(abs(r$rsum[1] / w$rsum[1] - 1), 1e-6)
    expect_lt(reldiff(r$y, w$y), 1e-7)
    expect_lt(abs(r$rsum[4] - w$rsum[4]) / n, 1e-7)
    expect_lt(reldiff(r$coef[1:(np + n)], w$coef), 1e-6)
    expect_lt(reldiff(r$sv[1:(n - np)], w$sv[1:(n - np)]), 1e-10)
    expect_lt(abs(r$critsum[4] / w$critsum[4] - 1), 1e-10)
  }
})

test_that("dptpss_ refuses bad arguments before touching anything but isum(3)", {
  set.seed(32)
  pts <- matrix(runif(20), 10, 2); y <- rnorm(10)
  base <- list(pts = pts, ldpts = 10L, npts = 10L, ndim = 2L, m = 2L, covar = 0,
               ldcovar = 1L, ncov1 = 0L, ncov2 = 0L, y = y, ngrid = 5L,
               hatdiag = numeric(10), lamrange = c(0, 0), cost = 1,
               rsum = guarded(4), isum = rep(ISENTINEL, 5L), coef = guarded(13),
               sv = guarded(7), crit = numeric(15), ldcrit = 5L, critsum = numeric(9),
               work = guarded(2000), lwork = 2000L, iwork = iguarded(100),
               liwork = 100L, job = 0L, info = -99L)
  bad <- list(list(npts = 0L), list(m = 0L), list(ndim = 0L), list(ngrid = -1L),
              list(ngrid = 6L), list(m = 1L), list(ncov1 = -1L),
              list(ncov2 = 1L, covar = numeric(9), ldcovar = 9L), list(ldpts = 9L))
  for (b in bad) {
    a <- modifyList(base, b)
    r <- do.call(vd, c(list("dptpss_"), a))
    label <- paste(names(b), unlist(b), collapse = " ")
    expect_identical(r$info, 1L, label = label)
    expect_true(all(r$isum[c(1, 2, 4)] == ISENTINEL), label = label)
    expect_identical(r$pts, a$pts); expect_identical(r$work, a$work)
    expect_identical(r$iwork, a$iwork); expect_identical(r$y, a$y)
  }
  r <- do.call(vd, c(list("dptpss_"), modifyList(base, list(ncov1 = 2L, ncov2 = 1L,
               npts = 0L))))
  expect_identical(r$isum[3], 6L)   # npoly + ncov1 + ncov2
})

test_that("dptpss_ sorts and stops on coincident points with different null-space covariates", {
  set.seed(33)
  pts <- matrix(runif(16), 8, 2); pts[6, ] <- pts[2, ]
  cov1 <- matrix(rnorm(8), 8, 1); cov2 <- matrix(rnorm(8), 8, 1)
  r <- ptps_call(pts, rnorm(8), 2, cov1, cov2, lwork = 5000, liwork = 100)
  expect_identical(r$info, 2L)
  expect_identical(r$isum[2:4], c(5L + 7L, 5L, 7L))
  perm <- r$iwork[1:8]
  expect_identical(sort(perm), 1:8)
  expect_identical(r$pts, pts[perm, ])
  expect_identical(matrix(r$covar, 8), cbind(cov1, cov2)[perm, ])
  # the same point with different free covariates is an ordinary replicate
  cov1[6] <- cov1[2]
  r <- ptps_call(pts, rnorm(8), 2, cov1, cov2)
  expect_identical(r$info %in% c(0L, -1L, -2L), TRUE)
  expect_identical(r$isum[4], 7L)
})

test_that("dptpss_ length tests: work, iwork, and the group pointers of T", {
  dat <- ptps_data(10, 4, 2, 1, 1, seed = 34)
  n <- 14; nt <- 4L; len <- ptps_len(n, 10, nt, 1, 2)
  covar <- cbind(dat$cov1, dat$cov2)
  chk <- function(r, info) {
    expect_identical(r$info, info)
    expect_identical(r$isum[2:4], c(15L, 5L, 10L))
    expect_identical(r$pts, dat$pts)          # back in the caller's order
    expect_identical(matrix(r$covar, n), covar)
    expect_identical(r$y, dat$y)
  }
  chk(ptps_call(dat$pts, dat$y, 2, dat$cov1, dat$cov2, lwork = len$lwork - 1), 3L)
  chk(ptps_call(dat$pts, dat$y, 2, dat$cov1, dat$cov2, liwork = len$liwork - 1), 4L)
  # shorter than perm and flags: refused before the replicate search
  r <- ptps_call(dat$pts, dat$y, 2, dat$cov1, dat$cov2, liwork = 2 * n - 1)
  expect_identical(r$info, 4L)
  expect_true(all(r$iwork == c(integer(2 * n - 1), ISENTINEL)))
  # long enough for the length test but not for the semi-norm fit
  r <- ptps_call(dat$pts, dat$y, 2, dat$cov1, dat$cov2, liwork = len$lifit - 1)
  expect_identical(r$info, 1003L)

  # few observations in three dimensions: 3 npts - nt < 2 npts + ndim, so
  # the group pointers of T would lie past the tested minimum
  set.seed(35)
  pts <- matrix(runif(15), 5, 3)
  r <- ptps_call(pts, rnorm(5), 2, liwork = 3 * 5 - 4, extra = 3L)
  expect_identical(r$info, 4L)
  expect_true(tail_intact(r$iwork, 3L))
})

test_that("dptpss_ exact minimum lengths succeed and nothing past them is written", {
  # the second case has no replicates and free covariates, so the reduced
  # design of the semi-norm fit is wide
  for (cs in list(list(12, 6, 2, 2, 1, 1), list(9, 0, 1, 1, 0, 2))) {
    dat <- ptps_data(cs[[1]], cs[[2]], cs[[3]], cs[[5]], cs[[6]], seed = 36)
    r <- ptps_call(dat$pts, dat$y, cs[[4]], dat$cov1, dat$cov2, job = 1L, extra = 5L)
    expect_true(r$info %in% c(0L, -1L, -2L))
    expect_true(tail_intact(r$work, 5L) && tail_intact(r$iwork, 5L))
    expect_true(tail_intact(r$coef) && tail_intact(r$sv))
    short <- ptps_call(dat$pts, dat$y, cs[[4]], dat$cov1, dat$cov2, job = 1L,
                  lwork = length(r$work) - 6L)
    expect_identical(short$info, 3L)
  }
})

test_that("dptpss_ reports too few distinct points for the null space as 1001", {
  set.seed(37)
  u <- matrix(runif(6), 3, 2)
  pts <- u[c(1, 2, 3, 1, 2, 3), ]
  r <- ptps_call(pts, rnorm(6), 2, lwork = 2000, liwork = 100)
  expect_identical(r$info, 1001L)
  expect_identical(r$isum[2:4], c(6L, 3L, 3L))
  expect_true(all(r$work[1:2000] == 0) && all(r$coef[1:6] == 0))
  expect_identical(r$pts, pts)
})

test_that("dptpss_ returns 6 and leaves coef transformed when the penalty loses rank", {
  # two clusters of points 100 apart with m = 3 on a line: the kernel r^5
  # spans so many orders of magnitude that a within-cluster direction of
  # the penalty falls below working precision
  set.seed(38)
  x <- sort(c(runif(6), 100 + runif(6)))
  y <- sin(4 * x) + 0.05 * rnorm(12)
  r <- ptps_call(matrix(x), y, 3)
  expect_identical(r$info, 6L)
  expect_gt(r$isum[3], 3L)
  expect_identical(r$isum[c(2, 4)], c(15L, 12L))
  expect_true(all(r$coef[12 + 1:3] == 0))   # not mapped back
  expect_true(tail_intact(r$coef))
})

test_that("a kernel penalty singular to rounding is named as such, and tps() fits the data", {
  # 40 uniform points on a line with m = 3: the eigenvalues of Q2' K Q2 span
  # 3e15, its last pivot falls to rounding level, and the direction the
  # semi-norm driver moves to the unpenalised part has a design column of
  # rounding size, so that part is singular
  set.seed(2)
  x <- runif(40)
  y <- sin(2 * pi * x) + 0.1 * rnorm(40)
  r <- ptps_call(matrix(x), y, 3, job = 10L, lamrange = c(-8, -8))
  expect_identical(r$info, 1221L)
  expect_gt(r$isum[3], 3L)   # the null space was enlarged
  expect_error(ptps(matrix(x), y, m = 3, lambda = 1e-8, engine = "linpack"),
               "order 'm' = 3 on these 40 distinct points is numerically singular.*1 of its directions.*default engine.*smaller 'm'")
  # the default engine never factors the penalty: it fits, as tps() does
  # with the same null space
  f0 <- ptps(matrix(x), y, m = 3, lambda = 1e-8)
  expect_identical(f0$engine, "tridiagonal")
  # a covariate collinear with the polynomial part keeps its own message
  expect_error(ptps(matrix(x[1:20]), y[1:20], m = 3, linear = 2 * x[1:20] - 1,
                    engine = "linpack"),
               "unpenalised columns of the design are numerically collinear")
  expect_error(ptps(matrix(x[1:20]), y[1:20], m = 3, linear = 2 * x[1:20] - 1),
               "covariates collinear with the polynomial terms")
  # the thin-plate fit the message points to: the classical system
  # (K + n lam I) c + T d = y, T' c = 0 solved densely by R
  lam <- 1e-8
  k <- ref_kernel_between(x, x, 3)
  tm <- ref_monomials(matrix(x), 3)
  a <- rbind(cbind(k + 40 * lam * diag(40), tm), cbind(t(tm), matrix(0, 3, 3)))
  sol <- solve(a, c(y, 0, 0, 0))
  f <- tps(matrix(x), y, m = 3, lambda = lam)
  expect_equal(fitted(f), drop(k %*% sol[1:40] + tm %*% sol[41:43]), tolerance = 1e-7)
  expect_equal(fitted(f0), fitted(f), tolerance = 1e-9)
})
