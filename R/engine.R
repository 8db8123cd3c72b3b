# The two engines of the semi-norm family.  engine = "linpack" with none of
# weights / df asked for is the exported driver called through .C, as it
# always was; everything else goes to the engine's .Call entries, which
# allocate their own workspace and take the decomposition as an argument
# (0 LINPACK, 1 LAPACK).  Each function returns the list the R code reads
# (named like the arguments of the .C call).

.vd_engine <- function(engine) {
  engine <- match.arg(engine, c("lapack", "linpack"))
  if (engine == "lapack") 1L else 0L
}

.vd_weights <- function(weights, n, nnull) {
  if (is.null(weights)) return(NULL)
  w <- .vd_vector(weights, "weights", n)
  if (any(w < 0)) stop("'weights' must be non-negative", call. = FALSE)
  if (sum(w > 0) <= nnull)
    stop(sprintf("only %d positive weights: more than %d are needed for the unpenalised part",
                 sum(w > 0), nnull), call. = FALSE)
  w
}

.vd_df <- function(df, nnull, nmax) {
  if (is.null(df)) return(NULL)
  if (length(df) != 1L || !is.numeric(df) || !is.finite(df) || df <= nnull || df > nmax)
    stop(sprintf("'df' must be a number above %d (the unpenalised part) and at most %d (the distinct points or penalised directions)",
                 nnull, nmax), call. = FALSE)
  as.double(df)
}

# After a weighted fit the criterion counts the observations of positive
# weight: the summaries built from n are recomputed with that count.
.vd_weighted_core <- function(fit, w, nnull) {
  if (is.null(w)) return(fit)
  n <- sum(w > 0)
  fit$weights <- w
  fit$loglambda <- log10(n * fit$lambda)
  fit$edf <- nnull + sum(fit$sv^2 / (fit$sv^2 + n * fit$lambda))
  fit$sigma2 <- fit$rss / (n - fit$edf)
  fit$nobs <- n
  fit
}

.vd_run_snsm <- function(decomp, weights, df, args) {
  if (decomp == 0L && is.null(weights) && is.null(df)) {
    # the LINPACK decomposition transposes a wide block in place
    ldx <- max(args$npts, args$ncol)
    xx <- matrix(0, ldx, args$ncol); xx[seq_len(args$npts), ] <- args$x
    args$x <- xx; args$ldx <- as.integer(ldx)
    args$work <- numeric(args$lwork); args$iwork <- integer(args$liwork)
    return(do.call(.C, c(list(C_dsnsm_), args)))
  }
  out <- .Call(C_vdr_snsm, args$x, args$y, args$s,
               args$nnull, args$lamrange, args$ngrid, args$cost, args$tau, args$job,
               if (args$job %/% 100L %% 10L) args$hatdiag else NULL, weights, df, 0L,
               decomp, NULL, NULL)
  out
}

.vd_run_tpkm <- function(decomp, weights, df, args) {
  if (decomp == 0L && is.null(weights) && is.null(df))
  {
    args$work <- numeric(args$lwork); args$iwork <- integer(args$liwork)
    return(do.call(.C, c(list(C_dtpkm_), args)))
  }
  .Call(C_vdr_tpkm, args$pts, args$y, args$bas, args$m, args$lamrange, args$ngrid,
        args$cost, args$tau, args$job,
        if (args$job %/% 100L %% 10L) args$hatdiag else NULL, weights, df, 0L, decomp)
}

.vd_run_ptpss <- function(decomp, weights, df, nuniq, args) {
  if (decomp == 0L && is.null(weights) && is.null(df))
  {
    args$work <- numeric(args$lwork); args$iwork <- integer(args$liwork)
    return(do.call(.C, c(list(C_dptpss_), args)))
  }
  cv <- if (args$ncov1 + args$ncov2 > 0L) args$covar else NULL
  .Call(C_vdr_ptpss, args$pts, args$y, args$m, cv, args$ncov1, args$ncov2,
        as.integer(nuniq), args$lamrange, args$ngrid, args$cost, args$job,
        if (args$job %/% 100L %% 10L) args$hatdiag else NULL, weights, df, 0L, decomp)
}
