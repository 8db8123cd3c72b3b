# Hat diagonal at nrow = 2000: the library's ddiag_ (column-wise, O(nrow nnull
# nsv)) against the direct form that goes through the unit vectors one at a
# time (O(nrow^2 nsv)), compiled here from bench/ddiag-direct.c.  Prints both
# timings and the largest difference between the two diagonals.
#
#   Rscript bench/ddiag.R <library path> [nrow]
args <- commandArgs(trailingOnly = TRUE)
.libPaths(c(normalizePath(args[[1]]), .libPaths()))
library(vandrel)
nrow <- if (length(args) > 1) as.integer(args[[2]]) else 2000L
nnull <- 3L

file_arg <- grep("^--file=", commandArgs(FALSE), value = TRUE)
here <- if (length(file_arg)) dirname(sub("^--file=", "", file_arg)) else "bench"
build <- file.path(tempdir(), "ddiag-direct")
dir.create(build, showWarnings = FALSE)
invisible(file.copy(file.path(here, "ddiag-direct.c"), build, overwrite = TRUE))
so <- file.path(build, paste0("ddiag-direct", .Platform$dynlib.ext))
libs <- paste(system2(file.path(R.home("bin"), "R"), c("CMD", "config", "BLAS_LIBS"), stdout = TRUE),
              system2(file.path(R.home("bin"), "R"), c("CMD", "config", "FLIBS"), stdout = TRUE))
old <- setwd(build)
status <- system2(file.path(R.home("bin"), "R"),
                  c("CMD", "SHLIB", "-o", basename(so), "ddiag-direct.c"),
                  env = paste0("PKG_LIBS='", libs, "'"), stdout = FALSE)
setwd(old)
if (status != 0) stop("could not build the direct form")
dyn.load(so)

set.seed(1)
x <- sort(runif(nrow))
tm <- outer(x, 0:(nnull - 1L), `^`)
qrt <- qr(tm)
m <- nrow - nnull
u <- qr.Q(qr(matrix(rnorm(m * m), m)))     # orthonormal singular vectors
sv <- sort(10^runif(m, -4, 1), decreasing = TRUE)
lamhat <- 1e-2

call <- function(name, pkg) {
  args <- list(name, t = qrt$qr, ldt = nrow, nrow = nrow, nnull = nnull,
               qraux = qrt$qraux, sv = sv, nsv = m, u = u, ldu = m,
               lamhat = lamhat, hatdiag = numeric(nrow),
               work = numeric(nrow + m))
  if (!is.null(pkg)) args$PACKAGE <- pkg
  do.call(.C, args)$hatdiag
}

t_lib <- system.time(h_lib <- call("ddiag_", "vandrel"))[["elapsed"]]
t_dir <- system.time(h_dir <- call("ddiag_direct", NULL))[["elapsed"]]
s <- sv^2 / (sv^2 + lamhat)
cat(sprintf("ddiag_ nrow = %d, nnull = %d, nsv = %d\n", nrow, nnull, m))
cat(sprintf("  column-wise (library) %8.3f s\n", t_lib))
cat(sprintf("  unit vectors (direct) %8.3f s\n", t_dir))
cat(sprintf("  max |difference|      %.3g  (max diagonal %.3g)\n",
            max(abs(h_lib - h_dir)), max(h_dir)))
cat(sprintf("  trace - (nnull + sum s^2/(s^2+a)): library %.3g, direct %.3g\n",
            sum(h_lib) - nnull - sum(s), sum(h_dir) - nnull - sum(s)))
