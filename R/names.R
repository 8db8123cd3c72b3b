# Names of coordinates, coefficients and models.
#
# The polynomial part of a thin-plate fit has one column per monomial of
# total degree below m, in the order the compiled routines build them: the
# constant, the coordinates, then degree by degree the monomials in
# descending lexicographic order of their exponent vectors (first
# coordinate first).  A monomial is named by its factors joined with ":",
# a power by "^": "(Intercept)", "long", "lat", "long^2", "long:lat",
# "lat^2", "long^3", "long^2:lat", ...  Kernel coefficients are named
# "k1", "k2", ..., ki belonging to row i of the fit's centres.

# Exponent vectors (one per row) of the monomials of degree < m in d
# coordinates.
.vd_exponents <- function(m, d) {
  rows <- list(integer(d))
  if (m >= 2L) for (e in seq_len(m - 1L)) {
    ex <- as.matrix(expand.grid(rep(list(0:e), d)))
    ex <- ex[rowSums(ex) == e, , drop = FALSE]
    ex <- ex[do.call(order, lapply(seq_len(d), function(j) -ex[, j])), , drop = FALSE]
    rows <- c(rows, lapply(seq_len(nrow(ex)), function(r) as.integer(ex[r, ])))
  }
  do.call(rbind, rows)
}

.vd_monomial_names <- function(m, vars) {
  ex <- .vd_exponents(m, length(vars))
  apply(ex, 1L, function(e) {
    if (all(e == 0L)) return("(Intercept)")
    j <- which(e > 0L)
    paste0(vars[j], ifelse(e[j] > 1L, paste0("^", e[j]), ""), collapse = ":")
  })
}

# Names for the columns of a matrix given by the user: its own, else
# prefix1, prefix2, ... (just `prefix` for a single column).
.vd_colnames <- function(x, prefix) {
  nm <- colnames(x)
  if (!is.null(nm) && all(nzchar(nm)) && !anyNA(nm)) return(nm)
  if (ncol(x) == 1L) prefix else paste0(prefix, seq_len(ncol(x)))
}

# The name of an argument as the user wrote it, when that is a plain
# variable name; otherwise `default`.
.vd_argname <- function(expr, default) {
  if (is.name(expr)) as.character(expr) else default
}

# Coefficient names of a thin-plate fit: monomials, covariates in the order
# they enter, kernels.
.vd_coef_names <- function(fit) {
  c(.vd_monomial_names(fit$m, fit$vars), fit$covnames,
    if (length(fit$coefficients) > fit$npoly + length(fit$covnames))
      paste0("k", seq_len(length(fit$coefficients) - fit$npoly - length(fit$covnames))))
}

# Attach names to a thin-plate fit: the coordinates of x and centres, the
# coefficients.  `vars` names the coordinates, `covnames` the unpenalised
# covariates (covariates, then linear terms), `yname` the response.
.vd_name_fit <- function(fit, vars, covnames, yname, user.names) {
  fit$vars <- vars
  fit$covnames <- covnames
  fit$yname <- yname
  fit$user.names <- user.names
  colnames(fit$x) <- vars
  if (!is.null(fit$centres)) colnames(fit$centres) <- vars
  names(fit$coefficients) <- .vd_coef_names(fit)
  fit
}

# What a heading calls the fit.
.vd_model_title <- function(x) {
  if (inherits(x, "ptps") || isTRUE(x$partial)) "Partial thin-plate smoothing spline"
  else if (inherits(x, "tpsbasis")) "Reduced-basis thin-plate smoothing spline"
  else if (inherits(x, "snsm")) "Penalised least squares with a semi-norm penalty"
  else "Thin-plate smoothing spline"
}

# First line of print() and summary(): the model, its order and dimension,
# the response and the coordinates.
.vd_print_heading <- function(x) {
  cat(x$title %||% .vd_model_title(x), ", order m = ", x$m, " in ", x$d,
      if (x$d == 1L) " dimension\n" else " dimensions\n", sep = "")
  if (!is.null(x$vars))
    cat("Response ", x$yname %||% "y", " on ", paste(x$vars, collapse = ", "), "\n", sep = "")
}

# Axis labels of the plots of a fit: its coordinates and its response.
.vd_axis_labels <- function(x) {
  list(vars = x$vars %||% if (x$d == 1L) "x" else paste0("x", seq_len(x$d)),
       y = x$yname %||% "y")
}
