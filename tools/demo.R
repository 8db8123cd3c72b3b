# Demo: a thin-plate smoothing spline with GCV fitted to a noisy sample of
# R's volcano data (Maunga Whau, 10 m grid).  Prints the chosen smoothing
# parameter, the trace of the influence matrix, the GCV score and the
# residual variance, and writes demo.png: the data, the fitted surface and
# the GCV curve.
#
#   Rscript tools/demo.R <library path>
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))

set.seed(2024)
z <- datasets::volcano                         # 87 x 61 heights in metres
gx <- 10 * (seq_len(nrow(z)) - 1) / 1000       # km
gy <- 10 * (seq_len(ncol(z)) - 1) / 1000
grid <- as.matrix(expand.grid(x = gx, y = gy))
n <- 600L
pick <- sample(nrow(grid), n)
pts <- grid[pick, ]
truth <- as.vector(z)[pick]
y <- truth + rnorm(n, sd = 8)

# Workspace of the fit: (nt + n + 2) n + n reals, 2n + max(ndim, n - nt) integers.
m <- 2L; ndim <- 2L; nt <- 3L; ngrid <- 60L
lwork <- (nt + n + 2L) * n + n
liwork <- 2L * n + max(ndim, n - nt)
t0 <- proc.time()[["elapsed"]]
fit <- .C("dtpss_", pts = pts, ldpts = n, npts = n, ndim = ndim, m = m,
          covar = 0, ldcovar = 1L, ncovar = 0L, y = y, ngrid = ngrid,
          hatdiag = numeric(n), lamrange = numeric(2), cost = 1,
          rsum = numeric(5), isum = integer(4), coef = numeric(nt + n),
          sv = numeric(n - nt), crit = matrix(0, ngrid, 3), ldcrit = ngrid,
          critsum = matrix(0, 3, 3), work = numeric(lwork), lwork = lwork,
          iwork = integer(liwork), liwork = liwork, job = 11L, info = 0L,
          PACKAGE = "vandrel")
elapsed <- proc.time()[["elapsed"]] - t0
if (fit$info > 0) stop("dtpss_ failed with status ", fit$info)

nuniq <- fit$isum[4]
lambda <- fit$rsum[1]
trace <- n - fit$rsum[4]
rss <- fit$rsum[3]
cat(sprintf("volcano: %d noisy heights (sd 8 m) at %d distinct points, fitted in %.2f s\n",
            n, nuniq, elapsed))
cat(sprintf("  lambda-hat          %.4g   (log10(n lambda) = %.3f)\n",
            lambda, fit$critsum[1, 1]))
cat(sprintf("  trace of A(lambda)  %.2f\n", trace))
cat(sprintf("  GCV score           %.4g\n", fit$critsum[1, 2]))
cat(sprintf("  residual variance   %.4g   (RSS / (n - trace); noise variance 64)\n",
            rss / (n - trace)))
if (fit$info < 0) cat("  note: lambda-hat lies at a search limit\n")

# The fitted surface on the full grid.
ng <- nrow(grid)
lw <- (nt + nuniq) * ng
pr <- .C("dpred_", newpts = grid, ldnew = ng, nnew = ng, ndim = ndim, m = m,
         bas = fit$pts[seq_len(nuniq), , drop = FALSE], ldbas = nuniq, nbas = nuniq,
         newcov = 0, ldnewcov = ng, ncov1 = 0L, ncov2 = 0L, coef = fit$coef,
         ncoef = length(fit$coef), pred = numeric(ng), work = numeric(lw),
         lwork = lw, iwork = integer(ndim), info = 0L, PACKAGE = "vandrel")
if (pr$info != 0) stop("dpred_ failed with status ", pr$info)
surf <- matrix(pr$pred, nrow(z))
cat(sprintf("  RMS error against the true heights on the whole grid: %.2f m\n",
            sqrt(mean((surf - z)^2))))

png("demo.png", width = 1500, height = 520, type = "cairo")
par(mfrow = c(1, 3), mar = c(4.5, 4.5, 3, 1), cex = 1.2)
cols <- terrain.colors(64)
brk <- seq(min(z, surf), max(z, surf), length.out = 65)
image(gx, gy, z, col = cols, breaks = brk, xlab = "x (km)", ylab = "y (km)",
      main = "Volcano and the noisy sample", asp = 1)
points(pts, pch = 20, cex = 0.5)
image(gx, gy, surf, col = cols, breaks = brk, xlab = "x (km)", ylab = "y (km)",
      main = sprintf("Thin-plate fit, trace %.1f", trace), asp = 1)
contour(gx, gy, surf, add = TRUE, nlevels = 12, drawlabels = FALSE, col = "grey25")
crit <- fit$crit
plot(crit[, 1], log10(crit[, 2]), type = "l", lwd = 2,
     xlab = expression(log[10](n * lambda)), ylab = expression(log[10](GCV)),
     main = "GCV curve")
abline(v = fit$critsum[1, 1], lty = 2, col = "red")
points(fit$critsum[1, 1], log10(fit$critsum[1, 2]), pch = 19, col = "red")
invisible(dev.off())
cat("wrote demo.png\n")
