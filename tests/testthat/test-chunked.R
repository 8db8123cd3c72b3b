# Fits of data read chunk by chunk: tpsbasis_chunked(), snsm_chunked(),
# residuals_chunked() and the reductions beneath them.  The in-memory fits
# (tpsbasis(), snsm()) are the oracle: the chunked fit sees the same
# problem through a triangle of a Householder QR.

# Row indices of consecutive chunks of the given sizes.
chunk_rows <- function(sizes) split(seq_len(sum(sizes)), rep(seq_along(sizes), sizes))

tps_fixture <- function(n, d, seed) {
  set.seed(seed)
  x <- matrix(runif(n * d), n, d)
  y <- sin(3 * x[, 1]) + (if (d > 1) cos(2 * x[, 2]) else 0) + 0.1 * rnorm(n)
  list(x = x, y = y)
}

# Chunks as lists(x, y) taken from in-memory data.
as_chunks <- function(x, y, rows) lapply(rows, function(i) list(x = x[i, , drop = FALSE], y = y[i]))

# The fitted values of a second pass put back in the order of the data.
unchunk <- function(parts, rows, what) {
  out <- numeric(sum(lengths(rows)))
  for (k in seq_along(rows)) out[rows[[k]]] <- parts[[k]][[what]]
  out
}

expect_same_fit <- function(ch, ref, label) {
  # lambda-hat sits at a flat minimum of V: it agrees to about the square
  # root of V's rounding, and what depends on lambda (trace, RSS,
  # coefficients) follows it; V itself is stationary there and agrees
  # much closer
  expect_lt(abs(ch$lambda / ref$lambda - 1), 1e-6, label = label)
  expect_lt(abs(ch$gcv / ref$gcv - 1), 1e-10, label = label)
  expect_lt(abs(ch$edf - ref$edf), 1e-5 * ref$edf, label = label)
  expect_lt(abs(ch$rss / ref$rss - 1), 1e-6, label = label)
  expect_identical(ch$nobs, ref$nobs, label = label)
  expect_lt(reldiff(ch$coefficients, ref$coefficients), 1e-5, label = label)
}

# At one fixed lambda the fits agree to rounding.
expect_same_fixed_fit <- function(ch, ref, label) {
  expect_lt(abs(ch$edf - ref$edf), 1e-9 * ref$edf, label = label)
  expect_lt(abs(ch$rss / ref$rss - 1), 1e-9, label = label)
  expect_lt(abs(ch$gcv / ref$gcv - 1), 1e-9, label = label)
  expect_lt(reldiff(ch$coefficients, ref$coefficients), 1e-9, label = label)
}

test_that("a chunked reduced-basis fit is the in-memory fit for any chunking", {
  cases <- list(                    # d, chunk sizes
    list(2, 600), list(2, c(1, 250, 37, 300, 12)), list(2, rep(20, 30)),
    list(1, c(5, 3, 392)), list(1, rep(c(1, 7), 50)))
  for (cs in cases) {
    d <- cs[[1]]; sizes <- cs[[2]]; n <- sum(sizes)
    label <- sprintf("d = %d, %d chunks", d, length(sizes))
    fx <- tps_fixture(n, d, 100 + length(sizes))
    rows <- chunk_rows(sizes)
    chunks <- as_chunks(fx$x, fx$y, rows)
    ref <- tpsbasis(fx$x, fx$y, nbasis = 25)
    fit <- tpsbasis_chunked(chunks, sample = fx$x, nbasis = 25)
    expect_identical(fit$centres, ref$centres, label = label)
    expect_s3_class(fit, c("tpsbasis", "tps", "vdfit"), exact = TRUE)
    expect_same_fit(fit, ref, label)
    expect_null(fit$fitted.values); expect_null(fit$residuals); expect_null(fit$hat)

    # at the same lambda the fits agree to rounding
    fix <- tpsbasis_chunked(chunks, basis = ref$centres, sample = fx$x, lambda = ref$lambda)
    ref_fix <- tpsbasis(fx$x, fx$y, basis = ref$centres, lambda = ref$lambda)
    expect_same_fixed_fit(fix, ref_fix, label)
    newx <- matrix(runif(40 * d), 40, d)
    expect_lt(reldiff(predict(fix, newx), predict(ref_fix, newx)), 1e-10, label = label)
  }
})

