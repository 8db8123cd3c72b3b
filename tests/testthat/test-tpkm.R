# dtpkm_: thin-plate smoothing with the kernel functions on a chosen set of
# basis points, every observation in the residual sum of squares.

tpkm_len <- function(n, nb, np) {
  w <- (nb - np) * (nb + n - 2 * np + 2) + nb + n
  list(lwork = np * (nb + 1) + nb * (n + nb) + w, liwork = 2 * nb - np)
}

tpkm <- function(pts, y, m, bas, job = 0L, ngrid = 12L, lwork = NULL,
                 liwork = NULL, extra = 1L, tau = 1, lamrange = c(0, 0), ...) {
  pts <- as.matrix(pts); bas <- as.matrix(bas)
  n <- nrow(pts); d <- ncol(pts); nb <- nrow(bas)
  np <- choose(m + d - 1, d)
  len <- tpkm_len(n, nb, np)
  lwork <- if (is.null(lwork)) len$lwork else lwork
  liwork <- if (is.null(liwork)) len$liwork else liwork
  args <- list(pts = pts, ldpts = n, npts = n, ndim = d, m = as.integer(m),
               covar = 0, ldcovar = 1L, ncovar = 0L, bas = bas, ldbas = nb,
               nbas = nb, y = y, ngrid = as.integer(ngrid), hatdiag = numeric(n),
               lamrange = lamrange, cost = 1, rsum = guarded(5), isum = rep(ISENTINEL, 4L),
               coef = guarded(np + nb), sv = guarded(max(nb - np, 1)),
               crit = matrix(0, max(ngrid, 1), 3), ldcrit = max(as.integer(ngrid), 1L),
               critsum = numeric(9), work = guarded(max(lwork, 0), extra),
               lwork = as.integer(lwork), iwork = iguarded(max(liwork, 0), extra),
               liwork = as.integer(liwork), tau = tau, job = as.integer(job),
               info = -99L)
  args <- modifyList(args, list(...))
  r <- do.call(vd, c(list("dtpkm_"), args))
  r$np <- np; r$input <- args
  r
}

test_that("dtpkm_ with the design points as basis fits what dtpss_ fits", {
  set.seed(41)
  for (d in 1:2) {
    n <- 30L; pts <- matrix(runif(n * d), n, d)
    y <- sin(3 * pts[, 1]) + (if (d > 1) pts[, 2]^2 else 0) + 0.1 * rnorm(n)
    np <- d + 1L
    r <- tpkm(pts, y, 2, pts)
    w <- pt_dtpss(pts, y)
    # The same criterion, flat at its minimum: lambda-hat agrees to about
    # the square root of the rounding of V, the fit follows it smoothly.
    expect_identical(r$info, w$info)
    expect_lt(abs(r$rsum[1] / w$rsum[1] - 1), 1e-6)
    expect_lt(reldiff(r$y, w$y), 1e-7)
    expect_lt(abs(r$rsum[4] - w$rsum[4]) / n, 1e-7)
    expect_lt(abs(r$critsum[4] / w$critsum[4] - 1), 1e-10)
    expect_lt(reldiff(r$coef[1:(np + n)], w$coef), 1e-6)
    expect_lt(reldiff(r$sv[1:(n - np)], w$sv[1:(n - np)]), 1e-10)
    expect_identical(r$isum[1:3], c(n - np, n, np))
    expect_identical(r$rsum[5], 1)
  }
})

