# Test function, wrapped kernel and their Fourier coefficients on the grid.

SQRT2PI <- 2.5066282746310002

# Single-precision rounding of a double, widened back: an independent source
# for the constants of the test function.
widen <- function(x)
  readBin(writeBin(x, raw(), size = 4L), "double", n = length(x), size = 4L)

MU <- widen(0.3); S1 <- widen(0.015); S2 <- widen(0.045)
DELTA <- widen(c(0.2, 0.15, 0.1, 0.05))

# Mixture density and wrapped kernel through R's dnorm.
f_ref <- function(x, icase, mu = MU, s1 = S1, s2 = S2, delta = DELTA)
  dnorm(x, mu, s1) / 3 + 2 * dnorm(x, mu + delta[icase], s2) / 3
k_ref <- function(x, sigma) dnorm(x, 0, sigma) + dnorm(x, 1, sigma)
# The test function with its linear trend removed: periodic on [0, 1].
fper_ref <- function(t, icase)
  f_ref(t, icase) + (t - 0.5) * (f_ref(0, icase) - f_ref(1, icase))

f00 <- function(x, icase, c = SQRT2PI)
  vd_value("f00_", xpt = as.double(x), icase = as.integer(icase), sqrt2pi = c)
k00 <- function(x, sigma, c = SQRT2PI)
  vd_value("k00_", xpt = as.double(x), sigma = sigma, sqrt2pi = c)

mktpar <- function(n, icase, sigma, xobs, nobs = length(xobs), fill = 0) {
  nco <- 4L * (n %/% 2L + 1L)
  vd("mktpar_", n = as.integer(n), nobs = as.integer(nobs),
     icase = as.integer(icase), sigma = sigma,
     fcoef = c(rep(fill, max(nco, 0L)), SENTINEL), xobs = as.double(xobs),
     ftrue = c(rep(fill, nobs), SENTINEL), ktrue = c(rep(fill, nobs), SENTINEL),
     info = ISENTINEL)
}

test_that("the constants are the widened single-precision values", {
  expect_identical(c(MU, S1, S2, DELTA),
                   c(0.30000001192092896, 0.014999999664723873,
                     0.04500000178813934, 0.20000000298023224,
                     0.15000000596046448, 0.10000000149011612,
                     0.05000000074505806))
})

test_that("f00_ is the mixture density with the widened constants", {
  x <- c(0, 0.29, 0.3, 0.31, 0.37, 0.45, 0.5, 0.62, 1, -0.2, 1.4)
  for (icase in 1:4) for (c in c(SQRT2PI, 1)) {
    got <- vapply(x, f00, 0, icase = icase, c = c)
    want <- f_ref(x, icase) * SQRT2PI / c
    expect_lt(reldiff(got, want), 1e-14)
  }
  # The test above tells the constants apart: the decimal ones move the
  # values far beyond its tolerance.
  dec <- f_ref(x, 2, 0.3, 0.015, 0.045, c(0.2, 0.15, 0.1, 0.05))
  expect_gt(reldiff(dec, f_ref(x, 2)), 1e-8)
})

test_that("f00_ returns NaN for a shape outside 1..4", {
  for (icase in c(0L, 5L, -1L, .Machine$integer.max, -.Machine$integer.max))
    expect_true(is.nan(f00(0.3, icase)))
})

test_that("k00_ is a normal density at 0 plus its copy at 1", {
  cases <- list(list(sigma = 0.1, x = c(0, 0.05, 0.5, 0.93, 1)),
                list(sigma = 0.5, x = c(0, 0.25, 0.5, 1, 1.5, -0.5)),
                list(sigma = 2, x = c(0, 0.5, 1)))
  for (cs in cases) {
    got <- vapply(cs$x, k00, 0, sigma = cs$sigma)
    expect_lt(reldiff(got, k_ref(cs$x, cs$sigma)), 1e-14)
  }
  s <- 0.3
  expect_equal(k00(0, s), k00(1, s))
  expect_equal(k00(0, s), (1 + exp(-1 / (2 * s^2))) / (s * SQRT2PI), tolerance = 1e-15)
  expect_equal(k00(0.5, s), 2 * exp(-1 / (8 * s^2)) / (s * SQRT2PI), tolerance = 1e-15)
  expect_equal(k00(0.4, s, c = 1), k00(0.4, s) * SQRT2PI, tolerance = 1e-15)
})