test_that("a chunked semi-norm fit is the in-memory fit for any chunking", {
  set.seed(7)
  n <- 400; p <- 18
  xs <- runif(n)
  X <- splines::splineDesign(c(rep(0, 3), seq(0, 1, length.out = p - 2), rep(1, 3)), xs,
                             ord = 4L)
  S <- crossprod(diff(diag(p), differences = 2L))
  y <- sin(6 * xs) + 0.2 * rnorm(n)
  ref <- snsm(X, y, S, 2)
  for (sizes in list(n, c(3, 390, 7), rep(10, 40))) {
    rows <- chunk_rows(sizes)
    chunks <- lapply(rows, function(i) list(X = X[i, , drop = FALSE], y = y[i]))
    fit <- snsm_chunked(chunks, S = S, nnull = 2)
    label <- sprintf("%d chunks", length(sizes))
    expect_s3_class(fit, c("snsm", "vdfit"), exact = TRUE)
    expect_same_fit(fit, ref, label)
    expect_identical(fit$nnull, ref$nnull)
    for (eng in c("lapack", "linpack"))
      expect_same_fixed_fit(snsm_chunked(chunks, S = S, nnull = 2, lambda = ref$lambda,
                                         engine = eng),
                            snsm(X, y, S, 2, lambda = ref$lambda, engine = eng),
                            paste(label, eng))
  }
  # the second pass gives the in-memory residuals and hat values
  parts <- residuals_chunked(fit, chunks, hat = TRUE)
  expect_lt(reldiff(unchunk(parts, rows, "hat"), ref$hat), 1e-6)
  expect_lt(reldiff(unchunk(parts, rows, "residuals"), ref$residuals), 1e-6)
})

test_that("the second pass gives residuals and hat values of chosen chunks", {
  fx <- tps_fixture(500, 2, 11)
  rows <- chunk_rows(c(120, 80, 300))
  chunks <- as_chunks(fx$x, fx$y, rows)
  names(chunks) <- c("a", "b", "c")
  fit <- tpsbasis_chunked(chunks, sample = fx$x, nbasis = 30)
  ref <- tpsbasis(fx$x, fx$y, basis = fit$centres, lambda = fit$lambda)
  parts <- residuals_chunked(fit, chunks, which = c(3, 1), hat = TRUE)
  expect_identical(names(parts), c("c", "a"))
  for (k in 1:2) {
    i <- rows[[c(3, 1)[k]]]
    expect_lt(reldiff(parts[[k]]$fitted, ref$fitted.values[i]), 1e-10)
    expect_lt(reldiff(parts[[k]]$residuals, ref$residuals[i]), 1e-8)
    expect_lt(reldiff(parts[[k]]$hat, ref$hat[i]), 1e-8)
  }
  # the hat values of every chunk add up to the trace of the fit
  all <- residuals_chunked(fit, chunks, hat = TRUE)
  expect_lt(abs(sum(unlist(lapply(all, `[[`, "hat"))) - fit$edf), 1e-8 * fit$edf)
  expect_null(residuals_chunked(fit, chunks, which = 2)[[1]]$hat)

  # what the fit does not keep is refused with a pointer to the second pass
  expect_error(fitted(fit), "residuals_chunked")
  expect_error(residuals(fit), "residuals_chunked")
  expect_error(hatvalues(fit), "hat = TRUE")
  expect_error(predict(fit), "residuals_chunked")
  expect_output(print(summary(fit)), "not kept")
})

