# Semi-norm smoothing of a tall problem: a cubic B-spline regression with a
# second-difference penalty, npts = 10^5 observations and ncol = 200
# coefficients, fitted by dsnsm_ with the full and with the truncated
# decomposition at two tolerances.  Prints the time of each fit, the number
# of singular values kept, the largest difference in fitted values, and the
# peak memory of each call beyond that of the same .C call refused at its
# first check (which costs only the argument copies .C makes): the fit runs
# inside the caller's arrays, so the excess should be nil.
#
#   Rscript bench/snsm.R <library path> [npts] [ncol] [tau ...]
args <- commandArgs(trailingOnly = TRUE)
# glibc adapts its mmap threshold to the program, which makes the memory
# freed by one call linger into the next; a fixed threshold keeps every large
# block mapped and unmapped on its own, so peaks of different calls compare.
if (Sys.getenv("MALLOC_MMAP_THRESHOLD_") == "") {
  Sys.setenv(MALLOC_MMAP_THRESHOLD_ = "65536")
  self <- sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))
  quit(status = system2(file.path(R.home("bin"), "Rscript"),
                        shQuote(c(self, args))))
}
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(vandrel)
npts <- if (length(args) > 1) as.integer(args[[2]]) else 100000L
ncol <- if (length(args) > 2) as.integer(args[[3]]) else 200L
taus <- if (length(args) > 3) as.numeric(args[-(1:3)]) else c(1e8, 1e10)
nnull <- 2L

set.seed(1)
xs <- sort(runif(npts))
knots <- c(rep(0, 3), seq(0, 1, length.out = ncol - 2L), rep(1, 3))
X <- splines::splineDesign(knots, xs, ord = 4L)
S <- crossprod(diff(diag(ncol), differences = 2L))
y <- sin(6 * pi * xs) * exp(-xs) + 0.3 * rnorm(npts)

npen <- ncol - nnull
h <- npen^2 + 2 * ncol - nnull
lwork <- as.integer(npts + h + npen * (npts - nnull) + npen)
liwork <- as.integer(npen + ncol)

# Peak resident memory since the last reset, in bytes (Linux); NA elsewhere.
status_kb <- function(field) {
  f <- "/proc/self/status"
  if (!file.exists(f)) return(NA_real_)
  line <- grep(paste0("^", field, ":"), readLines(f), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) * 1024
}
reset_peak <- function() {
  f <- "/proc/self/clear_refs"
  if (file.exists(f)) try(cat("5", file = f), silent = TRUE)
}

fit <- function(job, tau = 0, n = npts) {
  gc()
  reset_peak()
  rss0 <- status_kb("VmRSS")
  tm <- system.time(
    out <- .C("dsnsm_", x = X, ldx = npts, y = y, s = S, lds = ncol,
              npts = n, ncol = ncol, nnull = nnull, hatdiag = numeric(1),
              tau = tau, lamrange = c(0, 0), cost = 1, ngrid = 40L,
              rsum = numeric(5), isum = integer(3), coef = numeric(ncol),
              sv = numeric(npen), crit = numeric(120), ldcrit = 40L,
              critsum = numeric(9), iwork = integer(liwork), liwork = liwork,
              work = numeric(lwork), lwork = lwork, job = as.integer(job),
              info = 0L, PACKAGE = "vandrel"))[["elapsed"]]
  peak <- status_kb("VmHWM") - rss0
  # keep only what is reported, so that every call starts from the same state
  list(elapsed = tm, peak = peak, info = out$info, isum = out$isum,
       critsum = out$critsum, rsum = out$rsum, y = out$y)
}

# the same call refused at its first check costs only the argument copies
measured <- function(job, tau = 0) {
  base <- fit(job, tau, n = 0L)$peak
  o <- fit(job, tau)
  o$base <- base
  o
}
report <- function(label, o) {
  cat(sprintf("  %-16s %7.2f s  info %3d  nsv %4d  log10(npts lambda) %7.3f  rsum(5) %.9f\n",
              label, o$elapsed, o$info, o$isum[1], o$critsum[1], o$rsum[5]))
  cat(sprintf("  %-16s peak memory beyond the argument copies %.1f MB (copies %.0f MB)\n",
              "", (o$peak - o$base) / 2^20, o$base / 2^20))
}

cat(sprintf("dsnsm_ npts = %d, ncol = %d, nnull = %d\n", npts, ncol, nnull))
invisible(fit(0L, n = 0L))  # warm-up: the first large copies cost extra once
full <- measured(0L)
report("full", full)
for (tau in taus) {
  tr <- measured(1000L, tau)
  report(sprintf("tau = %g", tau), tr)
  cat(sprintf("  %-16s max |fitted full - fitted truncated| %.3g (max |fitted| %.3g)\n",
              "", max(abs(full$y - tr$y)), max(abs(full$y))))
  rm(tr)
}
