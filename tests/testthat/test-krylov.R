# The matrix-free engine, tps(engine = "krylov"), against the exact one
# (the tridiagonal engine, whose criterion is computed exactly) and dense
# solves of the penalised system.  The Krylov criterion is a Monte-Carlo
# estimate: lambda-hat is compared to 0.05 decade and the trace to 2 %,
# which the default control reaches (its standard error of log10 lambda-hat
# is at most 0.01); at a given lambda the fit is that of the penalised system
# solved to control$cg.tol, so it is compared to a tight tolerance.

kry_data <- function(n, d, seed = 1, reps = 0L, sd = 0.1) {
  set.seed(seed)
  x <- matrix(runif(n * d), n, d)
  if (reps) x[seq_len(reps), ] <- x[reps + seq_len(reps), ]   # exact replicates
  f <- sin(3 * x[, 1]) + (if (d > 1) x[, 2]^2 else 0) + (if (d > 2) cos(4 * x[, 3]) else 0)
  list(x = x, y = f + rnorm(n, sd = sd))
}

kry_pair <- function(dat, ...) {
  list(ex = tps(dat$x, dat$y, hat = FALSE, ...),
       kr = tps(dat$x, dat$y, engine = "krylov", ...))
}

test_that("the Krylov fit chooses lambda, the trace and the surface of the exact fit", {
  cases <- list(
    list(name = "1-D GCV", n = 300, d = 1),
    list(name = "2-D GCV", n = 700, d = 2),
    list(name = "3-D GCV", n = 500, d = 3, sd = 0.05),
    list(name = "2-D GML", n = 600, d = 2, method = "GML"),
    list(name = "1-D GML weights", n = 400, d = 1, method = "GML", w = TRUE),
    list(name = "2-D weights", n = 600, d = 2, w = TRUE),
    list(name = "2-D replicates", n = 800, d = 2, reps = 150L),
    list(name = "2-D replicates GML", n = 800, d = 2, reps = 150L, method = "GML"),
    list(name = "2-D df", n = 500, d = 2, df = 25),
    list(name = "2-D m = 3", n = 500, d = 2, m = 3L))
  for (cs in cases) {
    dat <- kry_data(cs$n, cs$d, reps = cs$reps %||% 0L, sd = cs$sd %||% 0.1)
    w <- if (isTRUE(cs$w)) { set.seed(2); runif(cs$n, 0.5, 2) }
    p <- kry_pair(dat, method = cs$method %||% "GCV", weights = w, df = cs$df, m = cs[["m"]])
    ex <- p$ex; kr <- p$kr
    expect_equal(kr$engine, "krylov", info = cs$name)
    expect_lt(abs(kr$loglambda - ex$loglambda), 0.05, label = cs$name)
    expect_lt(abs(kr$edf / ex$edf - 1), 0.02, label = cs$name)
    expect_lt(max(abs(kr$fitted.values - ex$fitted.values)) / diff(range(ex$fitted.values)),
              1e-3, label = cs$name)
    expect_equal(kr$nuniq, ex$nuniq, info = cs$name)
    expect_equal(kr$pure.error, ex$pure.error, tolerance = 1e-10, info = cs$name)
    expect_gte(kr$rss, 0, label = cs$name)
    # the reported Monte-Carlo error of log10 lambda-hat is met (or the cap)
    k <- kr$krylov
    expect_true(k$se.loglambda <= 0.01 || k$probes == 128L, info = cs$name)
    expect_lt(k$cg.residual, 1e-8, label = cs$name)
    if (!is.null(cs$df)) expect_equal(kr$edf, cs$df, tolerance = 1e-6, info = cs$name)
  }
})