test_that("an ill-conditioned design gives the in-memory QR answer where normal equations fail", {
  # basis points in two tight clusters, coordinates offset by 10^4.  A
  # thin-plate fit does not change when data and basis move together, so
  # the fit of the data without the offset is the truth.  The design in the
  # fit's (centred, scaled) coordinates has a condition number kappa near
  # 1e11: a QR path is accurate to a modest multiple of eps * kappa, the
  # normal equations (kappa^2) are not
  set.seed(5); n <- 2000
  x <- cbind(runif(n), runif(n))
  y <- sin(4 * x[, 1]) + x[, 2]^2 + 0.05 * rnorm(n)
  set.seed(6)
  bas <- rbind(cbind(0.3 + 0.01 * runif(15), 0.3 + 0.01 * runif(15)),
               cbind(0.7 + 0.01 * runif(15), 0.6 + 0.01 * runif(15)))
  truth <- tpsbasis(x, y, basis = bas)
  off <- c(1e4, -2e4)
  xo <- sweep(x, 2, off, "+"); bo <- sweep(bas, 2, off, "+")
  rows <- chunk_rows(c(700, 13, 1287))
  chunks <- as_chunks(xo, y, rows)
  fix <- tpsbasis_chunked(chunks, basis = bo, sample = xo[1:200, ], lambda = truth$lambda)
  ref_fix <- tpsbasis(xo, y, basis = bo, lambda = truth$lambda)

  xs <- vandrel:::.vd_apply_coord(xo, fix$coord); bs <- fix$centres.scaled
  st <- vandrel:::.vd_tps_setup(bs, 2L)
  raw <- .Call(vandrel:::C_vdr_tps_design, xs, bs, 2L)$R
  X <- cbind(raw[, 1:3], raw[, -(1:3)] %*% st$q2)
  bound <- 10 * .Machine$double.eps * kappa(X, exact = TRUE)
  expect_gt(bound, 1e-6)                       # the fixture is ill-conditioned
  fscale <- max(abs(truth$fitted.values))
  for (f in list(predict(fix, xo), ref_fix$fitted.values))
    expect_lt(max(abs(f - truth$fitted.values)), bound * fscale)
  expect_lt(abs(fix$edf / ref_fix$edf - 1), bound)
  expect_lt(abs(fix$gcv / ref_fix$gcv - 1), bound)
  # searched lambda: the same minimum of the same criterion
  fit <- tpsbasis_chunked(chunks, basis = bo, sample = xo[1:200, ])
  ref <- tpsbasis(xo, y, basis = bo)
  expect_lt(abs(fit$gcv / ref$gcv - 1), bound)
  expect_lt(abs(fit$edf / ref$edf - 1), sqrt(bound))

  # the same fit from the Cholesky factor of the cross-product
  ne <- tryCatch(chol(crossprod(cbind(X, y))), error = function(e) NULL)
  if (!is.null(ne)) {
    lam <- truth$lambda / fix$coord$scale^2          # lambda in the fit's coordinates
    f <- vandrel:::.vd_fit_triangle(list(R = ne, nobs = n), st$S, 3L, lam, 80L, 1,
                                    FALSE, 1, "dtpkm_")
    expect_gt(max(abs(X %*% f$core$coefficients - truth$fitted.values)), 10 * bound * fscale)
  }
})

test_that("a reader that fails names the chunk and nothing is returned", {
  fx <- tps_fixture(300, 2, 3)
  files <- c("part-1.csv", "part-2.csv", "part-3.csv")
  rows <- chunk_rows(c(100, 100, 100))
  reader <- function(f) {
    k <- match(f, files)
    if (k == 2) stop("cannot open file '", f, "'")
    list(x = fx$x[rows[[k]], ], y = fx$y[rows[[k]]])
  }
  bas <- fx$x[1:20, ]
  fit <- NULL
  expect_error(fit <- tpsbasis_chunked(files, reader, basis = bas),
               "chunk 2 \\(part-2.csv\\).*cannot open file 'part-2.csv'")
  expect_null(fit)
  expect_error(residuals_chunked(tpsbasis_chunked(files[-2], reader, basis = bas), files, reader),
               "chunk 2 \\(part-2.csv\\)")
  # readers that return the wrong thing
  bad <- list(
    list(function(f) fx$x, "list with elements 'x' and 'y'"),
    list(function(f) list(x = fx$x[, 1], y = fx$y), "1 columns, but 2 were expected"),
    list(function(f) list(x = fx$x, y = fx$y[-1]), "'y' has length 299"),
    list(function(f) list(x = fx$x, y = replace(fx$y, 4, NA)), "'y' contains missing"))
  for (b in bad)
    expect_error(tpsbasis_chunked(list(1, 2), b[[1]], basis = bas),
                 paste0("chunk 1 could not be reduced: .*", b[[2]]))
})

