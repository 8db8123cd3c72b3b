tps.default <- function(x, y, m = NULL, covariates = NULL, lambda = NULL, ngrid = 80L,
                cost = 1, replicates = TRUE, hat = TRUE, ftrue = NULL,
                weights = NULL, df = NULL, engine = c("tridiagonal", "linpack", "lapack", "krylov"),
                method = c("GCV", "GML"), scale = NULL, family = gaussian(), control = list(),
                ..., offset = NULL) {
  call <- match.call()
  glm <- .vd_glm_route("tps", .vd_glm_family(family), call, environment(), ...)
  if (!is.null(glm)) return(glm)
  .vd_check_dots(..., .accepted = c(".cache", ".batch"), .fun = "tps")
  call[[1L]] <- as.name("tps")
  # no engine named: chosen by the size of the design (krylov.R); the
  # routes below pass "auto" and hat = NA (the default) on
  auto <- missing(engine) || identical(engine, "auto")
  if (auto) engine <- if (NCOL(y) > 1L) "tridiagonal" else "auto"
  if (auto && missing(hat) && NCOL(y) <= 1L) hat <- NA
  if (!auto && NCOL(y) > 1L && identical(.vd_engine(engine, krylov = TRUE), "krylov"))
    stop("engine = \"krylov\" fits one response at a time: give 'y' as a vector", call. = FALSE)
  # several responses, an offset, scales by the criterion (multi.R)
  route <- .vd_engine_note_once(
    .vd_fit_route(tps.default, "tps", call, environment(), substitute(x), substitute(y)))
  if (!is.null(route)) return(route)
  axis <- .vd_scale_vector(scale, NCOL(x))
  method <- .vd_method(method)
  nm <- .vd_default_names(x, substitute(x), substitute(y), covariates, "covariates",
                          substitute(covariates))
  a <- .vd_common_checks(x, y, m, ngrid, cost)
  if (is.null(scale)) .vd_degree_check(a$x, nm$vars)   # units (spatial.R)
  x <- a$x; y <- a$y; n <- a$n; d <- a$d; m <- a$m; ngrid <- a$ngrid
  off <- .vd_offset_vector(offset, n)   # fitted by the engine (offset.R)
  cov <- .vd_cov_matrix(covariates, "covariates", n)
  nc <- if (is.null(cov)) 0L else ncol(cov)
  hat_named <- isTRUE(hat)   # (NA: the default)
  replicates <- isTRUE(replicates); hat <- isTRUE(hat) || identical(hat, NA)
  if (!is.null(ftrue)) ftrue <- .vd_vector(ftrue, "ftrue", n)
  engine <- if (auto) "lapack" else .vd_engine(engine, krylov = TRUE)
  if (engine == "krylov") hat <- .vd_krylov_checks(ftrue, hat_named && !is.null(call$hat), cov)
  prior <- .vd_prior_weights(weights)
  wraw <- weights
  weights <- .vd_weights(weights, n)
  .vd_lambda_df(lambda, df)
  tr <- .vd_coord_transform(x, axis)
  # observations of weight zero take no part in the fit: lambda scales the
  # penalty by the number of the others
  used <- if (is.null(weights)) seq_len(n) else which(weights > 0)
  lamrange <- .vd_lambda_range(lambda, length(used), tr, m, d)

  npoly <- .vd_npoly(m, d)
  nt <- npoly + nc
  # distinct points and replicate groups as the fit will find them: the
  # compiled rule, on the coordinates the fit is given
  ndistinct <- .vd_replicates(tr$x[used, , drop = FALSE])$nuniq
  # covariates that differ between observations at one design point cannot
  # join the null space: they enter as free linear terms instead
  partial <- function()
    .vd_offset_apply(.vd_tps_partial(call, nm, x, .vd_less(y, off), m, cov, lambda, ngrid,
                                     cost, hat, .vd_less(ftrue, off), weights = wraw, df = df,
                                     method = method, engine = engine, xrule = tr$x,
                                     scale = axis), off)
  if (nc && .vd_covariates_vary(tr$x, cov)) {
    if (engine == "krylov")
      stop(.vd_lookup("vdr_tps_krylov", 4L), call. = FALSE)
    if (auto) .vd_auto_engine(ndistinct, nt, hat_named, !is.null(ftrue), partial = TRUE)
    return(partial())
  }
  if (!replicates) {
    merged <- sum(.vd_close_neighbours(tr$x)$close)
    if (merged)
      stop(sprintf("the design is degenerate: design points repeat or nearly repeat (%d observations at %d points distinct to rounding); use replicates = TRUE to fit them",
                   n, n - merged), call. = FALSE)
  }
  .vd_full_df(df, npoly, nt, ndistinct, nc > 0L)
  u <- if (replicates) .vd_replicates(tr$x[used, , drop = FALSE],
                                      if (nc) cov[used, , drop = FALSE])$nuniq else n
  lwork <- (as.double(nt) + u + 3) * u + n + 3 * nt + 2 * u  # (doubles: no integer overflow)
  liwork <- 2 * n + u + d
  if (engine == "linpack" && lwork > .Machine$integer.max)
    stop(sprintf("%d distinct points are too many for a full thin-plate fit; use a reduced basis",
                 u), call. = FALSE)

  if (auto) engine <- .vd_auto_engine(ndistinct, nt, hat_named, !is.null(ftrue))
  hat_exact <- hat
  if (engine == "krylov" && auto) hat <- FALSE
  out <- if (engine == "krylov")
    .vd_run_krylov(tr$x, .vd_less(y, off), m, cov, weights, ngrid, lamrange, !is.null(lambda),
                   cost, replicates, df, .vd_criterion_code(method), control, hat = hat)
  else .vd_run_tpss(tr$x, y, m, cov, ngrid, ftrue, lamrange, !is.null(lambda), cost,
                    replicates, hat, weights = weights, df = df,
                    criterion = .vd_criterion_code(method), engine = engine,
                    lwork = lwork, liwork = liwork, nt = nt, u = u,
                    cache = list(...)$.cache, batch = list(...)$.batch, offset = off)
  # (the matrix-free engine fits y - o; its fitted values get o here)
  if (engine == "krylov" && !is.null(off)) out$y <- out$y + off
  if (out$info == 2L && nc && engine != "krylov")   # covariates differ between near replicates
    return(partial())
  if (out$info == 4L) {   # the same on the matrix-free engine
    if (!auto) stop(.vd_lookup("vdr_tps_krylov", 4L), call. = FALSE)
    message("the covariates differ between observations at points equal to rounding: the exact engine fits them as free linear terms")
    engine <- "lapack"; hat <- hat_exact
    return(partial())
  }
  if (out$info == 102L && !replicates)
    stop(.vd_lookup("dtpss_", 102L),
         "; if design points repeat or nearly repeat, use replicates = TRUE", call. = FALSE)
  .vd_status(out$info, out$routine, fixed = length(lambda) == 1L || !is.null(df),
             covariates = nc > 0L, method = method, weights = weights)

  nuniq <- out$isum[4]
  csc <- matrix(out$pts, n)[seq_len(nuniq), , drop = FALSE]
  colnames(csc) <- colnames(x)
  centres <- .vd_unapply_coord(csc, tr)
  fit <- c(list(call = call, x = x, covariates = cov, m = m, d = d, npoly = npoly, ncovar = nc,
                centres = centres,
                centre.covariates = if (nc) matrix(out$covar, n)[seq_len(nuniq), , drop = FALSE],
                pure.error = out$rsum[5], nuniq = nuniq, weights = weights,
                prior.weights = prior,
                engine = if (engine == "lapack") "tridiagonal" else engine),
           .vd_fit_core(out, y, nt, hat, ngrid, ftrue, cost, weights))
  fit <- .vd_with_method(fit, method, out)
  # the routine merges near replicates as well as exact ones: one kernel
  # coefficient per centre it found
  fit$coefficients <- fit$coefficients[seq_len(nt + nuniq)]
  fit$ncov1 <- nc; fit$ncov2 <- 0L
  fit$weights.mean <- .vd_weights_mean(wraw)
  fit <- .vd_coord_units(fit, tr, csc)
  fit <- .vd_name_fit(fit, nm$vars, nm$covnames, nm$yname, nm$user)
  fit$scale <- axis
  fit$krylov <- out$krylov   # the estimate's figures (engine = "krylov" only)
  if (!is.null(fit$krylov) && hat) fit$hat.estimated <- TRUE
  fit <- .vd_offset_mark(fit, off)
  class(fit) <- c("tps", "vdfit")
  fit
}

