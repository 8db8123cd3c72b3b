# Offsets: a known part o of the predictor, taken as given (no coefficient,
# no penalty).  A Gaussian fit with the identity link models
# y = o + f + e: it is the fit of y - o, with o added back to the fitted
# values (the residuals, lambda, the trace, the coefficients and every
# criterion are those of the fit of y - o).  A generalized fit has
# eta = o + f at every step of its IRLS (family.R, family-chunked.R).
#
# Where an offset comes from decides how predict() finds it at new points:
# the offset() terms of a formula are evaluated in newdata; an offset given
# as a vector (the `offset` argument, of a formula or a matrix fit) holds
# one value per observation of the fitting data only, so that predict()
# with newdata needs its values there, `offset =`, and refuses without.

# The offset of a fit as n finite doubles (NULL: none).  One vector for
# every column of a matrix response.
.vd_offset_vector <- function(offset, n) {
  if (is.null(offset)) return(NULL)
  if (is.data.frame(offset)) offset <- as.matrix(offset)
  if (!is.null(dim(offset)) && (length(dim(offset)) != 2L || ncol(offset) != 1L))
    stop(sprintf("'offset' must be a vector of %d values, one per observation (one offset serves every column of a matrix response); a matrix of %s cannot be",
                 n, paste(dim(offset), collapse = " x ")), call. = FALSE)
  if (!(is.numeric(offset) || is.logical(offset)) || length(offset) != n)
    stop(sprintf("'offset' must be a numeric vector of %d values, one per observation, but has %d",
                 n, length(offset)), call. = FALSE)
  offset <- as.double(offset)
  if (any(!is.finite(offset)))
    stop("'offset' must be finite: remove the observations where it is missing or infinite",
         call. = FALSE)
  offset
}

# The fitted values and response of a fit of y - o brought back to y.
.vd_offset_apply <- function(fit, off) {
  if (is.null(off)) return(fit)
  if (!is.null(fit$fitted.values)) fit$fitted.values <- fit$fitted.values + off
  if (!is.null(fit$y)) fit$y <- fit$y + off
  .vd_offset_mark(fit, off)
}

# A fit whose fitted values and response include the offset off (NULL:
# none) marked as having it.
.vd_offset_mark <- function(fit, off) {
  if (is.null(off)) return(fit)
  fit$offset <- off
  fit$offset.argument <- TRUE
  fit
}

# v less the offset (v or the offset NULL: v as it is).
.vd_less <- function(v, off) if (is.null(v) || is.null(off)) v else v - off

# A Gaussian fit (fun, a default method; args the values of its arguments)
# with an offset: the fit of y - o, named as the call names its arguments.
.vd_offset_gaussian <- function(fun, call, args, xexpr, yexpr) {
  y <- .vd_vector(args$y, "y")
  off <- .vd_offset_vector(args$offset, length(y))
  args$offset <- NULL
  args$y <- y - off
  if (!is.null(args$ftrue)) args$ftrue <- args$ftrue - off
  fit <- do.call(fun, args[!vapply(args, is.null, NA)], quote = TRUE)
  fit$call <- call
  if (inherits(fit, "snsm")) fit$yname <- .vd_argname(yexpr, "y")
  else {
    nm <- .vd_default_names(args$x, xexpr, yexpr, args$covariates, "covariates",
                            call$covariates, args$linear, "linear", call$linear)
    fit <- .vd_name_fit(fit, nm$vars, fit$covnames %||% nm$covnames, nm$yname, nm$user)
  }
  .vd_offset_apply(fit, off)
}

# Whether the fit of `what` (env: its arguments) takes the offset itself:
# tps() of one response with given scales (the full fit on the engine
# fits y - o and returns fitted values with o).
.vd_engine_offset <- function(what, env)
  identical(what, "tps") && NCOL(env$y) == 1L && !identical(env$scale, "auto")

# The names of the offset() terms of a formula, as term labels.
.vd_offset_labels <- function(f) {
  tt <- terms(f)
  k <- attr(tt, "offset")
  if (is.null(k)) character() else
    vapply(as.list(attr(tt, "variables"))[k + 1L], deparse1, "")
}

# The variables of the offset() calls in an expression (a right-hand side
# that may hold '.', which terms() cannot read without data).
.vd_offset_vars <- function(expr) {
  if (!is.call(expr)) return(character())
  if (identical(expr[[1L]], as.name("offset"))) return(all.vars(expr))
  unlist(lapply(as.list(expr)[-1L], .vd_offset_vars))
}