test_that("chunked fits check their arguments", {
  fx <- tps_fixture(200, 2, 4)
  chunks <- as_chunks(fx$x, fx$y, chunk_rows(c(100, 100)))
  cases <- list(
    list(quote(tpsbasis_chunked(chunks)), "'basis'.*'sample'"),
    list(quote(tpsbasis_chunked(list(), basis = fx$x[1:10, ])), "'chunks' must be"),
    list(quote(tpsbasis_chunked(chunks, reader = 1, basis = fx$x[1:10, ])), "'reader' must be a function"),
    list(quote(tpsbasis_chunked(chunks, basis = fx$x[1:3, ])), "too few"),
    list(quote(tpsbasis_chunked(chunks, basis = fx$x[c(1, 1:9), ])), "repeated"),
    list(quote(tpsbasis_chunked(chunks, basis = fx$x[1:10, ], m = 1)), "too low"),
    list(quote(tpsbasis_chunked(chunks[1], basis = fx$x[1:150, ])), "only 100 observations"),
    list(quote(tpsbasis_chunked(chunks, basis = cbind(1:10, 2 * (1:10)))), "lower-dimensional"),
    list(quote(snsm_chunked(chunks, S = diag(3), nnull = 3)), "'nnull' = 3"),
    list(quote(snsm_chunked(chunks, S = matrix(1:4, 2), nnull = 1)), "symmetric"),
    list(quote(snsm_chunked(chunks, S = diag(c(1, -1, 0)), nnull = 1)), "non-negative definite"),
    list(quote(residuals_chunked(tpsbasis(fx$x, fx$y, nbasis = 10), chunks)), "not a chunked fit"),
    list(quote(residuals_chunked(tpsbasis_chunked(chunks, basis = fx$x[1:10, ]), chunks, which = 3)),
         "'which'"),
    list(quote(residuals_chunked(tpsbasis_chunked(chunks, basis = fx$x[1:10, ], truncate = TRUE),
                                 chunks, hat = TRUE)), "truncated"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], label = deparse(cs[[1]]))
})

test_that("triangles of the reductions and merges are those of the stacked data", {
  set.seed(9)
  p <- 6
  for (n in c(40L, 4L, 0L)) {   # more rows than p + 1, fewer, none
    X <- matrix(rnorm(n * p), n, p); y <- rnorm(n)
    r <- .Call(vandrel:::C_vdr_qr_reduce, X, y, NULL)
    expect_identical(r$info, 0L)
    expect_true(all(r$R[lower.tri(r$R)] == 0))
    A <- cbind(X, y)
    expect_lt(max(abs(crossprod(r$R) - crossprod(A))), 1e-12 * max(1, sum(A^2)))
  }
  X <- matrix(rnorm(50 * p), 50, p); y <- rnorm(50)
  r1 <- .Call(vandrel:::C_vdr_qr_reduce, X[1:20, ], y[1:20], NULL)$R
  r2 <- .Call(vandrel:::C_vdr_qr_reduce, X[21:50, ], y[21:50], NULL)$R
  mg <- .Call(vandrel:::C_vdr_qr_merge, r1, r2)
  r1_before <- r1 + 0
  fold <- .Call(vandrel:::C_vdr_qr_reduce, X[21:50, ], y[21:50], r1)
  expect_identical(r1, r1_before)   # the triangle folded into is not written
  ref <- qr.R(qr(cbind(X, y)))
  for (R in list(mg$R, fold$R)) expect_lt(max(abs(abs(R) - abs(ref))), 1e-12 * max(abs(ref)))
  # malformed arguments are refused before anything is computed
  expect_error(.Call(vandrel:::C_vdr_qr_reduce, X, y[-1], NULL), "'y'")
  expect_error(.Call(vandrel:::C_vdr_qr_reduce, X, y, r1[-1, ]), "'R0'")
  expect_error(.Call(vandrel:::C_vdr_qr_merge, r1, r1[-1, -1]), "same size")
  expect_error(.Call(vandrel:::C_vdr_tps_reduce, X[, 1:2], y, X[1:10, 1], 2L, NULL, NULL),
               "'basis'")
  expect_error(.Call(vandrel:::C_vdr_tps_reduce, X[, 1:2], y, X[1:3, 1:2], 2L, NULL, NULL),
               "more basis points")
})

