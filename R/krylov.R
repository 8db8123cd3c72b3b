# The matrix-free full-rank engine, tps(engine = "krylov"): the criterion
# estimated from Lanczos runs with random probes, the coefficients by
# conjugate gradients (src/krylov/krylov_fit.cpp).  Its .Call returns the
# components of the exact engine's, so tps.default builds the same fit
# from it, plus `krylov`: the probes, Lanczos steps, Monte-Carlo standard
# errors of the criterion, of log10(n lambda-hat) and of the trace, the
# steps and relative residual of the solve, and the kernel passes made.

# control of the engine: probes (initial count, doubled while the standard
# error of log10(n lambda-hat) exceeds tol, up to max.probes), steps
# (initial Lanczos steps, grown by 20 up to max.steps until lambda-hat
# settles), tol (decades), cg.tol (relative residual of the penalised
# system), cg.maxit, seed (the probes are reproducible), precision
# ("single", the default: the kernel tiles of the runs and the solve in
# single precision, about twice as fast, the solve refined against double
# products to cg.tol and the fitted values from double products; or
# "double"), precondition (centres of the
# preconditioner that finishes the solve when the run from the response has
# not reached cg.tol; 0: the run is continued instead).
.vd_krylov_defaults <- list(probes = 16L, max.probes = 128L, steps = 30L, max.steps = 300L,
                            tol = 0.01, cg.tol = 1e-10, cg.maxit = 2000L, seed = 20240601,
                            precision = "single", precondition = 0L)

.vd_krylov_control <- function(control) {
  if (!is.list(control))
    stop("'control' must be a list, e.g. list(probes = 32, seed = 1)", call. = FALSE)
  ctl <- .vd_krylov_defaults
  bad <- setdiff(names(control), names(ctl))
  if (length(bad))
    stop(sprintf("'control' has unknown element%s %s: engine = \"krylov\" takes %s",
                 if (length(bad) > 1L) "s" else "", paste(sQuote(bad, FALSE), collapse = ", "),
                 paste(names(ctl), collapse = ", ")), call. = FALSE)
  ctl[names(control)] <- control
  int <- function(nm, min) .vd_count(ctl[[nm]], paste0("control$", nm), min)
  ctl$probes <- int("probes", 2L)
  ctl$max.probes <- int("max.probes", ctl$probes)
  ctl$steps <- int("steps", 10L)
  ctl$max.steps <- int("max.steps", ctl$steps)
  ctl$cg.maxit <- int("cg.maxit", 1L)
  ctl$precondition <- int("precondition", 0L)
  for (nm in c("tol", "cg.tol"))
    if (length(ctl[[nm]]) != 1L || !is.numeric(ctl[[nm]]) || !is.finite(ctl[[nm]]) ||
        ctl[[nm]] <= 0)
      stop(sprintf("'control$%s' must be a positive number", nm), call. = FALSE)
  if (!(is.character(ctl$precision) && length(ctl$precision) == 1L &&
        ctl$precision %in% c("double", "single")))
    stop("'control$precision' must be \"double\" or \"single\"", call. = FALSE)
  s <- ctl$seed
  if (length(s) != 1L || !is.numeric(s) || !is.finite(s) || s != round(s) || s < 0 || s >= 2^53)
    stop("'control$seed' must be a whole number from 0 to 2^53", call. = FALSE)
  ctl
}

# What engine = "krylov" does not do (yet): covariates, reference values,
# several responses.  It computes no hat values: the fit has none (and
# hatvalues() says so), whatever 'hat' asks, so that the fits which pass
# hat on (scale = "auto") work too.  Returns the hat flag of the fit.
.vd_krylov_checks <- function(cov, ftrue) {
  if (!is.null(cov))
    stop("engine = \"krylov\" does not take 'covariates' yet; fit them with engine = \"tridiagonal\"",
         call. = FALSE)
  if (!is.null(ftrue))
    stop("engine = \"krylov\" does not take 'ftrue'; use engine = \"tridiagonal\" for error estimates",
         call. = FALSE)
  FALSE
}

# The fit by the Krylov engine on coordinates x (already transformed), in
# the form of the exact engine's output.  Failures stop here; the edge
# warnings (-1, -2) are left to .vd_status.
.vd_run_krylov <- function(x, y, m, weights, ngrid, lamrange, lambda_given, cost,
                           replicates, df, criterion, control) {
  ctl <- .vd_krylov_control(control)
  out <- .Call(C_vdr_tps_krylov, x, as.double(y), as.integer(m), weights,
               as.integer(ngrid), if (lambda_given) as.double(lamrange), as.double(cost),
               as.integer(replicates), if (!is.null(df)) as.double(df),
               as.integer(criterion),
               c(ctl$probes, ctl$max.probes, ctl$steps, ctl$max.steps, ctl$cg.maxit,
                 as.integer(ctl$precision == "single"), ctl$precondition),
               c(ctl$tol, ctl$cg.tol, ctl$seed), .vd_threads())
  if (out$info > 0L) {
    msg <- .vd_lookup("vdr_tps_krylov", out$info)
    stop(msg %||% sprintf("the Krylov fit failed (status %d)", out$info), call. = FALSE)
  }
  out$hatdiag <- numeric(0)
  out$routine <- "vdr_tps_krylov"
  out
}