test_that("dtpkm_ on a smaller basis matches the dense reduced problem at its lambda", {
  cases <- list(                      # n, nbas, ndim, m, basis from the design?
    list(60, 15, 2, 2, TRUE), list(50, 12, 1, 2, FALSE), list(40, 4, 2, 2, FALSE),
    list(45, 14, 2, 3, FALSE), list(30, 8, 1, 1, TRUE), list(35, 9, 3, 2, FALSE))
  for (k in seq_along(cases)) {
    cs <- cases[[k]]; set.seed(40 + k)
    n <- as.integer(cs[[1]]); nb <- as.integer(cs[[2]]); d <- as.integer(cs[[3]])
    m <- cs[[4]]
    label <- paste(unlist(cs), collapse = ",")
    pts <- matrix(runif(n * d), n, d)
    bas <- if (cs[[5]]) pts[sample(n, nb), , drop = FALSE] else
      matrix(runif(nb * d, 0.1, 0.9), nb, d)
    y <- cos(4 * pts[, 1]) + (if (d > 1) pts[, 2] else 0) + 0.1 * rnorm(n)
    r <- tpkm(pts, y, m, bas, job = 1L, extra = 3L)
    np <- r$np
    expect_true(r$info %in% c(0L, -1L, -2L), label = label)
    expect_identical(r$isum[2:3], c(as.integer(nb), as.integer(np)), label = label)

    ref <- pt_dense(y, ref_monomials(pts, m), ref_monomials(bas, m), NULL,
                    ref_kernel_between(pts, bas, m), ref_kernel_between(bas, bas, m), r$rsum[1])
    expect_lt(reldiff(r$y, ref$fit), 1e-9, label = label)
    expect_lt(reldiff(r$coef[1:(np + nb)], ref$coef), 1e-7, label = label)
    expect_lt(reldiff(r$hatdiag, ref$hat), 1e-8, label = label)
    expect_lt(abs(r$rsum[3] - ref$rss) / ref$rss, 1e-9, label = label)
    expect_lt(abs(r$rsum[4] - (n - ref$trace)) / n, 1e-9, label = label)
    for (f in c(0.8, 1.25)) {
      alt <- pt_dense(y, ref_monomials(pts, m), ref_monomials(bas, m), NULL,
                      ref_kernel_between(pts, bas, m), ref_kernel_between(bas, bas, m), f * r$rsum[1])
      expect_lte(ref$gcv, alt$gcv * (1 + 1e-10), label = label)
    }
    cc <- r$coef[np + seq_len(nb)]
    expect_lt(max(abs(crossprod(ref_monomials(bas, m), cc))), 1e-9 * sqrt(sum(cc^2)),
              label = label)
    if (nb == np + 1) expect_true(tail_intact(r$sv))   # a single singular value
    expect_true(tail_intact(r$work, 3L) && tail_intact(r$iwork, 3L) &&
                tail_intact(r$coef) && tail_intact(r$rsum) && tail_intact(r$isum),
                label = label)

    p <- vd("dpred_", newpts = pts, ldnew = n, nnew = n, ndim = d, m = as.integer(m),
            bas = bas, ldbas = nb, nbas = nb, newcov = 0, ldnewcov = n, ncov1 = 0L,
            ncov2 = 0L, coef = r$coef[1:(np + nb)], ncoef = as.integer(np + nb),
            pred = numeric(n), work = numeric((np + nb) * n),
            lwork = as.integer((np + nb) * n), iwork = integer(d), info = -1L)
    expect_lt(reldiff(p$pred, r$y), 1e-10, label = label)
  }
})

test_that("dtpkm_ checks sizes before building and then writes nothing but isum(2)", {
  set.seed(47)
  pts <- matrix(runif(40), 20, 2); bas <- pts[1:8, ]; y <- rnorm(20)
  len <- tpkm_len(20, 8, 3)
  cases <- list(
    list(1L, ncovar = 1L), list(1L, nbas = 3L), list(1L, ldbas = 7L),
    list(1L, ldpts = 19L), list(1L, m = 1L), list(1L, npts = 0L), list(1L, npts = 3L),
    list(2L, lwork = as.integer(len$lwork - 1)),
    list(3L, liwork = as.integer(len$liwork - 1)),
    list(4L, tau = -1), list(4L, ngrid = 13L, ldcrit = 12L), list(4L, ngrid = -1L))
  for (cs in cases) {
    r <- do.call(tpkm, c(list(pts, y, 2, bas), cs[-1]))
    label <- paste(names(cs)[-1], unlist(cs[-1]))
    expect_identical(r$info, cs[[1]], label = label)
    expect_identical(r$isum[2], r$input$nbas, label = label)
    expect_true(all(r$isum[c(1, 3, 4)] == ISENTINEL), label = label)
    for (a in c("work", "iwork", "coef", "y", "sv", "rsum", "hatdiag", "lamrange", "crit"))
      expect_identical(r[[a]], r$input[[a]], label = paste(label, a))
  }
  # fewer observations than basis points: the semi-norm driver's 101
  r <- tpkm(pts[1:6, ], y[1:6], 2, bas)
  expect_identical(r$info, 101L)
  expect_identical(r$isum[1:3], c(0L, 8L, 3L))
  expect_identical(r$work, r$input$work)
  expect_identical(r$coef, r$input$coef)
})

test_that("dtpkm_ leaves coef untransformed when the penalty loses rank", {
  # basis points in two clusters 100 apart, m = 3 on a line: a
  # within-cluster direction of the penalty falls below working precision
  set.seed(38)
  bas <- matrix(sort(c(runif(6), 100 + runif(6))))
  set.seed(48)
  x <- c(runif(30), 100 + runif(30))
  r <- tpkm(matrix(x), sin(4 * x) + 0.05 * rnorm(60), 3, bas)
  expect_identical(r$info, -3L)
  expect_gt(r$isum[3], 3L)
  expect_true(all(r$coef[12 + 1:3] == 0))   # nothing past coef(nbas)
  expect_true(tail_intact(r$coef))
})