test_that("the rows of a thin-plate chunk are the monomials and the semi-kernel", {
  for (dm in list(c(1, 1), c(1, 2), c(2, 2), c(2, 3), c(3, 2), c(4, 3), c(3, 3))) {
    d <- dm[1]; m <- dm[2]
    set.seed(10 * d + m)
    x <- matrix(runif(30 * d), 30, d)
    nb <- choose(m + d - 1, d) + 8
    bas <- rbind(x[1:4, , drop = FALSE], matrix(runif((nb - 4) * d), nb - 4, d))  # some at data points
    raw <- .Call(vandrel:::C_vdr_tps_design, x, bas, as.integer(m))
    ref <- cbind(ref_monomials(x, m), ref_kernel_between(x, bas, m))
    expect_identical(raw$info, 0L)
    expect_lt(max(abs(raw$R - ref)), 1e-13 * max(1, max(abs(ref))), label = paste(dm, collapse = ","))
    # the reduction of the same rows
    y <- rnorm(30)
    r <- .Call(vandrel:::C_vdr_tps_reduce, x, y, bas, as.integer(m), NULL, NULL)
    A <- cbind(ref, y)
    expect_lt(max(abs(crossprod(r$R) - crossprod(A))), 1e-12 * sum(A^2))
  }
})

test_that("progress is signalled chunk by chunk", {
  skip_if_not_installed("progressr")
  fx <- tps_fixture(200, 2, 8)
  chunks <- as_chunks(fx$x, fx$y, chunk_rows(c(50, 50, 60, 40)))
  # progressr reports nothing outside an interactive session unless enabled
  op <- options(progressr.enable = TRUE)
  on.exit(options(op), add = TRUE)
  steps <- 0L
  withCallingHandlers(
    fit <- tpsbasis_chunked(chunks, basis = fx$x[1:15, ]),
    progression = function(p) if (identical(p$type, "update")) steps <<- steps + p$amount)
  expect_identical(as.integer(steps), 4L)
})

test_that("chunked fits run on parallel workers", {
  skip_if_not_installed("future")
  skip_if_not_installed("future.apply")
  fx <- tps_fixture(800, 2, 21)
  rows <- chunk_rows(c(300, 20, 180, 300))
  chunks <- as_chunks(fx$x, fx$y, rows)
  ref <- tpsbasis(fx$x, fx$y, nbasis = 30)
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  fit <- tpsbasis_chunked(chunks, sample = fx$x, nbasis = 30)
  expect_same_fit(fit, ref, "2 workers")
  # a matrix response whose columns part at different chunks on the two
  # workers: the workers' groups are merged to their common refinement
  Y <- cbind(a = fx$y, b = fx$y^2, c = -fx$y)
  Y[5, "b"] <- NA; Y[700, "c"] <- NA
  ychunks <- lapply(rows, function(i) list(x = fx$x[i, , drop = FALSE], y = Y[i, , drop = FALSE]))
  fm <- tpsbasis_chunked(ychunks, basis = ref$centres)
  expect_identical(fm$groups, 3L)
  for (j in 1:3) {
    o <- !is.na(Y[, j])
    s <- tpsbasis(fx$x[o, ], Y[o, j], basis = ref$centres)
    expect_equal(fm$edf[[j]], s$edf, tolerance = 1e-5)
    expect_equal(unname(predict(fm, fx$x[1:5, ])[, j]), unname(predict(s, fx$x[1:5, ])),
                 tolerance = 1e-5)
  }
  parts <- residuals_chunked(fit, chunks, which = 4)
  expect_lt(reldiff(parts[[1]]$fitted, ref$fitted.values[rows[[4]]]), 1e-5)
  # a failure on a worker names the chunk
  reader <- function(ch) if (length(ch$y) == 20) stop("truncated chunk") else ch
  expect_error(tpsbasis_chunked(chunks, reader, basis = ref$centres),
               "chunk 2 could not be reduced: truncated chunk")
})