print.tps <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  .vd_print_heading(x)
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  .vd_print_summary(x, digits)
  if (inherits(x, "tpsbasis"))
    cat("\n", x$nobs, " observations, ", x$nuniq, " basis points", sep = "")
  else
    cat("\n", x$nobs, " observations at ", x$nuniq, " distinct points", sep = "")
  if (x$ncovar) cat(", ", x$ncovar, " covariate", if (x$ncovar > 1) "s", sep = "")
  cat("\n")
  if (isTRUE(x$partial)) {
    k <- x$nvary %||% NA_integer_
    cat("The covariates differ between observations at ",
        if (is.na(k)) "some design points" else sprintf("%d design point%s", k, if (k != 1L) "s" else ""),
        ": they enter as free linear terms\n", sep = "")
  }
  if (x$status %in% c(-1L, -2L) && diff(x$lambda.range) != 0)
    cat("Note: lambda lies on the edge of the search range\n")
  if (identical(x$status, -4L))
    cat("Note: lambda is an interior minimum; the criterion is lower at the interpolating edge\n")
  invisible(x)
}

summary.tps <- function(object, ...) {
  res <- object$residuals
  out <- list(call = object$call, title = .vd_model_title(object), vars = object$vars,
              npoly = object$npoly,
              yname = object$yname, m = object$m, d = object$d, nobs = object$nobs,
              nuniq = object$nuniq, lambda = object$lambda, loglambda = object$loglambda,
              edf = object$edf, gcv = object$gcv, rss = object$rss, sigma2 = object$sigma2,
              pure.error = object$pure.error, residuals = if (length(res)) summary(res),
              null.coefficients = object$coefficients[seq_len(object$npoly + object$ncovar)],
              critsum = object$critsum, status = object$status,
              method = object$method %||% "GCV", gml = object$gml,
              basis = inherits(object, "tpsbasis"),
              largest = .vd_largest_rstandard(object))
  out <- c(out, .vd_inference(object))
  class(out) <- "summary.tps"
  out
}

