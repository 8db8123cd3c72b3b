# Truncated singular value decomposition (dtsvdc_).

tsvd <- function(X, tol, job, ldx = nrow(X), ldu = nrow(X), ldv = ncol(X),
                 lwork = NULL, liwork = ncol(X), truncss = 123) {
  n <- nrow(X); p <- ncol(X)
  if (is.null(lwork)) lwork <- if (job >= 10) n + p + p * p else 2L * p
  x <- matrix(SENTINEL, max(ldx, 1L), max(p, 1L))
  x[seq_len(min(n, ldx)), seq_len(p)] <- X[seq_len(min(n, ldx)), ]
  ucols <- max(n, 1L)  # room for all n columns, so extra ones can be watched
  vd("dtsvdc_", x = x, ldx = as.integer(ldx), n = as.integer(n),
     p = as.integer(p), tol = tol, nsv = -1L, sv = rep(SENTINEL, max(p, 1L) + 1L),
     u = matrix(SENTINEL, max(ldu, 1L), ucols), ldu = as.integer(ldu),
     v = matrix(SENTINEL, max(ldv, 1L), max(p, 1L)), ldv = as.integer(ldv),
     truncss = truncss, work = rep(SENTINEL, lwork + 1L),
     lwork = as.integer(lwork), iwork = rep(ISENTINEL, liwork + 1L), liwork = as.integer(liwork),
     job = as.integer(job), info = 99L)
}

# Columns of A equal those of B up to their signs.
sign_match <- function(A, B) {
  s <- sign(colSums(A * B))
  reldiff(A %*% diag(s, ncol(A)), B)
}

test_that("dtsvdc_ without truncation agrees with svd() for every job family", {
  set.seed(21)
  n <- 8L; p <- 5L
  X <- matrix(rnorm(n * p), n, p)
  ref <- svd(X, nu = n)
  for (job in c(0L, 1L, 11L, 20L, 21L)) {
    out <- tsvd(X, 0, job, ldu = n + 1L, ldv = p + 1L)
    lab <- sprintf("job %d", job)
    expect_identical(out$info, 0L, label = lab)
    expect_identical(out$nsv, p, label = lab)
    expect_identical(out$truncss, 123, label = lab)  # nothing dropped: not written
    expect_lt(reldiff(out$sv[1:p], ref$d), 1e-13, label = lab)
    expect_true(tail_intact(out$sv) && tail_intact(out$work) &&
                tail_intact(out$iwork), label = lab)
    expect_setequal(out$iwork[1:p], seq_len(p))
    v <- out$v[1:p, 1:p]
    if (job %% 10 != 0) {
      expect_lt(sign_match(v, ref$v), 1e-12, label = lab)
    } else {
      expect_true(all(out$v == SENTINEL), label = lab)
    }
    if (job >= 10) {
      u <- out$u[1:n, , drop = FALSE]
      expect_lt(sign_match(u[, 1:p], ref$u[, 1:p]), 1e-12, label = lab)
      expect_true(all(out$u[n + 1L, ] == SENTINEL), label = lab)
      if (job == 11L) {
        # the further columns complete an orthogonal basis of R^n
        expect_lt(max(abs(crossprod(u) - diag(n))), 1e-14 * n, label = lab)
      } else {
        expect_true(all(out$u[, (p + 1L):ncol(out$u)] == SENTINEL), label = lab)
      }
    } else {
      expect_true(all(out$u == SENTINEL), label = lab)
    }
    if (job == 21L)
      expect_lt(reldiff(u[, 1:p] %*% (out$sv[1:p] * t(v)), X), 1e-13, label = lab)
  }
})