test_that("chunk columns are matched to the fit's coordinates by name", {
  fx <- tps_fixture(300, 2, 31)
  x <- fx$x; colnames(x) <- c("x1", "x2")
  rows <- chunk_rows(c(100, 120, 80))
  ordered <- lapply(rows, function(i) data.frame(x[i, ], y = fx$y[i]))
  reordered <- lapply(ordered, function(d) d[, c("y", "x2", "x1")])
  bas <- x[1:25, ]
  ref <- tpsbasis_chunked(ordered, basis = bas)
  refs <- tpsbasis_chunked(ordered, basis = bas, sample = x)
  newx <- matrix(runif(20), 10, 2)
  same <- list(
    "data frames y, x2, x1" = list(tpsbasis_chunked(reordered, basis = bas), ref),
    "lists, x2 before x1" = list(tpsbasis_chunked(lapply(rows, function(i)
      list(x = x[i, 2:1], y = fx$y[i])), basis = bas), ref),
    "basis columns reversed" = list(tpsbasis_chunked(reordered, basis = bas[, 2:1],
                                                     sample = x), refs),
    "unnamed basis, chunks in one order" = list(tpsbasis_chunked(ordered, basis = unname(bas)),
                                                ref))
  for (k in names(same)) {
    expect_same_fixed_fit(same[[k]][[1]], same[[k]][[2]], k)
    expect_lt(reldiff(predict(same[[k]][[1]], newx), predict(ref, newx)), 1e-6, label = k)
  }
  # the second pass matches by name as well
  expect_lt(reldiff(unchunk(residuals_chunked(ref, reordered), rows, "fitted"),
                    unchunk(residuals_chunked(ref, ordered), rows, "fitted")), 1e-12)
  # other names, or chunks that disagree with nothing to match them by, are
  # refused naming the chunk
  lonlat <- ordered; names(lonlat[[2]])[1:2] <- c("lon", "lat")
  expect_error(tpsbasis_chunked(lonlat, basis = bas),
               "chunk 2 could not be reduced: its columns are named lon, lat, but the fit's coordinates are x1, x2")
  expect_error(residuals_chunked(ref, lonlat), "chunk 2 could not be read: .*lon, lat")
  expect_error(tpsbasis_chunked(c(ordered[1:2], reordered[3]), basis = unname(bas)),
               "chunk 3 names its columns x2, x1, but chunk 1 names them x1, x2")
  # semi-norm chunks: matched to the names of S
  set.seed(32)
  X <- cbind(a = 1, b = runif(300), c = runif(300)); y <- X %*% c(1, 2, 3) + rnorm(300)
  S <- diag(c(0, 1, 1)); dimnames(S) <- list(colnames(X), colnames(X))
  xc <- lapply(rows, function(i) list(X = X[i, ], y = y[i]))
  sref <- snsm_chunked(xc, S = S, nnull = 1, lambda = 1e-3)
  expect_same_fixed_fit(snsm_chunked(lapply(rows, function(i) list(X = X[i, 3:1], y = y[i])),
                                     S = S, nnull = 1, lambda = 1e-3), sref, "snsm reordered")
  expect_error(snsm_chunked(lapply(xc, function(ch) { colnames(ch$X)[2] <- "B"; ch }),
                            S = S, nnull = 1), "chunk 1 could not be reduced: .*'S'")
})

