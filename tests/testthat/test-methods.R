# summary() tables, anova(), drop1(), extractAIC(), simulate(), prediction
# intervals, model.matrix() and family() of the fits.  Oracles: lm(), glm()
# and their methods (at a smoothing parameter so large that the fit is the
# linear model of its unpenalised columns), and the thin-plate model
# written out in the user's coordinates.

# Data in coordinates far from the origin and of unequal size, so that the
# fit's centring and scaling matter; replicated design points.
meth_data <- function(n = 60, seed = 3) {
  set.seed(seed)
  d <- data.frame(x1 = runif(n, 100, 110), x2 = runif(n, -2, 2), z = rnorm(n), v = rnorm(n))
  d[n - 0:4, c("x1", "x2", "z")] <- d[1:5, c("x1", "x2", "z")]
  d$y <- sin(d$x1) + d$x2 / 2 + 0.5 * d$z + rnorm(n, sd = 0.3)
  d$w <- runif(n, 0.5, 2)
  d$k <- rpois(n, exp(0.5 + 0.2 * d$x2 + 0.3 * d$z))
  d
}
big <- 1e9   # lambda at which a fit is the linear model of its unpenalised part
# Poisson fits of k at a lambda where they are the glm() fits of their
# unpenalised part (to 1e-6 relative; the penalised IRLS loses accuracy
# beyond lambda = 1e8 on these data), and those glm() fits
pois_fit <- function(d, ...) tps(k ~ x1 + x2, data = d, family = poisson(), lambda = 1e6, ...)
pois_glm <- function(f, d) glm(f, poisson, d, control = glm.control(epsilon = 1e-12))

test_that("the coefficient table at a huge lambda is that of lm(), weighted or not, t or z", {
  d <- meth_data()
  cases <- list(
    list(fit = tps(y ~ x1 + x2, data = d, covariates = ~ z + v, lambda = big),
         ref = summary(lm(y ~ x1 + x2 + z + v, d))$coefficients),
    list(fit = tps(y ~ x1 + x2, data = d, covariates = ~ z, weights = w, lambda = big),
         ref = summary(lm(y ~ x1 + x2 + z, d, weights = w))$coefficients),
    list(fit = ptps(y ~ x1 + x2, data = d, covariates = ~ z, linear = ~ v, lambda = big),
         ref = summary(lm(y ~ x1 + x2 + z + v, d))$coefficients),
    list(fit = tpsbasis(y ~ x1 + x2, data = d, nbasis = 20, lambda = big),
         ref = summary(lm(y ~ x1 + x2, d))$coefficients),
    list(fit = pois_fit(d, covariates = ~ z),
         ref = summary(pois_glm(k ~ x1 + x2 + z, d))$coefficients))
  # vcov() of a generalized fit is the covariance at its working weights
  # (its slopes in the fit's coordinates, scaled by coord$scale)
  g <- cases[[5]]$fit
  s <- g$coord$scale
  expect_equal(sqrt(diag(vcov(g)))[2:4] / c(s, s, 1), cases[[5]]$ref[2:4, 2], tolerance = 1e-5,
               ignore_attr = TRUE)
  for (cs in cases) {
    tab <- summary(cs$fit)$coef.table
    expect_equal(colnames(tab), colnames(cs$ref))
    expect_equal(unclass(tab)[, 1:4], cs$ref, tolerance = 1e-5, ignore_attr = TRUE)
    expect_equal(rownames(tab), rownames(cs$ref))
  }
})