test_that("mktpar_ coefficients agree with fft() of the grid values", {
  cases <- data.frame(n = c(2L, 4L, 8L, 30L, 64L), icase = c(1L, 2L, 3L, 4L, 1L),
                      sigma = c(0.2, 0.05, 0.1, 0.3, 0.02))
  for (r in seq_len(nrow(cases))) {
    n <- cases$n[r]; h <- n %/% 2L
    out <- mktpar(n, cases$icase[r], cases$sigma[r], xobs = c(0.2, 0.7))
    expect_identical(out$info, 0L)
    nco <- 4L * (h + 1L)
    expect_length(out$fcoef, nco + 1L)
    expect_true(tail_intact(out$fcoef))
    tab <- matrix(out$fcoef[1:nco], 4L)
    # Grid 1/n, ..., 1: the point t = 1 plays the role of index 0 in fft().
    t <- c(1, seq_len(n - 1L) / n)
    ff <- fft(fper_ref(t, cases$icase[r]))[1:(h + 1L)] / n
    kf <- fft(k_ref(t, cases$sigma[r]))[1:(h + 1L)] / n
    expect_lt(reldiff(tab[1:2, ], rbind(Re(ff), -Im(ff))), 1e-12)
    expect_lt(reldiff(tab[3:4, ], rbind(Re(kf), -Im(kf))), 1e-12)
    expect_identical(tab[c(2, 4), 1], c(0, 0))
  }
})

test_that("mktpar_ with n = 2 uses the grid points 0.5 and 1", {
  out <- mktpar(2L, 3L, 0.25, xobs = c(0.1, 0.9))
  expect_identical(out$info, 0L)
  fv <- fper_ref(c(0.5, 1), 3L); kv <- k_ref(c(0.5, 1), 0.25)
  tab <- matrix(out$fcoef[1:8], 4L)
  expect_equal(tab[c(1, 3), 1], c(mean(fv), mean(kv)), tolerance = 1e-14)
  expect_equal(tab[c(1, 3), 2], c(fv[2] - fv[1], kv[2] - kv[1]) / 2, tolerance = 1e-13)
  expect_lt(max(abs(tab[c(2, 4), 2])), 1e-14 * max(abs(c(fv, kv))))
})

test_that("mktpar_ evaluates the periodic function and the kernel at xobs", {
  x <- c(0, 1, 0.3, 0.42, 0.5, 0.77, 1e-3)
  for (icase in 1:4) {
    out <- mktpar(8L, icase, 0.15, xobs = x)
    expect_identical(out$info, 0L)
    nobs <- length(x)
    expect_true(tail_intact(out$ftrue) && tail_intact(out$ktrue))
    ft <- out$ftrue[1:nobs]; kt <- out$ktrue[1:nobs]
    expect_lt(reldiff(ft, fper_ref(x, icase)), 1e-14)
    expect_lt(reldiff(kt, k_ref(x, 0.15)), 1e-14)
    # Both ends hold (f(0) + f(1))/2; those values are exp() of arguments near
    # -200, whose relative rounding is about 200 eps.
    ends <- (f_ref(0, icase) + f_ref(1, icase)) / 2
    expect_equal(ft[1], ft[2], tolerance = 1e-15)
    expect_equal(ft[1], ends, tolerance = 1e-12)
  }
})

test_that("mktpar_ statuses: checks in order, nothing written", {
  cases <- data.frame(
    icase = c(0L, 5L, 0L, 1L, 1L, 2L, 3L, 4L, 1L),
    n     = c(8L, 8L, 3L, 1L, 0L, -4L, 8L, 3L, 7L),
    nobs  = c(3L, 3L, 1L, 3L, 3L, 3L, 1L, 3L, 3L),
    info  = c(1L, 1L, 1L, 2L, 2L, 2L, 2L, 3L, 3L))
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    out <- mktpar(cs$n, cs$icase, 0.1, xobs = seq(0, 1, length.out = 3L),
                  nobs = cs$nobs, fill = SENTINEL)
    expect_identical(out$info, cs$info, label = paste("case", r))
    expect_true(all(out$fcoef == SENTINEL) && all(out$ftrue == SENTINEL) &&
                all(out$ktrue == SENTINEL), label = paste("case", r))
  }
})
