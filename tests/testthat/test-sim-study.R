# A whole simulation study: generate a periodic problem, add noise, fit it by
# the semi-norm driver with the true response as reference values.

# The driver leaves info alone while it is still unbuilt; once built it
# refuses npts = 0 with a positive status.
dsnsm_unbuilt <- function() {
  out <- vd("dsnsm_", x = 0, ldx = 1L, y = 0, s = 0, lds = 1L, npts = 0L,
            ncol = 1L, nnull = 0L, hatdiag = 0, tau = 0, lamrange = c(0, 0),
            cost = 1, ngrid = 0L, rsum = numeric(5), isum = integer(3),
            coef = 0, sv = 0, crit = numeric(3), ldcrit = 1L,
            critsum = numeric(9), iwork = integer(1), liwork = 1L, work = 0,
            lwork = 1L, job = 0L, info = ISENTINEL)
  identical(out$info, ISENTINEL)
}

test_that("simulation study: error estimates of the fit are smallest near the GCV choice", {
  skip_if(dsnsm_unbuilt(), "the semi-norm driver is not built yet")
  n <- 32L; ncoef <- 32L; nobs <- 80L; nnull <- 1L; ngrid <- 41L
  x <- (seq_len(nobs) - 0.5) / nobs
  tp <- vd("mktpar_", n = n, nobs = nobs, icase = 2L, sigma = 0.05,
           fcoef = numeric(4L * (n %/% 2L + 1L)), xobs = x,
           ftrue = numeric(nobs), ktrue = numeric(nobs), info = -1L)
  expect_identical(tp$info, 0L)
  pb <- vd("mkxys_", n = n, nobs = nobs, ncoef = ncoef, order = 2L, xobs = x,
           fcoef = tp$fcoef, xdes = numeric(nobs * ncoef), ldxdes = nobs,
           ytrue = numeric(nobs), pen = numeric(ncoef * ncoef), ldpen = ncoef,
           fser = numeric(nobs), kser = numeric(nobs), info = -1L)
  expect_identical(pb$info, 0L)
  X <- matrix(pb$xdes, nobs); S <- matrix(pb$pen, ncoef); ytrue <- pb$ytrue
  y <- ytrue + withr::with_seed(1L, rnorm(nobs, sd = 0.5 * sd(ytrue)))

  npen <- ncoef - nnull
  h <- npen^2 + 2L * ncoef - nnull
  lwork <- as.integer(nobs + h + npen * (nobs - nnull) + npen)
  fit <- vd("dsnsm_", x = pb$xdes, ldx = nobs, y = y, s = pb$pen, lds = ncoef,
            npts = nobs, ncol = ncoef, nnull = nnull, hatdiag = ytrue, tau = 0,
            lamrange = c(0, 0), cost = 1, ngrid = ngrid, rsum = numeric(5),
            isum = integer(3), coef = numeric(ncoef), sv = numeric(npen),
            crit = numeric(3L * ngrid), ldcrit = ngrid, critsum = numeric(9),
            iwork = integer(npen + ncoef), liwork = npen + ncoef,
            work = numeric(lwork), lwork = lwork, job = 100L, info = -99L)
  expect_identical(fit$info, 0L)
  crit <- matrix(fit$crit, ngrid); cs <- matrix(fit$critsum, 3L)
  yhat <- fit$y

  # The fit is the penalised least-squares solution at the chosen parameter.
  a <- 10^cs[1, 1]
  direct <- X %*% solve(crossprod(X) + a * S, crossprod(X, y))
  expect_lt(reldiff(yhat, direct), 1e-8)

  # Error at the chosen parameter: the mean squared distance to the truth.
  expect_equal(cs[1, 3], mean((yhat - ytrue)^2), tolerance = 1e-10)
  # For this noise level GCV lands within a decade of the best grid point,
  # with an error close to the smallest one, and both ends of the grid
  # (interpolation and the unpenalised fit) are clearly worse.
  best <- which.min(crit[, 3])
  expect_lt(abs(crit[best, 1] - cs[1, 1]), 1)
  expect_lt(cs[1, 3], 1.25 * crit[best, 3])
  expect_gt(min(crit[c(1L, ngrid), 3]), 1.5 * cs[1, 3])
})
