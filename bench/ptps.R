# ptps() with one null-space covariate and one linear term at distinct
# points in 2-D (GCV, hat values), n = 2000 and 4000: the time of the fit
# and its peak memory beyond the data (VmHWM of a fresh R process less its
# resident size before the fit, in MB and in n^2 doubles).  Without
# replicates the model runs on the tridiagonal engine of tps(); the
# semi-norm route it took before is timed through its entry (vdr_ptpss,
# the LAPACK decomposition), or through ptps() itself in an older library.
#
#   Rscript bench/ptps.R <library path> [<library path of an older build>]
#
# The BLAS is the one R runs on: preload OpenBLAS and set
# OPENBLAS_NUM_THREADS to compare, e.g.
#   OPENBLAS_NUM_THREADS=8 \
#   LD_PRELOAD=/usr/lib/x86_64-linux-gnu/openblas-pthread/libblas.so.3 \
#   Rscript bench/ptps.R build/lib
#
# Measured so (15 cores, OpenBLAS with 8 threads): n = 2000, 0.21 s and
# 39 MB on the engine against 2.9 s and 467 MB on the semi-norm route;
# n = 4000, 1.1 s and 139 MB against 33 s and 1.8 GB.
args <- commandArgs(trailingOnly = TRUE)
libs <- if (length(args)) normalizePath(args) else ""
sizes <- as.integer(strsplit(Sys.getenv("VANDREL_BENCH_PTPS_N", "2000,4000"), ",")[[1]])

# one fit in a fresh process: seconds, MB beyond the data, the engine, and
# lambda, edf and GCV to show that the routes agree
child <- function(lib, n, route) {
  code <- sprintf('
    if (nzchar("%s")) .libPaths(c("%s", .libPaths()))
    suppressPackageStartupMessages(library(vandrel))
    kb <- function(f) as.numeric(gsub("[^0-9]", "", grep(f, readLines("/proc/self/status"), value = TRUE))) * 1024
    set.seed(1); n <- %d
    x <- cbind(runif(n), runif(n)); z1 <- cos(3 * x[, 1]) + rnorm(n, sd = 0.3); z2 <- rnorm(n)
    y <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + 0.5 * z1 - 0.3 * z2 + rnorm(n, sd = 0.2)
    invisible(gc()); rss0 <- kb("^VmRSS")
    t0 <- proc.time()[["elapsed"]]
    if ("%s" == "entry") {
      # the semi-norm route of this model, as ptps() ran it before
      tr <- vandrel:::.vd_coord_transform(x)
      out <- .Call(vandrel:::C_vdr_ptpss, tr$x, y, 2L, cbind(z1, z2), 1L, 1L, n, c(0, 0), 80L,
                   1, 1L, NULL, NULL, NULL, 0L, 1L)
      t <- proc.time()[["elapsed"]] - t0
      stopifnot(out$info <= 0L)
      res <- c(out$rsum[1] * tr$scale^2, NA, out$critsum[1, 2], NA)
    } else {
      f <- ptps(x, y, covariates = z1, linear = z2)
      t <- proc.time()[["elapsed"]] - t0
      res <- c(f$lambda, f$edf, f$gcv, match(f$engine, c("tridiagonal", "lapack", "linpack")))
    }
    cat(t, (kb("^VmHWM") - rss0) / 2^20, res, "\\n")', lib, lib, n, route)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
  suppressWarnings(as.numeric(strsplit(trimws(tail(out, 1L)), " +")[[1]]))
}

blas <- if (nzchar(Sys.getenv("LD_PRELOAD"))) basename(Sys.getenv("LD_PRELOAD")) else "R's BLAS"
cat(sprintf("BLAS: %s, OPENBLAS_NUM_THREADS=%s\n", blas, Sys.getenv("OPENBLAS_NUM_THREADS", "unset")))
cat(sprintf("%-36s %6s %9s %9s %9s %11s %9s %12s\n", "route", "n", "seconds", "MB", "n^2 dbl",
            "lambda", "edf", "GCV"))
engines <- c("tridiagonal", "lapack", "linpack")
for (n in sizes) {
  runs <- list()
  runs[["ptps() (this library)"]] <- child(libs[1], n, "ptps")
  if (length(libs) > 1L) runs[["ptps() (older library)"]] <- child(libs[2], n, "ptps")
  else runs[["semi-norm route (vdr_ptpss)"]] <- child(libs[1], n, "entry")
  for (nm in names(runs)) {
    r <- runs[[nm]]
    lab <- if (is.na(r[6])) nm else sprintf("%s [%s]", nm, engines[r[6]])
    cat(sprintf("%-36s %6d %9.2f %9.0f %9.2f %11.4g %9.3f %12.6g\n", lab, n, r[1], r[2],
                r[2] * 2^20 / (8 * n^2), r[3], r[4], r[5]))
  }
  a <- runs[[1L]]; b <- runs[[2L]]
  cat(sprintf("%-36s %6d %8.1fx %8.2fx\n", "  before / after", n, b[1] / a[1], b[2] / a[2]))
}