test_that("polynomial coefficients are those of the model in the user's coordinates", {
  # the fitted values lie in the span of the monomials and of the kernels at
  # the centres constrained against the monomials, all in the user's units:
  # least squares on that basis recovers the polynomial part exactly
  d <- meth_data()
  cases <- list(list(m = 2, vars = c("x1", "x2"), scale = NULL),
                list(m = 3, vars = c("x1", "x2"), scale = NULL),
                list(m = 2, vars = "x1", scale = NULL),
                list(m = 2, vars = c("x1", "x2"), scale = c(1, 3)))
  for (cs in cases) {
    f <- tps(d[, cs$vars, drop = FALSE], d$y, m = cs$m, lambda = 1e-4, scale = cs$scale)
    ax <- cs$scale %||% rep(1, length(cs$vars))
    xu <- sweep(as.matrix(d[, cs$vars, drop = FALSE]), 2, ax, "*")
    cu <- sweep(f$centres, 2, ax, "*")
    Tc <- ref_monomials(cu, cs$m)
    Z <- qr.Q(qr(Tc), complete = TRUE)[, -seq_len(ncol(Tc)), drop = FALSE]
    TT <- ref_monomials(as.matrix(d[, cs$vars, drop = FALSE]), cs$m)
    ref <- qr.coef(qr(cbind(TT, ref_kernel_between(xu, cu, cs$m) %*% Z)),
                   f$fitted.values)[seq_len(ncol(TT))]
    est <- summary(f)$coef.table[, "Estimate"]
    expect_equal(unname(est), ref, tolerance = 1e-7)
  }
})

test_that("the smooth test and the slopes do not depend on the units of the coordinates", {
  d <- meth_data()
  x <- as.matrix(d[, c("x1", "x2")])
  f1 <- tps(x, d$y, lambda = 1e-4)
  f2 <- tps(1000 * x, d$y, lambda = 1e-4 * 1000^2)
  s1 <- summary(f1); s2 <- summary(f2)
  expect_equal(s1$smooth.table, s2$smooth.table, tolerance = 1e-6)
  expect_equal(s1$coef.table[-1, 1:2], 1000 * s2$coef.table[-1, 1:2], tolerance = 1e-6)
  expect_equal(s1$coef.table[-1, 3:4], s2$coef.table[-1, 3:4], tolerance = 1e-6)
})

test_that("the smooth test finds a curved surface and not a plane; F or chi-square by the scale", {
  d <- meth_data()
  d$lin <- 1 + d$x2 + rnorm(nrow(d), sd = 0.3)
  curved <- summary(tps(y ~ x1 + x2, data = d, covariates = ~ z))$smooth.table
  flat <- summary(suppressWarnings(tps(lin ~ x1 + x2, data = d)))$smooth.table
  expect_equal(colnames(curved), c("edf", "Ref.df", "F", "p-value"))
  expect_lt(curved[, "p-value"], 1e-6)
  expect_gt(flat[, "p-value"], 0.01)
  expect_gt(curved[, "edf"], 1)
  pois <- summary(tps(k ~ x1 + x2, data = d, family = poisson()))$smooth.table
  expect_equal(colnames(pois), c("edf", "Ref.df", "Chi.sq", "p-value"))
  expect_true(pois[, "Chi.sq"] >= 0)
})

test_that("summary() prints the tables, and says why when there are no standard errors", {
  d <- meth_data()
  f <- tps(y ~ x1 + x2, data = d, covariates = ~ z)
  out <- capture.output(print(summary(f)))
  expect_true(any(grepl("Std. Error", out)))
  expect_true(any(grepl("^smooth", out)))
  # an interpolating fit leaves no residual degrees of freedom
  u <- d[!duplicated(d[, c("x1", "x2")]), ]
  g <- suppressWarnings(tps(y ~ x1 + x2, data = u, df = nrow(u)))
  expect_output(print(summary(g)), "No standard errors")
  # beyond options(vandrel.summary.max) coefficients: the estimates alone
  withr::local_options(vandrel.summary.max = 20)
  sf <- summary(f)
  expect_null(sf$coef.table)
  withr::local_options(vandrel.summary.max = 5000)
  expect_equal(sf$null.user, summary(f)$coef.table[, "Estimate"], tolerance = 1e-12)
  expect_output(print(sf), "vandrel.summary.max")
  s <- summary(snsm(y ~ x1 + z, data = d, S = diag(c(0, 1, 1)), nnull = 1))
  expect_equal(rownames(s$coef.table), "(Intercept)")
  expect_output(print(s), "penalised part")
})

