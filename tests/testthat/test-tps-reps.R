# Replicated design points: sorting, flags, weights, and the collapse of the
# responses with their pure-error sum of squares.

reps <- function(pts, covar = NULL, ncov1 = if (is.null(covar)) 0L else ncol(covar),
                 ncov2 = 0L, job = 1L, ld = nrow(pts)) {
  pts <- as.matrix(pts); n <- nrow(pts)
  pp <- matrix(SENTINEL, ld, ncol(pts)); pp[1:n, ] <- pts
  cc <- if (is.null(covar)) 0 else { x <- matrix(SENTINEL, ld, ncol(covar)); x[1:n, ] <- covar; x }
  r <- vd("dreps_", pts = pp, ldpts = as.integer(ld), npts = n, ndim = ncol(pts),
          covar = cc, ldcovar = as.integer(ld), ncov1 = as.integer(ncov1),
          ncov2 = as.integer(ncov2), wts = guarded(n), perm = iguarded(n), nuniq = 0L,
          flags = iguarded(n), job = as.integer(job), info = -1L)
  expect_true(tail_intact(r$wts) && tail_intact(r$perm) && tail_intact(r$flags))
  r$pts <- matrix(r$pts, ld); r$wts <- r$wts[1:n]; r$perm <- r$perm[1:n]
  r$flags <- r$flags[1:n]
  if (!is.null(covar)) r$covar <- matrix(r$covar, ld)
  r
}

test_that("dreps_ small cases: one point, and a point observed twice", {
  r <- reps(matrix(c(0.3, 0.4), 1))
  expect_identical(c(r$nuniq, r$perm, r$flags, r$info), c(1L, 1L, 0L, 0L))
  expect_identical(r$wts, 1)

  r <- reps(rbind(c(1, 0), c(0, 0), c(1, 0)))
  expect_identical(r$pts, rbind(c(0, 0), c(1, 0), c(1, 0)))
  expect_identical(r$perm, c(2L, 1L, 3L))
  expect_identical(r$flags, c(0L, 0L, 1L))
  expect_identical(r$nuniq, 2L)
  expect_identical(r$wts, c(1, sqrt(2), 0))

  # job = 0: no weights written
  r <- reps(rbind(c(1, 0), c(0, 0)), job = 0L)
  expect_true(all(r$wts == 0))
})

test_that("dreps_ sorts stably and flags ties like R's order()", {
  set.seed(21)
  for (n in c(2, 17, 300)) {
    # few distinct values per coordinate, so that ties are many
    pts <- matrix(sample(0:3, 2 * n, TRUE) / 3, n, 2)
    extra <- matrix(rnorm(n), n)
    r <- reps(pts, extra, ncov1 = 0L, ncov2 = 1L, ld = n + 1)
    o <- order(pts[, 1], pts[, 2])
    expect_identical(r$perm, o)
    expect_identical(r$pts[1:n, ], pts[o, , drop = FALSE])
    # the extra covariate moves with its rows but never separates them
    expect_identical(r$covar[1:n, 1], extra[o, 1])
    expect_true(all(r$pts[n + 1, ] == SENTINEL))
    key <- paste(pts[o, 1], pts[o, 2])
    expect_identical(r$flags, as.integer(c(FALSE, key[-1] == key[-n])))
    expect_identical(r$nuniq, length(unique(key)))
    expect_equal(r$wts[1:r$nuniq], sqrt(as.vector(table(factor(key, unique(key))))))
    expect_true(all(r$wts[-(1:r$nuniq)] == 0))
    expect_identical(r$info, 0L)
  }
})

test_that("dreps_ compares covariates after the coordinates", {
  pts <- rbind(c(0, 0), c(1, 1), c(0, 0), c(1, 1), c(0, 0))
  cov <- matrix(c(5, 2, 5, 2, 3), 5)
  r <- reps(pts, cov)
  # rows with equal coordinates and different covariates: sorted, status 1;
  # the closeness test, on coordinates only, still joins them
  expect_identical(r$info, 1L)
  expect_identical(r$perm, c(5L, 1L, 3L, 2L, 4L))
  expect_identical(r$flags, c(0L, 1L, 1L, 0L, 1L))
  # either order of the two conflicting rows
  for (cv in list(c(1, 2), c(2, 1))) {
    r <- reps(rbind(c(0.5, 0.5), c(0.5, 0.5), c(0, 1)), matrix(c(cv, 0), 3))
    expect_identical(r$info, 1L)
    expect_identical(r$perm, if (cv[1] == 1) c(3L, 1L, 2L) else c(3L, 2L, 1L))
  }
})

