# The summary rows of the criterion: at lambda = infinity the fit is the
# least-squares fit by the unpenalised part alone, and the "gcv" entry there
# is its GCV score n RSS0 / (n - nnull)^2 (not RSS0 / (n - nnull)); a GML fit
# keeps the limit of its own criterion, RSS0.

test_that("critsum at lambda = infinity is the GCV score of the unpenalised fit", {
  set.seed(3)
  n <- 60
  x <- cbind(runif(n), runif(n))
  y <- sin(3 * x[, 1]) + x[, 2] + rnorm(n, sd = .1)
  z <- rnorm(n)
  w <- runif(n); w[1:5] <- 0
  xr <- rbind(x, x[1:6, ]); yr <- c(y, y[1:6] + rnorm(6, sd = .1))
  rss0 <- function(X, y, w = rep(1, length(y))) sum(w * lm.wfit(X, y, w)$residuals^2)
  # fit at lambda (NULL: GCV search); the unpenalised design, response and
  # weights normalised to mean 1 over the positive ones
  cases <- list(
    tps = list(fit = function(l) tps(x, y, lambda = l), X = cbind(1, x), y = y),
    weights = list(fit = function(l) tps(x, y, lambda = l, weights = w), X = cbind(1, x), y = y,
                   w = w / mean(w[w > 0])),
    replicates = list(fit = function(l) tps(xr, yr, lambda = l), X = cbind(1, xr), y = yr),
    cost = list(fit = function(l) tps(x, y, lambda = l, cost = 1.5), X = cbind(1, x), y = y),
    ptps = list(fit = function(l) ptps(x, y, linear = z, lambda = l), X = cbind(1, x, z), y = y),
    tpsbasis = list(fit = function(l) tpsbasis(x, y, nbasis = 20, lambda = l), X = cbind(1, x),
                    y = y),
    snsm = list(fit = function(l) snsm(cbind(1, x, x^2), y, S = diag(c(0, 0, 0, 1, 1)), nnull = 3,
                                       lambda = l), X = cbind(1, x), y = y),
    chunked = list(fit = function(l) tpsbasis_chunked(
                     split(data.frame(x1 = x[, 1], x2 = x[, 2], y = y), rep(1:3, 20)),
                     basis = x[1:20, ], lambda = l), X = cbind(1, x), y = y))
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    wt <- if (is.null(cs$w)) rep(1, length(cs$y)) else cs$w
    np <- sum(wt > 0); q <- np - ncol(cs$X)
    f <- suppressWarnings(cs$fit(NULL))
    expect_equal(f$critsum["lambda.inf", "gcv"], np * rss0(cs$X, cs$y, wt) / q^2,
                 tolerance = 1e-10, label = nm)
    # and the limit of the fit's own GCV score as lambda grows
    far <- suppressWarnings(cs$fit(1e9))
    expect_equal(f$critsum["lambda.inf", "gcv"], far$gcv, tolerance = 1e-6, label = nm)
  }
  g <- tps(x, y, method = "GML")
  expect_equal(g$critsum["lambda.inf", "gml"], rss0(cbind(1, x), y), tolerance = 1e-10)
})