test_that("single-precision tiles give the double fit to well within the Monte-Carlo error", {
  # the runs and the solve on float tiles: lambda-hat, the trace and the
  # surface of the double fit (same probes); the solve refined against
  # double products to cg.tol, so at a given lambda the two fits agree to it
  cases <- list(list(n = 700, d = 2), list(n = 400, d = 1, method = "GML", w = TRUE),
                list(n = 500, d = 3, m = 3L), list(n = 600, d = 2, lambda = 1e-4))
  for (cs in cases) {
    dat <- kry_data(cs$n, cs$d, seed = cs$n)
    w <- if (isTRUE(cs$w)) { set.seed(2); runif(cs$n, 0.5, 2) }
    fit <- function(prec) tps(dat$x, dat$y, engine = "krylov", method = cs$method %||% "GCV",
                              weights = w, m = cs[["m"]], lambda = cs$lambda,
                              control = list(precision = prec))
    dbl <- fit("double"); sgl <- fit("single")
    nm <- sprintf("n %d d %d", cs$n, cs$d)
    expect_equal(c(dbl$krylov$precision, sgl$krylov$precision), c("double", "single"), info = nm)
    expect_lt(abs(sgl$loglambda - dbl$loglambda), 0.02, label = nm)
    expect_lt(abs(sgl$edf / dbl$edf - 1), 0.005, label = nm)
    expect_lt(max(abs(sgl$fitted.values - dbl$fitted.values)) / diff(range(dbl$fitted.values)),
              if (is.null(cs$lambda)) 1e-4 else 1e-8, label = nm)
    expect_lt(sgl$krylov$cg.residual, 1e-8, label = nm)
  }
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(precision = "half")),
               "control\\$precision")
})

test_that("at a given lambda the fit is the dense solution of the penalised system", {
  dat <- kry_data(250, 2, seed = 3)
  for (lam in c(1e-5, 1e-3)) {
    kr <- tps(dat$x, dat$y, lambda = lam, engine = "krylov")
    ref <- tps_dense_fit(dat$x, dat$y, 2L, lam)
    rng <- diff(range(ref$fit))
    expect_lt(max(abs(kr$fitted.values - ref$fit)) / rng, 1e-7)
    expect_lt(max(abs(predict(kr, dat$x[1:20, ]) - ref$fit[1:20])) / rng, 1e-7)
    expect_equal(kr$rss, sum((dat$y - ref$fit)^2), tolerance = 1e-7)
    # the trace is an estimate: its reported standard error bounds the miss
    expect_lt(abs(kr$edf - ref$trace), 4 * kr$krylov$se.edf + 1e-8)
  }
})

test_that("the preconditioned solve reaches the residual and the coefficients of the plain one", {
  # at a small lambda the run from the response stops short of cg.tol and
  # the solve is finished by conjugate gradients preconditioned by the
  # kernel at a subset of the centres (all of them when k exceeds them: one
  # step); a subset no larger than the monomials leaves the run continued
  cases <- list(list(n = 600, d = 2, k = 150, lam = 1e-6),
                list(n = 500, d = 2, k = 100, lam = 1e-6, w = TRUE, reps = 80L),
                list(n = 300, d = 3, k = 1000, lam = 1e-7),
                list(n = 400, d = 2, k = 3, lam = 1e-6))
  for (cs in cases) {
    dat <- kry_data(cs$n, cs$d, seed = cs$n, reps = cs$reps %||% 0L)
    w <- if (isTRUE(cs$w)) { set.seed(2); runif(cs$n, 0.5, 2) }
    fit <- function(...) tps(dat$x, dat$y, lambda = cs$lam, weights = w, ...)
    ex <- fit(hat = FALSE)
    plain <- fit(engine = "krylov")
    pre <- fit(engine = "krylov", control = list(precondition = cs$k))
    nm <- sprintf("n %d d %d k %d", cs$n, cs$d, cs$k)
    nt <- length(ex$coefficients) - ex$nuniq   # the monomials
    rank <- if (cs$k > nt) min(cs$k, ex$nuniq) - nt else 0L
    expect_equal(c(plain$krylov$precond, pre$krylov$precond), c(0L, rank), info = nm)
    expect_lt(pre$krylov$cg.residual, 1e-9, label = nm)
    if (rank > 0) expect_lt(pre$krylov$cg.steps, plain$krylov$cg.steps, label = nm)
    else expect_identical(pre$coefficients, plain$coefficients, info = nm)
    rng <- diff(range(ex$fitted.values))
    expect_lt(max(abs(pre$fitted.values - ex$fitted.values)) / rng, 1e-7, label = nm)
    expect_lt(max(abs(pre$coefficients - plain$coefficients)) / max(abs(plain$coefficients)),
              1e-8, label = nm)
  }
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(precondition = -1)),
               "control\\$precondition")
})