test_that("dtsvdc_ drops a negligible trailing block and bounds the error by truncss", {
  set.seed(22)
  n <- 10L; p <- 6L
  low <- matrix(rnorm(n * 3), n, 3) %*% matrix(rnorm(3 * p), 3, p)
  cases <- list(
    # exact rank 3: rows 4..6 of R are rounding, row 4 stays
    list(X = low, tol = 1e-20, nsv = 4L),
    # rank 3 plus a small tail: rows 4..6 go below the threshold, row 4 stays
    list(X = low + 1e-6 * matrix(rnorm(n * p), n, p), tol = 1e-9, nsv = 4L)
  )
  for (i in seq_along(cases)) {
    cs <- cases[[i]]
    lab <- sprintf("case %d", i)
    for (job in c(0L, 21L)) {
      out <- tsvd(cs$X, cs$tol, job)
      expect_identical(out$info, 0L, label = lab)
      expect_identical(out$nsv, cs$nsv, label = lab)
      expect_lt(out$truncss, cs$tol * sum(cs$X^2), label = lab)
      expect_true(all(out$sv[(cs$nsv + 1L):p] == 0), label = lab)
      d <- svd(cs$X)$d
      # Weyl: a perturbation of norm sqrt(truncss) moves no value further
      expect_lt(max(abs(out$sv[1:cs$nsv] - d[1:cs$nsv])),
                sqrt(out$truncss) + 1e-14 * d[1], label = lab)
      if (job == 21L) {
        k <- out$nsv
        A <- out$u[, 1:k] %*% (out$sv[1:k] * t(out$v[, 1:k]))
        expect_lte(sum((cs$X - A)^2), out$truncss * (1 + 1e-8) + (1e-15 * d[1])^2,
                   label = lab)
      }
    }
  }
})

test_that("dtsvdc_ truncation threshold is strict", {
  X <- diag(c(2, 1, 1, 1, 1))  # R = diag(2,1,1,1,1) up to signs; ||X||^2 = 8
  cases <- data.frame(tol = c(0.125, 0.25, 0.25 * (1 + 2^-40)),
                      nsv = c(5L, 5L, 4L), truncss = c(123, 1, 2))
  for (i in seq_len(nrow(cases))) {
    out <- tsvd(X, cases$tol[i], 0L)
    expect_identical(out$info, 0L)
    expect_identical(out$nsv, cases$nsv[i], label = sprintf("tol %g", cases$tol[i]))
    expect_identical(out$truncss, cases$truncss[i], label = sprintf("tol %g", cases$tol[i]))
  }
})

test_that("dtsvdc_ refuses sizes and workspace it cannot use", {
  set.seed(23)
  n <- 10L; p <- 6L
  X <- matrix(rnorm(n * 3), n, 3) %*% matrix(rnorm(3 * p), 3, p)  # nsv 4 below
  bad <- list(
    list(lab = "p = 0", a = list(job = 0L, X = X[, 0]), info = -4L),
    list(lab = "n < p", a = list(job = 0L, X = X[1:5, ]), info = -3L),
    list(lab = "ldx < n", a = list(job = 0L, ldx = n - 1L), info = -2L),
    list(lab = "ldu < n", a = list(job = 21L, ldu = n - 1L), info = -9L),
    list(lab = "ldv < p", a = list(job = 1L, ldv = p - 1L), info = -11L),
    list(lab = "lwork, job 0", a = list(job = 0L, lwork = 2L * p - 1L), info = -14L),
    list(lab = "lwork, job 11", a = list(job = 11L, lwork = n + 2L * p - 1L), info = -14L),
    list(lab = "liwork", a = list(job = 1L, liwork = p - 1L), info = -16L)
  )
  for (b in bad) {
    out <- do.call(tsvd, modifyList(list(X = X, tol = 1e-20), b$a))
    expect_identical(out$info, b$info, label = b$lab)
    # nothing written
    expect_identical(out$nsv, -1L, label = b$lab)
    expect_identical(out$truncss, 123, label = b$lab)
    expect_true(all(out$sv == SENTINEL) && all(out$u == SENTINEL) &&
                all(out$v == SENTINEL), label = b$lab)
    expect_true(all(out$iwork == ISENTINEL) && all(out$work == SENTINEL),
                label = b$lab)
    m <- min(nrow(b$a$X %||% X), b$a$ldx %||% n)
    expect_identical(out$x[seq_len(m), seq_len(ncol(b$a$X %||% X))],
                     (b$a$X %||% X)[seq_len(m), , drop = FALSE], label = b$lab)
  }
  # the need of the vector-forming jobs, n + p + p*nsv, is met exactly ...
  need <- n + p + p * 4L
  out <- tsvd(X, 1e-20, 21L, lwork = need)
  expect_identical(out$info, 0L)
  expect_identical(out$nsv, 4L)
  expect_true(tail_intact(out$work))
  # ... or missed by one, which shows only after the truncation
  out <- tsvd(X, 1e-20, 21L, lwork = need - 1L)
  expect_identical(out$info, -14L)
  expect_identical(out$nsv, 4L)
  expect_true(all(out$u == SENTINEL) && all(out$v == SENTINEL))
})
