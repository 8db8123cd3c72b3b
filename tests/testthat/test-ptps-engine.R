# ptps() on the tridiagonal engine of tps(): where every design point holds
# one observation of positive weight, or there are no linear terms, the
# partial model is the full thin-plate model with both kinds of covariates
# in the null space, and ptps(engine = "lapack") fits it there.  Checked
# against the reference route (engine = "linpack", the semi-norm problem)
# and, for small problems, a dense constrained solve.
#
# Tolerances.  With lambda searched, lambda-hat ends a golden-section
# search on a flat criterion, so rounding differences between two
# decompositions move it by ~1e-5 relative in log10(n lambda): lambda-hat,
# the trace and the fit are compared to 1e-3 / 1e-4 (the criterion value,
# second order in that shift, to 1e-7).  The reference route is then refitted at the
# engine's lambda, where both solve one penalised least-squares problem of
# these well-scaled designs to a small multiple of eps times its condition:
# fitted values, predictions and hat values to 1e-8, standard errors to
# 1e-7, the kernel coefficients (which carry the condition of the
# projected kernel plus n lambda I, ~1e5 in 2-D and ~1e7 for the 1-D
# cubic at its small lambda-hat here) to 1e-6 and 1e-5.

rel_pe <- function(a, b) max(abs(a - b)) / max(abs(b), 1e-300)

pe_data <- function(n, d, seed) {
  set.seed(seed)
  x <- matrix(runif(n * d), n, d)
  z1 <- cos(3 * rowSums(x)) + rnorm(n, sd = 0.3)
  z2 <- rnorm(n)
  f <- sin(2 * pi * x[, 1]) + if (d > 1) x[, 2]^2 else 0
  list(x = x, z1 = z1, z2 = z2, y = f + 0.7 * z1 - 0.4 * z2 + rnorm(n, sd = 0.1))
}

# rows of centres b matched to rows of centres a (the two routes may order
# them differently)
pe_match <- function(a, b) {
  key <- function(m) do.call(paste, as.data.frame(signif(m, 10)))
  o <- match(key(a), key(b))
  expect_false(anyNA(o))
  o
}

