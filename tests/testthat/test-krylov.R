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
  # hat values are estimated only when asked for (test-krylov-se.R)
  expect_null(tps(dat$x, dat$y, engine = "krylov")$hat)
  expect_error(hatvalues(tps(dat$x, dat$y, engine = "krylov")), "estimated by engine = \"krylov\" only when asked")
  expect_error(tps(dat$x, cbind(dat$y, dat$y), engine = "krylov"), "one response at a time")
  expect_error(tps(dat$x, dat$y, engine = "krylov", ftrue = dat$y), "does not take 'ftrue'")
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(probe = 3)),
               "unknown element 'probe'")
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(tol = -1)),
               "control\\$tol")
  expect_error(tps(dat$x, dat$y, engine = "krylov", control = list(seed = 1.5)),
               "control\\$seed")
  expect_error(tps(dat$x, dat$y, engine = "krylov", df = 100), "'df' cannot be reached")
  # covariates must take one value per distinct point: with replicates that
  # disagree the exact engine fits them as free linear terms
  z <- dat$x[, 1] + rnorm(100)
  xr <- rbind(dat$x, dat$x[1:5, ])
  expect_error(tps(xr, c(dat$y, dat$y[1:5]), engine = "krylov", covariates = c(z, z[1:5] + 1)),
               "one value of each covariate per distinct point")
  # the other fitting functions do not take it
  expect_error(tpsbasis(dat$x, dat$y, engine = "krylov"), "'engine' must be")
})

test_that("the .Call entry checks its control vector, covariates and progress function", {
  x <- matrix(runif(20), 10)
  run <- function(ctl, covar = NULL, progress = NULL)
    .Call("vdr_tps_krylov", x, runif(10), 2L, covar, NULL, 10L, NULL, 1, 1L, NULL, 0L, ctl,
          1L, progress, PACKAGE = "vandrel")
  ok <- c(16, 128, 30, 300, 0.01, 1e-10, 100, 1, 32, 0, 1e-8, 1, 0)
  expect_error(run(ok[1:2]), "'ctl' must be a double vector of length 13")
  expect_error(run(as.integer(ok)), "'ctl'")
  expect_error(run(ok, covar = matrix(0, 9, 1)), "'covar' must be NULL or a double matrix")
  expect_error(run(ok, progress = 1), "'progress' must be NULL or a function")
  # the options' own statuses, the first at fault (NA: no number)
  bad <- list(c(1, 1, 41), c(1, 200, 42), c(8, 1.5, 48), c(7, NA, 47), c(6, Inf, 46),
              c(9, 1, 49), c(10, 3, 50), c(10, 0.5, 50), c(11, 0, 51), c(11, 0.1, 51),
              c(12, 2, 52), c(13, -1, 53))
  for (b in bad) {   # position, value, status
    ctl <- ok
    ctl[b[1]] <- b[2]
    expect_equal(run(ctl)$info, as.integer(b[3]), info = paste(b[1:2]))
  }
})

test_that("the engine's option rules reach R with R's spelling of the option", {
  dat <- kry_data(60, 2, seed = 6)
  fit <- function(ctl) tps(dat$x, dat$y, engine = "krylov", control = ctl)
  cases <- list(   # control, message
    list(list(probes = 1), "'control\\$probes' must be a whole number from 2 to"),
    list(list(probes = 200), "'control\\$max.probes' must be a whole number from the initial number of probes"),
    list(list(steps = 12.5), "'control\\$steps' must be a whole number from 10"),
    list(list(steps = 40, max.steps = 35), "'control\\$max.steps' must be a whole number from the initial"),
    list(list(cg.maxit = 2^40), "'control\\$cg.maxit' must be a whole number from 1 to 2147483647"),
    list(list(cg.tol = NaN), "'control\\$cg.tol' must be a positive number"),
    list(list(tol = "a"), "'control\\$tol' must be a positive number"),
    list(list(seed = c(1, 2)), "'control\\$seed' must be a whole number from 0 to 2\\^53"),
    list(list(seed = -1), "'control\\$seed'"),
    list(list(hat.probes = 1), "'control\\$hat.probes' must be a whole number from 2"),
    list(list(product = "fast"), "'control\\$product' must be one of \"auto\", \"exact\", \"hierarchical\""),
    list(list(product.tol = 0.5), "'control\\$product.tol' must be a number in \\(0, 0.1\\)"),
    list(list(precision = "half"), "'control\\$precision' must be \"double\" or \"single\""),
    list(list(precondition = -1), "'control\\$precondition' must be a whole number from 0"),
    list(list(3), "elements of 'control' must be named"),
    list(list(max_probes = 3), "unknown element 'max_probes'.*takes probes, max.probes, steps"))
  for (cs in cases) expect_error(fit(cs[[1]]), cs[[2]], info = cs[[2]])
  # the names and defaults are the engine's
  ctl <- vandrel:::.vd_krylov_control(list())
  expect_identical(names(ctl), c("probes", "max.probes", "steps", "max.steps", "tol", "cg.tol",
                                 "cg.maxit", "seed", "hat.probes", "product", "product.tol", "precision",
                                 "precondition"))
  expect_equal(unname(ctl), c(16, 128, 30, 300, 0.01, 1e-10, 2000, 20240601, 32, 0, 1e-8, 1, 0))
  expect_equal(vandrel:::.vd_krylov_control(list(precision = "double"))[["precision"]], 0)
  expect_equal(vandrel:::.vd_krylov_control(list(product = "hierarchical"))[["product"]], 2)
  # the largest seed is taken
  expect_equal(fit(list(seed = 2^53 - 1))$engine, "krylov")
})

