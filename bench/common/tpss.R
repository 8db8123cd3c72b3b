# Shared by the thin-plate benchmarks: a raw .C call of dtpss_ sized for
# nuniq distinct points, and a wall-clock timer.
tpss_fit <- function(pts, y, m = 2L, job = 0L, nuniq = nrow(pts), ngrid = 20L) {
  pts <- as.matrix(pts); n <- nrow(pts); d <- ncol(pts)
  nt <- .C("vdr_mkpoly", m = as.integer(m), ndim = d, result = 0L,
           PACKAGE = "vandrel")$result
  lwork <- (nt + nuniq + 2) * nuniq + n
  liwork <- 2 * n + max(d, nuniq - nt)
  .C("dtpss_", pts = pts, ldpts = n, npts = n, ndim = d, m = as.integer(m),
     covar = 0, ldcovar = 1L, ncovar = 0L, y = as.double(y), ngrid = as.integer(ngrid),
     hatdiag = numeric(n), lamrange = numeric(2), cost = 1, rsum = numeric(5),
     isum = integer(4), coef = numeric(nt + nuniq), sv = numeric(nuniq - nt),
     crit = numeric(3 * ngrid), ldcrit = as.integer(ngrid), critsum = numeric(9),
     work = numeric(lwork), lwork = as.integer(lwork), iwork = integer(liwork),
     liwork = as.integer(liwork), job = as.integer(job), info = 0L,
     PACKAGE = "vandrel")
}

elapsed <- function(expr) {
  t0 <- proc.time()[["elapsed"]]
  force(expr)
  proc.time()[["elapsed"]] - t0
}
