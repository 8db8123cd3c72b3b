# The requests of the partial, reduced-basis and semi-norm engines: their
# argument checks come before any allocation, and the workspace the engines
# size themselves holds the fits at the edges of their sizes (as many
# distinct points as observations, more columns than observations, rows of
# weight zero).  Oracle: a dense solve of the penalised problem in R
# (pt_dense, pls_fit) at the fit's lambda.

test_that("each request refuses sizes without data, or out of range, with its argument status", {
  big <- .Machine$integer.max
  cases <- list(
    # huge counts and no data: the argument status, not out of memory
    list("ptps", c(big, 2L, 2L, 0L, 0L), 1L),
    list("ptps", c(big, 2L, 2L, 3L, 5L), 1L),
    list("basis", c(big, 2L, 2L, 100000L), 1L),
    list("seminorm", c(big, 100000L, 3L), 1L),
    # sizes no data could make a fit of
    list("ptps", c(10L, 2L, 1L, 0L, 0L), 1L),      # 2m <= d
    list("ptps", c(10L, 2L, 2L, -1L, 0L), 1L),     # a negative count
    list("basis", c(10L, 2L, 2L, 3L), 1L),         # no more basis points than monomials
    list("basis", c(0L, 2L, 2L, 5L), 1L),
    list("seminorm", c(10L, 3L, 3L), 1L),          # nothing penalised
    list("seminorm", c(3L, 6L, 3L), 1L))           # no observation beyond the null space
  for (k in cases)
    expect_identical(.Call(vandrel:::C_vdr_fit_request_status, k[[1]], k[[2]], NULL), k[[3]],
                     label = paste(k[[1]], paste(k[[2]], collapse = " ")))
})

test_that("a negative weight, or none positive, gives the semi-norm statuses on every kind of fit", {
  set.seed(4)
  x <- matrix(runif(40), 20); y <- rnorm(20)
  X <- cbind(1, x, x^2); S <- diag(c(0, 0, 0, 1, 1))
  ns <- asNamespace("vandrel")
  fits <- list(
    snsm = function(w) .Call(ns$C_vdr_snsm, X, y, S, 3L, c(0, 0), 10L, 1, 1, 1L, NULL, w,
                             NULL, 0L, 1L, NULL, NULL)$info,
    basis = function(w) .Call(ns$C_vdr_tpkm, x, y, x[1:8, ], 2L, c(0, 0), 10L, 1, 1, 1L,
                              NULL, w, NULL, 0L, 1L)$info,
    ptps = function(w) .Call(ns$C_vdr_ptpss, x, y, 2L, NULL, 0L, 0L, c(0, 0), 10L, 1, 1L,
                             NULL, w, NULL, 0L, 1L)$info)
  negative <- replace(rep(1, 20), 3, -1)
  expected <- list(snsm = c(7L, 1L), basis = c(7L, 1L), ptps = c(1007L, 1001L))
  for (k in names(fits))
    expect_identical(c(fits[[k]](negative), fits[[k]](numeric(20))), expected[[k]], label = k)
})

# Rows scaled by the square roots of the weights (mean 1 over the
# positive ones), those of weight zero dropped: the weighted problem as a
# plain one for pt_dense and pls_fit.
scaled_rows <- function(w) {
  pos <- w > 0
  list(pos = pos, s = sqrt(w[pos] * sum(pos) / sum(w)))
}

edge_points <- function(nu, nrep, d, seed) {
  set.seed(seed)
  u <- matrix(runif(nu * d), nu, d)
  u[c(seq_len(nu), sample(nu, nrep)), , drop = FALSE]
}

# The partial fit at lambda against the dense solve over its distinct
# points; fitted values at every row, hat values at the rows of weight.
ptps_oracle <- function(x, y, lin, w, lam, m = 2L) {
  sr <- scaled_rows(w)
  u <- x[!duplicated(x), , drop = FALSE]
  tall <- ref_monomials(x, m)
  kall <- ref_kernel_between(x, u, m)
  ref <- pt_dense(sr$s * y[sr$pos], sr$s * tall[sr$pos, , drop = FALSE], ref_monomials(u, m),
                  sr$s * lin[sr$pos, , drop = FALSE], sr$s * kall[sr$pos, , drop = FALSE],
                  ref_kernel_between(u, u, m), lam)
  hat <- numeric(length(y)); hat[sr$pos] <- ref$hat
  list(fit = drop(cbind(tall, lin, kall) %*% ref$coef), hat = hat, edf = ref$trace)
}

