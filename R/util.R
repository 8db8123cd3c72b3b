# Input checking and small helpers shared by the fitting functions.

.vd_matrix <- function(x, what) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.null(dim(x))) x <- matrix(x, ncol = 1L)
  if (!is.numeric(x) && !is.logical(x))
    stop(sprintf("'%s' must be numeric", what), call. = FALSE)
  if (length(dim(x)) != 2L)
    stop(sprintf("'%s' must be a vector, a matrix or a data frame", what), call. = FALSE)
  if (!is.double(x)) storage.mode(x) <- "double"
  # the sum is finite when every element is (and overflows only for
  # elements near the largest double): the elementwise test only then
  if (!is.finite(sum(x)) && any(!is.finite(x)))
    stop(sprintf("'%s' contains missing or non-finite values", what), call. = FALSE)
  x
}

.vd_vector <- function(y, what, n = NULL) {
  if (is.data.frame(y) || is.matrix(y)) {
    if (NCOL(y) != 1L) stop(sprintf("'%s' must be a vector", what), call. = FALSE)
    y <- as.vector(as.matrix(y))
  }
  if (!is.numeric(y) && !is.logical(y))
    stop(sprintf("'%s' must be numeric", what), call. = FALSE)
  y <- as.double(y)
  if (any(!is.finite(y)))
    stop(sprintf("'%s' contains missing or non-finite values", what), call. = FALSE)
  if (!is.null(n) && length(y) != n)
    stop(sprintf("'%s' has length %d but there are %d observations", what, length(y), n),
         call. = FALSE)
  y
}

.vd_count <- function(v, what, min = 0L) {
  if (length(v) != 1L || !is.numeric(v) || !is.finite(v) || v != round(v) || v < min)
    stop(sprintf("'%s' must be a whole number >= %d", what, min), call. = FALSE)
  if (v > .Machine$integer.max)
    stop(sprintf("'%s' = %g is too large: at most %d", what, v, .Machine$integer.max),
         call. = FALSE)
  as.integer(v)
}

# The order m of a thin-plate fit in d dimensions (NULL: the default), the
# one check every fitting function makes: a whole number with 2m > d whose
# polynomial part, C(m + d - 1, d) terms, is a count the library can hold.
# The rule and its sentences are the engine's (vdr_prep_order).
.vd_order <- function(m, d) .vd_prep_value(.Call(C_vdr_prep_order, m, as.integer(d), "m"))

# Smallest order with 2m > d + 1: the cubic spline in 1-D, the usual thin
# plate in 2-D, and a continuous, differentiable fit in general.
.vd_default_m <- function(d) .Call(C_vdr_prep_order, NULL, as.integer(d), "m")

# The value of one of the engine's preparation entries (vdr_prep_*), or
# its finding raised: a character string with a "code" attribute, the
# engine's sentence, to which hint (R's own words) is added.
.vd_prep_value <- function(r, hint = "") {
  if (is.character(r) && !is.null(attr(r, "code")))
    stop(paste0(r, hint), call. = FALSE)
  r
}

# Replicate groups of the rows of x (and of the compared covariates cov) as
# every fit finds them: the compiled rule (vdr_replicates, i.e. dreps_)
# sorts the rows by coordinates, then covariates, and a sorted row joins the
# group of the row before when all of its keys agree or when the squared
# distance of the coordinates is below 200 * 2^-53 times the sum of the
# squared ranges of the coordinates.  list(order, flags, nuniq, info).
.vd_replicates <- function(x, cov = NULL) {
  x <- as.matrix(x); storage.mode(x) <- "double"
  if (!is.null(cov)) { cov <- as.matrix(cov); storage.mode(cov) <- "double" }
  .Call(C_vdr_replicates, x, cov)
}

# Number of rows that are distinct in every column: the distinct rows a
# choice among the rows (such as basis points) may take; the fits merge
# near replicates as well (.vd_replicates).
.vd_nuniq <- function(x) {
  x <- as.matrix(x)
  n <- nrow(x)
  if (n < 2L) return(n)
  # sort the rows and count the changes between neighbours: O(n log n),
  # where duplicated() on a matrix pastes every row into a string
  xs <- x[do.call(order, unname(as.data.frame(x))), , drop = FALSE]
  1L + sum(rowSums(xs[-1L, , drop = FALSE] != xs[-n, , drop = FALSE]) > 0)
}