test_that("chunked fits take weights, GML and df as the in-memory fits do", {
  fx <- tps_fixture(400, 2, 41)
  rows <- chunk_rows(c(50, 150, 120, 80))
  set.seed(42)
  w <- rexp(400); w[sample(400, 30)] <- 0
  w[rows[[1]]] <- 0                      # a chunk that takes no part
  chunks <- lapply(rows, function(i) list(x = fx$x[i, ], y = fx$y[i], weights = w[i]))
  bas <- fx$x[51:80, ]
  newx <- matrix(runif(40), 20, 2)
  for (a in list(list(method = "GCV"), list(method = "GML"), list(df = 12))) {
    label <- paste(names(a), a)
    fit <- do.call(tpsbasis_chunked, c(list(chunks, basis = bas, sample = fx$x), a))
    ref <- do.call(tpsbasis, c(list(fx$x, fx$y, basis = bas, weights = w), a))
    expect_identical(fit$nobs, sum(w > 0), label = label)
    expect_identical(fit$nobs, ref$nobs, label = label)
    # the criterion is stationary at its minimum; lambda, the trace and the
    # predictions follow lambda-hat to about the square root of rounding
    crit <- if (identical(a$method, "GML")) "gml" else "gcv"
    expect_lt(abs(fit[[crit]] / ref[[crit]] - 1), 1e-10, label = label)
    expect_lt(abs(fit$lambda / ref$lambda - 1), 1e-6, label = label)
    expect_lt(abs(fit$edf - ref$edf), 1e-5 * ref$edf, label = label)
    expect_lt(abs(fit$sigma2 / ref$sigma2 - 1), 1e-6, label = label)
    expect_lt(reldiff(predict(fit, newx), predict(ref, newx)), 1e-6, label = label)
  }
  expect_lt(abs(fit$edf - 12), 1e-8)
  # hat values of the second pass: (w / mean w) times the leverage, zero
  # where the weight is
  fix <- tpsbasis_chunked(chunks, basis = bas, sample = fx$x, lambda = ref$lambda)
  reff <- tpsbasis(fx$x, fx$y, basis = bas, weights = w, lambda = ref$lambda)
  expect_same_fixed_fit(fix, reff, "weighted, fixed lambda")
  expect_lt(reldiff(unchunk(residuals_chunked(fix, chunks, hat = TRUE), rows, "hat"), reff$hat),
            1e-9)
  # data-frame chunks name their weight column
  dfc <- lapply(rows, function(i) data.frame(fx$x[i, ], wt = w[i], y = fx$y[i]))
  expect_same_fixed_fit(tpsbasis_chunked(dfc, basis = bas, sample = fx$x, lambda = ref$lambda,
                                         weights = "wt"),
                        reff, "weights = \"wt\"")
  # the semi-norm fit
  set.seed(43)
  n <- 400; p <- 14
  xs <- runif(n)
  X <- splines::splineDesign(c(rep(0, 3), seq(0, 1, length.out = p - 2), rep(1, 3)), xs, ord = 4L)
  S <- crossprod(diff(diag(p), differences = 2L))
  y <- sin(6 * xs) + 0.2 * rnorm(n)
  sch <- lapply(rows, function(i) list(X = X[i, ], y = y[i], weights = w[i]))
  for (a in list(list(method = "GCV"), list(method = "GML"), list(df = 6))) {
    label <- paste("snsm", names(a), a)
    fit <- do.call(snsm_chunked, c(list(sch, S = S, nnull = 2), a))
    ref <- do.call(snsm, c(list(X, y, S, 2, weights = w), a))
    crit <- if (identical(a$method, "GML")) "gml" else "gcv"
    expect_identical(fit$nobs, ref$nobs, label = label)
    expect_lt(abs(fit[[crit]] / ref[[crit]] - 1), 1e-10, label = label)
    expect_lt(abs(fit$lambda / ref$lambda - 1), 1e-6, label = label)
    expect_lt(reldiff(fit$coefficients, ref$coefficients), 1e-5, label = label)
  }
  # weights for some chunks only, or a weight column that is not there
  expect_error(tpsbasis_chunked(c(chunks[1:2], as_chunks(fx$x, fx$y, rows[3])), basis = bas),
               "chunk 3 has no weights where chunk 1 has")
  expect_error(tpsbasis_chunked(dfc, basis = bas, weights = "w"),
               "chunk 1 could not be reduced: the data frame has no column 'w'")
  expect_error(tpsbasis_chunked(chunks, basis = bas, weights = 1), "'weights' must be the name")
  expect_error(tpsbasis_chunked(lapply(chunks, function(ch) { ch$weights[] <- 0; ch }), basis = bas),
               "no observations of positive weight")
  expect_error(tpsbasis_chunked(chunks, basis = bas, lambda = 1e-4, df = 10), "not both")
})