test_that("the partial fit's own workspace holds wide designs of distinct points with rows of weight zero", {
  # (distinct points, repeats, linear terms, rows of weight zero, engine)
  cases <- list(list(24L, 0L, 16L, 3L, "linpack"),
                list(24L, 0L, 19L, 0L, "linpack"),
                list(20L, 4L, 14L, 2L, "lapack"),
                list(20L, 4L, 17L, 0L, "linpack"))
  for (k in cases) {
    x <- edge_points(k[[1]], k[[2]], 2L, 11)
    n <- nrow(x)
    lin <- matrix(rnorm(n * k[[3]]), n)
    y <- sin(4 * x[, 1]) + x[, 2] + rnorm(n, sd = 0.1)
    w <- runif(n, 0.5, 2); w[seq_len(k[[4]]) * 3L] <- 0
    f <- ptps(x, y, linear = lin, weights = w, lambda = 1e-2, engine = k[[5]])
    ref <- ptps_oracle(x, y, lin, w, f$lambda)
    label <- paste(unlist(k), collapse = " ")
    expect_lt(reldiff(f$fitted.values, ref$fit), 1e-7, label = label)
    expect_lt(reldiff(f$hat, ref$hat), 1e-7, label = label)
    expect_equal(f$edf, ref$edf, tolerance = 1e-7, label = label)
  }
})

test_that("the reduced-basis fit's own workspace holds a basis point at every observation, rows of weight zero", {
  for (eng in c("lapack", "linpack")) for (nz in c(0L, 3L)) {
    x <- edge_points(18L, 0L, 2L, 5)
    n <- nrow(x)
    y <- cos(3 * x[, 2]) + x[, 1]^2 + rnorm(n, sd = 0.1)
    w <- runif(n, 0.5, 2); w[seq_len(nz) * 4L] <- 0
    f <- tpsbasis(x, y, basis = x, weights = w, lambda = 1e-3, engine = eng)
    sr <- scaled_rows(w)
    tall <- ref_monomials(x, 2L); kall <- ref_kernel_between(x, x, 2L)
    ref <- pt_dense(sr$s * y[sr$pos], sr$s * tall[sr$pos, ], tall, NULL,
                    sr$s * kall[sr$pos, ], kall, f$lambda)
    label <- paste(eng, nz)
    expect_lt(reldiff(f$fitted.values, cbind(tall, kall) %*% ref$coef), 1e-7, label = label)
    expect_lt(reldiff(f$hat[sr$pos], ref$hat), 1e-7, label = label)
    expect_true(all(f$hat[!sr$pos] == 0), label = label)
  }
})

test_that("the semi-norm fit's own workspace holds more columns than observations, rows of weight zero", {
  set.seed(8)
  n <- 9L; p <- 14L; nnull <- 2L
  X <- cbind(1, seq_len(n) / n, matrix(rnorm(n * (p - 2L)), n))
  S <- matrix(0, p, p); S[-(1:2), -(1:2)] <- rand_penalty(p - 2L, p - 2L)
  y <- rnorm(n)
  for (eng in c("lapack", "linpack")) for (nz in c(0L, 2L)) {
    w <- runif(n, 0.5, 2); w[seq_len(nz) * 4L] <- 0
    f <- snsm(X, y, S, nnull, weights = w, lambda = 1e-2, engine = eng)
    sr <- scaled_rows(w)
    ref <- pls_fit(sr$s * X[sr$pos, ], sr$s * y[sr$pos], S, sum(sr$pos) * f$lambda)
    label <- paste(eng, nz)
    expect_lt(reldiff(f$coefficients, ref$beta), 1e-8, label = label)
    expect_lt(reldiff(f$fitted.values, X %*% ref$beta), 1e-8, label = label)
    expect_equal(f$edf, ref$trace, tolerance = 1e-8, label = label)
  }
})
