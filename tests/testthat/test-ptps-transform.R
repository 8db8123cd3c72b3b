# dctsx_: a partial thin-plate problem rewritten as a design [T | Z | K Q2]
# and a penalty diag(0, Q2' Kuu Q2), Q2 the complement of the columns of Tu.

ctsx <- function(tmat, zmat, tu, kmat, kuu) {
  n <- nrow(tmat); nt <- ncol(tmat); nz <- ncol(zmat); nu <- nrow(tu)
  ncol <- nu + nz
  # one spare row and column everywhere, holding the sentinel
  x <- matrix(SENTINEL, n + 1, ncol + 1)
  x[1:n, seq_len(nu)] <- kmat
  s <- matrix(99, ncol + 1, ncol + 1)           # junk in rows/columns 1..nz
  s[ncol + 1, ] <- SENTINEL; s[, ncol + 1] <- SENTINEL
  s[nz + seq_len(nu), nz + seq_len(nu)] <- kuu
  tug <- matrix(SENTINEL, nu + 1, max(nt, 1)); tug[1:nu, seq_len(nt)] <- tu
  r <- vd("dctsx_", t = tmat, ldt = n, nt = nt, covar = if (nz) zmat else 0,
          ldcovar = if (nz) n else 1L, ncov2 = nz, npts = n, tu = tug,
          ldtu = nu + 1L, nuniq = nu, s = s, lds = ncol + 1L, x = x,
          ldx = n + 1L, ncol = -1L, qraux = guarded(nt), work = guarded(nu))
  r$x <- matrix(r$x, n + 1); r$s <- matrix(r$s, ncol + 1)
  r$tu <- matrix(r$tu, nu + 1)
  r
}

test_that("dctsx_ gives [T | Z | K Q2] and the projected penalty, in place", {
  set.seed(11)
  cases <- list(                      # npts, nuniq, nt, ncov2
    c(9, 6, 3, 2), c(7, 7, 3, 0), c(8, 4, 4, 1), c(6, 5, 0, 2), c(10, 8, 1, 1))
  for (cs in cases) {
    n <- cs[1]; nu <- cs[2]; nt <- cs[3]; nz <- cs[4]
    u <- matrix(runif(2 * nu), nu, 2)
    obs <- rbind(u, u[sample(nu, n - nu, replace = TRUE), , drop = FALSE])
    tmat <- cbind(1, obs, obs[, 1] * obs[, 2])[, seq_len(nt), drop = FALSE]
    tu <- tmat[1:nu, , drop = FALSE]
    zmat <- matrix(rnorm(n * nz), n, nz)
    kmat <- ref_kernel_between(obs, u, 2); kuu <- ref_kernel_between(u, u, 2)
    r <- ctsx(tmat, zmat, tu, kmat, kuu)
    ncol <- nu + nz; npen <- nu - nt; free <- nt + nz
    label <- paste(cs, collapse = ",")
    expect_identical(r$ncol, as.integer(ncol), label = label)

    if (nt > 0) {
      # the stored factorisation is LINPACK's QR of Tu without pivoting
      ref <- qr(tu)
      expect_identical(ref$pivot, seq_len(nt))
      expect_lt(reldiff(r$tu[1:nu, ], ref$qr), 1e-13)
      # (no reflection is formed for the last column of a square Tu)
      nref <- min(nt, nu - 1)
      expect_lt(reldiff(r$qraux[seq_len(nref)], ref$qraux[seq_len(nref)]), 1e-13)
      q <- qr.Q(ref, complete = TRUE)
    } else {
      q <- diag(nu)
    }
    q2 <- q[, nt + seq_len(npen), drop = FALSE]

    expect_identical(r$x[1:n, seq_len(nt), drop = FALSE], tmat, label = label)
    expect_identical(r$x[1:n, nt + seq_len(nz), drop = FALSE], zmat, label = label)
    if (npen > 0)
      expect_lt(reldiff(r$x[1:n, free + seq_len(npen)], kmat %*% q2), 1e-13,
                label = label)

    sp <- r$s[1:ncol, 1:ncol]
    expect_true(all(sp[seq_len(free), ] == 0) && all(sp[, seq_len(free)] == 0),
                label = label)
    if (npen > 0) {
      blk <- sp[free + seq_len(npen), free + seq_len(npen)]
      expect_lt(reldiff(blk, t(q2) %*% kuu %*% q2), 1e-13, label = label)
      expect_lt(reldiff(blk, t(blk)), 1e-14, label = label)
      # any w gives kernel coefficients c = Q2 w with Tu' c = 0
      cc <- drop(q2 %*% rnorm(npen))
      if (nt > 0) expect_lt(max(abs(crossprod(tu, cc))), 1e-13 * sqrt(sum(cc^2)))
    }

    # nothing outside the declared sizes
    expect_true(all(r$x[n + 1, ] == SENTINEL) && all(r$x[, ncol + 1] == SENTINEL),
                label = label)
    expect_true(all(r$s[ncol + 1, ] == SENTINEL) && all(r$s[, ncol + 1] == SENTINEL))
    if (nt > 0) expect_true(all(r$tu[nu + 1, ] == SENTINEL))
    expect_true(tail_intact(r$qraux) && tail_intact(r$work), label = label)
  }
})

test_that("dctsx_ with a later Q y recovers the kernel part of x theta", {
  # x theta = T d + Z e + K c with c = Q (0, w), Q applied from tu, qraux
  set.seed(12)
  n <- 12; nu <- 9; nt <- 3; nz <- 1
  u <- matrix(runif(2 * nu), nu, 2)
  obs <- rbind(u, u[c(1, 4, 4), ])
  tmat <- cbind(1, obs); tu <- tmat[1:nu, ]
  zmat <- matrix(rnorm(n), n, 1)
  kmat <- ref_kernel_between(obs, u, 2)
  r <- ctsx(tmat, zmat, tu, kmat, ref_kernel_between(u, u, 2))
  fac <- structure(list(qr = r$tu[1:nu, ], qraux = r$qraux[1:nt], rank = nt,
                        pivot = 1:nt), class = "qr")
  theta <- rnorm(nu + nz)
  w <- theta[nt + nz + 1:(nu - nt)]
  cc <- qr.qy(fac, c(rep(0, nt), w))
  want <- tmat %*% theta[1:nt] + zmat * theta[nt + 1] + kmat %*% cc
  expect_lt(reldiff(r$x[1:n, 1:(nu + nz)] %*% theta, want), 1e-13)
  expect_lt(max(abs(crossprod(tu, cc))), 1e-13)
})

test_that("dctsx_ writes nothing but ncol when nt exceeds nuniq", {
  tmat <- matrix(1, 4, 3); tu <- matrix(1, 2, 3)
  r <- vd("dctsx_", t = tmat, ldt = 4L, nt = 3L, covar = 0, ldcovar = 1L,
          ncov2 = 0L, npts = 4L, tu = tu, ldtu = 2L, nuniq = 2L, s = numeric(4),
          lds = 2L, x = numeric(8), ldx = 4L, ncol = -1L, qraux = numeric(3),
          work = numeric(2))
  expect_identical(r$ncol, 2L)
  expect_true(all(r$x == 0) && all(r$s == 0) && all(r$qraux == 0) && all(r$tu == 1))
})