print.summary.tps <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  .vd_print_heading(x)
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  if (length(x$residuals)) { cat("Residuals:\n"); print(signif(x$residuals, digits)) }
  else cat("Residuals: not kept (a chunked fit; see residuals_chunked())\n")
  .vd_print_inference(x, digits)
  cat("\nSmoothing parameter lambda: ", format(x$lambda, digits = digits),
      "   log10(n*lambda): ", format(x$loglambda, digits = digits), "\n", sep = "")
  cat("Equivalent degrees of freedom (trace): ", format(x$edf, digits = digits), "\n", sep = "")
  cat("GCV score: ", format(x$gcv, digits = digits), "   RSS: ", format(x$rss, digits = digits),
      "   residual variance: ", format(x$sigma2, digits = digits), "\n", sep = "")
  if (identical(x$method, "GML"))
    cat("GML criterion (chose lambda): ", format(x$gml, digits = digits), "\n", sep = "")
  # a reduced basis has basis points, not distinct design points; the
  # pure-error sum of squares is there only for fits that compute it
  cat("Observations: ", x$nobs, if (isTRUE(x$basis)) "   basis points: " else "   distinct points: ",
      x$nuniq, if (!is.null(x$pure.error) && !is.na(x$pure.error))
        paste0("   pure-error SS: ", format(x$pure.error, digits = digits)), "\n", sep = "")
  .vd_print_largest(x$largest, digits)
  invisible(x)
}

