# Hat values and posterior standard errors of a matrix-free fit
# (engine = "krylov") by conjugate-gradient solves of the penalised system
# with the kernel applied in tiles (src/krylov/posterior_cg.h): memory
# linear in the number of distinct points times the right sides solved
# together, never a matrix of order n.
#
# Hat values are Monte-Carlo estimates: each of control$hat.probes
# Rademacher probes v gives v o (I - A) v through one solve, their mean the
# diagonal of I - A; the standard error of each estimate (the spread over
# the probes) is kept with them.  Standard errors at points are exact to
# the solves' tolerance: the posterior variance under the thin-plate prior
# from the hat value of an observation added at the point, less the part
# outside the fit's function space (the interpolation power function at the
# point, from dense solves on its nearest centres).

# The arguments that a route (an offset, scale = "auto") passes on to the
# fit it makes: a Krylov fit estimates hat values only when the call gives
# 'hat' (its default TRUE would otherwise arrive as given).
.vd_route_args <- function(fun, env, call) {
  args <- .vd_args(fun, env)
  if (identical(args$engine, "krylov") && is.null(call$hat)) args$hat <- FALSE
  args
}

# Points at which standard errors are computed by one call, at most (each
# point costs one solve, in blocks sharing the kernel passes).
.vd_krylov_se_max <- function() getOption("vandrel.krylov.se.max", 5000L)

# What the solves need of a fit: the coordinates as the fit took them, its
# weights, order and a = n lambda on those coordinates.
.vd_krylov_problem <- function(x, weights, m, a) {
  storage.mode(x) <- "double"
  list(x = x, weights = if (!is.null(weights)) as.double(weights), m = as.integer(m),
       a = as.double(a))
}

.vd_krylov_cg_ctl <- function(ctl) c(ctl[["cg.tol"]], max(ctl[["cg.maxit"]], 5000L), 32)

.vd_krylov_cg_status <- function(st, what) {
  if (st == 0L) return(invisible())
  msg <- .vd_lookup("vdr_krylov_cg", st) %||% sprintf("the solves failed (status %d)", st)
  stop(sprintf("no %s: %s", what, msg), call. = FALSE)
}

# Estimated hat values of a Krylov fit, from the engine's output `out` (its
# lambda-hat) on coordinates x: the values, their standard errors and the
# figures that go into fit$krylov.
.vd_krylov_hat <- function(x, weights, m, out, ctl) {
  pb <- .vd_krylov_problem(x, weights, m, out$rsum[1] * out$npts)
  h <- .Call(C_vdr_krylov_hat, pb$x, pb$weights, pb$m, pb$a, as.integer(ctl[["hat.probes"]]),
             as.double(ctl[["seed"]] + 1), .vd_krylov_cg_ctl(ctl), .vd_threads())
  .vd_krylov_cg_status(h$status, "hat values")
  list(hat = h$hat, se = h$se,
       figures = list(hat.probes = as.integer(ctl[["hat.probes"]]), hat.se.edf = h$se.trace,
                      hat.se = h$se))
}

# var f(x0) / sigma^2 of a Krylov fit at the rows of newdata (in the user's
# coordinates; NULL: at the observations).
.vd_krylov_var <- function(object, newdata = NULL) {
  newdata <- if (is.null(newdata)) object$x else newdata
  k <- NROW(newdata)
  if (k > .vd_krylov_se_max())
    stop(sprintf("standard errors of engine = \"krylov\" take one solve per point: %d points are more than the %d allowed; ask for them at fewer points (in pieces), or raise options(vandrel.krylov.se.max)",
                 k, .vd_krylov_se_max()), call. = FALSE)
  tr <- object$coord
  pb <- .vd_krylov_problem(.vd_apply_coord(object$x, tr), object$weights, object$m,
                           10^object$loglambda / tr$scale^(2 * object$m - object$d))
  x0 <- .vd_apply_coord(as.matrix(newdata), tr)
  storage.mode(x0) <- "double"
  ctl <- .vd_krylov_control(object$krylov[intersect(c("cg.tol", "cg.maxit"), names(object$krylov))])
  v <- .Call(C_vdr_krylov_var, pb$x, pb$weights, pb$m, pb$a, x0, .vd_krylov_cg_ctl(ctl),
             .vd_threads())
  .vd_krylov_cg_status(v$status, "standard errors")
  if (v$unsettled > 0L)
    warning(sprintf("the standard errors at %d of the %d points are approximate: their share outside the fit's function space moved their variances by up to %.1g (relative) as the nearest 512 distinct points became 1024, as happens outside the hull of the data",
                    v$unsettled, k, v$moved), call. = FALSE)
  v$var
}

# hatvalues() of a Krylov fit: the estimates with their standard errors
# (attribute "se"), and a message once per session that they are estimates.
.vd_krylov_hatvalues <- function(model, h) {
  se <- naresid(model$na.action, model$krylov$hat.se)
  if (!isTRUE(.vd_krylov_said$hat)) {
    .vd_krylov_said$hat <- TRUE
    message(sprintf("the hat values of engine = \"krylov\" are Monte-Carlo estimates from %d probes: their standard errors (median %.2g) are attr(, \"se\"); this message is shown once per session",
                    model$krylov$hat.probes, stats::median(se, na.rm = TRUE)))
  }
  attr(h, "se") <- se
  attr(h, "estimated") <- TRUE
  h
}
.vd_krylov_said <- new.env(parent = emptyenv())

# Values of a Krylov fit at the rows of x (its scaled coordinates) by the
# tiled kernel product on the engine's threads (at least nthreads): no
# matrix of the points' or the centres' order, for grids of millions of
# points.
.vd_krylov_values <- function(object, x, nthreads = 1L) {
  storage.mode(x) <- "double"
  centres <- object$centres.scaled %||% object$centres
  storage.mode(centres) <- "double"
  v <- .Call(C_vdr_krylov_values, x, centres, as.double(object$coefficients),
             as.integer(object$m), max(.vd_count(nthreads, "nthreads", 1L), .vd_threads()))
  if (attr(v, "status") != 0L)
    stop(if (attr(v, "status") == 8L) "not enough memory for the evaluation workspace"
         else sprintf("evaluation failed (status %d)", attr(v, "status")), call. = FALSE)
  attr(v, "status") <- NULL
  v
}
