# Many surfaces at one set of points: a response matrix with one column per
# surface (12 monthly means, a surface per day at one network of stations).
#
# Each column is fitted on its own observed rows, with its own lambda by
# the chosen criterion, exactly as a fit of that column alone.  Columns
# observed at the same rows (with the same weights) share the design, so the
# kernel, its projection and its reduction to tridiagonal form -- the
# O(n^3) part of a full thin-plate fit -- are computed once for the group
# by one call (vdr_tpss_multi), which rotates all columns at once and runs
# each column's search and hat values on the same factors: each further
# column costs O(n^2).  The reference engine reuses one decomposition
# through a holder (vdr_decomp_cache / vdr_tpss_cached).  Reduced
# basis and partial fits cost O(n p^2) and are fitted column by column.

# The values of the arguments of a call of `fun` (its frame env), `...`
# aside.
.vd_args <- function(fun, env) mget(setdiff(names(formals(fun)), "..."), env)

# The fit of each column of y by `fun` (the default method of `what`),
# args the arguments of the call as matched (their values), xexpr and
# yexpr the expressions of x and y in the user's call.
.vd_multi_fit <- function(fun, what, call, args, xexpr, yexpr) {
  Y <- args$y
  if (is.data.frame(Y)) Y <- as.matrix(Y)
  if (!is.numeric(Y) && !is.logical(Y) || length(dim(Y)) != 2L)
    stop("'y' must be a numeric vector, or a numeric matrix with one column per surface",
         call. = FALSE)
  storage.mode(Y) <- "double"
  r <- ncol(Y)
  n <- nrow(Y)
  ynames <- .vd_colnames(Y, .vd_argname(yexpr, "y"))
  if (anyDuplicated(ynames)) ynames <- make.unique(ynames)
  if (any(is.infinite(Y) | is.nan(Y)))
    stop("'y' contains infinite or NaN values: only NA marks a missing value", call. = FALSE)
  obs <- !is.na(Y)
  none <- which(colSums(obs) == 0L)
  if (length(none))
    stop(sprintf("column%s %s of 'y' %s no observed values: drop %s",
                 if (length(none) > 1L) "s" else "", paste(sQuote(ynames[none], FALSE), collapse = ", "),
                 if (length(none) > 1L) "have" else "has", if (length(none) > 1L) "them" else "it"),
         call. = FALSE)
  x <- args$x
  if (NROW(x) != n)
    stop(sprintf("'y' has %d rows but 'x' has %d: give one row of 'y' per design point",
                 n, NROW(x)), call. = FALSE)
  nm <- .vd_default_names(x, xexpr, yexpr, args$covariates, "covariates", call$covariates,
                          args$linear, "linear", call$linear)
  if (is.null(dim(x))) x <- matrix(x, ncol = 1L)
  # columns with the same missing rows: one group, one decomposition
  key <- vapply(seq_len(r), function(j) paste(which(!obs[, j]), collapse = ","), "")
  groups <- split(seq_len(r), factor(key, levels = unique(key)))
  perrow <- c("weights", "covariates", "linear")
  fits <- vector("list", r)
  for (g in groups) {
    rows <- which(obs[, g[1L]])
    # tps() on the tridiagonal engine: one call fits every column of the
    # group, on one decomposition (its outputs taken column by column by
    # the fits below); the reference engine shares its decomposition
    # through a holder instead
    batch <- cache <- NULL
    if (what == "tps" && length(g) > 1L && is.null(args$ftrue) &&
        !identical(args$scale, "auto") && .vd_engine(args$engine) == "lapack") {
      batch <- new.env(parent = emptyenv())
      batch$Y <- Y[rows, g, drop = FALSE]
    } else if (what == "tps") {
      cache <- .Call(C_vdr_decomp_cache, NULL)
    }
    for (j in g) {
      a <- args[setdiff(names(args), c("x", "y", "..."))]
      a <- a[!vapply(a, is.null, NA)]
      for (p in intersect(perrow, names(a))) {
        v <- a[[p]]
        a[p] <- list(if (is.null(dim(v))) v[rows] else v[rows, , drop = FALSE])
      }
      if (!is.null(a$ftrue)) {
        v <- a$ftrue
        a$ftrue <- if (is.null(dim(v))) v[rows] else v[rows, j]
      }
      a$x <- x[rows, , drop = FALSE]
      a$y <- Y[rows, j]
      if (!is.null(cache)) a$.cache <- cache
      if (!is.null(batch)) {
        batch$j <- match(j, g)
        a$.batch <- batch
      }
      fit <- withCallingHandlers(
        tryCatch(do.call(fun, a, quote = TRUE), error = function(e)
          stop(sprintf("the surface of column '%s' of 'y': %s", ynames[j], conditionMessage(e)),
               call. = FALSE)),
        warning = function(w) {
          warning(sprintf("the surface of column '%s' of 'y': %s", ynames[j],
                          conditionMessage(w)), call. = FALSE)
          invokeRestart("muffleWarning")
        })
      fit$call <- call
      fit <- .vd_name_fit(fit, nm$vars, fit$covnames %||% nm$covnames, ynames[j], nm$user)
      fit$rows <- rows
      fits[[j]] <- fit
    }
    if (!is.null(cache)) .Call(C_vdr_decomp_cache, cache)
  }
  names(fits) <- ynames
  v <- function(what) vapply(fits, function(f) as.double(f[[what]] %||% NA_real_), 0)
  out <- list(call = call, fits = fits, ynames = ynames, observed = obs, n = n,
              d = fits[[1L]]$d, m = fits[[1L]]$m, vars = nm$vars, kind = what,
              method = fits[[1L]]$method %||% "GCV",
              lambda = v("lambda"), loglambda = v("loglambda"), edf = v("edf"),
              gcv = v("gcv"), rss = v("rss"), sigma2 = v("sigma2"),
              nobs = vapply(fits, function(f) as.integer(f$nobs), 0L),
              status = vapply(fits, function(f) as.integer(f$status), 0L),
              groups = length(groups))
  class(out) <- "vdmulti"
  out
}

