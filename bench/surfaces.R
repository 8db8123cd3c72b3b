# Many surfaces at the cost of one, and the automatic coordinate scales,
# as ratios to one single-surface fit of the same data timed in the same run:
#   12 surfaces at n = 3000 (2-D)             target at most 2x one fit
#   100 surfaces at n = 2000 (2-D)            target at most 4x one fit
#   365 surfaces at n = 2000 (2-D)            reported
#   scale = "auto" in 3-D at n = 2000         target at most 15x one fit
# The targets are reported against, not enforced (the ratios depend on the
# BLAS and on how busy the machine is).  VANDREL_SURF_SCALE < 1 shrinks
# every n for a quick run.
#
#   Rscript bench/surfaces.R <library path>
args <- commandArgs(trailingOnly = TRUE)
if (length(args)) .libPaths(c(normalizePath(args[[1]]), .libPaths()))
suppressPackageStartupMessages(library(vandrel))

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
k <- as.numeric(Sys.getenv("VANDREL_SURF_SCALE", "1"))

surfaces <- function(n, r, seed) {
  set.seed(seed)
  x <- cbind(lon = runif(n), lat = runif(n))
  Y <- sapply(seq_len(r), function(j)
    sin(3 * x[, 1] + j / 20) * cos(2 * x[, 2]) + x[, 2]^2 + rnorm(n, sd = 0.2))
  list(x = x, Y = Y)
}

report <- function(label, t, t1, target = NA) {
  cat(sprintf("%-44s %8.2f s  %6.2f x one fit%s\n", label, t, t / t1,
              if (is.na(target)) "" else sprintf("  (target <= %g: %s)", target,
                                                 if (t / t1 <= target) "met" else "NOT met")))
}

cat("BLAS threads:", Sys.getenv("OPENBLAS_NUM_THREADS", "(unset)"), "\n")
for (cs in list(list(n = 3000, r = 12, target = 2), list(n = 2000, r = 100, target = 4),
                list(n = 2000, r = 365, target = NA))) {
  n <- max(200L, as.integer(cs$n * k))
  d <- surfaces(n, cs$r, 1)
  t1 <- elapsed(f1 <- tps(d$x, d$Y[, 1]))
  # a few of the 365 columns put lambda at the edge of the search: not timed news
  tr <- elapsed(fr <- suppressWarnings(tps(d$x, d$Y)))
  stopifnot(isTRUE(all.equal(fr$lambda[[1]], f1$lambda)))
  cat(sprintf("n = %d: one fit %.2f s\n", n, t1))
  report(sprintf("  %d surfaces", cs$r), tr, t1, cs$target)
}

n <- max(200L, as.integer(2000 * k))
set.seed(3)
x <- cbind(lon = runif(n), lat = runif(n), elev = runif(n, 0, 2000))
y <- sin(3 * x[, 1]) + cos(2 * x[, 2]) + sin(x[, 3] / 500) + rnorm(n, sd = 0.1)
t1 <- elapsed(f1 <- tps(x, y, scale = c(1, 1, 1e-3)))
ta <- elapsed(fa <- tps(x, y, scale = "auto"))
cat(sprintf("n = %d, 3-D: one fit %.2f s (GCV %.5g with scale c(1, 1, 1e-3))\n", n, t1, f1$gcv))
report("  scale = \"auto\"", ta, t1, 15)
rows <- fa$scale_search$rows
cat(sprintf("  chosen scale %s, GCV %.5g, trials: %d on %d rows, %d on all\n",
            paste(signif(fa$scale, 3), collapse = ", "), fa$gcv,
            sum(rows < n), min(rows), sum(rows == n)))

# Reduced-basis fits: one QR of [X | Y] per pattern of missing rows, and
# chunked fits reading the chunks once for every surface (no targets;
# reported against one fit of one surface).
for (cs in list(list(n = 3000, r = 12, nb = 200), list(n = 2000, r = 365, nb = 150))) {
  n <- max(200L, as.integer(cs$n * k))
  d <- surfaces(n, cs$r, 2)
  bas <- d$x[seq_len(min(cs$nb, n %/% 2)), ]
  t1 <- elapsed(f1 <- tpsbasis(d$x, d$Y[, 1], basis = bas))
  tr <- elapsed(fr <- suppressWarnings(tpsbasis(d$x, d$Y, basis = bas)))
  stopifnot(isTRUE(all.equal(fr$edf[[1]], f1$edf, tolerance = 1e-5)))
  cat(sprintf("tpsbasis, n = %d, %d basis points: one fit %.2f s\n", n, nrow(bas), t1))
  report(sprintf("  %d surfaces", cs$r), tr, t1)
  chunks <- split(seq_len(n), ceiling(seq_len(n) / 500))
  t1 <- elapsed(tpsbasis_chunked(chunks, function(i) list(x = d$x[i, ], y = d$Y[i, 1]),
                                 basis = bas))
  tr <- elapsed(suppressWarnings(
    tpsbasis_chunked(chunks, function(i) list(x = d$x[i, ], y = d$Y[i, , drop = FALSE]),
                     basis = bas)))
  cat(sprintf("tpsbasis_chunked, %d chunks: one fit %.2f s\n", length(chunks), t1))
  report(sprintf("  %d surfaces", cs$r), tr, t1)
}