test_that("standard errors and plots of chunked fits are those of the in-memory fit", {
  fx <- tps_fixture(300, 2, 51)
  rows <- chunk_rows(c(100, 150, 50))
  set.seed(52)
  w <- rexp(300); w[1:10] <- 0
  bas <- fx$x[11:40, ]
  colnames(bas) <- c("x1", "x2")
  newx <- rbind(matrix(runif(60), 30, 2), c(2, 2))     # one point outside the data
  colnames(newx) <- c("x1", "x2")
  for (wt in list(NULL, w)) {
    label <- if (is.null(wt)) "unweighted" else "weighted"
    chunks <- lapply(rows, function(i) c(list(x = fx$x[i, ], y = fx$y[i]),
                                         if (!is.null(wt)) list(weights = wt[i])))
    fit <- tpsbasis_chunked(chunks, basis = bas)
    ref <- tpsbasis(fx$x, fx$y, basis = bas, weights = wt, lambda = fit$lambda)
    pf <- predict(fit, newx, se.fit = TRUE)
    pr <- predict(ref, newx, se.fit = TRUE)
    expect_lt(reldiff(pf$se.fit, pr$se.fit), 1e-8, label = label)
    expect_lt(abs(pf$residual.scale / pr$residual.scale - 1), 1e-8, label = label)
    ci <- predict(fit, newx, interval = "confidence", level = 0.9)
    expect_lt(reldiff(ci, predict(ref, newx, interval = "confidence", level = 0.9)), 1e-8,
              label = label)
  }
  # a data frame of new points is matched by name, without warnings
  expect_no_warning(pd <- predict(fit, as.data.frame(newx[, 2:1]), se.fit = TRUE))
  expect_lt(reldiff(pd$se.fit, pf$se.fit), 1e-12)
  # the semi-norm fit
  set.seed(53)
  X <- cbind(1, fx$x, fx$x^2); S <- diag(c(0, 0, 0, 1, 1))
  sch <- lapply(rows, function(i) list(X = X[i, ], y = fx$y[i], weights = w[i]))
  sf <- snsm_chunked(sch, S = S, nnull = 3, lambda = 1e-3)
  sr <- snsm(X, fx$y, S, 3, weights = w, lambda = 1e-3)
  expect_lt(reldiff(predict(sf, X[1:20, ], se.fit = TRUE)$se.fit,
                    predict(sr, X[1:20, ], se.fit = TRUE)$se.fit), 1e-8)
  expect_error(predict(sf, se.fit = TRUE), "residuals_chunked")
  # plots over the range of the chunks' coordinates (2-D and 1-D); no map
  # in 3-D
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off(), add = TRUE)
  expect_silent(plot(fit))
  expect_silent(plot(fit, which = "se"))
  f1 <- tpsbasis_chunked(lapply(rows, function(i) list(x = fx$x[i, 1], y = fx$y[i])),
                         basis = fx$x[1:20, 1])
  expect_silent(plot(f1, which = c("gcv", "fit", "se")))
  x3 <- cbind(fx$x, runif(300))
  f3 <- tpsbasis_chunked(lapply(rows, function(i) list(x = x3[i, ], y = fx$y[i])),
                         basis = x3[1:40, ])
  expect_error(plot(f3), "no map")
  expect_silent(plot(f3, which = "gcv"))
})

test_that("every fit counts the observations that take part: those of positive weight", {
  set.seed(61)
  n <- 100
  x <- matrix(runif(2 * n), n, 2)
  y <- sin(3 * x[, 1]) + x[, 2]^2 + rnorm(n, sd = 0.1)
  w <- rexp(n); w[sample(n, 10)] <- 0
  pos <- w > 0
  X <- cbind(1, x, x^2); S <- diag(c(0, 0, 0, 1, 1))
  rows <- chunk_rows(c(40, 60))
  fits <- list(
    tps = function(i, wt) tps(x[i, ], y[i], weights = wt),
    ptps = function(i, wt) ptps(x[i, ], y[i], weights = wt),
    tpsbasis = function(i, wt) tpsbasis(x[i, ], y[i], basis = x[1:30, ], weights = wt),
    snsm = function(i, wt) snsm(X[i, ], y[i], S, 3, weights = wt, lambda = c(1e-6, 1e2)))
  for (k in names(fits)) {
    f <- fits[[k]](seq_len(n), w)
    # the fit of the observations of positive weight alone
    g <- fits[[k]](which(pos), w[pos])
    expect_identical(f$nobs, 90L, label = k)
    expect_identical(nobs(f), 90L, label = k)
    expect_output(print(f), "90 observations", label = k)
    expect_lt(abs(f$gcv / g$gcv - 1), 1e-8, label = k)
    expect_lt(abs(f$lambda / g$lambda - 1), 1e-5, label = k)
    expect_lt(abs(f$sigma2 - f$rss / (90 - f$edf)), 1e-12 * f$sigma2, label = k)
  }
  expect_identical(summary(f <- fits$tps(seq_len(n), w))$nobs, 90L)
  ch <- lapply(rows, function(i) list(x = x[i, ], y = y[i], weights = w[i]))
  expect_identical(nobs(tpsbasis_chunked(ch, basis = x[1:30, ])), 90L)
  # without weights nothing changes
  expect_identical(tps(x, y)$nobs, 100L)
})
