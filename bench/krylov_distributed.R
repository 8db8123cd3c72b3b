# The block kernel product of the matrix-free engine split into row strips
# on future workers: the product Y = K X (K the n x n thin-plate kernel at
# the points, X an n x b block: the Lanczos vectors of one step, 1 + probes
# columns) as W strips K[rows_w, ] X, each evaluated where it runs by the
# engine's tiled product (C_vdr_kernel_product, one thread per worker).
# The points are shipped to each worker once (kept in an environment it
# attaches, which outlives its futures); each product ships X (n b doubles) to every worker and
# brings back its strip (n b / W doubles in all).  Measured: the seconds
# per product in this process (1 thread) and on 1 and 2 multisession
# workers (a plan of one worker future evaluates in this process, so that
# row is the strips' code without the transport), and the data moved per
# product.  Not wired into tps().
#
# Measured (OPENBLAS_NUM_THREADS=1, a shared 15-core machine), b = 17:
# n = 20 000: here 0.60 s (each pair once) and 0.94 s (general); strips on
# 1 worker 0.93 s, on 2 workers 0.71 s; n = 50 000: here 4.23 s and 5.31 s;
# 1 worker 5.31 s, 2 workers 2.75 s (1.93 times faster), 6.5 MB of X to
# each worker and 6.5 MB of strips back per product, the points (0.8 MB)
# once in 0.13 s.
#
#   Rscript bench/krylov_distributed.R <library path> [n ...]   (default 20000 50000)
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args)) normalizePath(args[[1]]) else ""
ns <- if (length(args) > 1L) as.integer(args[-1]) else c(20000L, 50000L)
if (nzchar(libpath)) .libPaths(c(libpath, .libPaths()))
suppressPackageStartupMessages({ library(vandrel); library(future) })
b <- 17L     # one vector from the response and 16 probes
reps <- 3L   # products timed per setting (the median is reported)

# Puts the points and the package on every worker: one future per worker,
# all started at once so that each takes a free one.  Returns their pids.
ship_points <- function(pts, W, lib) {
  fs <- lapply(seq_len(W), function(w) future({
    if (nzchar(lib)) .libPaths(c(lib, .libPaths()))
    suppressPackageStartupMessages(library(vandrel))
    store <- if ("kd_store" %in% search()) as.environment("kd_store")
             else attach(NULL, name = "kd_store")
    assign("kd_pts", pts, envir = store)
    Sys.getpid()
  }, globals = list(pts = pts, lib = libpath), seed = NULL))
  vapply(fs, value, 0)
}

# One distributed product: strips of rows to the workers, X to each.
strip_product <- function(X, n, W) {
  edges <- round(seq(0, n, length.out = W + 1L))
  fs <- lapply(seq_len(W), function(w) {
    rows <- (edges[w] + 1L):edges[w + 1L]
    future({
      p <- get("kd_pts", envir = as.environment("kd_store"))
      .Call(vandrel:::C_vdr_kernel_product, p[rows, , drop = FALSE], p, 2L, X, 1L)
    }, globals = list(rows = rows, X = X), seed = NULL)
  })
  do.call(rbind, lapply(fs, value))
}

timed <- function(f) median(vapply(seq_len(reps), function(i) system.time(f())[["elapsed"]], 0))

for (n in ns) {
  set.seed(n)
  pts <- matrix(runif(2 * n), n, 2)
  X <- matrix(rnorm(n * b), n, b)
  # in this process: the symmetric product (each pair once) and the strips'
  # general one, on one thread
  ref <- .Call(vandrel:::C_vdr_kernel_product, pts, pts, 2L, X, 1L)
  t_sym <- timed(function() .Call(vandrel:::C_vdr_kernel_product, pts, pts, 2L, X, 1L))
  t_gen <- timed(function() .Call(vandrel:::C_vdr_kernel_product, pts + 0, pts, 2L, X, 1L))
  cat(sprintf("n = %d, b = %d: one product here, 1 thread: %.2f s (each pair once), %.2f s (the general product the strips use)\n",
              n, b, t_sym, t_gen))
  for (W in 1:2) {
    plan(multisession, workers = W)
    t_ship <- system.time(pids <- ship_points(pts, W, libpath))[["elapsed"]]
    if (length(unique(pids)) < W) stop("the points did not reach every worker")
    Y <- strip_product(X, n, W)
    err <- max(abs(Y - ref)) / max(abs(ref))
    t_w <- timed(function() strip_product(X, n, W))
    moved <- (W * n * b + n * b) * 8 / 2^20
    cat(sprintf("  %d worker%s: %.2f s per product (points shipped once: %.1f MB in %.2f s); per product %.1f MB moved (X to each worker %.1f MB, strips back %.1f MB); max relative difference to the product here %.1e\n",
                W, if (W > 1) "s" else " ", t_w, n * 2 * 8 / 2^20, t_ship, moved,
                n * b * 8 / 2^20, n * b * 8 / 2^20, err))
    plan(sequential)
  }
}