test_that("weights of zero and replicates: the surface at every observation", {
  dat <- kry_data(400, 2, seed = 4, reps = 60L)
  w <- rep(1, 400); w[c(5, 77, 300)] <- 0
  lam <- 1e-4
  ex <- tps(dat$x, dat$y, lambda = lam, weights = w, hat = FALSE)
  kr <- tps(dat$x, dat$y, lambda = lam, weights = w, engine = "krylov")
  rng <- diff(range(ex$fitted.values))
  expect_lt(max(abs(kr$fitted.values - ex$fitted.values)) / rng, 1e-7)
  expect_equal(kr$nobs, 397L)
  expect_equal(kr$nuniq, ex$nuniq)
})

test_that("problem sizes at the edges of the kernel tiles and of the Krylov space", {
  # distinct points one past a tile, fewer than the Lanczos steps, and the
  # smallest problem (one penalised direction); threads beyond the tiles
  for (n in c(129L, 257L, 12L, 4L)) {
    dat <- kry_data(n, 2, seed = n)
    lam <- 1e-3
    ref <- tps_dense_fit(dat$x, dat$y, 2L, lam)
    kr <- withr::with_options(list(vandrel.threads = 8L),
                              tps(dat$x, dat$y, lambda = lam, engine = "krylov"))
    expect_lt(max(abs(kr$fitted.values - ref$fit)) / diff(range(ref$fit)), 1e-7)
  }
})

test_that("the probes are reproducible from control$seed", {
  dat <- kry_data(300, 2, seed = 5)
  a <- tps(dat$x, dat$y, engine = "krylov")
  b <- tps(dat$x, dat$y, engine = "krylov")
  c <- tps(dat$x, dat$y, engine = "krylov", control = list(seed = 7))
  expect_identical(a$coefficients, b$coefficients)
  expect_identical(a$loglambda, b$loglambda)
  expect_false(identical(a$loglambda, c$loglambda))
  expect_lt(abs(a$loglambda - c$loglambda), 0.05)
})

test_that("what the Krylov engine does not do is refused with a message", {
  dat <- kry_data(100, 2, seed = 6)
  expect_null(tps(dat$x, dat$y, engine = "krylov", hat = TRUE)$hat)
  expect_error(hatvalues(tps(dat$x, dat$y, engine = "krylov")), "not computed by engine")
  expect_error(tps(dat$x, cbind(dat$y, dat$y), engine = "krylov"), "one response at a time")
  expect_error(tps(dat$x, dat$y, engine = "krylov", covariates = dat$y),
               "does not take 'covariates'")
  expect_error(tps(dat$x, dat$y, engine = "krylov", ftrue = dat$y), "does not take 'ftrue'")
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(probe = 3)),
               "unknown element 'probe'")
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(tol = -1)),
               "control\\$tol")
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(seed = 1.5)),
               "control\\$seed")
  expect_error(tps(dat$x, dat$y, engine = "krylov", df = 100), "'df' cannot be reached")
  # the other fitting functions do not take it
  expect_error(tpsbasis(dat$x, dat$y, engine = "krylov"), "'engine' must be")
})

test_that("the .Call entry checks its control vectors", {
  x <- matrix(runif(20), 10)
  run <- function(ictl, dctl)
    .Call("vdr_tps_krylov", x, runif(10), 2L, NULL, 10L, NULL, 1, 1L, NULL, 0L, ictl, dctl,
          1L, PACKAGE = "vandrel")
  expect_error(run(c(16L, 128L), c(0.01, 1e-10, 1)), "'ictl'")
  expect_error(run(c(16L, 128L, 30L, 300L, 100L, 0L), c(0.01, 1e-10, 1)), "'ictl'")
  expect_error(run(c(16L, 128L, 30L, 300L, NA, 0L, 0L), c(0.01, 1e-10, 1)), "missing value")
  expect_error(run(c(16L, 128L, 30L, 300L, 100L, 2L, 0L), c(0.01, 1e-10, 1)), "single")
  expect_error(run(c(16L, 128L, 30L, 300L, 100L, 0L, -1L), c(0.01, 1e-10, 1)), "preconditioner")
  expect_error(run(c(16L, 128L, 30L, 300L, 100L, 0L, 0L), c(0.01, 1e-10, -1)), "seed")
  expect_equal(run(c(1L, 128L, 30L, 300L, 100L, 0L, 0L), c(0.01, 1e-10, 1))$info, 1L)
})

test_that("relative scales by the criterion (scale = \"auto\") run on the Krylov engine", {
  set.seed(8)
  x <- cbind(runif(200), 10 * runif(200))
  y <- sin(3 * x[, 1]) + cos(x[, 2] / 3) + rnorm(200, sd = 0.1)
  fit <- tps(x, y, engine = "krylov", scale = "auto")
  expect_equal(fit$engine, "krylov")
  expect_null(fit$hat)
  expect_length(fit$scale, 2L)
})

