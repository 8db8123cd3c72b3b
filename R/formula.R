# The formula interface: generics, model frames, and the formula methods of
# every fit.  A formula method builds one model frame from the response,
# the coordinates and the covariates together (so that subset, na.action
# and weights act on all of them at once), hands matrices to the default
# method, and records what predict() needs to rebuild the same columns from
# new data: the terms, the factor levels and contrasts, the na.action.

tps <- function(x, ...) UseMethod("tps")
ptps <- function(x, ...) UseMethod("ptps")
tpsbasis <- function(x, ...) UseMethod("tpsbasis")
snsm <- function(X, ...) UseMethod("snsm")

# One model frame for a two-sided formula and one-sided formulas of further
# unpenalised terms (NULL entries are skipped), with the offset() terms of
# all of them and the `offset` argument (model.offset() sums them).
# `mcall` is the call of the formula method, `env` the frame it was called
# from.
.vd_model_frame <- function(formula, extras, mcall, env) {
  if (!inherits(formula, "formula") || length(formula) != 3L)
    stop("'formula' must be a two-sided formula such as y ~ x1 + x2", call. = FALSE)
  labels <- attr(terms(formula), "term.labels")
  offs <- .vd_offset_labels(formula)
  for (nm in names(extras)) {
    f <- extras[[nm]]
    if (is.null(f)) next
    if (!inherits(f, "formula") || length(f) != 2L)
      stop(sprintf("'%s' must be a one-sided formula such as ~ z1 + z2 when the fit is given by a formula",
                   nm), call. = FALSE)
    labels <- c(labels, attr(terms(f), "term.labels"))
    offs <- c(offs, .vd_offset_labels(f))
  }
  if (!length(labels)) stop("the formula has no variables on its right-hand side", call. = FALSE)
  all <- stats::reformulate(c(unique(labels), offs), response = formula[[2L]],
                            intercept = attr(terms(formula), "intercept") == 1L)
  environment(all) <- environment(formula)
  mf <- mcall[c(1L, match(c("data", "subset", "na.action", "weights", "offset"), names(mcall),
                          0L))]
  mf$formula <- all
  mf$drop.unused.levels <- TRUE
  mf[[1L]] <- quote(stats::model.frame)
  mcf <- mf
  mf <- eval(mf, env)
  if (!nrow(mf)) .vd_no_rows(mcf, env)
  # variables that must come with new data: those with one value per
  # observation (constants such as pi stay in the formula's environment)
  vars <- all.vars(all[-2L])
  data <- if (!is.null(mcall$data)) eval(mcall$data, env)
  isdata <- vapply(vars, function(v) {
    val <- tryCatch(eval(as.name(v), data, environment(formula)), error = function(e) NULL)
    NROW(val) > 1L
  }, logical(1))
  list(frame = mf, terms = attr(mf, "terms"), datavars = vars[isdata],
       na.action = attr(mf, "na.action"))
}

# A model frame left without rows: say which variables are missing in
# every observation, or that no row is complete.
.vd_no_rows <- function(mcf, env) {
  mcf$na.action <- quote(stats::na.pass)
  all <- eval(mcf, env)
  if (!nrow(all))
    stop("the data have no observations (after 'subset'): nothing to fit", call. = FALSE)
  allna <- names(all)[vapply(all, function(v) all(is.na(v)), logical(1))]
  allna <- setdiff(allna, "(weights)")
  if (length(allna))
    stop(sprintf("%s %s missing (NA) in every observation: no complete observation is left to fit; give data with observed values",
                 paste(sQuote(allna, FALSE), collapse = ", "),
                 if (length(allna) > 1L) "are" else "is"), call. = FALSE)
  stop("every observation has a missing value (NA) in the response, a coordinate, a covariate or the weights: no complete observation is left to fit",
       call. = FALSE)
}

# A '.' on the right-hand side stands, as in lm(), for every column of
# `data` not named elsewhere: not the response, not the variables of the
# further formulas (covariates, linear terms) nor those of `weights` and
# `offset`, nor those of the formula's own offset() terms.
.vd_expand_dot <- function(formula, extras, mcall, env) {
  if (!inherits(formula, "formula") || length(formula) != 3L ||
      !("." %in% all.vars(formula[[3L]])))
    return(formula)
  if (is.null(mcall$data))
    stop("'.' in the formula stands for the columns of 'data': give 'data', or name the coordinates",
         call. = FALSE)
  data <- as.data.frame(eval(mcall$data, env))
  used <- c(unlist(lapply(Filter(Negate(is.null), extras), all.vars)),
            if (!is.null(mcall$weights)) all.vars(mcall$weights),
            if (!is.null(mcall$offset)) all.vars(mcall$offset),
            .vd_offset_vars(formula[[3L]]))
  keep <- setdiff(names(data), setdiff(used, all.vars(formula[[2L]])))
  out <- formula(terms(formula, data = data[keep]))
  environment(out) <- environment(formula)
  out
}

