# Penalty factor (dsgdc_) and design transform (dcrtz_).

test_that("dsgdc_ rank test on small diagonal penalties", {
  # the squared pivot ratio must clear 20 ncol times the unit roundoff:
  # 40 * 2^-53 for two columns, between 2^-48 and 2^-47
  tiny <- 2^-48
  cases <- list(
    list(S = diag(c(4, 1, 0)), nnull = 1L, info = 0L, nnull_out = 1L, r = 2L),
    list(S = diag(c(4, 1, 0)), nnull = 0L, info = -3L, nnull_out = 1L, r = 2L),
    list(S = diag(c(4, 1, 0)), nnull = 2L, info = 1L, nnull_out = 2L, r = NA),
    list(S = diag(c(1, tiny)), nnull = 0L, info = -3L, nnull_out = 1L, r = 1L),
    list(S = diag(c(1, 2 * tiny)), nnull = 0L, info = 0L, nnull_out = 0L, r = 2L),
    list(S = diag(c(1, 2^-45, 0)), nnull = 1L, info = 0L, nnull_out = 1L, r = 2L),
    list(S = matrix(0, 3, 3), nnull = 1L, info = -3L, nnull_out = 3L, r = 0L),
    # ncol - nnull beyond the int range either way (NA reaches C as INT_MIN)
    list(S = diag(c(4, 1, 0)), nnull = NA_integer_, info = -3L, nnull_out = 1L, r = 2L),
    list(S = diag(c(4, 1, 0)), nnull = .Machine$integer.max, info = 1L,
         nnull_out = .Machine$integer.max, r = NA)
  )
  for (cs in cases) {
    f <- sgdc(cs$S, cs$nnull)
    lab <- sprintf("diag(%s), nnull %d", toString(signif(diag(cs$S), 3)), cs$nnull)
    expect_identical(f$info, cs$info, label = lab)
    expect_identical(f$nnull, cs$nnull_out, label = lab)
    p <- ncol(cs$S)
    expect_true(tail_intact(f$qraux) && tail_intact(f$ipvt), label = lab)
    if (sum(diag(cs$S) > 0) > 0)
      expect_identical(f$ipvt[1:p], seq_len(p), label = lab)  # already in order
    if (cs$info == 1L) {
      # stopped after the rank test: the Cholesky factor is left in place
      expect_equal(diag(f$s)[1:2], sqrt(diag(cs$S))[1:2], label = lab)
      next
    }
    if (cs$r > 0) {
      # columns 1..r factor L = R_c(1:r, :)' = [diag(sqrt(d)); 0]
      L <- rbind(diag(sqrt(diag(cs$S))[seq_len(cs$r)], cs$r),
                 matrix(0, p - cs$r, cs$r))
      R <- f$s[seq_len(cs$r), seq_len(cs$r), drop = FALSE]
      R[lower.tri(R)] <- 0
      Lrec <- qr.qy(qr_of(f$s[, seq_len(cs$r), drop = FALSE], f$qraux, cs$r),
                    rbind(R, matrix(0, p - cs$r, cs$r)))
      expect_lt(max(abs(Lrec - L)), 1e-15 * 4)
    }
  }
})

test_that("dsgdc_ finds the rank of exactly singular penalties", {
  # the null-space pivots of these come out at squared ratios up to a few
  # ncol eps, the smallest penalised ones at 8e-8 and above
  set.seed(11)
  cases <- c(lapply(c(10L, 20L, 40L, 80L), function(p) list(S = diff_penalty(p, 1L), k = 1L)),
             lapply(c(10L, 20L, 40L, 80L), function(p) list(S = diff_penalty(p, 3L), k = 3L)),
             lapply(1:40, function(i) list(S = rand_penalty(12, 3), k = 9L)))
  for (cs in cases) {
    lab <- sprintf("%d columns, null space %d", ncol(cs$S), cs$k)
    f <- sgdc(cs$S, cs$k)
    expect_identical(c(f$info, f$nnull), c(0L, cs$k), label = lab)
    # too small a null space declared: raised to the true one
    f <- sgdc(cs$S, 0L)
    expect_identical(c(f$info, f$nnull), c(-3L, cs$k), label = lab)
  }
})