test_that("forked R processes run the Krylov fit's threads after the parent did", {
  skip_on_os("windows")
  dat <- kry_data(300, 2, seed = 9)
  f <- withr::with_options(list(vandrel.threads = 2L), tps(dat$x, dat$y, engine = "krylov"))
  r <- parallel::mclapply(1:2, function(i)
    withr::with_options(list(vandrel.threads = 2L), tps(dat$x, dat$y, engine = "krylov"))$loglambda,
    mc.cores = 2)
  expect_identical(unlist(r), rep(f$loglambda, 2))
})

test_that("the tiles' logarithm is R's log() to 2 ulp over every positive double", {
  fl <- function(x) .Call(vandrel:::C_vdr_fast_log, x)
  set.seed(3)
  x <- c(2^runif(1e5, -1074, 1024), runif(1e4, 0.5, 2),   # every binade; both sides of 1
         .Machine$double.xmin, 2^-1074, 2^-1060, .Machine$double.xmax,
         sqrt(2), sqrt(2) * (1 + 2^-52), sqrt(0.5), 1 + 2^-52, 1 - 2^-53, 2, 0.5)
  x <- x[is.finite(x) & x > 0]
  ref <- log(x)
  expect_identical(fl(1), 0)
  expect_lte(max(abs(fl(x) - ref)[x != 1] / abs(ref[x != 1])), 4e-16)
  for (bad in list(0, -1, Inf, NaN)) expect_error(fl(bad), "'x' must hold positive finite")
})

test_that("the tiled kernel product is the kernel matrix times the vectors", {
  kp <- function(p1, p2, m, x, nt, single)
    .Call(vandrel:::C_vdr_kernel_product, p1, p2, m, x, nt, as.integer(single))
  km <- function(p1, p2, m)
    .Call(vandrel:::C_vdr_kernel_matrix, p1, p2, m, nrow(p1), 0, 1L)[, seq_len(nrow(p2)), drop = FALSE]
  cases <- list(   # m, d, n1, n2 (n2 = 0: the symmetric product), columns b, shift of the points
    list(m = 2L, d = 2L, n1 = 200, n2 = 0, b = 5), list(m = 2L, d = 2L, n1 = 130, n2 = 70, b = 1),
    list(m = 3L, d = 4L, n1 = 129, n2 = 0, b = 3), list(m = 2L, d = 3L, n1 = 150, n2 = 0, b = 4),
    list(m = 4L, d = 2L, n1 = 64, n2 = 65, b = 2), list(m = 1L, d = 1L, n1 = 90, n2 = 0, b = 2),
    list(m = 2L, d = 2L, n1 = 300, n2 = 0, b = 17), list(m = 5L, d = 2L, n1 = 100, n2 = 0, b = 9),
    list(m = 2L, d = 2L, n1 = 160, n2 = 90, b = 3, shift = 1000))
  set.seed(4)
  for (cs in cases) {
    p1 <- matrix(runif(cs$n1 * cs$d), cs$n1, cs$d)
    p1[1:10, ] <- p1[11:20, ]                           # coincident points: E = 0
    p1[21, ] <- 0; p1[22, ] <- 1e-160                   # a subnormal squared distance
    p2 <- if (cs$n2 > 0) matrix(runif(cs$n2 * cs$d), cs$n2, cs$d) else p1
    x <- matrix(rnorm(nrow(p2) * cs$b), nrow(p2), cs$b)
    k <- km(p1, p2, cs$m)
    if (!is.null(cs$shift)) { p1 <- p1 + cs$shift; p2 <- p2 + cs$shift }   # E is the same
    # rounding of the sums and of E: double; single-precision tiles, X and
    # sums within a tile (a few units of 2^-24 on each term)
    for (single in c(FALSE, TRUE)) {
      bound <- (if (single) 1e-6 else 1e-13) * (abs(k) %*% abs(x))
      for (nt in c(1L, 3L)) {
        y <- kp(p1, if (cs$n2 > 0) p2 else p1, cs$m, x, nt, single)
        expect_true(all(abs(y - k %*% x) <= bound),
                    info = sprintf("m %d d %d threads %d single %s", cs$m, cs$d, nt, single))
      }
    }
  }
})