test_that("anova() of nested fits at a huge lambda is anova() of the two lm() or glm() fits", {
  d <- meth_data()
  f0 <- tps(y ~ x1 + x2, data = d, lambda = big)
  f1 <- tps(y ~ x1 + x2, data = d, covariates = ~ z, lambda = big)
  a <- anova(f0, f1)
  ref <- anova(lm(y ~ x1 + x2, d), lm(y ~ x1 + x2 + z, d))
  expect_equal(names(a), names(ref))
  expect_equal(as.matrix(a), as.matrix(ref), tolerance = 1e-6, ignore_attr = TRUE)
  # weighted: the residual sums of squares with the weights as given
  w0 <- tps(y ~ x1 + x2, data = d, weights = w, lambda = big)
  w1 <- tps(y ~ x1 + x2, data = d, weights = w, covariates = ~ z, lambda = big)
  expect_equal(as.matrix(anova(w0, w1)),
               as.matrix(anova(lm(y ~ x1 + x2, d, weights = w), lm(y ~ x1 + x2 + z, d, weights = w))),
               tolerance = 1e-6, ignore_attr = TRUE)
  g0 <- pois_fit(d)
  g1 <- pois_fit(d, covariates = ~ z)
  ag <- anova(g0, g1)
  rg <- anova(pois_glm(k ~ x1 + x2, d), pois_glm(k ~ x1 + x2 + z, d), test = "Chisq")
  expect_equal(names(ag), names(rg))
  expect_equal(as.matrix(ag), as.matrix(rg), tolerance = 1e-5, ignore_attr = TRUE)
  expect_error(anova(f0, g1), "Gaussian fits with Gaussian")
  expect_error(anova(f0, tps(y ~ x1 + x2, data = d[-1, ])), "same observations")
  expect_error(anova(f0, tps(z ~ x1 + x2, data = d, lambda = big)), "different responses")
  expect_error(anova(g0, tps(k ~ x1 + x2, data = d, family = quasipoisson())), "one family")
  expect_error(anova(f0, lm(y ~ x1, d)), "fits of this package")
})

test_that("anova() of one fit tests the terms as lm() does at a huge lambda", {
  d <- meth_data()
  f <- tps(y ~ x1 + x2, data = d, covariates = ~ z, lambda = big)
  a <- anova(f)
  expect_equal(rownames(a), c("polynomial", "z", "smooth"))
  l1 <- lm(y ~ x1 + x2 + z, d)
  expect_equal(a["z", "F"], summary(l1)$coefficients["z", "t value"]^2, tolerance = 1e-6)
  poly <- anova(lm(y ~ z, d), l1)
  expect_equal(a["polynomial", "F"], poly$F[2], tolerance = 1e-6)
  expect_equal(a["polynomial", "Pr(>F)"], poly[["Pr(>F)"]][2], tolerance = 1e-6)
  ag <- anova(pois_fit(d, covariates = ~ z))
  zg <- summary(pois_glm(k ~ x1 + x2 + z, d))$coefficients["z", "z value"]
  expect_equal(ag["z", "Chisq"], zg^2, tolerance = 1e-5)
})

test_that("drop1() and extractAIC() at a huge lambda are those of lm() and glm()", {
  d <- meth_data()
  f <- tps(y ~ x1 + x2, data = d, covariates = ~ z + v, weights = w, lambda = big)
  l <- lm(y ~ x1 + x2 + z + v, d, weights = w)
  expect_equal(extractAIC(f), extractAIC(l), tolerance = 1e-7)
  expect_equal(extractAIC(f, k = log(60), scale = 0.1), extractAIC(l, k = log(60), scale = 0.1),
               tolerance = 1e-7)
  for (test in c("F", "Chisq")) {
    dr <- drop1(f, test = test)
    ref <- drop1(l, scope = ~ z + v, test = test)
    expect_equal(rownames(dr), c("<none>", "z", "v", "smooth"))
    expect_equal(unname(as.matrix(dr[1:3, ])), unname(as.matrix(ref)), tolerance = 1e-5)
    # at that lambda the smooth has no edf left to drop: no p-value
    expect_lt(dr["smooth", "Df"], 1e-6)
    expect_true(is.na(dr["smooth", ncol(dr)]))
  }
  # dropping the smooth of a smooth fit leaves the unpenalised least-squares fit
  s <- tps(y ~ x1 + x2, data = d, covariates = ~ z)
  expect_equal(drop1(s)["smooth", "RSS"], deviance(lm(y ~ x1 + x2 + z, d)), tolerance = 1e-8)
  expect_equal(rownames(drop1(s, scope = "z")), c("<none>", "z"))
  expect_error(drop1(s, scope = "q"), "not terms of the fit")
  # a matrix fit drops columns by name, in the weights as given
  x <- as.matrix(d[, c("x1", "x2")]); zz <- as.matrix(d[, c("z", "v")])
  fm <- tps(x, d$y, covariates = zz, weights = d$w, lambda = big)
  expect_equal(rownames(drop1(fm)), c("<none>", "z", "v", "smooth"))
  expect_equal(drop1(fm)$RSS[1:3], drop1(l, scope = ~ z + v)$RSS, tolerance = 1e-6)
  g <- pois_fit(d, covariates = ~ z)
  gl <- pois_glm(k ~ x1 + x2 + z, d)
  expect_equal(extractAIC(g), extractAIC(gl), tolerance = 1e-6)
  expect_equal(unname(as.matrix(drop1(g, test = "Chisq")[1:2, ])),
               unname(as.matrix(drop1(gl, scope = ~ z, test = "Chisq"))), tolerance = 1e-5)
})