# The fit of surface j, carrying what a formula fit recorded for predict().
.vd_member <- function(object, j) {
  if (is.character(j)) {
    k <- match(j, object$ynames)
    if (is.na(k)) stop(sprintf("no surface named '%s': the surfaces are %s", j,
                               paste(object$ynames, collapse = ", ")), call. = FALSE)
    j <- k
  }
  if (length(j) != 1L || !is.numeric(j) || j < 1L || j > length(object$fits))
    stop(sprintf("'surface' must be one of 1..%d or a column name", length(object$fits)),
         call. = FALSE)
  f <- object$fits[[j]]
  for (k in c("terms", "coord.terms", "extra.formulas", "datavars", "xlevels", "contrasts"))
    if (!is.null(object[[k]])) f[[k]] <- object[[k]]
  f
}

# Per-observation values of each surface as an n x r matrix, NA where the
# column was missing, padded by a formula's na.action.
.vd_multi_matrix <- function(object, get) {
  .vd_no_chunked(object$fits[[1L]], "values")
  out <- matrix(NA_real_, object$n, length(object$fits),
                dimnames = list(object$row.names, object$ynames))
  for (j in seq_along(object$fits)) {
    f <- object$fits[[j]]
    out[f$rows, j] <- get(f)
  }
  naresid(object$na.action, out)
}

fitted.vdmulti <- function(object, ...) .vd_multi_matrix(object, function(f) f$fitted.values)
residuals.vdmulti <- function(object, ...) .vd_multi_matrix(object, function(f) f$residuals)
hatvalues.vdmulti <- function(model, ...)
  .vd_multi_matrix(model, function(f) {
    if (is.null(f$hat)) stop("the hat-matrix diagonal was not computed (hat = FALSE)", call. = FALSE)
    f$hat
  })
rstandard.vdmulti <- function(model, ...) .vd_multi_matrix(model, function(f) unname(.vd_rstandard(f)))
cooks.distance.vdmulti <- function(model, ...)
  .vd_multi_matrix(model, function(f) unname(cooks.distance(f)))
