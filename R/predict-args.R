# Arguments of the methods: unknown arguments, new data found by name,
# sizes that cannot be allocated, penalties that are not semi-definite.

# Refuse arguments a function does not know instead of dropping them.  A
# method that understands more than its formals lists them in `.accepted`.
.vd_check_dots <- function(..., .accepted = character(), .fun) {
  if (...length() == 0L) return(invisible(character()))
  nms <- names(substitute(list(...)))[-1L]
  if (is.null(nms)) nms <- character(...length())
  unknown <- nms[!nzchar(nms) | !(nms %in% .accepted)]
  if (length(unknown)) {
    shown <- ifelse(nzchar(unknown), sprintf("'%s'", unknown), "an unnamed argument")
    stop(sprintf("%s() does not know the argument%s %s: check the spelling, or see ?%s",
                 .fun, if (length(unknown) > 1L) "s" else "",
                 paste(unique(shown), collapse = ", "), .fun), call. = FALSE)
  }
  invisible(nms)
}

# The number of grid points of the GCV search: a whole number, small
# enough for the criterion table to be allocated.
.vd_grid_max <- 1e6
.vd_grid_count <- function(ngrid) {
  if (length(ngrid) == 1L && is.numeric(ngrid) && is.finite(ngrid) && ngrid > .vd_grid_max)
    stop(sprintf("'ngrid' = %s is too large: the GCV grid takes at most %s points (80, the default, is plenty)",
                 format(ngrid), format(.vd_grid_max, scientific = FALSE)), call. = FALSE)
  .vd_count(ngrid, "ngrid", 0L)
}

# Names of a fit made through the matrix interface: the column names of x
# when it has them (then predict() matches new data by name), else the name
# of x as written in the call (one coordinate) or x1, x2, ...; covariates
# likewise; the response by the name written in the call.
.vd_default_names <- function(x, xexpr, yexpr, cov1 = NULL, what1 = "covariates",
                              expr1 = NULL, cov2 = NULL, what2 = "linear", expr2 = NULL) {
  xm <- if (is.null(dim(x))) NULL else x
  user <- !is.null(colnames(xm)) && all(nzchar(colnames(xm)))
  d <- if (is.null(xm)) 1L else ncol(xm)
  vars <- if (user) colnames(xm)
          else if (d == 1L) .vd_argname(xexpr, "x")
          else paste0("x", seq_len(d))
  covname <- function(cv, expr, what) {
    if (is.null(cv)) return(NULL)
    if (is.null(dim(cv))) return(.vd_argname(expr, what))
    if (!ncol(cv)) return(NULL)
    .vd_colnames(cv, .vd_argname(expr, what))
  }
  list(vars = vars, user = user, yname = .vd_argname(yexpr, "y"),
       covnames = c(covname(cov1, expr1, what1), covname(cov2, expr2, what2)),
       cov1names = covname(cov1, expr1, what1), cov2names = covname(cov2, expr2, what2))
}

# Columns of new data in the order of the fit: by name when both the fit
# and the new data have names, by position otherwise.
.vd_by_name <- function(newx, vars, user, what) {
  nn <- colnames(newx)
  if (!user || is.null(nn) || !all(nzchar(nn))) return(newx)
  miss <- setdiff(vars, nn)
  if (length(miss))
    stop(sprintf("'%s' lacks the variable%s %s of the fit: give a column for each of %s",
                 what, if (length(miss) > 1L) "s" else "", paste(sQuote(miss, FALSE), collapse = ", "),
                 paste(vars, collapse = ", ")), call. = FALSE)
  newx[, vars, drop = FALSE]
}

