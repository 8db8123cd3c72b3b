# Evaluation of fitted thin-plate surfaces and their derivatives at new
# points through the compiled engine (vdr_predict).

.vd_predict_status <- c(
  "1" = "invalid order or dimension for a thin-plate surface (need m >= 1, d >= 1 and 2m > d)",
  "2" = "internal error: the coefficient vector does not match the fit",
  "3" = "internal error: the fit has no centres",
  "4" = "'deriv' must be 0, 1 or 2",
  "6" = "'nthreads' must be a whole number >= 1",
  "7" = "not enough memory for the evaluation workspace"
)

# Values (deriv 0), gradient (deriv 1: one column per coordinate) or second
# partials (deriv 2: columns l:k for l <= k) of the surface with coefficients
# coef (polynomial, covariates, kernel on the centres) at the rows of newdata.
.vd_eval <- function(newdata, covariates, m, centres, ncov1, ncov2, coef, deriv = 0,
                     nthreads = 1) {
  if (length(deriv) != 1L || !is.numeric(deriv) || !(deriv %in% 0:2))
    stop("'deriv' must be 0 (values), 1 (gradient) or 2 (second derivatives)", call. = FALSE)
  deriv <- as.integer(deriv)
  nthreads <- .vd_count(nthreads, "nthreads", 1L)
  d <- ncol(centres)
  nn <- nrow(newdata); ncov <- ncov1 + ncov2
  if (ncov > 0L && deriv == 0L) {
    if (is.null(covariates)) stop("the fit has covariates: give their values at the new points in 'covariates'",
                                  call. = FALSE)
    covariates <- .vd_matrix(covariates, "covariates")
    if (nrow(covariates) != nn || ncol(covariates) != ncov)
      stop(sprintf("'covariates' must be a %d x %d matrix", nn, ncov), call. = FALSE)
  } else if (ncov == 0L && !is.null(covariates)) {
    stop("the fit has no covariates", call. = FALSE)
  } else {
    covariates <- NULL  # covariates are constant in the coordinates
  }
  storage.mode(centres) <- "double"
  res <- .Call(C_vdr_predict, newdata, centres, as.double(coef), as.integer(m),
               as.integer(ncov1), as.integer(ncov2), covariates, deriv, nthreads)
  st <- attr(res, "status")
  if (st != 0L)
    stop(.vd_predict_status[[as.character(st)]] %||% sprintf("evaluation failed (status %d)", st),
         call. = FALSE)
  attr(res, "status") <- NULL
  # with 2m - d <= 2 the second partials have no value at a centre (the
  # engine leaves NaN there): NA, and say so
  if (deriv == 2L && 2L * m - d <= 2L) {
    at <- is.nan(res)
    if (any(at)) {
      res[at] <- NA_real_
      warning(sprintf("second derivatives of a surface with m = %d in %d dimension%s do not exist at the centres of its kernel terms (the distinct design points, or the basis points of a reduced fit): NA at %d of the %d points; evaluate away from the centres, or refit with m >= %d for second derivatives everywhere",
                      m, d, if (d > 1L) "s" else "", sum(rowSums(as.matrix(at)) > 0), nn,
                      d %/% 2L + 2L), call. = FALSE)
    }
  }
  if (deriv > 0L) {
    nm <- colnames(centres) %||% colnames(newdata) %||% paste0("x", seq_len(d))
    colnames(res) <- if (deriv == 1L) nm else {
      ij <- which(upper.tri(diag(d), diag = TRUE), arr.ind = TRUE)
      ij <- ij[order(ij[, 1], ij[, 2]), , drop = FALSE]
      paste(nm[ij[, 1]], nm[ij[, 2]], sep = ":")
    }
  }
  res
}

# TRUE for a request of derivatives (anything but deriv = 0; .vd_eval
# checks the value).
.vd_is_deriv <- function(deriv) !(length(deriv) == 1L && is.numeric(deriv) && !is.na(deriv) &&
                                    deriv == 0)

# Derivatives at the design points (predict with newdata = NULL): the
# covariates add nothing, only their number places the kernel coefficients.
.vd_eval_design <- function(object, deriv, nthreads) {
  ncov <- length(object$coefficients) - object$npoly - nrow(object$centres)
  .vd_eval_fit(object, .vd_matrix(object$x, "x"), NULL, 0L, ncov, deriv, nthreads)
}

# A fit's surface at points x given in the user's coordinates: the
# coefficients belong to the fit's centred and scaled coordinates
# (x - centre) / s, so a k-th derivative in the user's units is the one in
# the fit's coordinates divided by s^k.
.vd_eval_fit <- function(object, x, cov, ncov1, ncov2, deriv, nthreads) {
  tr <- object$coord
  if (identical(object$engine, "krylov") && is.numeric(deriv) && length(deriv) == 1L &&
      deriv == 0 && ncov1 + ncov2 == 0L)   # by tiles (krylov-se.R)
    return(.vd_krylov_values(object, .vd_apply_coord(x, tr), nthreads))
  res <- .vd_eval(.vd_apply_coord(x, tr), cov, object$m,
                  object$centres.scaled %||% object$centres, ncov1, ncov2,
                  unname(object$coefficients), deriv, nthreads)
  if (!is.null(tr) && is.numeric(deriv) && length(deriv) == 1L && deriv > 0)
    res <- res / tr$scale^deriv
  if (!is.null(tr$axis) && deriv > 0) res <- .vd_axis_chain(res, tr$axis, deriv)
  res
}

# Predictions back in the rows of newdata (NA rows where newdata was
# incomplete), for vectors and for the matrices of derivatives.
.vd_fill_rows <- function(nd, pred) {
  if (is.null(dim(pred))) return(.vd_fill(nd, pred))
  if (is.null(nd$keep)) return(pred)
  out <- matrix(NA_real_, length(nd$keep), ncol(pred), dimnames = list(nd$rownames, colnames(pred)))
  out[nd$keep, ] <- pred
  out
}