test_that("simulate() draws as simulate.lm() and the family's simulate() do", {
  d <- meth_data()
  f <- tps(y ~ x1 + x2, data = d, covariates = ~ z, weights = w, lambda = big)
  l <- lm(y ~ x1 + x2 + z, d, weights = w)
  set.seed(9); before <- runif(1); set.seed(9)
  s <- simulate(f, nsim = 3, seed = 4)
  expect_identical(runif(1), before)   # the caller's stream is left as it was
  r <- simulate(l, nsim = 3, seed = 4)
  expect_equal(dim(s), c(60L, 3L))
  expect_equal(names(s), names(r))
  expect_equal(as.matrix(s), as.matrix(r), tolerance = 1e-6, ignore_attr = TRUE)
  expect_identical(simulate(f, 2, seed = 1), simulate(f, 2, seed = 1))
  # an observation of weight zero says nothing of its variance
  d$w[3] <- 0
  f0 <- tps(y ~ x1 + x2, data = d, covariates = ~ z, weights = w)
  s0 <- simulate(f0, 2, seed = 1)
  expect_true(all(is.na(s0[3, ])) && !anyNA(s0[-3, ]))
  g <- pois_fit(d, covariates = ~ z)
  gl <- pois_glm(k ~ x1 + x2 + z, d)
  expect_equal(as.matrix(simulate(g, 2, seed = 5)), as.matrix(simulate(gl, 2, seed = 5)),
               ignore_attr = TRUE)
  d$pos <- rgamma(60, shape = 4, rate = 4 / exp(0.2 * d$z))
  gg <- tps(pos ~ x1 + x2, data = d, family = Gamma(link = "log"))
  sg <- simulate(gg, 400, seed = 2)
  expect_true(all(sg > 0))
  expect_equal(mean(as.matrix(sg) / fitted(gg)), 1, tolerance = 0.02)
  expect_error(simulate(f, nsim = 0), "'nsim'")
})

