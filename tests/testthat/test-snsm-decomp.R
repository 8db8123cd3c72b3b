# Decomposition driver (ddcom_) and its last stage (dzdc_).

test_that("ddcom_ leaves a decomposition that rebuilds the design", {
  set.seed(31)
  # shape: tall (npen <= npts - nnull) or wide; pen: difference, ridge, or a
  # random penalty one rank short of ncol - nnull
  cases <- read.table(header = TRUE, text = "
    npts ncol nnull pen   trunc shape info
    20   8    2     diff  0     tall  0
    20   8    2     diff  1     tall  0
    6    8    2     diff  0     wide  0
    6    8    2     diff  1     wide  0
    12   5    0     ridge 0     tall  0
    12   5    0     ridge 1     tall  0
    8    8    2     diff  0     tall  0
    7    8    2     diff  0     wide  0
    7    8    2     diff  1     wide  0
    15   7    1     short 0     tall  -3
    5    7    1     short 1     wide  -3
  ")
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    lab <- sprintf("case %d (%s, trunc %d)", i, cs$shape, cs$trunc)
    X <- matrix(rnorm(cs$npts * cs$ncol), cs$npts, cs$ncol)
    S <- switch(cs$pen, diff = diff_penalty(cs$ncol), ridge = diag(cs$ncol),
                short = rand_penalty(cs$ncol, cs$ncol - cs$nnull - 1L))
    d <- dcom(X, S, cs$nnull, trunc = cs$trunc)
    expect_identical(d$info, cs$info, label = lab)
    nn <- cs$nnull + (cs$info == -3L)
    expect_identical(d$nnull, as.integer(nn), label = lab)
    k <- cs$ncol - nn; r <- cs$npts - nn
    expect_identical(d$nsv, as.integer(min(k, r)), label = lab)
    expect_identical(d$truncss, if (cs$trunc == 0) 0 else 123, label = lab)
    m <- d$nsv
    sv <- d$dvec[cs$ncol + seq_len(m)]
    expect_identical(d$sv[seq_len(m)], sv, label = lab)
    expect_true(all(diff(sv) <= 0) && sv[m] > 0, label = lab)
    U <- d$x[nn + seq_len(r), seq_len(m)]
    V <- matrix(d$dvec[cs$ncol + k + seq_len(k * k)], k, k)[, seq_len(m)]
    expect_lt(max(abs(crossprod(U) - diag(m))), 1e-13, label = lab)
    expect_lt(max(abs(crossprod(V) - diag(m))), 1e-13, label = lab)
    expect_lt(reldiff(dcom_design(d, cs$npts), X), 1e-11, label = lab)
    # nothing beyond the arrays' documented extent
    expect_true(tail_intact(d$dvec) && tail_intact(d$sv) && tail_intact(d$ipvt) &&
                tail_intact(d$work) && tail_intact(d$iwork), label = lab)
    expect_true(all(d$x[nrow(d$x), ] == SENTINEL), label = lab)
  }
})

test_that("ddcom_ truncated on a low-rank design drops the tail within truncss", {
  set.seed(32)
  npts <- 30L; p <- 10L
  X <- matrix(rnorm(npts * 3), npts, 3) %*% matrix(rnorm(3 * p), 3, p) +
    1e-7 * matrix(rnorm(npts * p), npts, p)
  d <- dcom(X, diag(p), 0L, tau = 1e8, trunc = 1L)
  expect_identical(d$info, 0L)
  expect_identical(d$nsv, 4L)
  expect_gt(d$truncss, 0)
  expect_lt(d$truncss, 2^-52 * 1e8 * sum(X^2))
  expect_lte(sum((dcom_design(d, npts) - X)^2), d$truncss)
})

test_that("ddcom_ statuses and what they leave untouched", {
  set.seed(33)
  X <- matrix(rnorm(20 * 8), 20, 8)
  S <- diff_penalty(8)
  untouched <- function(d, lab, x = TRUE) {
    expect_identical(d$nsv, -1L, label = lab)
    expect_identical(d$truncss, 123, label = lab)
    expect_true(all(d$sv == SENTINEL), label = lab)
    m <- min(20L, nrow(d$x))
    if (x) expect_identical(d$x[1:m, ], X[1:m, ], label = lab)
  }
  checks <- list(
    list(lab = "npts 0", a = list(npts = 0L), info = 1L),
    list(lab = "ncol 0", a = list(ncol = 0L), info = 1L),
    list(lab = "nnull = ncol", a = list(nnull = 8L), info = 1L),
    list(lab = "nnull < 0", a = list(nnull = -1L), info = 1L),
    list(lab = "ncol - nnull below the int range", a = list(ncol = -.Machine$integer.max),
         info = 1L),
    list(lab = "npts <= nnull", a = list(npts = 2L), info = 1L),
    list(lab = "ldx < npts", a = list(ldx = 19L), info = 1L),
    list(lab = "lds < ncol", a = list(lds = 7L), info = 1L),
    list(lab = "tau < 0, full", a = list(tau = -1), info = 1L),
    list(lab = "ldvec", a = list(ldvec = 36L + 16L - 2L - 1L), info = 2L),
    list(lab = "lwork", a = list(lwork = 19L * 6L + 20L - 1L), info = 3L),
    list(lab = "liwork", a = list(liwork = 5L), info = 4L)
  )
  for (ck in checks) {
    d <- do.call(dcom, modifyList(list(X = X, S = S, nnull = 2L), ck$a))
    expect_identical(d$info, ck$info, label = ck$lab)
    untouched(d, ck$lab)
    expect_identical(d$nnull, ck$a$nnull %||% 2L, label = ck$lab)
    expect_identical(d$s[1:8, ], S, label = ck$lab)
    expect_true(all(d$dvec == SENTINEL) && all(d$ipvt == ISENTINEL), label = ck$lab)
  }

  # penalty of numerical rank 0: nnull becomes ncol, the design is untouched
  d <- dcom(X, matrix(0, 8, 8), 2L)
  expect_identical(d$info, 5L)
  expect_identical(d$nnull, 8L)
  untouched(d, "rank 0")

  # the raised nnull leaves no residual degree of freedom
  d <- dcom(X[1:5, ], rand_penalty(8, 3), 2L)
  expect_identical(d$info, 6L)
  expect_identical(d$nnull, 5L)
  expect_identical(d$nsv, -1L)
  expect_identical(d$x[1:5, ], X[1:5, ])

  # rank above ncol - nnull: the Cholesky factor stays in s
  S8 <- rand_penalty(8, 8)
  d <- dcom(X, S8, 2L)
  expect_identical(d$info, 11L)
  expect_identical(d$nnull, 2L)
  untouched(d, "rank too high")
  R <- d$s[1:8, ]; R[lower.tri(R)] <- 0
  expect_lt(reldiff(crossprod(R), S8[d$ipvt[1:8], d$ipvt[1:8]]), 1e-12)

  # wide case with the driver's own workspace bound but less than the
  # decomposition stage needs
  Xw <- X[1:6, ]
  d <- dcom(Xw, S, 2L, lwork = (4L + 1L) * 6L + 6L)
  expect_identical(d$info, 31L)
  expect_identical(d$nsv, -1L)
  expect_identical(d$sv[1:6], d$dvec[8 + 1:6])  # copied whatever the outcome
})

