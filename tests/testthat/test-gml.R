# The generalized maximum likelihood criterion (criterion kind 1): its values
# in diagonal form against the restricted likelihood of the observations
# written out densely in R, its search and its limits.

crit_value <- function(kind, x, sv, z, npts, nnull, rssadd, cost = 1) {
  r <- .C("vdr_crit_value", kind = as.integer(kind), loglam = as.double(x),
          sv = as.double(sv), z = as.double(z), nsv = length(sv), cost = as.double(cost),
          ints = as.integer(c(npts, nnull)), reals = c(rssadd, 0, 0), result = 0,
          NAOK = TRUE, PACKAGE = "vandrel")
  list(v = r$result, rss = r$reals[2], trdf = r$reals[3])
}

crit_stage <- function(kind, sv, z, npts, nnull, rssadd, rssinf = 0, ngrid = 40L,
                       lamrange = c(0, 0), limflag = 0L) {
  r <- .C("vdr_crit_stage", kind = as.integer(kind), z = as.double(z), sv = as.double(sv),
          npts = as.integer(npts), nnull = as.integer(nnull), nsv = length(sv), cost = 1,
          rssadd = as.double(rssadd), rssinf = as.double(rssinf),
          lamrange = as.double(lamrange), ngrid = as.integer(ngrid), lamhat = 0,
          crit = guarded(3 * max(ngrid, 1L)), ldcrit = max(ngrid, 1L),
          critsum = guarded(9), rsstr = guarded(2), limflag = as.integer(limflag),
          info = -99L, NAOK = TRUE, PACKAGE = "vandrel")
  r$intact <- tail_intact(r$crit) && tail_intact(r$critsum) && tail_intact(r$rsstr)
  r$crit <- matrix(r$crit[seq_len(3 * max(ngrid, 1L))], max(ngrid, 1L))
  r$critsum <- matrix(r$critsum[1:9], 3)
  r
}

# A 2-D thin-plate problem with replicated points, seen two ways: the
# observations with their null-space matrix and kernel, and the diagonal
# form the library works in (distinct points weighted by their counts,
# the pure-error sum of squares outside).
gml_problem <- function(seed, nu = 25L, reps = 8L) {
  set.seed(seed)
  u <- matrix(runif(2 * nu), nu, 2)
  idx <- c(seq_len(nu), sample(nu, reps, replace = TRUE))
  x <- u[idx, ]
  y <- sin(3 * x[, 1]) + cos(2 * x[, 2]) + rnorm(length(idx), sd = 0.2)
  n <- length(y)
  cnt <- tabulate(idx, nu)
  ybar <- as.vector(tapply(y, factor(idx, seq_len(nu)), mean))
  tw <- sqrt(cnt) * ref_monomials(u, 2)
  kw <- sqrt(cnt) * t(sqrt(cnt) * tps_kernel_matrix(u, 2))
  q <- qr.Q(qr(tw), complete = TRUE)[, -(1:3)]
  e <- eigen(crossprod(q, kw %*% q), symmetric = TRUE)
  list(x = x, y = y, n = n, nnull = 3L, sv = sqrt(e$values),
       z = drop(crossprod(e$vectors, crossprod(q, sqrt(cnt) * ybar))),
       pe = sum((y - ybar[idx])^2), tobs = ref_monomials(x, 2),
       kobs = tps_kernel_matrix(x, 2))
}

# M at x = log10(a) from the observations: w = Q2'y has covariance
# proportional to I + Q2'K Q2 / a, and with sigma^2 profiled out minus twice
# the restricted log-likelihood is q log(w'C^-1 w) + log det C + constant.
gml_dense <- function(pb, x) {
  a <- 10^x
  q2 <- qr.Q(qr(pb$tobs), complete = TRUE)[, -seq_len(pb$nnull)]
  w <- drop(crossprod(q2, pb$y))
  cm <- diag(length(w)) + crossprod(q2, pb$kobs %*% q2) / a
  q <- length(w)
  exp(log(sum(w * solve(cm, w))) + as.numeric(determinant(cm)$modulus) / q)
}

test_that("the GML criterion in diagonal form is the restricted likelihood of the observations", {
  pb <- gml_problem(1)
  for (x in c(-6, -3, -1.5, 0, 2)) {
    g <- crit_value(1L, x, pb$sv, pb$z, pb$n, pb$nnull, pb$pe)
    expect_equal(g$v, gml_dense(pb, x), tolerance = 1e-10, info = x)
    # RSS and trace term are those of GCV at the same point
    v <- crit_value(0L, x, pb$sv, pb$z, pb$n, pb$nnull, pb$pe)
    expect_identical(c(g$rss, g$trdf), c(v$rss, v$trdf))
  }
  # cost weights the trace of GCV only
  expect_identical(crit_value(1L, -1, pb$sv, pb$z, pb$n, 3L, pb$pe, cost = 1.7)$v,
                   crit_value(1L, -1, pb$sv, pb$z, pb$n, 3L, pb$pe)$v)
  # extreme parameters stay finite where the logarithms are, and q <= 0 is refused
  expect_true(is.finite(crit_value(1L, -12, pb$sv, pb$z, pb$n, 3L, pb$pe)$v))
  expect_identical(crit_value(1L, 0, pb$sv, pb$z, 3L, 3L, pb$pe)$v, 1e20)
})