# Methods shared by every fit of the package.
coef.vdfit <- function(object, ...) object$coefficients
fitted.vdfit <- function(object, ...) {
  .vd_no_chunked(object, "fitted values")
  napredict(object$na.action, object$fitted.values)
}
# residuals() as glm() defines its types, for the Gaussian family with the
# identity link: the response and working residuals are y - f, the Pearson
# and deviance residuals sqrt(w) (y - f) with w the prior weights as given.
residuals.vdfit <- function(object, type = c("response", "deviance", "pearson", "working"),
                            ...) {
  type <- .vd_match_type(type, c("response", "deviance", "pearson", "working"))
  .vd_no_chunked(object, "residuals")
  r <- object$residuals
  if (type %in% c("deviance", "pearson") && !is.null(object$prior.weights))
    r <- sqrt(object$prior.weights) * r
  naresid(object$na.action, r)
}
weights.vdfit <- function(object, ...) .vd_prior_padded(object)
hatvalues.vdfit <- function(model, ...) {
  .vd_no_chunked(model, "hat values")
  if (is.null(model$hat))
    stop(if (identical(model$engine, "krylov"))
           "the hat-matrix diagonal is estimated by engine = \"krylov\" only when asked: refit with hat = TRUE for estimates, or with engine = \"tridiagonal\" for exact values"
         else "the hat-matrix diagonal was not computed (hat = FALSE)", call. = FALSE)
  h <- naresid(model$na.action, model$hat)
  if (isTRUE(model$hat.estimated)) .vd_krylov_hatvalues(model, h) else h
}

# A fit made chunk by chunk keeps nothing per observation.
.vd_no_chunked <- function(object, what) {
  if (!is.null(object$chunked))
    stop(sprintf("a chunked fit keeps no per-observation %s: compute them for chosen chunks with residuals_chunked(fit, chunks, reader%s)",
                 what, if (what == "hat values") ", hat = TRUE" else ""), call. = FALSE)
}

predict.tps <- function(object, newdata = NULL, covariates = NULL, deriv = 0, nthreads = 1,
                        se.fit = FALSE, interval = c("none", "confidence", "prediction"),
                        level = 0.95, ..., weights = NULL, offset = NULL) {
  .vd_check_dots(..., .fun = "predict")
  interval <- match.arg(interval)
  if (is.null(newdata)) {
    if (!is.null(covariates)) stop("'covariates' given without 'newdata'", call. = FALSE)
    .vd_no_new_offset(offset)
    .vd_no_chunked(object, "fitted values")
    if (!.vd_is_deriv(deriv))
      return(.vd_predict_out(object, object$fitted.values, se.fit, interval, level,
                             weights = weights))
    .vd_se_deriv(se.fit, interval)
    return(.vd_eval_design(object, deriv, nthreads))
  }
  nd <- .vd_newdata(object, newdata, covariates)
  if (.vd_is_deriv(deriv)) {
    .vd_se_deriv(se.fit, interval)
    return(.vd_fill_rows(nd, .vd_eval_fit(object, nd$x, nd$cov, object$ncov1 %||% object$ncovar,
                                          object$ncov2 %||% 0L, deriv, nthreads)))
  }
  .vd_predict_out(object, .vd_eval_fit(object, nd$x, nd$cov, object$ncov1 %||% object$ncovar,
                                       object$ncov2 %||% 0L, deriv, nthreads) +
                    .vd_new_offset(object, nd, offset),
                  se.fit, interval, level, nd, nthreads, weights)
}

# Evaluate a thin-plate coefficient vector at new points through dpred_.
.vd_pred <- function(newdata, covariates, m, centres, ncov1, ncov2, coef, block = 1e7) {
  nn <- nrow(newdata); d <- ncol(newdata); nb <- nrow(centres)
  ncov <- ncov1 + ncov2
  if (ncov > 0L) {
    if (is.null(covariates)) stop("the fit has covariates: give their values at the new points in 'covariates'",
                                  call. = FALSE)
    covariates <- .vd_matrix(covariates, "covariates")
    if (nrow(covariates) != nn || ncol(covariates) != ncov)
      stop(sprintf("'covariates' must be a %d x %d matrix", nn, ncov), call. = FALSE)
  } else if (!is.null(covariates)) {
    stop("the fit has no covariates", call. = FALSE)
  }
  if (nn == 0L) return(numeric(0))
  npoly <- .vd_npoly(m, d)
  lwork <- (as.double(npoly) + nb) * nn
  if (lwork > block) {
    # evaluate in blocks of rows, so that the kernel matrix of a block stays
    # near 80 MB however many points are asked for
    step <- max(1L, floor(block / (npoly + nb)))
    idx <- split(seq_len(nn), ceiling(seq_len(nn) / step))
    return(unlist(lapply(idx, function(i)
      .vd_pred(newdata[i, , drop = FALSE], if (ncov) covariates[i, , drop = FALSE],
               m, centres, ncov1, ncov2, coef, block)), use.names = FALSE))
  }
  out <- .C(C_dpred_, newpts = newdata, ldnew = nn, nnew = nn, ndim = d, m = as.integer(m),
            bas = centres, ldbas = nb, nbas = nb, newcov = if (ncov) covariates else 0,
            ldnewcov = nn, ncov1 = as.integer(ncov1), ncov2 = as.integer(ncov2), coef = coef,
            ncoef = length(coef), pred = numeric(nn), work = numeric(lwork),
            lwork = as.integer(lwork), iwork = integer(d), info = 0L)
  if (out$info != 0L) stop(sprintf("evaluation at new points failed (status %d)", out$info),
                           call. = FALSE)
  out$pred
}