test_that("dzdc_ checks and the truncated path writing over the design", {
  set.seed(34)
  zdc <- function(X, npen, tau = 0, trunc = 0L, ldx = nrow(X), ldv = npen,
                  lwork = npen^2 + npen + nrow(X), npts = nrow(X), ncol = base::ncol(X)) {
    p <- base::ncol(X)
    x <- matrix(SENTINEL, max(ldx, nrow(X)), p)
    x[seq_len(nrow(X)), ] <- X
    vd("dzdc_", x = x, ldx = as.integer(ldx), npts = as.integer(npts),
       ncol = as.integer(ncol), npen = as.integer(npen), tau = tau,
       qraux = rep(SENTINEL, max(p - npen, 0L) + 1L), sv = guarded(max(npen, 1L)),
       nsv = -1L, v = matrix(SENTINEL, max(ldv, 1L), max(npen, 1L)),
       ldv = as.integer(ldv), truncss = 123, work = guarded(lwork),
       lwork = as.integer(lwork), iwork = iguarded(max(npen, 1L)),
       liwork = as.integer(max(npen, 1L)), trunc = as.integer(trunc), info = 99L)
  }
  # no free columns: Z is the matrix itself, and u is its storage
  for (shape in c("tall", "wide")) {
    X <- if (shape == "tall") matrix(rnorm(40), 8, 5) else matrix(rnorm(40), 5, 8)
    m <- min(dim(X))
    ref <- svd(X)
    out <- zdc(X, ncol(X), trunc = 1L, ldx = max(dim(X)))
    expect_identical(out$info, 0L, label = shape)
    expect_identical(out$nsv, m, label = shape)
    expect_lt(reldiff(out$sv[1:m], ref$d), 1e-13, label = shape)
    sign_ok <- function(A, B) reldiff(A %*% diag(sign(colSums(A * B))), B)
    expect_lt(sign_ok(out$x[1:nrow(X), 1:m], ref$u), 1e-12, label = shape)
    expect_lt(sign_ok(out$v[, 1:m], ref$v), 1e-12, label = shape)
    expect_true(tail_intact(out$work) && tail_intact(out$iwork), label = shape)
  }

  X <- matrix(rnorm(6 * 8), 6, 8)
  bad <- list(
    list(lab = "lwork", a = list(npen = 6L, lwork = 36L + 6L + 6L - 1L), info = 1L),
    list(lab = "tau", a = list(npen = 6L, tau = -1), info = 2L),
    list(lab = "npen 0", a = list(npen = 0L), info = 8L),
    list(lab = "npen > ncol", a = list(npen = 9L), info = 8L),
    # ncol - npen below the int range (NA reaches C as INT_MIN)
    list(lab = "ncol INT_MIN", a = list(npen = 1L, ncol = NA_integer_), info = 8L),
    list(lab = "npts <= nnull", a = list(npen = 2L), info = 8L),
    list(lab = "ldx < npts", a = list(npen = 6L, ldx = 5L, npts = 6L), info = 8L),
    list(lab = "ldv < npen", a = list(npen = 6L, ldv = 5L), info = 8L)
  )
  for (b in bad) {
    out <- do.call(zdc, c(list(X = X), b$a))
    expect_identical(out$info, b$info, label = b$lab)
    expect_identical(out$x[1:6, ], X, label = b$lab)
    expect_identical(out$nsv, -1L, label = b$lab)
  }
  # wide (npen 6 > npts - nnull 4) needs ncol rows: refused after the
  # projection on the free columns
  out <- zdc(X, 6L)
  expect_identical(out$info, 3L)
  expect_identical(out$nsv, -1L)
  R2 <- out$x[1:2, 7:8]; R2[2, 1] <- 0
  expect_lt(reldiff(qr.qy(qr_of(out$x[, 7:8], out$qraux, 2L), rbind(R2, matrix(0, 4, 2))),
                    X[, 7:8]), 1e-14)
})