test_that("the GML search finds the minimum of the dense criterion; its limits", {
  for (seed in 2:4) {
    pb <- gml_problem(seed)
    r <- crit_stage(1L, pb$sv, pb$z, pb$n, pb$nnull, pb$pe)
    expect_true(r$intact)
    expect_true(r$info %in% c(0L, -1L, -2L))
    opt <- optimize(function(x) gml_dense(pb, x), r$lamrange, tol = 1e-8)
    # the criterion is smooth at its minimum, so x-hat agrees to about the
    # square root of the relative rounding of its values
    expect_equal(r$critsum[1, 1], opt$minimum, tolerance = 1e-5)
    expect_lte(r$critsum[1, 2], opt$objective * (1 + 1e-10))
    expect_equal(r$critsum[1, 2], gml_dense(pb, r$critsum[1, 1]), tolerance = 1e-10)
    # the grid holds the criterion
    expect_equal(r$crit[5, 2], gml_dense(pb, r$crit[5, 1]), tolerance = 1e-10)
    # lambda = infinity: the unpenalised fit's RSS; lambda = 0: pure error is left
    expect_equal(r$critsum[3, 2], pb$pe + sum(pb$z^2), tolerance = 1e-12)
    expect_identical(r$critsum[2, 2], Inf)
    # RSS and trace term at x-hat
    g <- crit_value(0L, r$critsum[1, 1], pb$sv, pb$z, pb$n, pb$nnull, pb$pe)
    expect_equal(r$rsstr[1:2], c(g$rss, g$trdf), tolerance = 1e-12)
  }
  # every residual degree of freedom penalised: the finite limit at lambda = 0
  pb <- gml_problem(5, reps = 0L)
  r <- crit_stage(1L, pb$sv, pb$z, pb$n, pb$nnull, 0)
  q <- pb$n - pb$nnull
  expect_equal(r$critsum[2, 2], sum(pb$z^2 / pb$sv^2) * prod(pb$sv^(2 / q)), tolerance = 1e-10)
  expect_equal(r$critsum[2, 2], gml_dense(pb, -12), tolerance = 1e-6)
})

test_that("GCV through the new criterion stage equals the exported one", {
  pb <- gml_problem(6)
  r <- crit_stage(0L, pb$sv, pb$z, pb$n, pb$nnull, pb$pe, rssinf = 2.5)
  s <- vd("dvlop_", z = pb$z, sv = pb$sv, npts = as.integer(pb$n), nnull = 3L,
          nsv = length(pb$sv), cost = 1, rssadd = pb$pe, rssinf = 2.5, lamrange = c(0, 0),
          ngrid = 40L, lamhat = 0, crit = numeric(120), ldcrit = 40L, critsum = numeric(9),
          rsstr = numeric(2), limflag = 0L, info = -99L)
  expect_identical(r$critsum, matrix(s$critsum, 3))
  expect_identical(r$crit, matrix(s$crit, 40))
})

test_that("tps(method = 'GML') minimises the restricted likelihood of the observations", {
  pb <- gml_problem(7)
  fit <- tps(pb$x, pb$y, method = "GML")
  expect_identical(fit$method, "GML")
  expect_identical(names(fit$crit), c("loglambda", "gml"))
  opt <- optimize(function(x) gml_dense(pb, x), fit$lambda.range, tol = 1e-8)
  expect_equal(fit$loglambda, opt$minimum, tolerance = 1e-5)
  expect_equal(fit$gml, gml_dense(pb, fit$loglambda), tolerance = 1e-9)
  expect_equal(fit$crit$gml[7], gml_dense(pb, fit$crit$loglambda[7]), tolerance = 1e-9)
  # the fit at that lambda is the fit at a fixed lambda; GCV is reported there
  fx <- tps(pb$x, pb$y, lambda = fit$lambda)
  expect_lt(reldiff(fit$fitted.values, fx$fitted.values), 1e-10)
  expect_equal(fit$gcv, fx$gcv, tolerance = 1e-10)
  expect_equal(fit$edf, fx$edf, tolerance = 1e-12)
  # GCV stays the default, and the LINPACK engine runs GML as well
  expect_identical(tps(pb$x, pb$y)$gcv, tps(pb$x, pb$y, method = "GCV")$gcv)
  expect_null(tps(pb$x, pb$y)$gml)
  fl <- tps(pb$x, pb$y, method = "gml", engine = "linpack")
  expect_equal(fl$loglambda, fit$loglambda, tolerance = 1e-6)
  expect_error(tps(pb$x, pb$y, method = "REML"), "'method'")
  expect_error(tps(pb$x, pb$y, method = NA), "'method'")
})

