# Relative scales of the coordinates.  A thin-plate penalty is isotropic:
# it treats a unit of every coordinate alike, so coordinates in different
# units (longitude and latitude in degrees, elevation in metres) must be
# brought to comparable scales first.  `scale` multiplies coordinate j by
# scale[j] before the fit; the fit keeps it in its coordinate transform
# (fit$coord$axis), so that predict(), plot() and derivatives take new
# points in the user's units.  lambda, the penalty and the centred and
# scaled coordinates then refer to the coordinates x * scale.
#
# scale = "auto" chooses the d - 1 scales relative to the first coordinate
# by minimising the fit's own criterion (GCV or GML, lambda chosen afresh
# at each trial) over their base-10 logarithms, within three decades
# either side of the scales that give every coordinate the range of the
# first (see .vd_auto_scale).  The trials skip the hat values and the error
# table.

# The scale vector of a fit with d coordinates (NULL: none).
# The checks and their sentences are the engine's (vdr_prep_scale).
.vd_scale_vector <- function(scale, d) {
  if (is.null(scale)) return(NULL)
  r <- .Call(C_vdr_prep_scale, scale, as.integer(d))
  .vd_prep_value(r, if (identical(attr(r, "code"), 1L))
    ", or \"auto\" to choose the scales by the fit's criterion" else "")
}

# Scales that give every coordinate the range of the first.
.vd_scale_start <- function(x) {
  r <- apply(x, 2L, function(v) diff(range(v)))
  s <- ifelse(is.finite(r) & r > 0, r[1L] / r, 1)
  if (!(is.finite(r[1L]) && r[1L] > 0)) s[] <- 1
  unname(s)
}

# scale = "auto": the fit of `fun` (a default method) at the scales chosen
# by its own criterion.  args: the values of the call's arguments.
#
# The free parameters are p = log10(scale[-1] / s0[-1]), s0 the scales of
# equal ranges, each within [-span, span].  The criterion is far from
# convex in p: it has plateaus where a coordinate is too small to matter or
# so large that it splits the data, and at some scales its minimum over
# lambda is an interpolant (lambda at the lower edge, edf at the number of
# distinct points) whose score says nothing about a smooth fit.  So the
# search starts from a grid of whole decades (the full grid for one or two
# free scales, coordinate sweeps over it for more), ranks interpolating
# candidates after every other, and then polishes coordinate by coordinate
# (Brent's method) within the grid cell of the best point.  A trial costs a
# whole fit (for tps(), O(n^3)), so above `nsub` rows grid and polish run
# on nsub rows spread over the data, and a Newton step on all rows
# (.vd_scale_newton, at most `polish` trials) ends the search.  Every trial
# is kept in fit$scale_search.
.vd_auto_scale <- function(fun, call, args, span = 3, nsub = 400L, polish = 8L) {
  x <- .vd_auto_x(args$x)
  n <- nrow(x); k <- ncol(x) - 1L
  s0 <- .vd_scale_start(x)
  crit <- if (.vd_method(args$method) == "GML") "gml" else "gcv"
  trial <- args
  trial$hat <- FALSE
  trial$ftrue <- NULL
  trial$x <- x
  trials <- new.env(parent = emptyenv())
  trials$rows <- list()
  sub <- n > nsub
  a1 <- if (sub) .vd_subset_rows(trial, unique(round(seq(1, n, length.out = nsub)))) else trial
  f1 <- .vd_scale_trial(fun, a1, s0, crit, span, trials)
  p <- .vd_scale_grid(f1, k, span)
  p <- .vd_scale_polish(f1, p, span)
  if (sub) .vd_scale_newton(.vd_scale_trial(fun, trial, s0, crit, span, trials), p, span, polish)
  tab <- .vd_scale_table(trials$rows, .vd_coord_names(x), crit)
  best <- .vd_scale_best(tab, crit, n)
  args$scale <- unlist(tab[best, seq_len(k + 1L)], use.names = FALSE)
  fit <- .vd_scale_final(fun, args, tab[best, ])
  .vd_scale_bound_warning(log10(args$scale / s0)[-1L], span, .vd_coord_names(x)[-1L])
  fit$call <- call
  fit$scale_search <- tab
  fit
}

# The coordinates of a scale search as a matrix of two or more columns.
.vd_auto_x <- function(x) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.null(dim(x)) || ncol(x) < 2L)
    stop("scale = \"auto\" needs at least two coordinates: it chooses their relative scales",
         call. = FALSE)
  .vd_matrix(x, "x")
}

.vd_coord_names <- function(x) colnames(x) %||% paste0("x", seq_len(ncol(x)))

