# The tridiagonal engine of the full thin-plate fit (tps(), engine =
# "lapack") against its LAPACK floor timed in the same process: dsytrd and
# dorgtr of an n x n symmetric matrix (the fit with hat values needs both,
# the fit without them one dsytrd), compiled here from
# bench/tridiag-floor.c.  For each n (VANDREL_BENCH_TRIDIAG_N, default
# "2000 4000 8000" on OpenBLAS or MKL, "2000" on other BLAS; 2-D data,
# m = 2, GCV): the fit with and without hat
# values (best of VANDREL_BENCH_REPS, default 2, runs), the floor (best of
# as many), their ratios, and the peak memory of a fit beyond the data
# (VmHWM of a fresh R process, in n^2 doubles).
#
#   Rscript bench/tridiag.R <library path>
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args)) normalizePath(args[[1]]) else NULL
if (!is.null(libpath)) .libPaths(c(libpath, .libPaths()))
suppressPackageStartupMessages(library(vandrel))
elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
reps <- as.integer(Sys.getenv("VANDREL_BENCH_REPS", "2"))
best <- function(f) min(vapply(seq_len(reps), function(i) elapsed(f()), 0))
blas <- paste(basename(extSoftVersion()[["BLAS"]]),
              if (nzchar(Sys.getenv("LD_PRELOAD"))) paste("preload", basename(Sys.getenv("LD_PRELOAD"))))
cat(sprintf("BLAS: %s, OPENBLAS_NUM_THREADS=%s\n", blas, Sys.getenv("OPENBLAS_NUM_THREADS", "unset")))

file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- if (length(file_arg)) dirname(sub("^--file=", "", file_arg)) else "bench"
build <- file.path(tempdir(), "tridiag-floor")
dir.create(build, showWarnings = FALSE)
invisible(file.copy(file.path(here, "tridiag-floor.c"), build, overwrite = TRUE))
so <- file.path(build, paste0("tridiag-floor", .Platform$dynlib.ext))
rcfg <- function(v) system2(file.path(R.home("bin"), "R"), c("CMD", "config", v), stdout = TRUE)
libs <- paste(rcfg("LAPACK_LIBS"), rcfg("BLAS_LIBS"), rcfg("FLIBS"))
old <- setwd(build)
status <- system2(file.path(R.home("bin"), "R"), c("CMD", "SHLIB", "-o", basename(so), "tridiag-floor.c"),
                  env = paste0("PKG_LIBS='", libs, "'"), stdout = FALSE)
setwd(old)
if (status != 0) stop("could not build the LAPACK floor")
dyn.load(so)
floor_times <- function(n) .C("tridiag_floor", as.integer(n), times = numeric(3), info = 0L)$times

data2d <- function(n, seed = 1) {
  set.seed(seed)
  x <- cbind(runif(n), runif(n))
  list(x = x, y = sin(3 * x[, 1]) * cos(2 * x[, 2]) + x[, 2]^2 + rnorm(n, sd = 0.2))
}

peak <- function(n, hat) {
  code <- sprintf(paste(
    "%s suppressPackageStartupMessages(library(vandrel));",
    "hwm <- function() as.numeric(sub('[^0-9]*([0-9]+).*', '\\\\1',",
    "  grep('^VmHWM', readLines('/proc/self/status'), value = TRUE))) * 1024;",
    "set.seed(3); n <- %dL; x <- cbind(runif(n), runif(n)); y <- sin(3 * x[, 1]) + rnorm(n, sd = 0.2);",
    "invisible(gc()); h0 <- hwm(); f <- tps(x, y, hat = %s); h1 <- hwm();",
    "cat(sprintf('%%.3f %%.0f', (h1 - h0) / (8 * n^2), (h1 - h0) / 2^20))"),
    if (is.null(libpath)) "" else sprintf(".libPaths(c('%s', .libPaths()));", libpath), n, hat)
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE)
  as.numeric(strsplit(tail(out, 1), " ")[[1]])
}

fast_blas <- grepl("openblas|mkl", paste(Sys.getenv("LD_PRELOAD"), extSoftVersion()[["BLAS"]]),
                   ignore.case = TRUE)
sizes <- Sys.getenv("VANDREL_BENCH_TRIDIAG_N", if (fast_blas) "2000 4000 8000" else "2000")
sizes <- as.integer(strsplit(sizes, "[ ,]+")[[1]])
for (n in sizes) {
  dat <- data2d(n, n)
  t_hat <- best(function() tps(dat$x, dat$y))
  t_nohat <- best(function() tps(dat$x, dat$y, hat = FALSE))
  fl <- matrix(vapply(seq_len(reps), function(i) floor_times(n), numeric(3)), 3)
  fl <- apply(fl, 1, min)
  mem <- peak(n, TRUE)
  cat(sprintf(paste0("n = %5d  fit %.2f s, hat = FALSE %.2f s | dsytrd %.2f s, dorgtr %.2f s, dsterf %.2f s",
                     " | fit / (dsytrd + dorgtr) %.2f, hat = FALSE / dsytrd %.2f | peak %.2f n^2 doubles (%.0f MB)\n"),
              n, t_hat, t_nohat, fl[1], fl[2], fl[3], t_hat / (fl[1] + fl[2]), t_nohat / fl[1],
              mem[1], mem[2]))
  rm(dat); invisible(gc())
}