test_that("dsgdc_ and dcrtz_ turn the penalty into a plain sum of squares", {
  set.seed(11)
  # (ncol, rank of S, declared nnull, expected status)
  cases <- data.frame(p = c(6L, 6L, 5L), rank = c(4L, 3L, 5L),
                      nnull = c(2L, 2L, 0L), info = c(0L, -3L, 0L))
  for (i in seq_len(nrow(cases))) {
    cs <- cases[i, ]
    S <- rand_penalty(cs$p, cs$rank, scales = c(0.1, 1, 3, 0.5, 2, 0.7)[1:cs$p])
    X <- matrix(rnorm(9 * cs$p), 9, cs$p)
    f <- sgdc(S, cs$nnull, lds = cs$p + 1L)
    lab <- sprintf("case %d", i)
    expect_identical(f$info, cs$info, label = lab)
    expect_identical(f$nnull, cs$p - cs$rank, label = lab)
    expect_setequal(f$ipvt[1:cs$p], seq_len(cs$p))
    expect_false(identical(f$ipvt[1:cs$p], seq_len(cs$p)), label = lab)  # pivoted
    expect_true(all(f$s[cs$p + 1L, ] == SENTINEL), label = lab)
    npen <- cs$p - f$nnull
    M <- coef_map(f)
    target <- diag(c(rep(1, npen), rep(0, f$nnull)))
    expect_lt(max(abs(t(M) %*% S %*% M - target)), 1e-10, label = lab)

    tz <- crtz(X, f, ldx = 10L)
    expect_identical(tz$info, 0L, label = lab)
    expect_lt(reldiff(tz$x[1:9, ], X %*% M), 1e-12, label = lab)
    expect_true(all(tz$x[10, ] == SENTINEL) && tail_intact(tz$work), label = lab)
    expect_identical(tz$ipvt, f$ipvt[1:cs$p])  # restored by the permutation
  }
})

test_that("dcrtz_ stops at an exactly zero diagonal of R", {
  set.seed(12)
  S <- rand_penalty(4, 4)
  X <- matrix(rnorm(20), 5, 4)
  f <- sgdc(S, 0L)
  expect_identical(f$info, 0L)
  f$s[3, 3] <- 0
  tz <- crtz(X, f)
  expect_identical(tz$info, 1L)
  # no row was transformed: the columns are only permuted
  expect_identical(tz$x, X[, f$ipvt[1:4]])
})

test_that("dcrtz_ on zero rows only permutes and succeeds", {
  f <- sgdc(diag(c(4, 1, 0)), 1L)
  tz <- crtz(matrix(0, 0, 3), f, ldx = 1L)
  expect_identical(tz$info, 0L)
  expect_true(all(tz$x == SENTINEL) && tail_intact(tz$work))
})

test_that("dsgdc_ and dcrtz_ refuse sizes they cannot address", {
  S <- diag(c(4, 1, 0))
  f <- sgdc(S, 1L)
  for (a in list(list(ncol = 0L, lds = 3L), list(ncol = 3L, lds = 2L))) {
    s <- S
    out <- vd("dsgdc_", s = s, lds = a$lds, ncol = a$ncol, nnull = 1L,
              qraux = guarded(3), ipvt = iguarded(3), info = 99L)
    expect_identical(out$info, 2L)
    expect_identical(out$s, S)
    expect_identical(out$nnull, 1L)
    expect_true(all(out$qraux == c(0, 0, 0, SENTINEL)))
  }
  X <- matrix(1:6, 2, 3) + 0
  bad <- list(list(npts = -1L), list(ncol = 0L), list(npen = -1L),
              list(npen = 4L), list(ldx = 1L), list(lds = 2L))
  for (b in bad) {
    a <- modifyList(list(npts = 2L, ncol = 3L, npen = 2L, ldx = 2L, lds = 3L), b)
    out <- vd("dcrtz_", x = X, ldx = a$ldx, npts = a$npts, ncol = a$ncol,
              npen = a$npen, s = f$s, lds = a$lds, qraux = f$qraux[1:3],
              ipvt = f$ipvt[1:3], work = guarded(3), info = 99L)
    expect_identical(out$info, 2L, label = names(b))
    expect_identical(out$x, X, label = names(b))
  }
})