# The objective of the search at p (log10 relative scales, kept within
# +-span): the criterion of the fit of `a` at scales s0 10^c(0, p), or the
# largest double when that fit interpolates or fails, so that such
# candidates rank after every other.  Each new trial is logged: its scales,
# criterion, edf, whether it interpolates, and the rows it used.  Its
# warnings are dropped (the final fit gives those that matter).
.vd_scale_trial <- function(fun, a, s0, crit, span, trials) {
  nrows <- NROW(a$y)
  seen <- new.env(parent = emptyenv())   # Brent's sweeps revisit points
  function(p) {
    p <- pmin(pmax(p, -span), span)
    key <- paste(format(p, digits = 15), collapse = " ")
    if (!is.null(seen[[key]])) return(seen[[key]])
    a$scale <- s0 * 10^c(0, p)
    fit <- tryCatch(suppressWarnings(do.call(fun, a, quote = TRUE)), error = function(e) NULL)
    v <- if (is.null(fit)) NA_real_ else fit[[crit]]
    interp <- !is.null(fit) && .vd_interpolates(fit)
    trials$rows[[length(trials$rows) + 1L]] <- list(scale = a$scale, crit = v,
                                                    edf = if (is.null(fit)) NA_real_ else fit$edf,
                                                    interp = interp, rows = nrows)
    seen[[key]] <- if (is.finite(v) && !interp) v else .Machine$double.xmax
  }
}

# Does a fit interpolate, or nearly?  Its lambda, chosen by a search, lies
# at the lower edge of that search, or its edf leaves fewer than `left`
# (5 %, and at least one) of the largest trace the design allows (the
# distinct points, or basis points, plus free linear terms).  So near the
# top, GCV's n RSS / (n - edf)^2 is a ratio of two vanishing quantities,
# and its minimum there (as often interior as on the edge: at some scales
# the criterion of 140 points has a second minimum at edf 138.9 below
# the smooth one at 16) says nothing of a smooth fit.
.vd_interpolates <- function(fit, left = 0.05) {
  top <- min(fit$nobs, fit$nuniq + if (is.null(fit$linear)) 0L else NCOL(fit$linear))
  lr <- fit$lambda.range
  edge <- length(lr) == 2L && diff(lr) > 0 && fit$loglambda <= lr[1L] + 1e-6 * diff(lr)
  isTRUE(fit$edf > top - max(1, left * top)) || isTRUE(edge) || identical(fit$status, -1L)
}

# The best point of the grid of whole decades in [-span, span]^k: the full
# grid for k <= 2, otherwise sweeps over each coordinate's decades with the
# others held, until a sweep changes nothing (at most three).  The start,
# equal ranges (p = 0), comes first, so that it wins ties.
.vd_scale_grid <- function(f, k, span) {
  p <- rep(0, k); best <- f(p)
  if (k <= 2L) {
    g <- as.matrix(expand.grid(rep(list(-span:span), k)))
    for (i in seq_len(nrow(g))) {
      if (all(g[i, ] == 0)) next
      v <- f(unname(g[i, ]))
      if (v < best) { best <- v; p <- unname(g[i, ]) }
    }
    return(p)
  }
  for (sweep in 1:3) {
    moved <- FALSE
    for (j in seq_len(k)) for (t in setdiff(-span:span, p[j])) {
      q <- p; q[j] <- t
      v <- f(q)
      if (v < best) { best <- v; p <- q; moved <- TRUE }
    }
    if (!moved) break
  }
  p
}

# Coordinate-wise Brent within the grid cell of p (one decade either side,
# inside [-span, span]), two sweeps; a move is kept only when it improves.
.vd_scale_polish <- function(f, p, span, sweeps = 2L) {
  best <- f(p)
  if (best >= .Machine$double.xmax) return(p)   # no smooth candidate to polish
  lo <- pmax(p - 1, -span); hi <- pmin(p + 1, span)
  for (s in seq_len(sweeps)) for (j in seq_along(p)) {
    g <- function(t) { q <- p; q[j] <- t; f(q) }
    o <- stats::optimize(g, c(lo[j], hi[j]), tol = 0.01)
    if (o$objective < best) { best <- o$objective; p[j] <- o$minimum }
  }
  p
}

# The trials as a data frame: the scales (one column per coordinate), the
# criterion, the edf, whether the fit interpolates, and the rows it used.
.vd_scale_table <- function(rows, names, crit) {
  sc <- do.call(rbind, lapply(rows, `[[`, "scale"))
  colnames(sc) <- names
  tab <- data.frame(sc, check.names = FALSE)
  tab[[crit]] <- vapply(rows, `[[`, 0, "crit")
  tab$edf <- vapply(rows, `[[`, 0, "edf")
  tab$interpolating <- vapply(rows, `[[`, NA, "interp")
  tab$rows <- vapply(rows, `[[`, 0L, "rows")
  tab
}

# The row of the best trial on `nrows` rows: the smallest criterion among
# the fits that do not interpolate, among the interpolants when every fit
# does.
.vd_scale_best <- function(tab, crit, nrows) {
  v <- tab[[crit]]
  ok <- tab$rows == nrows & is.finite(v)
  if (!any(ok)) stop("scale = \"auto\": no fit succeeded at any of the scales tried; give 'scale' explicitly",
                     call. = FALSE)
  smooth <- ok & !tab$interpolating
  use <- if (any(smooth)) smooth else ok
  which(use)[which.min(v[use])]
}