test_that("prediction intervals add the variance of a new observation, as predict.lm()", {
  d <- meth_data()
  f <- tps(y ~ x1 + x2, data = d, covariates = ~ z, weights = w, lambda = big)
  l <- lm(y ~ x1 + x2 + z, d, weights = w)
  nd <- data.frame(x1 = c(101, 105), x2 = c(0, 1), z = c(0, -1))
  half <- function(p, q) (p[, "upr"] - p[, "fit"]) / q
  p <- predict(f, nd, interval = "prediction", weights = c(1, 4))
  r <- predict(l, nd, interval = "prediction", weights = c(1, 4))
  expect_equal(p[, "fit"], r[, "fit"], tolerance = 1e-7, ignore_attr = TRUE)
  expect_equal(half(p, qnorm(0.975)), half(r, qt(0.975, l$df.residual)), tolerance = 1e-6,
               ignore_attr = TRUE)
  # at the observations, the weights of the fit
  p0 <- predict(f, interval = "prediction", level = 0.9)
  r0 <- suppressWarnings(predict(l, interval = "prediction", level = 0.9))
  expect_equal(half(p0, qnorm(0.95)), half(r0, qt(0.95, l$df.residual)), tolerance = 1e-6,
               ignore_attr = TRUE)
  # wider than the confidence interval; ptps and snsm take the same arguments
  ci <- predict(f, nd, interval = "confidence")
  expect_true(all(p[, "upr"] - p[, "lwr"] > ci[, "upr"] - ci[, "lwr"]))
  pt <- ptps(y ~ x1 + x2, data = d, linear = ~ z, lambda = big)
  expect_equal(half(predict(pt, nd, interval = "prediction"), qnorm(0.975)),
               half(predict(lm(y ~ x1 + x2 + z, d), nd, interval = "prediction"),
                    qt(0.975, 56)), tolerance = 1e-6, ignore_attr = TRUE)
  # the penalised column vanishes at a huge lambda
  sn <- snsm(y ~ x1 + z, data = d, S = diag(c(0, 0, 1)), nnull = 2, lambda = big)
  expect_equal(half(predict(sn, d[1:2, ], interval = "prediction"), qnorm(0.975)),
               half(predict(lm(y ~ x1, d), d[1:2, ], interval = "prediction"), qt(0.975, 58)),
               tolerance = 1e-6, ignore_attr = TRUE)
  expect_error(predict(f, nd, interval = "prediction", weights = c(1, -1)), "'weights'")
  expect_error(predict(f, nd, interval = "prediction", weights = 1:3), "'weights'")
  expect_error(predict(f, nd, interval = "confidence", weights = 2), "interval = \"prediction\"")
  g <- tps(k ~ x1 + x2, data = d, family = poisson())
  expect_error(predict(g, nd, interval = "prediction"), "simulate\\(\\)")
})

test_that("model.matrix() times coef() gives the fitted values of every kind of fit", {
  d <- meth_data()
  X <- cbind(1, d$x1, d$z)
  fits <- list(tps = tps(y ~ x1 + x2, data = d, covariates = ~ z),          # with replicates
               partial = tps(y ~ x1 + x2, data = transform(d, z = z + (seq_len(60) > 55))
                             , covariates = ~ z),
               ptps = ptps(y ~ x1 + x2, data = d, covariates = ~ z, linear = ~ v),
               tpsbasis = tpsbasis(y ~ x1 + x2, data = d, nbasis = 25),
               snsm = snsm(X, d$y, S = diag(c(0, 1, 1)), nnull = 1),
               glm = tps(k ~ x1 + x2, data = d, family = poisson()))
  for (nm in names(fits)) {
    f <- fits[[nm]]
    mm <- model.matrix(f)
    expect_equal(colnames(mm), names(coef(f)), info = nm)
    target <- if (nm == "glm") f$linear.predictors else f$fitted.values
    expect_equal(drop(mm %*% coef(f)), target, tolerance = 1e-8, ignore_attr = TRUE, info = nm)
  }
  expect_lt(fits$tps$nuniq, 60)
  expect_equal(ncol(model.matrix(fits$tps)), 3 + 1 + fits$tps$nuniq)
})

test_that("family() gives the Gaussian family, or the generalized fit's own", {
  d <- meth_data()
  expect_equal(family(tps(y ~ x1 + x2, data = d))$family, "gaussian")
  expect_equal(family(tps(y ~ x1 + x2, data = d))$link, "identity")
  expect_equal(family(tps(k ~ x1 + x2, data = d, family = poisson()))$family, "poisson")
})

test_that("logLik() of several surfaces prints one value per surface", {
  d <- meth_data()
  d$u <- cos(d$x1) + rnorm(60, sd = 0.2)
  fm <- tps(cbind(y, u) ~ x1 + x2, data = d)
  ll <- logLik(fm)
  out <- capture.output(print(ll))
  one <- logLik(tps(y ~ x1 + x2, data = d))
  expect_length(out, 4L)
  expect_match(out[3], "^y ")
  expect_match(out[4], "^u ")
  # the several-surface fit shares one decomposition: its values equal the
  # single fits' to rounding, not digit for digit
  printed <- as.numeric(strsplit(trimws(sub("^y ", "", out[3])), " +")[[1]][1])
  expect_equal(printed, as.numeric(one), tolerance = 1e-5)
  expect_equal(as.numeric(ll), c(as.numeric(one), as.numeric(logLik(tps(u ~ x1 + x2, data = d)))),
               tolerance = 1e-6)
})
