# The choice between the reference path (.C of the exported driver) and the
# engine (.Call of the vdr_ entry point, which sizes its own workspace) for
# the full thin-plate fit.  Returns the components of the driver's argument
# list that the fitting function reads.

.vd_engine <- function(engine, krylov = FALSE) {
  msg <- "'engine' must be \"tridiagonal\" (or its older name \"lapack\") or \"linpack\""
  # tps() alone also takes the matrix-free engine (krylov.R)
  if (krylov) msg <- paste0(msg, ", or \"krylov\"")
  if (!is.character(engine) || length(engine) < 1L) stop(msg, call. = FALSE)
  # "tridiagonal" (tps()) and "lapack" name the same fast engine, "lapack"
  # its code inside the package
  ok <- c("tridiagonal", "lapack", "linpack", if (krylov) "krylov")
  e <- pmatch(engine[1L], ok)
  if (is.na(e)) stop(msg, call. = FALSE)
  c("lapack", "lapack", "linpack", "krylov")[e]
}

# Observation weights: non-negative, some positive, more positive ones
# than the unpenalised part has terms (nnull, when the caller knows it), and
# none vanishing beside the largest; scaled to mean 1 over the positive
# ones.  The rule and its messages are the engine's (vdr_weights), which
# every host applies.
.vd_weights <- function(weights, n, nnull = 0L) {
  if (is.null(weights)) return(NULL)
  w <- .vd_vector(weights, "weights", n)
  r <- .Call(C_vdr_weights, as.double(w), as.integer(nnull))
  if (is.character(r)) stop(r, call. = FALSE)
  r
}

# The decomposition code of the semi-norm family's entries: 1 LAPACK, 0 LINPACK.
.vd_decomp <- function(engine) if (.vd_engine(engine) == "lapack") 1L else 0L

.vd_run_tpss <- function(x, y, m, cov, ngrid, ftrue, lamrange, lambda_given, cost,
                         replicates, hat, weights = NULL, df = NULL, criterion = 0L,
                         engine = "lapack", lwork, liwork, nt, u, cache = NULL,
                         batch = NULL, offset = NULL) {
  n <- nrow(x); d <- ncol(x); nc <- if (is.null(cov)) 0L else ncol(cov)
  if (engine == "lapack" && is.null(ftrue) && is.null(cache)) {
    # several responses at these points (multi.R): the first of them fits
    # all on one decomposition, each then takes its own; a single response
    # is a batch of one (the same entry, for its thread count)
    if (is.null(batch)) {
      batch <- new.env(parent = emptyenv())
      batch$Y <- matrix(y, ncol = 1L)
      batch$j <- 1L
    }
    if (is.null(batch$out))
      batch$out <- .Call(C_vdr_tpss_multi, x, batch$Y, as.integer(m), cov, weights,
                         as.integer(ngrid), if (lambda_given) as.double(lamrange),
                         as.double(cost), as.integer(replicates), as.integer(hat),
                         if (!is.null(df)) as.double(df), as.integer(criterion),
                         .vd_threads(), offset)
    out <- batch$out[[batch$j]]
    out$routine <- "vdr_tpss"
    return(out)
  }
  # (with a search range given: the default search is the engine's, which
  # prefers an interior minimum to the interpolating edge, see ?tps)
  if (engine == "linpack" && lambda_given && is.null(weights) && is.null(df) &&
      criterion == 0L && is.null(cache) && is.null(offset)) {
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
  lr <- if (lambda_given) as.double(lamrange) else NULL
  dfv <- if (is.null(df)) NULL else as.double(df)
  dec <- if (engine == "linpack") 0L else 1L
  # fits of several responses at the same points share one decomposition
  out <- if (is.null(cache))
    .Call(C_vdr_tpss, x, y, as.integer(m), cov, weights, as.integer(ngrid), ftrue, lr,
          as.double(cost), as.integer(replicates), as.integer(hat), dfv,
          as.integer(criterion), dec, offset)
  else
    .Call(C_vdr_tpss_cached, cache, x, y, as.integer(m), cov, weights, as.integer(ngrid),
          ftrue, lr, as.double(cost), as.integer(replicates), as.integer(hat), dfv,
          as.integer(criterion), dec, offset)
  out$routine <- "vdr_tpss"
  out
}

# Threads of the engine's own loops (the kernel's columns; the rotations,
# searches and hat values of several surfaces): option vandrel.threads, else
# OMP_NUM_THREADS or OPENBLAS_NUM_THREADS, else 4.
.vd_threads <- function() {
  v <- getOption("vandrel.threads")
  if (is.null(v)) v <- Sys.getenv("OMP_NUM_THREADS", Sys.getenv("OPENBLAS_NUM_THREADS", "4"))
  v <- suppressWarnings(as.integer(v))
  if (length(v) != 1L || is.na(v) || v < 1L) 4L else min(v, 1024L)
}

# The two engines of the semi-norm family: the engine's .Call entries,
# which size and allocate their own workspace and take the decomposition
# as an argument (0 LINPACK, the reference path of the exported drivers;
# 1 LAPACK).  Each function returns the list the R code reads (named like
# the arguments of the drivers' .C calls).

# (the rule and its sentence are the engine's: vdr_prep_df_range)
.vd_df <- function(df, nnull, nmax) {
  if (is.null(df)) return(NULL)
  .vd_prep_value(.Call(C_vdr_prep_df_range, df, as.integer(nnull), as.integer(nmax)))
  as.double(df)
}

# Observations that take part in a fit: those of positive weight (all,
# without weights).  This count is the n of every fit: of lambda's scale
# n lambda, of the criterion, of sigma^2 = RSS / (n - trace) and of nobs().
.vd_nobs <- function(n, weights = NULL) if (is.null(weights)) n else sum(weights > 0)

# The weights a fit uses: those given, scaled to mean 1 over the
# observations of positive weight, so that their overall scale changes
# nothing and integer weights are repeated observations at the same
# lambda.  The engines scale them so (src/drivers/weights.h); this is the
# same scaling on the R side, for the standard errors.
.vd_unit_weights <- function(w) w * (sum(w > 0) / sum(w))

# TRUE when a driver's job asks for the given lambda or search range.
.vd_lambda_flag <- function(job) job %/% 10L %% 10L != 0L

.vd_run_snsm <- function(decomp, weights, df, args, criterion = 0L) {
  .Call(C_vdr_snsm, args$x, args$y, args$s,
        args$nnull, args$lamrange, args$ngrid, args$cost, args$tau, args$job,
        if (args$job %/% 100L %% 10L) args$hatdiag else NULL, weights, df,
        as.integer(criterion), decomp, NULL, NULL)
}

.vd_run_tpkm <- function(decomp, weights, df, args, criterion = 0L) {
  .Call(C_vdr_tpkm, args$pts, args$y, args$bas, args$m, args$lamrange, args$ngrid,
        args$cost, args$tau, args$job,
        if (args$job %/% 100L %% 10L) args$hatdiag else NULL, weights, df,
        as.integer(criterion), decomp)
}

.vd_run_ptpss <- function(decomp, weights, df, args, criterion = 0L) {
  cv <- if (args$ncov1 + args$ncov2 > 0L) args$covar else NULL
  .Call(C_vdr_ptpss, args$pts, args$y, args$m, cv, args$ncov1, args$ncov2,
        args$lamrange, args$ngrid, args$cost, args$job,
        if (args$job %/% 100L %% 10L) args$hatdiag else NULL, weights, df,
        as.integer(criterion), decomp)
}
