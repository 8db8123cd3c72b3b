# The criterion that chooses lambda: generalized cross-validation (GCV, the
# default) or generalized maximum likelihood (GML, the restricted likelihood
# of the same Bayesian model with sigma^2 profiled out).  Both are minimised
# over the same grid and refinement from the same decomposition; the engine
# entries take the choice as an integer (0 GCV, 1 GML).

.vd_method <- function(method) {
  if (!is.character(method) || length(method) < 1L || is.na(method[1L]))
    stop("'method' must be \"GCV\" or \"GML\"", call. = FALSE)
  m <- pmatch(toupper(method[1L]), c("GCV", "GML"))
  if (is.na(m)) stop("'method' must be \"GCV\" or \"GML\"", call. = FALSE)
  c("GCV", "GML")[m]
}

.vd_criterion_code <- function(method) if (method == "GML") 1L else 0L

# Label the criterion columns of a fit by its method.  A GML fit keeps its
# criterion value in `gml` and the GCV score at its lambda in `gcv`
# (nobs RSS / trdf^2, with the trace term trdf of the fit), so that the two
# choices can be compared; its summary rows at lambda = 0 and infinity are
# the limits of the GML criterion (infinite at lambda = 0 when residual
# degrees of freedom lie outside the penalised components, such as pure
# error of replicates).
.vd_with_method <- function(fit, method, out) {
  fit$method <- method
  if (method == "GML") {
    names(fit$crit)[2L] <- "gml"
    colnames(fit$critsum)[2L] <- "gml"
    # the limits of the GML criterion, as the engine returns them
    fit$critsum[2:3, 2L] <- matrix(out$critsum, 3L)[2:3, 2L]
    fit$gml <- fit$critsum[1L, 2L]
    n <- fit$nobs
    trdf <- out$rsum[4L]
    fit$gcv <- if (trdf > 0) n * fit$rss / trdf^2 else NA_real_
  }
  fit
}
