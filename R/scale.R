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
.vd_scale_vector <- function(scale, d) {
  if (is.null(scale)) return(NULL)
  if (!is.numeric(scale) || length(scale) != d)
    stop(sprintf("'scale' must be \"auto\" or a numeric vector of length %d, one positive multiplier per coordinate",
                 d), call. = FALSE)
  if (any(!is.finite(scale)) || any(scale <= 0))
    stop("'scale' must be positive and finite: each coordinate is multiplied by its scale before the fit",
         call. = FALSE)
  if (all(scale == 1)) return(NULL)
  as.double(scale)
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
# A trial costs a whole fit (for tps(), O(n^3)), so above `nsub` rows the
# search runs on nsub rows spread over the data, in two steps: a grid of
# whole decades (one or two free scales), then Brent (one scale) or
# Nelder-Mead from its best point; on all rows, a Newton step on a local
# quadratic model (central differences) then polishes the result with at
# most `polish` trials.  At or below nsub rows
# the search runs on all of them and needs no polishing.
.vd_auto_scale <- function(fun, call, args, span = 3, nsub = 400L, polish = 8L) {
  x <- args$x
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.null(dim(x)) || ncol(x) < 2L)
    stop("scale = \"auto\" needs at least two coordinates: it chooses their relative scales",
         call. = FALSE)
  x <- .vd_matrix(x, "x")
  n <- nrow(x); d <- ncol(x); k <- d - 1L
  s0 <- .vd_scale_start(x)
  crit_name <- if (.vd_method(args$method) == "GML") "gml" else "gcv"
  trial <- args
  trial$hat <- FALSE
  trial$ftrue <- NULL
  trial$x <- x
  evals <- c(sub = 0L, full = 0L)
  criterion <- function(a, p, what) {
    a$scale <- s0 * 10^c(0, p)
    evals[what] <<- evals[what] + 1L
    fit <- tryCatch(suppressWarnings(do.call(fun, a, quote = TRUE)), error = function(e) NULL)
    v <- if (is.null(fit)) NA_real_ else fit[[crit_name]]
    if (is.finite(v)) v else .Machine$double.xmax
  }
  sub <- n > nsub
  a1 <- if (sub) .vd_subset_rows(trial, unique(round(seq(1, n, length.out = nsub)))) else trial
  f1 <- function(p) criterion(a1, pmin(pmax(p, -span), span), "sub")
  # the grid of whole decades, the start (equal ranges) among its points
  p <- rep(0, k); best <- f1(p)
  if (k <= 2L) {
    g <- as.matrix(expand.grid(rep(list(-span:span), k)))
    for (i in seq_len(nrow(g))) {
      if (all(g[i, ] == 0)) next
      v <- f1(g[i, ])
      if (v < best) { best <- v; p <- unname(g[i, ]) }
    }
  }
  if (k == 1L) {
    o <- stats::optimize(f1, pmin(pmax(c(p - 1, p + 1), -span), span), tol = 0.01)
    if (o$objective < best) { best <- o$objective; p <- o$minimum }
  } else {
    o <- stats::optim(p, f1, control = list(reltol = 1e-6, maxit = 60L * k))
    if (o$value < best) { best <- o$value; p <- pmin(pmax(o$par, -span), span) }
  }
  if (sub) {
    # on all rows: a Newton step on the quadratic through the criterion at
    # p, p +- h e_j and p + h (e_i + e_j), then a half step back when the
    # full one does not improve
    fp <- criterion(trial, p, "full")
    h <- 0.25
    at <- function(q) criterion(trial, pmin(pmax(q, -span), span), "full")
    e <- diag(1, k)
    fpl <- vapply(seq_len(k), function(j) at(p + h * e[, j]), 0)
    fmi <- vapply(seq_len(k), function(j) at(p - h * e[, j]), 0)
    g <- (fpl - fmi) / (2 * h)
    H <- diag((fpl - 2 * fp + fmi) / h^2, k)
    if (k > 1L) for (i in 1:(k - 1L)) for (j in (i + 1L):k) {
      if (evals[["full"]] >= polish - 1L) next
      fij <- at(p + h * (e[, i] + e[, j]))
      H[i, j] <- H[j, i] <- (fij - fpl[i] - fpl[j] + fp) / h^2
    }
    cand <- rbind(p + h * t(e), p - h * t(e))
    vals <- c(fpl, fmi)
    ev <- eigen((H + t(H)) / 2, symmetric = TRUE, only.values = TRUE)$values
    if (all(ev > 0)) {
      step <- -solve(H, g)
      if (max(abs(step)) > 1) step <- step / max(abs(step))
      q <- pmin(pmax(p + step, -span), span)
      v <- at(q)
      if (v >= fp && evals[["full"]] < polish) { q <- pmin(pmax(p + step / 2, -span), span); v <- at(q) }
      cand <- rbind(cand, q); vals <- c(vals, v)
    }
    i <- which.min(vals)
    if (vals[i] < fp) p <- pmin(pmax(unname(cand[i, ]), -span), span)
  }
  args$scale <- s0 * 10^c(0, p)
  fit <- do.call(fun, args, quote = TRUE)
  fit$call <- call
  fit$scale.search <- list(start = s0, log10.relative = p, criterion = crit_name,
                           trials = evals, rows = if (sub) nsub else n)
  fit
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
