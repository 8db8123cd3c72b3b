# The matrix-free full-rank engine, tps(engine = "krylov"): the criterion
# estimated from Lanczos runs with random probes, the coefficients by
# conjugate gradients (src/krylov/krylov_fit.cpp).  Its .Call returns the
# components of the exact engine's, so tps.default builds the same fit
# from it, plus `krylov`: the probes, Lanczos steps, Monte-Carlo standard
# errors of the criterion, of log10(n lambda-hat) and of the trace, the
# steps and relative residual of the solve, the kernel passes made and the
# kernel product used ("exact" or "hierarchical").

# control of the engine: probes (initial count, doubled while the standard
# error of log10(n lambda-hat) exceeds tol, up to max.probes), steps
# (initial Lanczos steps, grown by 20 up to max.steps until lambda-hat
# settles), tol (decades), cg.tol (relative residual of the penalised
# system), cg.maxit, seed (the probes are reproducible), hat.probes (the
# probes of the estimated hat values, krylov-se.R); product, the kernel
# product: "exact" (tiled, O(n^2) per product), "hierarchical" (a
# hierarchical-matrix approximation of relative error below product.tol,
# O(n log n); in builds that found the library) or "auto" (hierarchical in
# 2-D from 10^4 distinct points and in 3-D from 10^5 when available, else
# exact); precision ("single", the default: the kernel tiles of the runs
# and the solve in single precision, about twice as fast, the solve refined
# against double products to cg.tol and the fitted values from double
# products; or "double"); precondition (centres of the preconditioner that
# finishes the solve when the run from the response has not reached
# cg.tol; 0: the run is continued instead).  Options given by name pass
# as the place of the name among the engine's choices.  The names, defaults
# and rules are the engine's (vdr_krylov_options); R spells its names with
# "." where the engine has "_".
.vd_krylov_options <- function() {
  o <- .Call(C_vdr_krylov_options)
  o$rname <- gsub("_", ".", o$name, fixed = TRUE)
  o$choices <- stats::setNames(lapply(o$choices, function(ch)
    if (!is.na(ch)) strsplit(ch, "|", fixed = TRUE)[[1L]]), o$rname)
  o
}

# The values of control in the engine's order: its defaults, replaced by
# those the caller gives (NaN for a value that is not one number, which
# the engine then refuses by name).
.vd_krylov_control <- function(control) {
  if (!is.list(control))
    stop("'control' must be a list, e.g. list(probes = 32, seed = 1)", call. = FALSE)
  o <- .vd_krylov_options()
  if (length(control) && (is.null(names(control)) || !all(nzchar(names(control)))))
    stop(sprintf("the elements of 'control' must be named: engine = \"krylov\" takes %s",
                 paste(o$rname, collapse = ", ")), call. = FALSE)
  bad <- setdiff(names(control), o$rname)
  if (length(bad))
    stop(sprintf("'control' has unknown element%s %s: engine = \"krylov\" takes %s",
                 if (length(bad) > 1L) "s" else "", paste(sQuote(bad, FALSE), collapse = ", "),
                 paste(o$rname, collapse = ", ")), call. = FALSE)
  v <- stats::setNames(o$default, o$rname)
  for (nm in names(control)) {
    e <- control[[nm]]
    if (!is.null(o$choices[[nm]]) && is.character(e) && length(e) == 1L)
      e <- match(e, o$choices[[nm]]) - 1L
    v[[nm]] <- if (is.numeric(e) && length(e) == 1L && !is.na(e)) as.double(e) else NaN
  }
  v
}

# The engine's sentence for a status of its options, with R's spelling of
# the option at fault (control$max.probes); NULL for other statuses.
.vd_krylov_option_message <- function(info) {
  o <- .vd_krylov_options()
  k <- match(info, o$status)
  if (is.na(k)) return(NULL)
  sub("{option}", sprintf("'control$%s'", o$rname[k]), .vd_lookup("vdr_tps_krylov", info),
      fixed = TRUE)
}

# What engine = "krylov" does not do: reference values, several responses
# (refused in tps.default).  Hat values are estimates that cost one solve
# per probe: computed when 'hat = TRUE' is given (hat_given), else the fit
# has none (and hatvalues() says so).  Returns the hat flag of the fit.
.vd_krylov_checks <- function(ftrue, hat_given = FALSE, cov = NULL) {
  if (hat_given && !is.null(cov))
    stop("engine = \"krylov\" estimates hat values of fits without 'covariates' only: give hat = FALSE, or engine = \"tridiagonal\" for exact values",
         call. = FALSE)
  if (!is.null(ftrue))
    stop("engine = \"krylov\" does not take 'ftrue'; use engine = \"tridiagonal\" for error estimates",
         call. = FALSE)
  isTRUE(hat_given)
}