deviance.vdmulti <- function(object, ...) object$rss
df.residual.vdmulti <- function(object, ...) object$nobs - object$edf
sigma.vdmulti <- function(object, ...) sqrt(object$sigma2)

# One coefficient vector per surface: a matrix when they have the same
# length (the same centres), a list otherwise.
coef.vdmulti <- function(object, ...) {
  cf <- lapply(object$fits, coef)
  if (length(unique(lengths(cf))) == 1L) do.call(cbind, cf) else cf
}

# Predictions of every surface at the same new points: an n_new x r matrix
# (with se.fit, the standard errors the same shape; with an interval, a list
# of one fit/lwr/upr matrix per surface).
predict.vdmulti <- function(object, newdata = NULL, ..., se.fit = FALSE,
                            interval = c("none", "confidence")) {
  interval <- match.arg(interval)
  if (is.null(newdata)) {
    if (isTRUE(se.fit) || interval != "none")
      stop("give 'newdata' for standard errors or intervals of a fit of several surfaces",
           call. = FALSE)
    return(fitted(object))
  }
  p <- lapply(seq_along(object$fits), function(j)
    predict(.vd_member(object, j), newdata, ..., se.fit = se.fit, interval = interval))
  names(p) <- object$ynames
  if (interval != "none" && !isTRUE(se.fit)) return(p)
  if (isTRUE(se.fit)) {
    if (interval != "none") return(p)
    fit <- do.call(cbind, lapply(p, `[[`, "fit"))
    se <- do.call(cbind, lapply(p, `[[`, "se.fit"))
    colnames(fit) <- colnames(se) <- object$ynames
    return(list(fit = fit, se.fit = se, residual.scale = sqrt(object$sigma2)))
  }
  out <- do.call(cbind, p)
  colnames(out) <- object$ynames
  out
}

plot.vdmulti <- function(x, surface = 1L, ...) {
  plot(.vd_member(x, surface), ...)
  invisible(x)
}

# One row per surface.
.vd_multi_table <- function(x) {
  data.frame(lambda = x$lambda, log10.nlambda = x$loglambda, edf = x$edf,
             GCV = x$gcv, sigma2 = x$sigma2, nobs = x$nobs, row.names = x$ynames,
             check.names = FALSE)
}

print.vdmulti <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  f1 <- x$fits[[1L]]
  .vd_print_heading(list(title = .vd_model_title(f1), m = x$m, d = x$d, vars = x$vars,
                         yname = sprintf("%d surfaces", length(x$fits))))
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  tab <- .vd_multi_table(x)
  show <- if (nrow(tab) > 20L) tab[seq_len(20L), , drop = FALSE] else tab
  print(signif(show, digits))
  if (nrow(tab) > 20L) cat("... and", nrow(tab) - 20L, "more surfaces\n")
  cat("\n", if (is.na(x$n)) "chunked data, " else paste0(x$n, " rows, "), length(x$fits),
      " surfaces, lambda chosen by ", x$method,
      if (isTRUE(x$groups > 1L)) sprintf("; %d patterns of missing values", x$groups), "\n",
      sep = "")
  invisible(x)
}

summary.vdmulti <- function(object, k = 10L, ...) {
  big <- do.call(rbind, lapply(seq_along(object$fits), function(j) {
    b <- .vd_largest_rstandard(.vd_member(object, j), k)
    if (is.null(b)) return(NULL)
    cbind(surface = object$ynames[j], b, stringsAsFactors = FALSE)
  }))
  if (!is.null(big)) {
    big <- big[order(-abs(big$rstandard)), , drop = FALSE]
    big <- big[seq_len(min(k, nrow(big))), , drop = FALSE]
    rownames(big) <- NULL
  }
  out <- list(call = object$call, table = cbind(.vd_multi_table(object), rss = object$rss),
              largest = big, object = object)
  class(out) <- "summary.vdmulti"
  out
}

print.summary.vdmulti <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  print(x$object, digits = digits)
  if (!is.null(x$largest)) {
    cat("\nLargest standardised residuals over all surfaces:\n")
    b <- x$largest
    b$rstandard <- signif(b$rstandard, digits); b$leverage <- signif(b$leverage, digits)
    print(b, row.names = FALSE)
  }
  invisible(x)
}