plot.tps <- function(x, which = c("gcv", "fit"), band = TRUE, level = 0.95, ngrid = NULL,
                     ...) {
  which <- match.arg(which, c("gcv", "fit", "se", "residuals"), several.ok = TRUE)
  args <- .vd_graphics_args(...)
  if (!is.null(ngrid)) ngrid <- .vd_count(ngrid, "ngrid", 2L)
  if (!is.null(x$chunked)) return(.vd_plot_chunked(x, which, band, level, ngrid, args))
  x <- .vd_drop_offset(x)   # the surface f, with y less the offset
  if ("residuals" %in% which) {
    .vd_plot_residuals(x, args)
    which <- setdiff(which, "residuals")
    if (!length(which)) return(invisible(x))
  }
  if (length(which) > 1L) {
    op <- graphics::par(mfrow = c(1L, length(which)))
    on.exit(graphics::par(op))
  }
  if ("gcv" %in% which) .vd_plot_gcv(x, args)
  if ("fit" %in% which) .vd_plot_fit(x, band = band, level = level, ngrid = ngrid, args)
  if ("se" %in% which) .vd_plot_se(x, ngrid = ngrid, args)
  invisible(x)
}

# Graphical arguments of plot(): named, each given to the main drawing call
# of every panel, where it replaces the panel's own choice (main, xlab,
# ylab, col, xlim, ...).
.vd_graphics_args <- function(...) {
  args <- list(...)
  if (length(args) && (is.null(names(args)) || !all(nzchar(names(args)))))
    stop("the graphical arguments of plot() must be named, such as main = \"...\" or col = \"red\"",
         call. = FALSE)
  args
}

.vd_draw <- function(fun, defaults, args)
  do.call(fun, c(args, defaults[setdiff(names(defaults), names(args))]))

# Points along each axis of the plot grids: spread over the range of the
# data in that coordinate.
.vd_plot_axis <- function(x, k, n) {
  r <- range(x$x[, k])
  seq(r[1L], r[2L], length.out = n)
}

.vd_plot_gcv <- function(x, args = list()) {
  cr <- x$crit
  meth <- x$method %||% "GCV"
  if (!nrow(cr)) {
    graphics::plot.new()
    graphics::title(args$main %||% sprintf("no %s grid (ngrid = 0)", meth))
    return(invisible())
  }
  v <- cr[[2L]]
  ok <- is.finite(v) & v < 1e19
  .vd_draw(graphics::plot, list(x = cr$loglambda[ok], y = v[ok], type = "l", log = "y",
                                xlab = expression(log[10](n * lambda)), ylab = meth,
                                main = paste(meth, "criterion")), args)
  graphics::abline(v = x$loglambda, lty = 2, col = "red")
  graphics::points(x$loglambda, x$critsum[1L, 2L], pch = 19, col = "red")
}