.vd_response <- function(mf, formula) {
  y <- model.response(mf)
  # several columns: one surface per column (multi.R), or
  # cbind(successes, failures) for a binomial family
  if (is.numeric(y) && NCOL(y) > 1L) return(as.matrix(y))
  if (!is.numeric(y) || NCOL(y) != 1L)
    stop(sprintf("the response '%s' must be a numeric vector (a matrix for several surfaces, or cbind(successes, failures) for a binomial family)",
                 deparse1(formula[[2L]])), call. = FALSE)
  as.vector(y)
}

# The coordinates named by the right-hand side of a formula: one numeric
# variable (or transformation of one, or a matrix) per term, no
# interactions.
.vd_coord_matrix <- function(tt, mf) {
  if (any(attr(tt, "order") > 1L))
    stop("the coordinates of a thin-plate fit are listed with '+' only (no interactions such as a:b or a*b): the fit already contains every interaction",
         call. = FALSE)
  labels <- attr(tt, "term.labels")
  if (!length(labels))
    stop("the formula names no coordinates: put them on the right-hand side, e.g. y ~ x1 + x2",
         call. = FALSE)
  cols <- lapply(labels, function(l) {
    v <- mf[[l]]
    if (is.factor(v) || is.character(v) || !(is.numeric(v) || is.logical(v)))
      stop(sprintf("the coordinate '%s' must be numeric; a factor belongs in 'covariates'", l),
           call. = FALSE)
    v <- as.matrix(v)
    colnames(v) <- if (ncol(v) == 1L) l else paste0(l, colnames(v) %||% seq_len(ncol(v)))
    v
  })
  x <- do.call(cbind, cols)
  storage.mode(x) <- "double"
  x
}

# Columns of a one-sided formula of unpenalised terms, without the constant
# (the polynomial part of a thin-plate fit has one).
.vd_cov_columns <- function(f, mf, contrasts = NULL) {
  if (is.null(f)) return(NULL)
  tt <- terms(f)
  X <- model.matrix(tt, mf, contrasts.arg = contrasts)
  keep <- colnames(X) != "(Intercept)"
  out <- X[, keep, drop = FALSE]
  attr(out, "contrasts") <- attr(X, "contrasts")
  if (!ncol(out)) NULL else out
}

# Run a default method on the pieces of a model frame, passing weights and
# the offset on only when the user gave them.
.vd_call_default <- function(method, args, weights, offset = NULL) {
  if (!is.null(weights)) args$weights <- weights
  if (!is.null(offset)) args$offset <- offset
  do.call(method, args)
}

# What a formula fit records besides the default method's results.
.vd_formula_fit <- function(fit, call, mfr, formula, extras, xlevels, contrasts) {
  fit$call <- call
  fit$formula <- formula
  fit$terms <- mfr$terms
  fit$coord.terms <- delete.response(terms(formula))
  fit$extra.formulas <- extras
  fit$datavars <- mfr$datavars
  fit$xlevels <- xlevels
  fit$contrasts <- contrasts
  fit$na.action <- mfr$na.action
  fit$row.names <- row.names(mfr$frame)
  fit$yname <- deparse1(formula[[2L]])
  # the offset() terms are read again from new data, the offset argument not
  fit$offset.terms <- length(attr(mfr$terms, "offset")) > 0L
  fit$offset.argument <- !is.null(call$offset)
  fit
}

.vd_extra_matrices <- function(extras, mf) {
  mats <- lapply(extras, .vd_cov_columns, mf = mf)
  ctr <- do.call(c, unname(lapply(mats, function(m) attr(m, "contrasts"))))
  list(mats = lapply(mats, function(m) { if (!is.null(m)) attr(m, "contrasts") <- NULL; m }),
       contrasts = ctr)
}

# The formula methods of the thin-plate fits: the model frame of formula
# with the extra matrices (extras, each also an argument of the default
# method fun), fun on its coordinates, response and extras with the other
# arguments (dots), and the formula fit made of it.  env: the caller's frame.
.vd_tp_formula <- function(fun, call, formula, extras, env, dots) {
  fc <- .vd_frame_call(call, formula, env); formula <- fc$formula
  formula <- .vd_expand_dot(formula, extras, fc$call, env)
  mfr <- .vd_model_frame(formula, extras, fc$call, env)
  mf <- mfr$frame
  y <- .vd_response(mf, formula)
  x <- .vd_coord_matrix(delete.response(terms(formula)), mf)
  ex <- .vd_extra_matrices(extras, mf)
  fit <- .vd_call_default(fun, c(list(x = x, y = y), ex$mats, dots), model.weights(mf),
                          stats::model.offset(mf))
  xlevels <- if (length(extras)) .getXlevels(mfr$terms, mf)
  .vd_formula_fit(fit, call, mfr, formula, extras, xlevels, ex$contrasts)
}

tps.formula <- function(formula, data, subset, na.action, weights, covariates = NULL, ...,
                        offset) {
  call <- match.call()
  call[[1L]] <- as.name("tps")
  .vd_tp_formula(tps.default, call, formula, list(covariates = covariates), parent.frame(),
                 list(...))
}

