# Near replicates: one rule decides which observations share a design point,
# for the fit and for every decision the R code makes before it (distinct
# points, replicates = FALSE, covariates that vary at a point).  Sorted
# neighbours merge when their squared distance is below 200 * 2^-53 times
# the sum of the squared coordinate ranges.

test_that("pairs just inside the replicate tolerance merge, pairs just outside do not", {
  set.seed(31)
  tol <- 200 * 2^-53
  base <- rbind(c(0, 0), c(1, 1), matrix(runif(76, 0.05, 0.95), 38, 2))
  S <- 2  # the squared ranges of the unit square
  # five pairs at 0.9 and five at 1.1 times the threshold distance, offset
  # along either axis (neighbours in the sorted order either way)
  dist <- sqrt(c(rep(0.9, 5), rep(1.1, 5)) * tol * S)
  axis <- rep(1:2, 5)
  off <- cbind(ifelse(axis == 1, dist, 0), ifelse(axis == 2, dist, 0))
  x <- rbind(base, base[3:12, ] + off)
  inside <- 40L + 1:5
  y <- sin(3 * x[, 1]) + x[, 2] + rnorm(50, sd = 0.1)

  r <- vandrel:::.vd_replicates(x)
  expect_identical(r$nuniq, 45L)
  expect_identical(sort(r$order[r$flags]), inside)
  for (engine in c("lapack", "linpack")) {
    expect_identical(tps(x, y, engine = engine)$nuniq, 45L)
    expect_identical(ptps(x, y, linear = rnorm(50), engine = engine)$nuniq, 45L)
  }
  # without replicate handling the five merged pairs are refused, counted
  expect_error(tps(x, y, replicates = FALSE), "50 observations at 45 points")
  expect_identical(tps(x[-inside, ], y[-inside], replicates = FALSE)$nuniq, 45L)
  # covariates that differ within a merged pair make it a partial fit;
  # within a pair just outside they are two points' covariates
  z <- rnorm(50)
  zi <- z; zi[inside[1]] <- zi[3] + 1
  zo <- z; zo[45 + 1] <- zo[8] + 1; zo[inside] <- zo[3:7]
  expect_true(isTRUE(tps(x, y, covariates = zi)$partial))
  fo <- tps(x, y, covariates = zo)
  expect_null(fo$partial)
  expect_identical(fo$nuniq, 45L)
})