test_that("ptps() on the tridiagonal engine agrees with the reference route", {
  d1 <- pe_data(90, 1, 1); d2 <- pe_data(160, 2, 2); d3 <- pe_data(120, 2, 3)
  # replicates: 40 further observations at existing points, z1 (a function
  # of the point) repeated with them, z2 new
  rr <- c(seq_len(120), sample(120, 40, replace = TRUE))
  xr <- d3$x[rr, ]; z1r <- d3$z1[rr]; z2r <- rnorm(160)
  yr <- d3$y[rr] + rnorm(160, sd = 0.1)
  w <- rep(c(1, 2, 0.5, 3), 40); w[c(5, 77, 150)] <- 0
  # a zero weight on a copy of a positive observation (a replicate of the
  # design, none among the observations that count)
  xz <- rbind(d2$x, d2$x[1:6, ]); yz <- c(d2$y, d2$y[1:6]); z2z <- c(d2$z2, rnorm(6))
  wz <- c(rep(1, 160), rep(0, 6))
  nd1 <- matrix(c(0.05, 0.33, 0.61, 0.97)); nd2 <- cbind(c(0.1, 0.5, 0.9, 0.3), c(0.2, 0.7, 0.4, 0.95))
  cases <- list(     # arguments of ptps(), the route expected, new points
    d2_both = list(list(d2$x, d2$y, covariates = d2$z1, linear = d2$z2), "tridiagonal", nd2),
    d2_linear_gml = list(list(d2$x, d2$y, linear = cbind(d2$z1, d2$z2), method = "GML"),
                         "tridiagonal", nd2),
    d2_m3_cov = list(list(d2$x, d2$y, m = 3, covariates = d2$z1), "tridiagonal", nd2),
    d1_m2_both = list(list(d1$x, d1$y, covariates = d1$z1, linear = d1$z2), "tridiagonal", nd1),
    d1_linear_df = list(list(d1$x, d1$y, linear = d1$z2, df = 9), "tridiagonal", nd1),
    d2_fixed_nohat = list(list(d2$x, d2$y, covariates = d2$z1, linear = d2$z2, lambda = 1e-5,
                               hat = FALSE), "tridiagonal", nd2),
    d2_weights0 = list(list(d2$x, d2$y, covariates = d2$z1, linear = d2$z2, weights = w),
                       "tridiagonal", nd2),
    d2_weights0_gml = list(list(d2$x, d2$y, linear = d2$z2, weights = w, method = "GML",
                                cost = 1.3, ftrue = d2$y), "tridiagonal", nd2),
    d2_range_cost = list(list(d2$x, d2$y, covariates = d2$z1, linear = d2$z2,
                              lambda = c(1e-7, 1e-2), cost = 1.4), "tridiagonal", nd2),
    d2_scaled = list(list(d2$x, d2$y, linear = d2$z2, scale = c(1, 3)), "tridiagonal", nd2),
    d2_zero_copy = list(list(xz, yz, linear = z2z, weights = wz), "tridiagonal", nd2),
    reps_cov = list(list(xr, yr, covariates = z1r), "tridiagonal", nd2),
    reps_none_w = list(list(xr, yr, weights = w, method = "GML"), "tridiagonal", nd2),
    reps_linear = list(list(xr, yr, covariates = z1r, linear = z2r), "lapack", nd2)
  )
  for (nm in names(cases)) {
    cs <- cases[[nm]]; args <- cs[[1]]; nd <- cs[[3]]
    names(args)[1:2] <- c("x", "y")
    b <- do.call(ptps, args)
    a <- do.call(ptps, c(args, engine = "linpack"))
    expect_identical(b$engine, cs[[2]], label = nm)
    expect_identical(a$engine, "linpack", label = nm)
    expect_identical(b$status, a$status, label = nm)
    expect_identical(b$nuniq, a$nuniq, label = nm)
    expect_identical(nrow(b$centres), b$nuniq, label = nm)
    expect_identical(names(b$coefficients)[seq_len(b$npoly + b$ncovar)],
                     names(a$coefficients)[seq_len(a$npoly + a$ncovar)], label = nm)
    expect_identical(c(b$ncov1, b$ncov2, b$nobs), c(a$ncov1, a$ncov2, a$nobs), label = nm)
    # searched lambda: close, the criterion closer
    expect_lt(abs(b$lambda / a$lambda - 1), 1e-3, label = nm)
    expect_lt(abs(b$edf - a$edf), 1e-3 * a$edf, label = nm)
    expect_lt(rel_pe(b$fitted.values, a$fitted.values), 1e-4, label = nm)
    expect_lt(abs(b$gcv / a$gcv - 1), 1e-7, label = nm)
    if (identical(args$method, "GML")) {
      expect_lt(abs(b$gml / a$gml - 1), 1e-7, label = nm)
      # its limits at lambda = 0 (infinite with pure error) and infinity
      expect_equal(b$critsum[2:3, 2], a$critsum[2:3, 2], tolerance = 1e-9, label = nm)
    }
    if (!is.null(args$ftrue))
      expect_lt(abs(b$critsum[1, 3] / a$critsum[1, 3] - 1), 1e-3, label = nm)
    # the reference at the engine's lambda: one problem, solved twice
    a0 <- do.call(ptps, c(args[setdiff(names(args), c("df", "lambda"))],
                          list(lambda = b$lambda, engine = "linpack")))
    expect_lt(rel_pe(b$fitted.values, a0$fitted.values), 1e-8, label = nm)
    expect_lt(abs(b$rss / a0$rss - 1), 1e-8, label = nm)
    expect_lt(abs(b$edf - a0$edf), 1e-8 * a0$edf, label = nm)
    expect_lt(abs(b$gcv / a0$gcv - 1), 1e-8, label = nm)
    if (!isFALSE(args$hat)) {
      expect_lt(max(abs(b$hat - a0$hat)), 1e-8, label = nm)
      if (!is.null(w <- args$weights)) expect_true(all(b$hat[w == 0] == 0), label = nm)
    } else {
      expect_null(b$hat)
    }
    q <- b$npoly + b$ncovar
    o <- pe_match(a0$centres, b$centres)
    expect_lt(rel_pe(b$coefficients[seq_len(q)], a0$coefficients[seq_len(q)]), 1e-8,
              label = nm)
    expect_lt(rel_pe(b$coefficients[q + o], a0$coefficients[-seq_len(q)]),
              if (b$d == 1L) 1e-5 else 1e-6, label = nm)
    # predictions and posterior standard errors at new points and at the data
    k <- nrow(nd)
    cv <- if (b$ncov1) seq(-1, 1, length.out = k)
    ln <- if (b$ncov2) matrix(seq(1, -1, length.out = k * b$ncov2), k)
    pb <- predict(b, nd, covariates = cv, linear = ln, se.fit = TRUE)
    pa <- predict(a0, nd, covariates = cv, linear = ln, se.fit = TRUE)
    expect_lt(rel_pe(pb$fit, pa$fit), 1e-8, label = nm)
    expect_lt(rel_pe(pb$se.fit, pa$se.fit), 1e-7, label = nm)
    expect_lt(rel_pe(predict(b, se.fit = TRUE)$se.fit, predict(a0, se.fit = TRUE)$se.fit),
              1e-7, label = nm)
  }
})