# The coordinates and covariates at new points, in the layout dpred_
# reads.  A fit made from a formula finds every variable in `newdata` by
# name; a matrix fit takes newdata (matched by column name when it can) and
# the covariates as given.  Rows of a formula fit's newdata with missing
# values are set aside (`keep`) and predicted as NA.
.vd_newdata <- function(object, newdata, covariates = NULL, linear = NULL) {
  newdata <- .vd_sf_newdata(object, newdata)   # sf points (spatial.R)
  if (!is.null(object$terms) && (is.data.frame(newdata) || is.list(newdata) ||
                                 !is.null(colnames(newdata)))) {
    if (!is.null(covariates) || !is.null(linear))
      stop("the fit was made from a formula: give the covariates as columns of 'newdata', not as arguments",
           call. = FALSE)
    return(.vd_formula_newdata(object, newdata))
  }
  if (is.list(newdata) && !is.data.frame(newdata)) newdata <- as.data.frame(newdata)
  x <- .vd_matrix(newdata, "newdata")
  x <- .vd_by_name(x, object$vars, isTRUE(object$user.names), "newdata")
  if (ncol(x) != object$d) {
    if (object$d == 1L && nrow(x) == 1L) x <- t(x)
    else stop(sprintf("'newdata' has %d columns but the fit has %d coordinates (%s)",
                      ncol(x), object$d, paste(object$vars, collapse = ", ")), call. = FALSE)
  }
  nn <- nrow(x)
  ncov1 <- object$ncov1 %||% object$ncovar
  ncov2 <- object$ncov2 %||% 0L
  if (isTRUE(object$partial)) {
    # tps() fitted its covariates as free linear terms
    linear <- covariates; covariates <- NULL
    if (ncov2 && is.null(linear))
      stop("the fit has covariates: give their values at the new points in 'covariates'", call. = FALSE)
  } else {
    if (ncov1 && is.null(covariates))
      stop("the fit has covariates: give their values at the new points in 'covariates'", call. = FALSE)
    if (ncov2 && is.null(linear))
      stop("the fit has linear terms: give their values at the new points in 'linear'", call. = FALSE)
    if (!ncov1 && !is.null(covariates))
      stop("the fit has no 'covariates'", call. = FALSE)
    if (!ncov2 && !is.null(linear))
      stop("the fit has no 'linear' terms", call. = FALSE)
  }
  cv <- NULL
  for (what in c("covariates", "linear")) {
    v <- if (what == "covariates") covariates else linear
    k <- if (what == "covariates") ncov1 else ncov2
    if (is.null(v) || !k) next
    v <- .vd_matrix(v, what)
    if (nrow(v) != nn || ncol(v) != k)
      stop(sprintf("'%s' must be a %d x %d matrix: one row per new point, one column per covariate",
                   what, nn, k), call. = FALSE)
    cv <- cbind(cv, v)
  }
  list(x = x, cov = cv, keep = NULL)
}

# Predictions back in the rows of newdata, NA where a row was incomplete.
.vd_fill <- function(nd, pred) {
  if (is.null(nd$keep)) return(pred)
  out <- rep(NA_real_, length(nd$keep))
  out[nd$keep] <- pred
  names(out) <- nd$rownames
  out
}

# A penalty must be symmetric and non-negative definite: a negative
# eigenvalue would reward roughness.  Exactly singular penalties carry
# rounding noise, so the smallest eigenvalue is compared with a tolerance
# relative to the largest.
.vd_check_penalty <- function(S, tol = 1e-8) {
  if (max(abs(S - t(S))) > 1e-8 * max(1, max(abs(S))))
    stop("'S' must be symmetric", call. = FALSE)
  ev <- eigen(S, symmetric = TRUE, only.values = TRUE)$values
  big <- max(abs(ev))
  if (min(ev) < -tol * big)
    stop(sprintf("'S' must be non-negative definite, but its smallest eigenvalue is %s (largest %s): a penalty cannot reward roughness",
                 format(signif(min(ev), 3)), format(signif(max(ev), 3))), call. = FALSE)
  invisible(ev)
}

# Neighbours that the compiled routines treat as replicates, by their own
# rule (.vd_replicates): the sort order and, per neighbouring pair in it,
# whether it is merged.
.vd_close_neighbours <- function(x, cov = NULL) {
  n <- nrow(x)
  if (n < 2L) return(list(order = seq_len(n), close = logical()))
  r <- .vd_replicates(x, cov)
  list(order = r$order, close = r$flags[-1L])
}

# Do covariates differ between observations the routines treat as
# replicates?
.vd_covariates_vary <- function(x, cov) {
  nb <- .vd_close_neighbours(x, cov)
  n <- nrow(x)
  if (n < 2L) return(FALSE)
  cs <- cov[nb$order, , drop = FALSE]
  any(nb$close & rowSums(cs[-1L, , drop = FALSE] != cs[-n, , drop = FALSE]) > 0)
}