.vd_npoly <- function(m, d) as.integer(choose(m + d - 1, d))

# log10(n lambda) limits of a fixed lambda or a search range (c(0, 0): none
# given); with tr, m and d in the coordinates of the transform tr (the
# engine's rule and sentences, vdr_prep_lambda).
.vd_lambda_range <- function(lambda, n, tr = NULL, m = 1L, d = 1L) {
  if (is.null(lambda)) return(c(0, 0))
  .vd_prep_value(.Call(C_vdr_prep_lambda, lambda, as.integer(n),
                       as.double(if (is.null(tr)) 1 else tr$scale), as.integer(m),
                       as.integer(d), "lambda"))
}

.vd_cov_matrix <- function(cv, what, n) {
  if (is.null(cv)) return(NULL)
  cv <- .vd_matrix(cv, what)
  if (nrow(cv) != n)
    stop(sprintf("'%s' has %d rows but there are %d observations", what, nrow(cv), n),
         call. = FALSE)
  if (ncol(cv) == 0L) NULL else cv
}

.vd_common_checks <- function(x, y, m, ngrid, cost) {
  x <- .vd_matrix(x, "x")
  n <- nrow(x); d <- ncol(x)
  if (n < 1L || d < 1L) stop("'x' has no observations or no coordinates", call. = FALSE)
  y <- .vd_vector(y, "y", n)
  m <- .vd_order(m, d)
  ngrid <- .vd_grid_count(ngrid)
  if (length(cost) != 1L || !is.numeric(cost) || !is.finite(cost) || cost < 0)
    stop("'cost' must be a non-negative number", call. = FALSE)
  list(x = x, y = y, n = n, d = d, m = m, ngrid = ngrid)
}

# The criterion table along the grid and the summary critsum: rows at
# lambda-hat, lambda = 0 and lambda = infinity.  The compiled routines leave
# in the last row the residual mean square of the fit by the unpenalised
# part alone, RSS0 / (n - nnull); its "gcv" entry is made the GCV score
# there, n RSS0 / (n - nnull)^2 (the trace term is n - nnull whatever the
# cost), so that the column holds GCV scores throughout.  n: the
# observations the criterion counts; nnull: the unpenalised dimension.
.vd_crit_tables <- function(out, ngrid, ftrue, n, nnull) {
  crit <- data.frame(loglambda = out$crit[seq_len(ngrid), 1], gcv = out$crit[seq_len(ngrid), 2])
  if (!is.null(ftrue)) crit$mse <- out$crit[seq_len(ngrid), 3]
  critsum <- matrix(out$critsum, 3, 3,
                    dimnames = list(c("lambda.hat", "lambda.0", "lambda.inf"),
                                    c("loglambda", "gcv", "mse")))
  critsum[3L, 2L] <- critsum[3L, 2L] * n / (n - nnull)
  list(crit = crit, critsum = critsum)
}

# What every fit returns, read from the arguments of the .C call: the
# summaries rsum, isum (slot 1 the number of singular values, 0 when none
# were computed), the trace beyond the unpenalised part (when given), the
# criterion tables and the fitted values.  nnull is the dimension of the
# unpenalised space the fit used.
.vd_fit_core <- function(out, y, nnull, hat, ngrid, ftrue, cost, weights = NULL) {
  # the observations the fit counts (those of positive weight)
  n <- .vd_nobs(length(y), weights)
  sv <- out$sv[seq_len(out$isum[1])]
  lam <- out$rsum[1]
  # the tridiagonal engine reports the trace itself; without hat values its
  # search may run on the tridiagonal matrix alone, and sv is then empty
  edf <- .Call(C_vdr_prep_edf, as.integer(nnull), as.double(out$trace), as.double(sv),
               n * lam)
  tabs <- .vd_crit_tables(out, ngrid, ftrue, n, nnull)
  .vd_check_overflow(out$coef, out$y, y)
  .vd_mend_placeholders(list(coefficients = out$coef, fitted.values = out$y, residuals = y - out$y,
       hat = if (hat) out$hatdiag else NULL, y = y, lambda = lam,
       loglambda = log10(n * lam), edf = edf, gcv = out$critsum[1, 2],
       rss = out$rsum[3], penalty = out$rsum[2],
       sigma2 = .Call(C_vdr_prep_sigma2, out$rsum[3], as.double(n), edf),
       nobs = as.integer(n), sv = sv, cost = cost, crit = tabs$crit, critsum = tabs$critsum,
       lambda.range = out$lamrange, status = out$info,
       posterior = new.env(parent = emptyenv())), n = n, nnull = nnull)
}