test_that("the kernel coefficients at design points of weight zero alone are zero", {
  d <- pe_data(100, 2, 4)
  w <- rep(1, 100); w[c(3, 40, 41)] <- 0
  f <- ptps(d$x, d$y, covariates = d$z1, linear = d$z2, weights = w)
  expect_identical(f$engine, "tridiagonal")
  expect_identical(f$nuniq, 100L)
  q <- f$npoly + f$ncovar
  kc <- f$coefficients[-seq_len(q)]
  at0 <- match(do.call(paste, as.data.frame(d$x[w == 0, ])),
               do.call(paste, as.data.frame(f$centres)))
  expect_false(anyNA(at0))
  expect_true(all(kc[at0] == 0))
  # and the fit is that of the other observations alone, evaluated there
  g <- ptps(d$x[w > 0, ], d$y[w > 0], covariates = d$z1[w > 0], linear = d$z2[w > 0],
            lambda = f$lambda)
  expect_lt(rel_pe(f$fitted.values[w > 0], g$fitted.values), 1e-9)
  expect_lt(rel_pe(f$fitted.values[w == 0],
                   predict(g, d$x[w == 0, ], covariates = d$z1[w == 0],
                           linear = d$z2[w == 0])), 1e-9)
})

test_that("the engine's fit is the dense solution of the partial model at its lambda", {
  set.seed(5)
  n <- 30
  x <- cbind(runif(n), runif(n)); z1 <- sin(5 * x[, 1]); z2 <- rnorm(n)
  y <- x[, 1] * x[, 2] + 0.5 * z1 + 0.3 * z2 + rnorm(n, sd = 0.05)
  xr <- rbind(x, x[1:8, ]); z1r <- c(z1, z1[1:8]); yr <- c(y, y[1:8] + rnorm(8, sd = 0.05))
  x1 <- matrix(sort(runif(n))); z3 <- rnorm(n)
  y1 <- sin(6 * x1[, 1]) + 0.4 * z3 + rnorm(n, sd = 0.05)
  cases <- list(    # x, y, covariates, linear, m
    no_reps = list(x, y, z1, z2, 2),
    reps_cov = list(xr, yr, z1r, NULL, 2),
    # (the semi-norm route refuses this one: it finds the unpenalised
    # columns collinear)
    d1_m3_linear = list(x1, y1, NULL, z3, 3)
  )
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    for (lam in list(NULL, 3e-4)) {    # searched, then fixed
      m <- cs[[5]]
      f <- ptps(cs[[1]], cs[[2]], m = m, covariates = cs[[3]], linear = cs[[4]], lambda = lam)
      expect_identical(f$engine, "tridiagonal", label = nm)
      keep <- !duplicated(cs[[1]])
      tobs <- cbind(ref_monomials(cs[[1]], m), cs[[3]])
      dense <- function(lam)
        pt_dense(cs[[2]], tobs, tobs[keep, , drop = FALSE], cs[[4]],
                 ref_kernel_between(cs[[1]], cs[[1]][keep, , drop = FALSE], m),
                 ref_kernel_between(cs[[1]][keep, , drop = FALSE],
                                    cs[[1]][keep, , drop = FALSE], m), lam)
      ref <- dense(f$lambda)
      expect_lt(rel_pe(f$fitted.values, ref$fit), 1e-9, label = nm)
      expect_lt(max(abs(f$hat - ref$hat)), 1e-9, label = nm)
      expect_lt(abs(f$edf - ref$trace), 1e-9 * ref$trace, label = nm)
      expect_lt(abs(f$rss / ref$rss - 1), 1e-9, label = nm)
      expect_lt(abs(f$gcv / ref$gcv - 1), 1e-9, label = nm)
      if (is.null(lam)) {
        # lambda-hat minimises the dense problem's GCV score
        for (s in c(0.8, 1.25))
          expect_lte(ref$gcv, dense(s * f$lambda)$gcv * (1 + 1e-10), label = nm)
      }
    }
  }
})