# The number of design points (groups of neighbours the routines merge)
# at which the covariates take more than one value.
.vd_vary_points <- function(x, cov) {
  nb <- .vd_close_neighbours(x, cov)
  n <- nrow(x)
  if (n < 2L) return(0L)
  cs <- cov[nb$order, , drop = FALSE]
  differ <- nb$close & rowSums(cs[-1L, , drop = FALSE] != cs[-n, , drop = FALSE]) > 0
  group <- cumsum(c(TRUE, !nb$close))[-1L]
  length(unique(group[differ]))
}

# tps() with covariates that differ between observations at one design
# point: the covariates cannot join the null space of the kernel part (that
# needs one value per distinct point), so they enter as free linear terms,
# with one kernel per distinct point -- the model of ptps(x, y, linear = z),
# chosen by the same criterion, with the same weights or target trace.
.vd_tps_partial <- function(call, nm, x, y, m, cov, lambda, ngrid, cost, hat, ftrue,
                            weights = NULL, df = NULL, method = "GCV", engine = "lapack",
                            xrule = x, scale = NULL) {
  # (tps() has said what it had to about the units of x)
  fit <- withCallingHandlers(
    ptps.default(x, y, m = m, linear = cov, lambda = lambda, ngrid = ngrid,
                 cost = cost, hat = hat, ftrue = ftrue, weights = weights, df = df,
                 method = method, engine = engine, scale = scale),
    vd_units_warning = function(w) invokeRestart("muffleWarning"))
  fit$call <- call
  fit$partial <- TRUE
  # counted by the merging rule on the coordinates the fit was given
  fit$nvary <- .vd_vary_points(xrule, cov)
  fit$covariates <- cov
  fit$linear <- NULL
  fit <- .vd_name_fit(fit, nm$vars, nm$covnames, nm$yname, nm$user)
  class(fit) <- c("tps", "vdfit")
  fit
}

# Values the compiled routines return as placeholders: a GCV score of 1e20
# when the trace term n - nnull - cost (tr(A) - nnull) is not positive, and a residual
# variance rss / (n - edf) that is meaningless when the fit interpolates.
.vd_mend_placeholders <- function(fit, n = fit$nobs, nnull = NA_real_) {
  why <- character()
  # the denominator of the GCV score, n - nnull - cost (trace - nnull); the
  # compiled code returns 1e20 (unscaled) where it is not positive
  den <- n - nnull - fit$cost * (fit$edf - nnull)
  no_df <- isTRUE(den <= 1e-8 * n)
  if (!is.na(fit$gcv) && (fit$gcv == 1e20 || (no_df && fit$gcv >= 1e19))) {
    fit$gcv <- Inf
    why <- c(why, "the GCV score is infinite")
  }
  if (!is.null(fit$critsum)) {
    g <- fit$critsum[, "gcv"]
    fit$critsum[, "gcv"] <- ifelse(is.finite(g) & g == 1e20, Inf, g)
  }
  if (!is.finite(fit$sigma2) || fit$nobs - fit$edf <= 1e-8 * fit$nobs) {
    fit$sigma2 <- NA_real_
    why <- c(why, "the residual variance is not defined")
  }
  if (length(why) || (is.infinite(fit$gcv) && !no_df)) {
    if (no_df || fit$nobs - fit$edf <= 1e-8 * fit$nobs)
      warning(sprintf("%s: the fit leaves no degrees of freedom for the residuals (trace %s, cost %s, %d observations: the denominator n - nnull - cost (trace - nnull) of the GCV score is not positive); lambda = %s is too small to smooth",
                      paste(why, collapse = " and "), format(signif(fit$edf, 6)),
                      format(fit$cost), fit$nobs, format(signif(fit$lambda, 3))),
              call. = FALSE)
    else
      warning(sprintf("the GCV score lies beyond the floating-point range (residual sum of squares %s, %s residual degrees of freedom): the fit is sound, rescale y to see the score",
                      format(signif(fit$rss, 3)), format(signif(den, 4))), call. = FALSE)
  }
  fit
}