# The engine of a fit whose caller named none (engine_choice.h): "lapack"
# (the tridiagonal engine) or "krylov", with the engine's reason given as
# a message.  Above getOption("vandrel.krylov.above") distinct points
# (unset: the engine's threshold, 20000), or when the exact engine's workspace is more than the memory
# available (getOption("vandrel.krylov.memory"), in bytes; else what the
# system reports), the matrix-free engine runs, unless the fit asks for
# what only the exact engine does (needs: hat values named, reference
# values, covariates that differ within a design point).
.vd_auto_engine <- function(nuniq, nnull, hat = FALSE, ftrue = FALSE, partial = FALSE) {
  above <- getOption("vandrel.krylov.above", NA_real_)
  mem <- getOption("vandrel.krylov.memory", 0)
  if (length(above) != 1L || !is.numeric(above) || (!is.na(above) && above < 0) ||
      is.nan(above))
    stop("option 'vandrel.krylov.above' must be one number >= 0 (distinct points)", call. = FALSE)
  if (length(mem) != 1L || !is.numeric(mem) || !is.finite(mem) || mem < 0)
    stop("option 'vandrel.krylov.memory' must be one number >= 0 (bytes; 0: what the system has)",
         call. = FALSE)
  needs <- 1L * isTRUE(hat) + 2L * isTRUE(ftrue) + 8L * isTRUE(partial)
  ch <- .Call(C_vdr_engine_choice, as.double(nuniq), as.integer(nnull),
              if (is.na(above)) NA_real_ else as.double(min(above, .Machine$double.xmax)),
              as.double(mem), needs)
  if (nzchar(ch$reason)) {
    txt <- paste0(ch$reason, if (ch$engine == "krylov")
      "; give engine = \"tridiagonal\" for the exact fit, or raise options(vandrel.krylov.above =)"
      else if (isTRUE(hat)) "; give hat = FALSE (or engine = \"krylov\") for the matrix-free fit")
    message(structure(class = c("vd_engine_message", "message", "condition"),
                      list(message = paste0(txt, "\n"), call = NULL)))
  }
  if (ch$engine == "krylov") "krylov" else "lapack"
}

# expr (the routes of a fit: an offset, scales by the criterion, which fit
# again and again) with each message of the engine choice given once.
.vd_engine_note_once <- function(expr) {
  seen <- character()
  withCallingHandlers(expr, vd_engine_message = function(m) {
    if (conditionMessage(m) %in% seen) invokeRestart("muffleMessage")
    seen <<- c(seen, conditionMessage(m))
  })
}

# The reports of the engine's stages to progressr, when it is installed: a
# progressor of 100 steps spread over the stages (Lanczos steps, probe
# rounds, the solve), which the user's handlers show
# (progressr::with_progress(tps(...)), or progressr::handlers(global =
# TRUE)); NULL without progressr.  It must be made in the frame of the fit
# (the progressor finishes when that frame exits).
.vd_krylov_progress <- function(envir = parent.frame()) {
  if (!requireNamespace("progressr", quietly = TRUE)) return(NULL)
  p <- progressr::progressor(steps = 100L, envir = envir)
  span <- list(lanczos = c(0, 0.6), probes = c(0.6, 0.3), solve = c(0.9, 0.1))
  done <- 0L
  function(stage, fraction) {
    s <- span[[stage]] %||% c(0, 1)
    at <- max(done, as.integer(floor(100 * (s[1L] + s[2L] * fraction))))
    p(message = stage, amount = at - done)
    done <<- at
  }
}

# The fit by the Krylov engine on coordinates x (already transformed), in
# the form of the exact engine's output.  Failures stop here; the edge
# warnings (-1, -2) are left to .vd_status.
.vd_run_krylov <- function(x, y, m, cov, weights, ngrid, lamrange, lambda_given, cost,
                           replicates, df, criterion, control, hat = FALSE) {
  ctl <- .vd_krylov_control(control)
  progress <- .vd_krylov_progress(environment())
  out <- .Call(C_vdr_tps_krylov, x, as.double(y), as.integer(m), cov, weights,
               as.integer(ngrid), if (lambda_given) as.double(lamrange), as.double(cost),
               as.integer(replicates), if (!is.null(df)) as.double(df),
               as.integer(criterion), unname(ctl), .vd_threads(), progress)
  if (out$info == 4L) return(out)   # covariates differ within a design point: the caller's
  if (out$info > 0L) {
    msg <- .vd_krylov_option_message(out$info) %||%
      .vd_lookup("vdr_tps_krylov", out$info, if (is.null(cov)) "nocov" else "")
    stop(msg %||% sprintf("the Krylov fit failed (status %d)", out$info), call. = FALSE)
  }
  out$krylov[c("cg.tol", "cg.maxit")] <- list(ctl[["cg.tol"]], ctl[["cg.maxit"]])
  out$hatdiag <- numeric(0)
  if (hat) {
    h <- .vd_krylov_hat(x, weights, m, out, ctl)
    out$hatdiag <- h$hat
    out$krylov <- c(out$krylov, h$figures)
  }
  out$routine <- "vdr_tps_krylov"
  out
}