test_that("ptps() routes by the replicate groups of the observations that count", {
  # a point of weight zero between two positive ones, each within the
  # replicate tolerance of it but not of each other: with it the three are
  # one design point, without it two, so the fit stays on the semi-norm
  # route
  set.seed(6)
  tol <- 200 * 2^-53
  base <- rbind(c(0, 0), c(1, 1), matrix(runif(60, 0.05, 0.95), 30, 2))
  step <- sqrt(0.9 * tol * 2)    # 0.9 of the threshold distance, unit square
  x <- rbind(base, base[5, ] + c(step, 0), base[5, ] + c(2 * step, 0))
  y <- sin(3 * x[, 1]) + x[, 2] + rnorm(34, sd = 0.1)
  w <- c(rep(1, 32), 0, 1)
  z1 <- cos(2 * x[, 2])
  f <- ptps(x, y, covariates = z1, weights = w)
  expect_identical(f$engine, "lapack")
  g <- ptps(x, y, covariates = z1, weights = w, engine = "linpack")
  expect_identical(f$nuniq, g$nuniq)
  expect_lt(rel_pe(f$fitted.values, g$fitted.values), 1e-4)
  # every observation counting: one design point of three, on the engine
  h <- ptps(x, y, covariates = z1)
  expect_identical(h$engine, "tridiagonal")
  expect_identical(h$nuniq, 32L)
  # linear terms at replicates: the semi-norm route; engine = "tridiagonal"
  # is a name of the default
  expect_identical(ptps(x, y, linear = rnorm(34))$engine, "lapack")
  expect_identical(ptps(x[-(33:34), ], y[-(33:34)], linear = rnorm(32),
                        engine = "tridiagonal")$engine, "tridiagonal")
  # covariates that differ at a point are refused on either route
  z1[33] <- z1[5] + 1
  xx <- x; xx[33, ] <- x[5, ]
  expect_error(ptps(xx, y, covariates = z1), "different values of 'covariates'")
  expect_error(ptps(xx, y, covariates = z1, linear = rnorm(34)),
               "different values of 'covariates'")
})

test_that("several responses on the engine: one decomposition, each column its own fit", {
  d <- pe_data(120, 2, 7)
  Y <- cbind(a = d$y, b = d$y^2 + rnorm(120, sd = 0.1), c = -d$y)
  Y[c(4, 9), "c"] <- NA
  m <- ptps(d$x, Y, covariates = d$z1, linear = d$z2)
  for (j in colnames(Y)) {
    ok <- !is.na(Y[, j])
    s <- ptps(d$x[ok, ], Y[ok, j], covariates = d$z1[ok], linear = d$z2[ok])
    f <- m$fits[[j]]
    expect_identical(f$engine, "tridiagonal", label = j)
    # the shared rotation is another BLAS call shape: lambda-hat as searched
    expect_lt(abs(f$lambda / s$lambda - 1), 1e-4, label = j)
    s0 <- ptps(d$x[ok, ], Y[ok, j], covariates = d$z1[ok], linear = d$z2[ok],
               lambda = f$lambda)
    expect_lt(rel_pe(f$fitted.values, s0$fitted.values), 1e-8, label = j)
    expect_lt(rel_pe(f$coefficients, s0$coefficients), 1e-6, label = j)
  }
})
