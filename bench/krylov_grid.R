# Values of a fitted surface of the matrix-free engine at a large grid: a
# surface on n centres (coefficients drawn at random: the cost does not
# depend on them) at a g x g grid, by the tiled kernel product on T threads
# (what predict() does for an engine = "krylov" fit) and by the point-by-
# point evaluation of the other fits (the same threads), with the peak
# memory of the process (VmHWM): neither forms a grid x centres matrix.
#
# Measured (n = 10^5, 1000 x 1000 grid, 4 threads, a shared 15-core
# machine): the tiled product 40.5 s (2.5e9 pairs/s), point by point 120.3 s
# (8.3e8 pairs/s), both within 0.1 GB of peak memory, the values within
# 1.5e-16 of their range of each other.
#
#   Rscript bench/krylov_grid.R <library path> [n] [g] [T]   (default 1e5, 1000, 4)
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args)) normalizePath(args[[1]]) else ""
n <- if (length(args) > 1L) as.integer(args[[2]]) else 100000L
g <- if (length(args) > 2L) as.integer(args[[3]]) else 1000L
nt <- if (length(args) > 3L) as.integer(args[[4]]) else 4L
if (nzchar(libpath)) .libPaths(c(libpath, .libPaths()))
suppressPackageStartupMessages(library(vandrel))
hwm <- function() {
  s <- grep("^VmHWM", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", s)) / 2^20
}
set.seed(1)
centres <- matrix(runif(2 * n), n)
coef <- c(0.5, -1, 2, rnorm(n) / n)
s <- seq(0, 1, length.out = g)
grid <- as.matrix(expand.grid(s, s))
cat(sprintf("n = %d centres, %d grid points, %d threads; memory before: %.2f GB\n",
            n, nrow(grid), nt, hwm()))
t1 <- system.time(v1 <- .Call(vandrel:::C_vdr_krylov_values, grid, centres, coef, 2L,
                              nt))[["elapsed"]]
cat(sprintf("  tiled kernel product: %.1f s (%.2e pairs/s), peak memory %.2f GB\n",
            t1, as.double(n) * nrow(grid) / t1, hwm()))
t2 <- system.time(v2 <- vandrel:::.vd_eval(grid, NULL, 2L, centres, 0L, 0L, coef, 0,
                                           nt))[["elapsed"]]
cat(sprintf("  point by point: %.1f s (%.2e pairs/s), peak memory %.2f GB; largest difference %.1e of the range\n",
            t2, as.double(n) * nrow(grid) / t2, hwm(),
            max(abs(v1 - v2)) / diff(range(v2))))