test_that("covariates join the unpenalised part as in the exact fit", {
  cases <- list(
    list(name = "1-D", n = 300, d = 1, nc = 1),
    list(name = "2-D two covariates", n = 500, d = 2, nc = 2),
    list(name = "2-D weights GML", n = 400, d = 2, nc = 1, w = TRUE, method = "GML"),
    list(name = "2-D replicates", n = 500, d = 2, nc = 1, reps = 80L),
    list(name = "2-D fixed lambda, weight zero", n = 300, d = 2, nc = 2, lambda = 1e-4, zero = TRUE))
  for (cs in cases) {
    dat <- kry_data(cs$n, cs$d, seed = 11, reps = cs$reps %||% 0L)
    set.seed(12)
    z <- matrix(rnorm(cs$n * cs$nc), cs$n)
    if (!is.null(cs$reps)) z[seq_len(cs$reps), ] <- z[cs$reps + seq_len(cs$reps), ]
    y <- dat$y + drop(z %*% seq(0.5, by = -1.5, length.out = cs$nc))
    w <- if (isTRUE(cs$w)) runif(cs$n, 0.5, 2) else if (isTRUE(cs$zero)) rep(1, cs$n)
    if (isTRUE(cs$zero)) w[c(3, 50)] <- 0
    args <- list(dat$x, y, covariates = z, weights = w, lambda = cs$lambda,
                 method = cs$method %||% "GCV")
    ex <- do.call(tps, c(args, hat = FALSE, engine = "tridiagonal"))
    kr <- do.call(tps, c(args, engine = "krylov"))
    rng <- diff(range(ex$fitted.values))
    tol <- if (is.null(cs$lambda)) 1e-3 else 1e-7
    expect_lt(abs(kr$loglambda - ex$loglambda), 0.05, label = cs$name)
    expect_lt(abs(kr$edf / ex$edf - 1), 0.02, label = cs$name)
    expect_lt(max(abs(kr$fitted.values - ex$fitted.values)) / rng, tol, label = cs$name)
    # the covariates' coefficients, named as the exact fit's
    k <- ex$npoly + seq_len(cs$nc)
    expect_identical(names(kr$coefficients)[k], names(ex$coefficients)[k], info = cs$name)
    expect_lt(max(abs(kr$coefficients[k] - ex$coefficients[k])), 10 * tol, label = cs$name)
    expect_equal(kr$centre.covariates, ex$centre.covariates, info = cs$name)
    nx <- dat$x[1:10, , drop = FALSE] + 0.01
    expect_lt(max(abs(predict(kr, nx, covariates = z[1:10, , drop = FALSE]) -
                        predict(ex, nx, covariates = z[1:10, , drop = FALSE]))) / rng,
              tol, label = cs$name)
  }
  # covariates collinear with the polynomial part
  dat <- kry_data(100, 2, seed = 13)
  expect_error(tps(dat$x, dat$y, covariates = 2 * dat$x[, 1] + 1, engine = "krylov"),
               "covariates are numerically singular")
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

test_that("without an engine named, large designs run on the Krylov engine and say so", {
  dat <- kry_data(150, 2, seed = 14)
  run <- function(..., above = 100, memory = 0)
    withr::with_options(list(vandrel.krylov.above = above, vandrel.krylov.memory = memory),
                        tps(dat$x, dat$y, ...))
  cases <- list(   # arguments, options, engine, message (NA: none)
    list(list(), list(), "krylov", "150 distinct points are more than 100.*matrix-free engine \\(krylov\\) runs"),
    list(list(), list(above = 150), "tridiagonal", NA),
    list(list(), list(above = 1e9, memory = 1e5), "krylov", "workspace for 150 distinct points .* more than the memory available"),
    list(list(hat = TRUE), list(), "tridiagonal", "computes no hat values: the exact engine runs.*give hat = FALSE"),
    list(list(hat = FALSE), list(), "krylov", "matrix-free engine \\(krylov\\) runs"),
    list(list(ftrue = dat$y), list(), "tridiagonal", "no error estimates against reference values"),
    list(list(engine = "tridiagonal"), list(), "tridiagonal", NA),
    list(list(engine = "auto"), list(above = 1e9), "tridiagonal", NA),
    list(list(scale = "auto"), list(), "krylov", "matrix-free engine"),
    list(list(offset = dat$x[, 1]), list(), "krylov", "matrix-free engine"))
  for (cs in cases) {
    lab <- paste(names(cs[[1]]), names(cs[[2]]), cs[[3]])
    fit <- function() do.call(run, c(cs[[1]], cs[[2]]))
    f <- NULL
    msgs <- character()
    withCallingHandlers(f <- fit(), message = function(m) {
      msgs <<- c(msgs, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    # one message at most, also for the routes that fit again and again
    if (is.na(cs[[4]])) expect_length(msgs, 0L)
    else { expect_length(msgs, 1L); expect_match(msgs, cs[[4]], info = lab) }
    expect_equal(f$engine, cs[[3]], info = lab)
    expect_equal(is.null(f$hat), cs[[3]] == "krylov", info = lab)
  }
  # the automatic fit is the Krylov fit asked for by name
  a <- suppressMessages(run())
  b <- tps(dat$x, dat$y, engine = "krylov")
  expect_identical(a$coefficients, b$coefficients)
  # several responses and covariates that vary within a design point keep
  # the exact engine (the latter with the reason)
  f <- withr::with_options(list(vandrel.krylov.above = 100), tps(dat$x, cbind(dat$y, -dat$y)))
  expect_equal(unname(vapply(f$fits, `[[`, "", "engine")), rep("tridiagonal", 2))
  xr <- rbind(dat$x, dat$x[1:5, ])
  z <- c(dat$x[, 1], dat$x[1:5, 1] + 1)
  withr::with_options(list(vandrel.krylov.above = 100),
                      expect_message(f <- tps(xr, c(dat$y, dat$y[1:5]), covariates = z, lambda = 1e-4),
                                     "one value of each covariate per distinct point"))
  expect_true(isTRUE(f$partial))
  expect_error(withr::with_options(list(vandrel.krylov.above = -1), tps(dat$x, dat$y)),
               "vandrel.krylov.above")
})

test_that("the engine's rule weighs the points against the exact engine's workspace", {
  # (above NA: the engine's own threshold)
  choose <- function(nuniq, above = NA_real_, memory = 1e12, needs = 0L)
    .Call(vandrel:::C_vdr_engine_choice, as.double(nuniq), 3L, as.double(above),
          as.double(memory), as.integer(needs))
  expect_identical(choose(20000)$engine, "tridiagonal")
  expect_identical(choose(200, above = 100)$engine, "krylov")
  expect_identical(choose(20000)$reason, "")
  expect_identical(choose(20001)$engine, "krylov")
  expect_equal(choose(20000)$exact.bytes, 8 * (20000 + 3 + 3) * 20000)
  expect_match(choose(20001)$reason, "about 3.2 GB")
  expect_identical(choose(5000, memory = 1e8)$engine, "krylov")
  for (nd in c(1L, 2L, 4L, 8L))
    expect_identical(choose(30000, needs = nd)$engine, "tridiagonal", info = nd)
  # memory 0: what the system reports, which a small design fits
  expect_gt(choose(10)$memory, 0)
  expect_identical(choose(10, memory = 0)$engine, "tridiagonal")
})

test_that("the Krylov fit reports its stages through progressr's handlers", {
  skip_if_not_installed("progressr")
  dat <- kry_data(300, 2, seed = 15)
  rec <- new.env()
  rec$msg <- character(); rec$step <- numeric()
  h <- progressr::make_progression_handler("record", enable = TRUE, reporter = list(
    update = function(config, state, progression, ...) {
      rec$msg <- c(rec$msg, state$message); rec$step <- c(rec$step, state$step)
    },
    finish = function(config, state, progression, ...) rec$finish <- state$step))
  progressr::with_progress(f <- tps(dat$x, dat$y, engine = "krylov"), handlers = h,
                           enable = TRUE)
  expect_identical(unique(rec$msg), c("lanczos", "probes", "solve"))
  expect_false(is.unsorted(rec$step))
  expect_equal(rec$finish, 100)
  # the fit is the one made without handlers
  expect_identical(f$coefficients, tps(dat$x, dat$y, engine = "krylov")$coefficients)
  # an error in the progress function stops the fit and reaches the caller
  stop_at <- function(stage, fraction) if (stage == "probes") stop("stopped at the probes")
  expect_error(.Call(vandrel:::C_vdr_tps_krylov, dat$x, dat$y, 2L, NULL, NULL, 10L, NULL, 1, 1L,
                     NULL, 0L, unname(vandrel:::.vd_krylov_control(list())), 1L, stop_at),
               "stopped at the probes")
  expect_equal(tps(dat$x[1:50, ], dat$y[1:50], engine = "krylov")$nobs, 50L)
})