.vd_plot_fit <- function(x, band = TRUE, level = 0.95, ngrid = NULL, args = list()) {
  if (is.null(x$x))
    stop("a chunked fit keeps no data to plot: use plot(fit, which = \"gcv\"), or predict() on a grid",
         call. = FALSE)
  lab <- .vd_axis_labels(x)
  if (x$d == 1L) {
    o <- order(x$x[, 1])
    .vd_draw(graphics::plot, list(x = x$x[, 1], y = x$y, xlab = lab$vars[1], ylab = lab$y,
                                  main = "Fitted spline", col = "grey40"), args)
    if (x$ncovar == 0L) {
      g <- .vd_plot_axis(x, 1L, ngrid %||% 400L)
      if (isTRUE(band) && is.finite(x$sigma2) && !isTRUE(x$truncated)) {
        # the pointwise posterior band, drawn under the points and the curve
        ci <- predict(x, unname(g), interval = "confidence", level = level)
        graphics::polygon(c(g, rev(g)), c(ci[, "lwr"], rev(ci[, "upr"])),
                          col = grDevices::adjustcolor("steelblue", 0.3), border = NA)
        pa <- args[intersect(names(args), c("col", "pch", "cex", "bg", "lwd"))]
        .vd_draw(graphics::points, list(x = x$x[, 1], y = x$y, col = "grey40"), pa)
        graphics::lines(g, ci[, "fit"], col = "blue", lwd = 2)
      } else {
        graphics::lines(g, predict(x, unname(g)), col = "blue", lwd = 2)
      }
    } else {
      # with covariates the fit is known at the data only
      graphics::lines(x$x[o, 1], x$fitted.values[o], col = "blue", lwd = 2)
    }
  } else if (x$d == 2L && x$ncovar == 0L) {
    k <- ngrid %||% 80L
    g1 <- .vd_plot_axis(x, 1L, k)
    g2 <- .vd_plot_axis(x, 2L, k)
    z <- matrix(predict(x, unname(as.matrix(expand.grid(g1, g2)))), k, k)
    .vd_draw(graphics::image, list(x = g1, y = g2, z = z,
                                   col = grDevices::hcl.colors(40, "YlOrRd", rev = TRUE),
                                   xlab = lab$vars[1], ylab = lab$vars[2],
                                   main = paste("Fitted", lab$y)), args)
    graphics::contour(g1, g2, z, add = TRUE, col = "grey20")
    graphics::points(x$x[, 1], x$x[, 2], pch = ".", cex = 2)
  } else {
    .vd_draw(graphics::plot, list(x = x$fitted.values, y = x$y, xlab = "fitted",
                                  ylab = paste("observed", lab$y),
                                  main = "Observed against fitted"), args)
    graphics::abline(0, 1, col = "blue")
  }
}

# A map of the posterior standard error over the box of the data (2-D
# fits without covariates), the design points on top; other fits show the
# standard errors at the data points against the fitted values.
.vd_plot_se <- function(x, ngrid = NULL, args = list()) {
  if (x$d == 2L && x$ncovar == 0L) {
    k <- ngrid %||% 60L
    g1 <- .vd_plot_axis(x, 1L, k)
    g2 <- .vd_plot_axis(x, 2L, k)
    se <- matrix(predict(x, unname(as.matrix(expand.grid(g1, g2))), se.fit = TRUE)$se.fit,
                 k, k)
    lab <- .vd_axis_labels(x)
    .vd_draw(graphics::image, list(x = g1, y = g2, z = se,
                                   col = grDevices::hcl.colors(40, "Blues", rev = TRUE),
                                   xlab = lab$vars[1], ylab = lab$vars[2],
                                   main = "Standard error of the fit"), args)
    graphics::contour(g1, g2, se, add = TRUE, col = "grey20")
    graphics::points(x$x[, 1], x$x[, 2], pch = ".", cex = 2)
  } else {
    .vd_draw(graphics::plot, list(x = x$fitted.values, y = predict(x, se.fit = TRUE)$se.fit,
                                  xlab = "fitted", ylab = "standard error",
                                  main = "Standard error at the data"), args)
  }
}

`%||%` <- function(a, b) if (is.null(a)) b else a

# The lines every fit prints: lambda, its search-scale value, trace, GCV,
# residual variance.
.vd_print_summary <- function(x, digits) {
  f <- function(v) format(signif(v, digits))
  cat("  lambda              ", f(x$lambda), "   (log10(n*lambda) = ",
      format(round(x$loglambda, 3)), ")\n", sep = "")
  cat("  equivalent df       ", f(x$edf), "   (trace of the hat matrix)\n", sep = "")
  cat("  GCV score           ", f(x$gcv), "\n", sep = "")
  if (identical(x$method, "GML"))
    cat("  GML criterion       ", f(x$gml), "   (lambda chosen by GML)\n", sep = "")
  cat("  residual variance   ", f(x$sigma2), "\n", sep = "")
}