ptps.formula <- function(formula, data, subset, na.action, weights, covariates = NULL,
                         linear = NULL, ..., offset) {
  call <- match.call()
  call[[1L]] <- as.name("ptps")
  .vd_tp_formula(ptps.default, call, formula, list(covariates = covariates, linear = linear),
                 parent.frame(), list(...))
}

tpsbasis.formula <- function(formula, data, subset, na.action, weights, ..., offset) {
  call <- match.call()
  call[[1L]] <- as.name("tpsbasis")
  .vd_tp_formula(tpsbasis.default, call, formula, list(), parent.frame(), list(...))
}

snsm.formula <- function(formula, data, subset, na.action, weights, S, nnull, ..., offset) {
  call <- match.call()
  call[[1L]] <- as.name("snsm")
  if (missing(S) || missing(nnull))
    stop("give the penalty 'S' and the dimension 'nnull' of its null space", call. = FALSE)
  formula <- .vd_expand_dot(formula, list(), call, parent.frame())
  mfr <- .vd_model_frame(formula, list(), call, parent.frame())
  mf <- mfr$frame
  y <- .vd_response(mf, formula)
  X <- model.matrix(mfr$terms, mf)
  ctr <- attr(X, "contrasts")
  attr(X, "assign") <- NULL; attr(X, "contrasts") <- NULL
  fit <- .vd_call_default(snsm.default, c(list(X = X, y = y, S = S, nnull = nnull), list(...)),
                          model.weights(mf), stats::model.offset(mf))
  fit <- .vd_formula_fit(fit, call, mfr, formula, list(), .getXlevels(mfr$terms, mf), ctr)
  fit$coord.terms <- NULL
  fit
}

# New data of a formula fit: the coordinates through the terms of the
# formula, the covariates through their own formulas, every variable found
# in newdata by name.
.vd_formula_newdata <- function(object, newdata) {
  newdata <- as.data.frame(newdata)
  miss <- setdiff(object$datavars, names(newdata))
  if (length(miss))
    stop(sprintf("'newdata' lacks the variable%s %s: it needs a column for each of %s",
                 if (length(miss) > 1L) "s" else "", paste(sQuote(miss, FALSE), collapse = ", "),
                 paste(object$datavars, collapse = ", ")), call. = FALSE)
  tt <- delete.response(object$terms)
  mf <- model.frame(tt, newdata, na.action = stats::na.pass, xlev = object$xlevels)
  keep <- stats::complete.cases(mf)
  # the offset() terms at the new points
  off <- stats::model.offset(mf)
  if (!is.null(off)) off <- off[keep]
  mf <- mf[keep, , drop = FALSE]
  if (is.null(object$coord.terms)) {
    X <- model.matrix(tt, mf, contrasts.arg = object$contrasts)
    return(list(x = X, cov = NULL, keep = keep, rownames = row.names(newdata), offset = off,
                formula = TRUE))
  }
  x <- .vd_coord_matrix(object$coord.terms, mf)
  mats <- lapply(object$extra.formulas, .vd_cov_columns, mf = mf, contrasts = object$contrasts)
  cv <- do.call(cbind, lapply(mats, function(m) { if (!is.null(m)) attr(m, "contrasts") <- NULL; m }))
  if (!is.null(cv) && nrow(cv) != nrow(x))
    stop("the covariates at the new points could not be built", call. = FALSE)
  list(x = x, cov = cv, keep = keep, rownames = row.names(newdata), offset = off,
       formula = TRUE)
}

predict.snsm <- function(object, newdata = NULL, se.fit = FALSE,
                         interval = c("none", "confidence", "prediction"), level = 0.95,
                         ..., weights = NULL, offset = NULL) {
  .vd_check_dots(..., .fun = "predict")
  interval <- match.arg(interval)
  if (is.null(newdata)) {
    .vd_no_new_offset(offset)
    .vd_no_chunked(object, "fitted values")
    return(.vd_predict_out(object, object$fitted.values, se.fit, interval, level,
                           weights = weights))
  }
  if (!is.null(object$terms)) {
    nd <- .vd_formula_newdata(object, newdata)
    return(.vd_predict_out(object, drop(nd$x %*% unname(object$coefficients)) +
                             .vd_new_offset(object, nd, offset), se.fit, interval, level, nd,
                           weights = weights))
  }
  X <- .vd_matrix(newdata, "newdata")
  p <- length(object$coefficients)
  if (!is.null(names(object$coefficients)) && !is.null(colnames(X)))
    X <- .vd_by_name(X, names(object$coefficients), TRUE, "newdata")
  if (ncol(X) != p)
    stop(sprintf("'newdata' must have %d columns, one per column of the design", p), call. = FALSE)
  nd <- list(x = X, cov = NULL, keep = NULL)
  .vd_predict_out(object, drop(X %*% unname(object$coefficients)) +
                    .vd_new_offset(object, nd, offset), se.fit, interval, level, nd,
                  weights = weights)
}
