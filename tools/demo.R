# Demo: a thin-plate smoothing spline with GCV fitted to a noisy sample of
# R's volcano data (Maunga Whau, 10 m grid).  Prints the chosen smoothing
# parameter, the trace of the influence matrix, the GCV score and the
# residual variance, and writes <output directory>/demo.png (build/ from
# make demo): the data, the fitted surface and
# the GCV curve.
#
#   Rscript tools/demo.R <library path> [<output directory>]
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))
out <- file.path(if (length(args) > 1L) args[[2]] else ".", "demo.png")

set.seed(2024)
z <- datasets::volcano                         # 87 x 61 heights in metres
gx <- 10 * (seq_len(nrow(z)) - 1) / 1000       # km
gy <- 10 * (seq_len(ncol(z)) - 1) / 1000
grid <- as.matrix(expand.grid(x = gx, y = gy))
n <- 600L
pick <- sample(nrow(grid), n)
pts <- grid[pick, ]
y <- as.vector(z)[pick] + rnorm(n, sd = 8)

t0 <- proc.time()[["elapsed"]]
fit <- tps(pts, y, ngrid = 60)
elapsed <- proc.time()[["elapsed"]] - t0
print(fit)
cat(sprintf("\nfitted in %.2f s; noise variance 64\n", elapsed))

# the fitted surface on the whole grid
surf <- matrix(predict(fit, grid), nrow(z))
cat(sprintf("RMS error against the true heights on the whole grid: %.2f m\n",
            sqrt(mean((surf - z)^2))))

png(out, width = 1500, height = 520, type = "cairo")
par(mfrow = c(1, 3), mar = c(4.5, 4.5, 3, 1), cex = 1.2)
cols <- terrain.colors(64)
brk <- seq(min(z, surf), max(z, surf), length.out = 65)
image(gx, gy, z, col = cols, breaks = brk, xlab = "x (km)", ylab = "y (km)",
      main = "Volcano and the noisy sample", asp = 1)
points(pts, pch = 20, cex = 0.5)
image(gx, gy, surf, col = cols, breaks = brk, xlab = "x (km)", ylab = "y (km)",
      main = sprintf("Thin-plate fit, %.1f degrees of freedom", fit$edf), asp = 1)
contour(gx, gy, surf, add = TRUE, nlevels = 12, drawlabels = FALSE, col = "grey25")
plot(fit, which = "gcv")
invisible(dev.off())
cat(sprintf("wrote %s\n", out))
