# The choice between the reference path (.C of the exported driver) and the
# engine (.Call of the vdr_ entry point, which sizes its own workspace) for
# the full thin-plate fit.  Returns the components of the driver's argument
# list that the fitting function reads.

.vd_engine <- function(engine) {
  if (!is.character(engine) || length(engine) < 1L)
    stop("'engine' must be \"lapack\" or \"linpack\"", call. = FALSE)
  ok <- c("lapack", "linpack")
  e <- pmatch(engine[1L], ok)
  if (is.na(e)) stop("'engine' must be \"lapack\" or \"linpack\"", call. = FALSE)
  ok[e]
}

.vd_weights <- function(weights, n) {
  if (is.null(weights)) return(NULL)
  w <- .vd_vector(weights, "weights", n)
  if (any(w < 0)) stop("'weights' must be non-negative", call. = FALSE)
  if (!any(w > 0)) stop("'weights' must have at least one positive value", call. = FALSE)
  w
}

.vd_run_tpss <- function(x, y, m, cov, ngrid, ftrue, lamrange, lambda_given, cost,
                         replicates, hat, weights = NULL, df = NULL, criterion = 0L,
                         engine = "lapack", lwork, liwork, nt, u) {
  n <- nrow(x); d <- ncol(x); nc <- if (is.null(cov)) 0L else ncol(cov)
  if (engine == "linpack" && is.null(weights) && is.null(df) && criterion == 0L) {
    job <- as.integer(replicates) + 10L * hat + 100L * lambda_given + 1000L * (!is.null(ftrue))
    out <- .C(C_dtpss_, pts = x, ldpts = n, npts = n, ndim = d, m = m,
              covar = if (nc) cov else 0, ldcovar = if (nc) n else 1L, ncovar = nc,
              y = y, ngrid = ngrid, hatdiag = if (is.null(ftrue)) numeric(n) else ftrue,
              lamrange = lamrange, cost = as.double(cost), rsum = numeric(5),
              isum = integer(4), coef = numeric(nt + u), sv = numeric(u),
              crit = matrix(0, max(ngrid, 1L), 3), ldcrit = max(ngrid, 1L),
              critsum = matrix(0, 3, 3), work = numeric(lwork), lwork = as.integer(lwork),
              iwork = integer(liwork), liwork = as.integer(liwork), job = job, info = 0L)
    out$routine <- "dtpss_"
    return(out)
  }
  out <- .Call(C_vdr_tpss, x, y, as.integer(m), cov, weights, as.integer(ngrid), ftrue,
               if (lambda_given) as.double(lamrange) else NULL, as.double(cost),
               as.integer(replicates), as.integer(hat),
               if (is.null(df)) NULL else as.double(df), as.integer(criterion),
               if (engine == "linpack") 0L else 1L)
  out$routine <- "vdr_tpss"
  out
}