# The fit at the chosen scales.  When every candidate interpolates, the
# warnings of the fit (lambda on its edge) give way to one that says so.
.vd_scale_final <- function(fun, args, chosen) {
  if (!isTRUE(chosen$interpolating)) return(do.call(fun, args, quote = TRUE))
  fit <- suppressWarnings(do.call(fun, args, quote = TRUE))
  warning(sprintf("scale = \"auto\": every scale tried gives an interpolating fit (edf %s of %s), so the criterion cannot choose a smooth one; give 'scale' explicitly, or 'lambda' or 'df'",
                  format(signif(fit$edf, 4)), fit$nobs), call. = FALSE)
  fit
}

# A warning naming the coordinates whose chosen scale lies at an end of its
# search range (within a tenth of a decade).
.vd_scale_bound_warning <- function(p, span, names) {
  lo <- p <= -span + 0.1; hi <- p >= span - 0.1
  if (!any(lo | hi)) return(invisible())
  msg <- character(0)
  if (any(lo)) msg <- c(msg, sprintf("%s at the smallest scale searched, 10^-%g times that of equal ranges (the criterion still falls as %s: beyond the polynomial part the surface barely varies along %s, which may carry no signal of its own)",
                                     .vd_quote_names(names[lo]), span,
                                     if (sum(lo) > 1L) "they shrink" else "it shrinks",
                                     if (sum(lo) > 1L) "them" else "it"))
  if (any(hi)) msg <- c(msg, sprintf("%s at the largest scale searched, 10^%g times that of equal ranges (the criterion still falls as %s)",
                                     .vd_quote_names(names[hi]), span,
                                     if (sum(hi) > 1L) "they grow" else "it grows"))
  warning(sprintf("scale = \"auto\" ended on a bound of its search: %s; give 'scale' explicitly (a numeric vector, one multiplier per coordinate) to fit at other scales",
                  paste(msg, collapse = "; ")), call. = FALSE)
}

.vd_quote_names <- function(v) paste0("'", v, "'", collapse = ", ")

# On all rows, after a search on a subsample: a Newton step on the
# quadratic through the criterion at p, p +- h e_j and p + h (e_i + e_j),
# then a half step back when the full one does not improve; at most
# `polish` trials, logged by f (the search takes the best of them).
.vd_scale_newton <- function(f, p, span, polish, h = 0.25) {
  k <- length(p); used <- 0L
  at <- function(q) { used <<- used + 1L; f(pmin(pmax(q, -span), span)) }
  fp <- at(p)
  e <- diag(1, k)
  fpl <- vapply(seq_len(k), function(j) at(p + h * e[, j]), 0)
  fmi <- vapply(seq_len(k), function(j) at(p - h * e[, j]), 0)
  g <- (fpl - fmi) / (2 * h)
  H <- diag((fpl - 2 * fp + fmi) / h^2, k)
  if (k > 1L) for (i in 1:(k - 1L)) for (j in (i + 1L):k) {
    if (used >= polish - 1L) next
    fij <- at(p + h * (e[, i] + e[, j]))
    H[i, j] <- H[j, i] <- (fij - fpl[i] - fpl[j] + fp) / h^2
  }
  ev <- eigen((H + t(H)) / 2, symmetric = TRUE, only.values = TRUE)$values
  if (!all(is.finite(ev)) || !all(ev > 0)) return(invisible())
  step <- -solve(H, g)
  if (max(abs(step)) > 1) step <- step / max(abs(step))
  if (at(p + step) >= fp && used < polish) at(p + step / 2)
  invisible()
}

# The arguments of a fit restricted to some rows (x, y, and the arguments
# with one value or row per observation).
.vd_subset_rows <- function(args, rows) {
  for (p in intersect(c("x", "y", "weights", "covariates", "linear", "ftrue"), names(args))) {
    v <- args[[p]]
    if (is.null(v)) next
    args[p] <- list(if (is.null(dim(v))) v[rows] else v[rows, , drop = FALSE])
  }
  args
}

# Derivatives in the user's units from those in the units of x * scale:
# the gradient's column j times scale[j], the second partial l:k times
# scale[l] scale[k] (the columns of .vd_eval, l <= k in row order).
.vd_axis_chain <- function(res, axis, deriv) {
  d <- length(axis)
  f <- if (deriv == 1L) axis else {
    ij <- which(upper.tri(diag(d), diag = TRUE), arr.ind = TRUE)
    ij <- ij[order(ij[, 1], ij[, 2]), , drop = FALSE]
    axis[ij[, 1]] * axis[ij[, 2]]
  }
  res * rep(f, each = nrow(res))
}
