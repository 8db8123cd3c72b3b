# scale = "auto" against grids of fixed scales: criterion and edf.
#
#   Rscript bench/scale.R <library path>
#
# Three data sets with a third coordinate in other units than the first two:
#   1. 155 sites, coordinates in metres over 4 x 3 km, elevation in metres
#      rising by 4 m away from a river along one edge (sd 0.8 m about that);
#      the response falls with the distance to the river and with
#      elevation (a log-concentration, sd 0.35 of noise);
#   2. 100 sites in km over 5 x 5 km, elevation in metres over 2000 m that
#      carries no signal;
#   3. 150 sites, a smooth function of all three coordinates (km, km and
#      metres of elevation over 1000 m).
# For each: the fit of scale = "auto" (criterion, edf, the scale of the
# third coordinate, trials, seconds), and a grid of whole decades over the
# third coordinate's scale alone (the first two at scale 1): its best
# smooth point and its best point of all (which may interpolate).  For the
# first data set, 10-fold cross-validation of the auto fit against the fit
# on the two horizontal coordinates alone.
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))

sets <- local({
  set.seed(9)
  n <- 155
  X1 <- cbind(x = runif(n, 0, 4000), y = runif(n, 0, 3000))
  d <- X1[, 1] / 4000   # distance from the river, relative
  X1 <- cbind(X1, elev = 5 + 4 * d + rnorm(n, sd = 0.8))
  y1 <- 6.5 - 1.2 * sqrt(d) - 0.15 * (X1[, 3] - 5) + 0.3 * sin(X1[, 2] / 600) +
    rnorm(n, sd = 0.35)
  set.seed(4)
  X2 <- cbind(east = runif(100, 0, 5), north = runif(100, 0, 5), elev = runif(100, 0, 2000))
  y2 <- sin(X2[, 1]) + cos(0.8 * X2[, 2]) + rnorm(100, sd = 0.3)
  set.seed(7)
  X3 <- cbind(east = runif(150, 0, 10), north = runif(150, 0, 10), elev = runif(150, 0, 1000))
  y3 <- sin(X3[, 1] / 3) * cos(X3[, 2] / 4) + X3[, 3] / 800 + rnorm(150, sd = 0.1)
  list("soil, 155 sites" = list(X = X1, y = y1, p = -1:5),
       "km + elevation without signal" = list(X = X2, y = y2, p = -6:0),
       "smooth 3-D" = list(X = X3, y = y3, p = -5:1))
})

quiet <- function(e) suppressWarnings(e)
interp <- vandrel:::.vd_interpolates
for (nm in names(sets)) {
  s <- sets[[nm]]
  t0 <- proc.time()[["elapsed"]]
  fa <- quiet(tps(s$X, s$y, scale = "auto"))
  secs <- proc.time()[["elapsed"]] - t0
  grid <- lapply(s$p, function(p)
    tryCatch(quiet(tps(s$X, s$y, scale = c(1, 1, 10^p), hat = FALSE)), error = function(e) NULL))
  ok <- !vapply(grid, is.null, NA)
  grid <- grid[ok]
  g <- data.frame(log10.scale = s$p[ok], gcv = vapply(grid, `[[`, 0, "gcv"),
                  edf = vapply(grid, `[[`, 0, "edf"), interpolating = vapply(grid, interp, NA))
  sm <- g[!g$interpolating, ]
  b <- sm[which.min(sm$gcv), ]
  a <- g[which.min(g$gcv), ]
  cat(sprintf("\n== %s (n = %d)\n", nm, nrow(s$X)))
  cat(sprintf("  auto:          GCV %.5f  edf %6.2f  scale of elev %.3g  (%d trials, %.2f s)%s\n",
              fa$gcv, fa$edf, fa$scale[3], nrow(fa$scale_search), secs,
              if (interp(fa)) "  INTERPOLATES" else ""))
  cat(sprintf("  decade grid, best smooth:  GCV %.5f  edf %6.2f  at 10^%d  (auto / grid = %.4f)\n",
              b$gcv, b$edf, b$log10.scale, fa$gcv / b$gcv))
  cat(sprintf("  decade grid, best of all:  GCV %.5f  edf %6.2f  at 10^%d%s\n", a$gcv, a$edf,
              a$log10.scale, if (a$interpolating) "  (interpolates)" else ""))
}

# 10-fold cross-validation on the first set: the auto fit of three
# coordinates against the fit of the two horizontal ones
s <- sets[[1]]
set.seed(1)
fold <- sample(rep(1:10, length.out = nrow(s$X)))
cv <- function(cols, ...) mean(unlist(lapply(1:10, function(k) {
  tr <- fold != k
  f <- quiet(tps(s$X[tr, cols, drop = FALSE], s$y[tr], ...))
  (predict(f, s$X[!tr, cols, drop = FALSE]) - s$y[!tr])^2
})))
cat(sprintf("\n10-fold CV mean squared error (soil): auto %.4f, horizontal coordinates only %.4f, noise variance %.4f\n",
            cv(1:3, scale = "auto"), cv(1:2), 0.35^2))