test_that("GML on the trees data agrees with mgcv's full-rank REML fit", {
  skip_if_not_installed("mgcv")
  x <- as.matrix(trees[, c("Girth", "Height")])
  gcv <- tps(x, trees$Volume, lambda = c(1e-10, 1e3))
  fit <- tps(x, trees$Volume, method = "GML")
  # GCV over a range that reaches interpolation runs to it on these 31
  # trees at 29 distinct points; the likelihood does not
  expect_gt(gcv$edf, 28)
  expect_lt(fit$edf, 15)
  expect_identical(fit$status, 0L)
  # the same function space: kernels at the 29 distinct points
  g <- mgcv::gam(Volume ~ s(Girth, Height, k = 29), data = trees, method = "REML")
  sc <- g$smooth[[1]]$S.scale
  # both optimisers stop at ~1e-6 in log lambda; the trace follows
  expect_equal(fit$loglambda, unname(log10(g$sp / sc)), tolerance = 1e-4)
  expect_equal(fit$edf, sum(g$edf), tolerance = 1e-5)
  expect_lt(reldiff(fit$fitted.values, fitted(g)), 1e-5)
})

# M at x = log10(a) for a design X and penalty S with nnull null
# directions: with S = V diag(e) V', the penalised coefficients have prior
# covariance sigma^2 diag(1/e) / a, so after the unpenalised columns X V0
# are projected out the response has covariance proportional to
# I + Q2'X V1 diag(1/e) V1'X'Q2 / a.
gml_dense_xs <- function(X, S, nnull, y, x) {
  e <- eigen((S + t(S)) / 2, symmetric = TRUE)
  p <- ncol(X); pen <- seq_len(p - nnull)
  V1 <- e$vectors[, pen, drop = FALSE]
  X0 <- X %*% e$vectors[, -pen, drop = FALSE]
  q2 <- qr.Q(qr(X0), complete = TRUE)[, -seq_len(nnull), drop = FALSE]
  B <- crossprod(q2, X %*% V1)
  w <- drop(crossprod(q2, y))
  cm <- diag(length(w)) + B %*% (t(B) / e$values[pen]) / 10^x
  exp(log(sum(w * solve(cm, w))) + as.numeric(determinant(cm)$modulus) / length(w))
}

test_that("snsm(), ptps() and tpsbasis() with method = 'GML' minimise the dense criterion", {
  set.seed(8)
  n <- 40
  x <- matrix(runif(2 * n), n, 2)
  z <- rnorm(n)
  y <- sin(3 * x[, 1]) + x[, 2]^2 + 0.3 * z + rnorm(n, sd = 0.15)
  tpsX <- function(pts, centres, tc, extra = NULL) {
    Z <- qr.Q(qr(tc), complete = TRUE)[, -seq_len(ncol(tc)), drop = FALSE]
    k <- ncol(tc) + NCOL(extra) * !is.null(extra)
    X <- cbind(ref_monomials(pts, 2), extra, ref_kernel_between(pts, centres, 2) %*% Z)
    S <- matrix(0, ncol(X), ncol(X))
    i <- (ncol(X) - ncol(Z) + 1):ncol(X)
    S[i, i] <- crossprod(Z, tps_kernel_matrix(centres, 2) %*% Z)
    list(X = X, S = S, nnull = ncol(X) - ncol(Z))
  }
  Xs <- cbind(1, x, matrix(rnorm(n * 7), n))
  R <- qr.Q(qr(matrix(rnorm(100), 10)))
  Ss <- R %*% diag(c(4, 3, 2, 1, 0.5, 0.3, 0.2, 0, 0, 0)) %*% t(R)
  bas <- x[1:15, ]
  fits <- list(
    snsm = list(fit = snsm(Xs, y, Ss, nnull = 3, method = "GML"),
                d = list(X = Xs, S = Ss, nnull = 3)),
    snsm_linpack = list(fit = snsm(Xs, y, Ss, nnull = 3, method = "GML", engine = "linpack"),
                        d = list(X = Xs, S = Ss, nnull = 3)),
    ptps = list(fit = ptps(x, y, linear = z, method = "GML"),
                d = tpsX(x, x, ref_monomials(x, 2), z)),
    tpsbasis = list(fit = tpsbasis(x, y, basis = bas, method = "GML"),
                    d = tpsX(x, bas, ref_monomials(bas, 2))))
  for (nm in names(fits)) {
    fit <- fits[[nm]]$fit; d <- fits[[nm]]$d
    M <- function(v) gml_dense_xs(d$X, d$S, d$nnull, y, v)
    expect_identical(fit$method, "GML", label = nm)
    expect_equal(fit$gml, M(fit$loglambda), tolerance = 1e-8, label = nm)
    opt <- optimize(M, fit$loglambda + c(-1, 1), tol = 1e-8)
    expect_equal(fit$loglambda, opt$minimum, tolerance = 1e-4, label = nm)
    expect_lte(fit$gml, opt$objective * (1 + 1e-9))
  }
  # both engines: the minimiser of a smooth criterion agrees to about the
  # square root of the rounding of its values
  expect_lt(abs(fits$snsm$fit$loglambda - fits$snsm_linpack$fit$loglambda), 1e-6)
  expect_error(snsm(Xs, y, Ss, nnull = 3, method = "ML"), "'method'")
})