# A formula whose response has several columns (cbind(jan, feb) ~ lon +
# lat): the na.action acts on the other variables only, a missing response
# being a missing value of that surface alone.  Returns the call with which
# the model frame is built.
.vd_multi_na <- function(call, formula, env) {
  data <- if (!is.null(call$data)) eval(call$data, env)
  lhs <- tryCatch(eval(formula[[2L]], data, environment(formula)), error = function(e) NULL)
  if (NCOL(lhs) <= 1L) return(call)
  na <- if (is.null(call$na.action)) getOption("na.action", "na.omit")
        else eval(call$na.action, env)
  na <- match.fun(na)
  call$na.action <- function(object, ...) {
    idx <- object
    idx[[1L]] <- seq_len(nrow(object))
    kept <- na(idx)
    out <- object[kept[[1L]], , drop = FALSE]
    attr(out, "na.action") <- attr(kept, "na.action")
    out
  }
  call
}

# The number of response columns the reader of a chunked fit returns, read
# from the first chunk (1 for a vector).
.vd_chunk_ysurfaces <- function(chunks, reader) {
  if (!length(chunks)) return(1L)
  d <- tryCatch(reader(chunks[[1L]]), error = function(e) NULL)
  if (is.list(d) && !is.data.frame(d) && length(dim(d$y)) == 2L) ncol(d$y) else 1L
}

# A chunked fit of a matrix response: one pass over the chunks per column,
# each reading that column and the rows where it is observed (other
# elements with a value per row follow the rows).  Costs one reduction of
# the data per surface.
.vd_multi_chunked <- function(fun, call, chunks, reader, args) {
  d1 <- reader(chunks[[1L]])
  ynames <- .vd_colnames(d1$y, "y")
  if (anyDuplicated(ynames)) ynames <- make.unique(ynames)
  r <- length(ynames)
  fits <- lapply(seq_len(r), function(j) {
    force(j)
    colreader <- function(chunk) {
      d <- reader(chunk)
      if (!is.list(d) || length(dim(d$y)) != 2L || ncol(d$y) != r)
        stop(sprintf("the reader returned a 'y' that is not a matrix of %d columns, as the first chunk's", r),
             call. = FALSE)
      y <- d$y[, j]
      if (any(is.infinite(y) | is.nan(y)))
        stop("'y' contains infinite or NaN values: only NA marks a missing value", call. = FALSE)
      keep <- !is.na(y)
      nr <- length(y)
      for (k in names(d)) {
        v <- d[[k]]
        if (k == "y") next
        if (NROW(v) == nr) d[k] <- list(if (is.null(dim(v))) v[keep] else v[keep, , drop = FALSE])
      }
      d$y <- as.double(y[keep])
      d
    }
    a <- args
    a$chunks <- chunks
    a$reader <- colreader
    fit <- tryCatch(do.call(fun, a, quote = TRUE), error = function(e)
      stop(sprintf("the surface of column '%s' of 'y': %s", ynames[j], conditionMessage(e)),
           call. = FALSE))
    fit$call <- call
    fit$yname <- ynames[j]
    fit
  })
  names(fits) <- ynames
  v <- function(what) vapply(fits, function(f) as.double(f[[what]] %||% NA_real_), 0)
  out <- list(call = call, fits = fits, ynames = ynames, n = NA_integer_,
              d = fits[[1L]]$d, m = fits[[1L]]$m, vars = fits[[1L]]$vars, kind = "chunked",
              method = fits[[1L]]$method %||% "GCV",
              lambda = v("lambda"), loglambda = v("loglambda"), edf = v("edf"),
              gcv = v("gcv"), rss = v("rss"), sigma2 = v("sigma2"),
              nobs = vapply(fits, function(f) as.integer(f$nobs), 0L),
              status = vapply(fits, function(f) as.integer(f$status), 0L), groups = NA_integer_)
  class(out) <- "vdmulti"
  out
}