# A response near the largest double (1e308) can have a fit whose
# coefficients lie beyond the floating-point range: the kernel coefficients
# are (y - fitted) / (n lambda) in size, and the fit is made for y 2^-e,
# but its coefficients come back times 2^e.  No double holds them, so the
# fit stops rather than return infinities and NaN as coefficients.
# (The check and its sentence are the engine's: vdr_prep_finite.)
.vd_check_overflow <- function(coef, fitted, y)
  invisible(.vd_prep_value(.Call(C_vdr_prep_finite, as.double(coef), as.double(fitted),
                                 as.double(y))))

# Coordinates centred and scaled before a thin-plate fit.  The fit does not
# change under translation, rotation and a common scaling of the points
# (lambda follows as s^(2m - d)), but the polynomial part and the kernel of
# raw coordinates far from the origin or of extreme size are numerically
# singular.  One power-of-two scale for every axis keeps the model
# isotropic, and the division by it exact.  Returns the transform (centre,
# scale, and the relative scales `axis` of the coordinates when given) and
# the transformed x.
# The transform is the engine's (vdr_prep_coord); relative scales of the
# coordinates (scale.R) multiply them first.
.vd_coord_transform <- function(x, axis = NULL) {
  x <- as.matrix(x)
  if (!is.double(x)) storage.mode(x) <- "double"
  r <- .Call(C_vdr_prep_coord, x, if (!is.null(axis)) as.double(axis))
  names(r$centre) <- colnames(x)
  tr <- list(centre = r$centre, scale = r$scale)
  tr$axis <- axis
  c(tr, list(x = r$x))
}

# Points in the coordinates of a fit (tr NULL: an older fit, as they are).
.vd_apply_coord <- function(newx, tr) {
  if (is.null(tr)) return(newx)
  if (!is.null(tr$axis)) newx <- newx * rep(tr$axis, each = nrow(newx))
  out <- (newx - rep(tr$centre, each = nrow(newx))) / tr$scale
  dimnames(out) <- dimnames(newx)
  out
}

.vd_unapply_coord <- function(x, tr) {
  out <- x * tr$scale + rep(tr$centre, each = nrow(x))
  if (!is.null(tr$axis)) out <- out / rep(tr$axis, each = nrow(x))
  dimnames(out) <- dimnames(x)
  out
}

# A fit made in the coordinates of tr, reported in the user's: lambda,
# the log10(n lambda) scales, the penalty and the singular values change
# with the scale (n lambda J_m and each s_i^2 / (n lambda) stay as they
# are).  The coefficients stay those of the fit in transformed coordinates,
# kept with the transform (coord) and the transformed centres
# (centres.scaled), which predict() uses.
.vd_coord_units <- function(fit, tr, centres.scaled) {
  f <- .Call(C_vdr_prep_lambda_user, 1, as.double(tr$scale), as.integer(fit$m),
             as.integer(fit$d))   # the engine's rule: s^(2m - d)
  lf <- log10(f)
  fit$lambda <- fit$lambda * f
  fit$loglambda <- fit$loglambda + lf
  fit$lambda.range <- fit$lambda.range + lf
  if (nrow(fit$crit)) fit$crit$loglambda <- fit$crit$loglambda + lf
  fit$critsum[1L, 1L] <- fit$critsum[1L, 1L] + lf
  fit$penalty <- fit$penalty / f
  fit$sv <- fit$sv * sqrt(f)
  fit$coord <- list(centre = tr$centre, scale = tr$scale)
  fit$coord$axis <- tr$axis
  fit$centres.scaled <- centres.scaled
  fit
}

# log10(n lambda) limits given in the user's coordinates, for the fit in
# those of tr.
.vd_lambda_range_coord <- function(lamrange, lambda, m, d, tr) {
  if (is.null(lambda)) lamrange else lamrange - (2 * m - d) * log10(tr$scale)
}