test_that("dreps_ refuses rows that would run past pts or covar", {
  # pts and covar hold 3 rows (ldpts = ldcovar = 3) while npts claims 5, or a
  # negative count would have the covariate block wider than ldcovar x
  # (ncov1 + ncov2)
  cases <- list(list(ldpts = 3L, ldcovar = 5L, ncov1 = 1L, ncov2 = 0L),
                list(ldpts = 5L, ldcovar = 3L, ncov1 = 1L, ncov2 = 0L),
                list(ldpts = 5L, ldcovar = 3L, ncov1 = 0L, ncov2 = 1L),
                list(ldpts = 5L, ldcovar = 5L, ncov1 = -1L, ncov2 = 2L),
                list(ldpts = 5L, ldcovar = 5L, ncov1 = 2L, ncov2 = -1L))
  for (cs in cases) {
    lp <- cs$ldpts * 2L
    lc <- cs$ldcovar * max(cs$ncov1 + cs$ncov2, 0L)
    r <- vd("dreps_", pts = guarded(lp), ldpts = cs$ldpts, npts = 5L, ndim = 2L,
            covar = guarded(lc), ldcovar = cs$ldcovar, ncov1 = cs$ncov1,
            ncov2 = cs$ncov2, wts = guarded(5), perm = iguarded(5), nuniq = -1L,
            flags = iguarded(5), job = 1L, info = -1L)
    lab <- paste(names(cs), unlist(cs), collapse = " ")
    expect_identical(r$info, 2L, label = lab)
    expect_identical(r$nuniq, -1L, label = lab)
    expect_true(all(r$pts == guarded(lp)) && all(r$covar == guarded(lc)), label = lab)
    expect_true(all(r$wts == guarded(5)) && all(r$perm == iguarded(5)), label = lab)
  }
})

test_that("dreps_ flags near replicates relative to the spread of the design", {
  # coordinate ranges 1 and 0: S = 1
  base <- rbind(c(0, 0), c(1, 0), c(0.5, 0))
  for (cs in list(list(h = 1e-9, flag = 1L), list(h = 1e-6, flag = 0L))) {
    r <- reps(rbind(base, c(0.5 + cs$h, 0)))
    expect_identical(r$flags, c(0L, 0L, cs$flag, 0L))
    expect_identical(r$nuniq, 4L - cs$flag)
  }
  # all points equal: S = 0, only exact replicates are flagged
  r <- reps(matrix(2, 3, 2))
  expect_identical(r$flags, c(0L, 1L, 1L))
  expect_equal(r$wts, c(sqrt(3), 0, 0))
})

suy <- function(y, r, y2 = NULL, nuniq = r$nuniq) {
  n <- length(y)
  out <- vd("dsuy_", y = as.double(y), npts = n, nuniq = as.integer(nuniq),
            y2 = if (is.null(y2)) 0 else as.double(y2), wts = r$wts,
            perm = r$perm, flags = r$flags, pesse = -1,
            do2 = as.integer(!is.null(y2)))
  expect_identical(out$perm, r$perm)
  out
}

test_that("dsuy_: pure error and collapsed responses, also for y2", {
  r <- reps(rbind(c(0, 0), c(0, 0)))
  s <- suy(c(3, 5), r)
  expect_equal(s$pesse, 2)
  expect_equal(s$y[1], 8 / sqrt(2))

  r <- reps(rbind(c(0, 1), c(1, 0), c(0.5, 0.5)))
  s <- suy(c(4, 5, 6), r)
  expect_identical(s$pesse, 0)
  expect_identical(s$y, c(4, 6, 5))

  set.seed(22)
  n <- 40
  pts <- matrix(sample(0:4, 2 * n, TRUE), n, 2)
  y <- rnorm(n); y2 <- runif(n)
  r <- reps(pts)
  s <- suy(y, r, y2)
  g <- factor(paste(pts[, 1], pts[, 2]))
  g <- factor(g, levels = unique(g[r$perm]))   # groups in sorted order
  nuniq <- r$nuniq
  expect_identical(nlevels(g), nuniq)
  expect_equal(s$pesse, sum((y - ave(y, g))^2))
  expect_equal(s$y[1:nuniq], as.vector(tapply(y, g, sum) / sqrt(table(g))))
  expect_equal(s$y2[1:nuniq], as.vector(tapply(y2, g, sum) / sqrt(table(g))))
})

test_that("dsuy_ refuses flags that do not describe nuniq groups", {
  r <- reps(rbind(c(0, 0), c(0, 0), c(1, 1)))      # nuniq = 2
  for (nu in c(1L, 3L, 0L)) {
    s <- suy(c(1, 2, 3), r, nuniq = nu)
    expect_true(is.nan(s$pesse))
    expect_identical(s$y, c(1, 2, 3))
  }
  bad <- r; bad$flags <- c(1L, 1L, 0L)               # row 1 cannot repeat a row before it
  s <- suy(c(1, 2, 3), bad, nuniq = 1L)
  expect_true(is.nan(s$pesse))
})