# Whether a fit has an offset, and how it came.
.vd_has_offset <- function(object)
  isTRUE(object$offset.argument) || isTRUE(object$offset.terms)

# The offset at the new points of predict(): nd as .vd_newdata returns it
# (nd$offset the offset() terms evaluated in newdata, formula path only),
# `offset` the user's values at the new points (one per row of newdata, or
# one for all).  0 for a fit without an offset.
.vd_new_offset <- function(object, nd, offset) {
  if (!.vd_has_offset(object)) {
    if (!is.null(offset))
      stop("the fit has no offset: leave out 'offset'", call. = FALSE)
    return(0)
  }
  byformula <- isTRUE(nd$formula)
  part <- if (byformula && !is.null(nd$offset)) nd$offset else 0
  if (byformula && !isTRUE(object$offset.argument)) {
    if (!is.null(offset))
      stop("the fit's offset is read from 'newdata' through the offset() terms of its formula: leave out 'offset'",
           call. = FALSE)
    return(part)
  }
  if (is.null(offset)) .vd_offset_needed(object, byformula)
  part + .vd_offset_values(offset, nd)
}

# The refusal of predict() at new points without the offset there.
.vd_offset_needed <- function(object, byformula) {
  if (byformula)
    stop("the fit's offset was given by the 'offset' argument, one value per observation of the fitting data: give its values at the new points with predict(..., offset = )",
         call. = FALSE)
  stop(sprintf("the fit has an offset: give its values at the new points with predict(..., offset = )%s",
               if (isTRUE(object$offset.terms))
                 ", or give 'newdata' as a data frame holding the variables of its offset() terms"
               else ""), call. = FALSE)
}

# The user's offset at the new points of nd, at the rows kept there.
.vd_offset_values <- function(offset, nd) {
  nn <- if (is.null(nd$keep)) nrow(nd$x) else length(nd$keep)
  if (!is.numeric(offset) || !is.null(dim(offset)) && NCOL(offset) != 1L ||
      !(length(offset) %in% c(1L, nn)))
    stop(sprintf("'offset' must be a numeric vector of %d values, one per new point (or one value for all)",
                 nn), call. = FALSE)
  offset <- rep_len(as.double(offset), nn)
  if (is.null(nd$keep)) offset else offset[nd$keep]
}

# The deviance of the model of a constant alone, with the offset, as glm()
# reports it: from the weighted mean without an offset, otherwise from the
# fit of the constant (NA when that fit fails).
.vd_null_deviance <- function(fam, y, pw, off) {
  if (!any(off != 0)) {
    wtdmu <- sum(pw * y) / sum(pw)
    return(sum(fam$dev.resids(y, wtdmu, pw)))
  }
  g <- tryCatch(suppressWarnings(stats::glm.fit(matrix(1, length(y)), y, weights = pw,
                                                offset = off, family = fam)),
                error = function(e) NULL)
  if (is.null(g)) NA_real_ else g$deviance
}

# predict() without new data takes no offset: the fitted values hold the
# fit's own.
.vd_no_new_offset <- function(offset) {
  if (!is.null(offset))
    stop("'offset' given without 'newdata': the fitted values already include the fit's offset",
         call. = FALSE)
}

# A fit seen without its offset: the smooth part f and y - o (plots draw
# the surface f with the data it was fitted to; a generalized fit, f and
# the link-scale predictor less o).
.vd_drop_offset <- function(x) {
  off <- x$offset
  if (is.null(off)) return(x)
  if (!is.null(x$family)) {
    # a generalized fit: the link scale alone carries the offset
    x$linear.predictors <- x$linear.predictors - off
  } else {
    x$fitted.values <- x$fitted.values - off
    x$y <- x$y - off
  }
  x$offset <- NULL; x$offset.argument <- NULL; x$offset.terms <- NULL
  x
}

# The offset of a chunked fit: NULL, or the name of the column (or list
# element) of every chunk that holds it.
.vd_chunk_offset_arg <- function(offset) .vd_chunk_column_arg(offset, "offset", "logarea")

# The offset of one chunk d (a list) from its element oname: NULL when the
# fit has none, a string saying what is wrong.
.vd_chunk_offset <- function(d, oname, n) {
  if (is.null(oname)) return(NULL)
  if (is.null(d[[oname]]))
    return(sprintf("the reader returned no element '%s' (named by 'offset')", oname))
  tryCatch(.vd_offset_vector(d[[oname]], n), error = conditionMessage)
}
