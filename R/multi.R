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
# through a holder (vdr_decomp_cache / vdr_tpss_cached).  Partial fits
# that run on the tridiagonal engine (see ptps()) share it the same way;
# reduced-basis fits share one QR of the design and one decomposition of
# its triangle (vdr_snsm_columns), and get every column's hat values from
# one orthogonal factorisation; other partial fits are fitted column by
# column.

# The values of the arguments of a call of `fun` (its frame env), `...`
# aside.
.vd_args <- function(fun, env) mget(setdiff(names(formals(fun)), "..."), env)

# A thin-plate fit of a family other than the Gaussian (family.R) when fam
# is one, else NULL; env is the frame of the call of `what`'s default
# method, the dots its own.
.vd_glm_route <- function(what, fam, call, env, ...) {
  if (is.null(fam)) return(NULL)
  .vd_check_dots(..., .fun = what)
  .vd_glm_no_scale(env$scale)
  call[[1L]] <- as.name(what)
  .vd_glm(what, fam, call, env)
}

# The routes a thin-plate fit takes before its own work: several responses
# (one fit per column, below), an offset (the fit of y - offset, offset.R)
# and scales chosen by the criterion (scale.R).  env is the frame of the
# call of fun (the default method of `what`), xexpr and yexpr the
# expressions of x and y in the user's call; NULL when no route applies.
.vd_fit_route <- function(fun, what, call, env, xexpr, yexpr) {
  if (NCOL(env$y) > 1L)
    return(.vd_multi_fit(fun, what, call, .vd_args(fun, env), xexpr, yexpr))
  # (the full fit on the engine takes the offset itself: tps.default)
  if (!is.null(env$offset) && !.vd_engine_offset(what, env))
    return(.vd_offset_gaussian(fun, call, .vd_route_args(fun, env, call), xexpr, yexpr))
  if (identical(env$scale, "auto"))
    return(.vd_auto_scale(fun, call, .vd_route_args(fun, env, call)))
  NULL
}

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
  # an offset vector serves every column: the columns of Y - offset are
  # fitted, the offset added back to each surface's fitted values
  off <- .vd_offset_vector(args$offset, n)
  args$offset <- NULL
  if (!is.null(off)) {
    Y <- Y - off
    if (!is.null(args$ftrue)) args$ftrue <- args$ftrue - off
  }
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
  # reduced-basis fits share one QR of the design with every column of a
  # group (not for truncated fits, fits scored against a true function, or
  # coordinate scales chosen per column, which are fitted column by column)
  # a family other than the Gaussian with the identity link: each column
  # its own penalised IRLS, whose working weights differ between columns
  generalized <- !is.null(.vd_glm_family(args$family %||% stats::gaussian()))
  shared <- what == "tpsbasis" && is.null(args$ftrue) && !isTRUE(args$truncate) &&
    !identical(args$scale, "auto") && !generalized
  fits <- vector("list", r)
  col_args <- function(j, rows) {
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
    a
  }
  labelled <- function(expr, cols) {
    lab <- if (length(cols) == 1L) sprintf("the surface of column '%s' of 'y'", ynames[cols])
           else sprintf("the surfaces of columns %s of 'y'",
                        paste(sQuote(ynames[cols], FALSE), collapse = ", "))
    withCallingHandlers(
      tryCatch(expr, error = function(e)
        stop(sprintf("%s: %s", lab, conditionMessage(e)), call. = FALSE)),
      warning = function(w) {
        warning(sprintf("%s: %s", lab, conditionMessage(w)), call. = FALSE)
        invokeRestart("muffleWarning")
      })
  }
  keep <- function(fit, j, rows) {
    fit$call <- call
    fit <- .vd_name_fit(fit, nm$vars, fit$covnames %||% nm$covnames, ynames[j], nm$user)
    fit$rows <- rows
    .vd_offset_apply(fit, off[rows])
  }
  for (g in groups) {
    rows <- which(obs[, g[1L]])
    if (shared) {
      a <- col_args(g[1L], rows)
      a$.ymat <- Y[rows, g, drop = FALSE]
      column <- labelled(do.call(fun, a, quote = TRUE), g)
      for (k in seq_along(g)) fits[[g[k]]] <- keep(labelled(column(k), g[k]), g[k], rows)
      next
    }
    # tps() on the tridiagonal engine: one call fits every column of the
    # group, on one decomposition (its outputs taken column by column by
    # the fits below); the reference engine shares its decomposition
    # through a holder instead.  ptps() takes the batch where it runs on
    # that engine (and fits column by column where it does not)
    batch <- cache <- NULL
    if (!generalized && what %in% c("tps", "ptps") && length(g) > 1L && is.null(args$ftrue) &&
        !identical(args$scale, "auto") && .vd_engine(args$engine) == "lapack") {
      batch <- new.env(parent = emptyenv())
      batch$Y <- Y[rows, g, drop = FALSE]
    } else if (!generalized && what == "tps") {
      cache <- .Call(C_vdr_decomp_cache, NULL)
    }
    for (j in g) {
      a <- col_args(j, rows)
      if (!is.null(cache)) a$.cache <- cache
      if (!is.null(batch)) {
        batch$j <- match(j, g)
        a$.batch <- batch
      }
      fits[[j]] <- keep(labelled(do.call(fun, a, quote = TRUE), j), j, rows)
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
              status = vapply(fits, function(f) as.integer(f$status %||% NA), 0L),
              groups = length(groups))
  if (generalized) out <- .vd_multi_glm(out, v)
  class(out) <- "vdmulti"
  out
}

# What a fit of several responses with a family adds: the family, and per
# column the deviance, the criterion that chose lambda and its score, and
# the IRLS's iterations and convergence.
.vd_multi_glm <- function(out, v) {
  fits <- out$fits
  out$family <- fits[[1L]]$family
  out$deviance <- v("deviance")
  out$criterion <- vapply(fits, `[[`, "", "criterion")
  out$score <- v("score")
  out$iter <- vapply(fits, function(f) as.integer(f$iter), 0L)
  out$converged <- vapply(fits, `[[`, NA, "converged")
  out$gcv <- NULL; out$rss <- NULL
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
  for (k in c("terms", "coord.terms", "extra.formulas", "datavars", "xlevels", "contrasts",
              "offset.argument", "offset.terms"))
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
# type: as residuals() of each surface's fit (NULL: its default, "response"
# for the Gaussian fits, "deviance" with a family).
residuals.vdmulti <- function(object, type = NULL, ...)
  .vd_multi_matrix(object, function(f)
    if (is.null(type)) residuals(f) else residuals(f, type = type))
# The prior weights as given (NULL for Gaussian fits without weights).
weights.vdmulti <- function(object, ...) {
  if (is.null(object$family) && all(vapply(object$fits, function(f) is.null(f$prior.weights), NA)))
    return(NULL)
  .vd_multi_matrix(object, function(f) f$prior.weights %||% rep(1, length(f$rows)))
}
hatvalues.vdmulti <- function(model, ...)
  .vd_multi_matrix(model, function(f) {
    if (is.null(f$hat)) stop("the hat-matrix diagonal was not computed (hat = FALSE)", call. = FALSE)
    f$hat
  })
rstandard.vdmulti <- function(model, ...) .vd_multi_matrix(model, function(f) unname(.vd_rstandard(f)))
cooks.distance.vdmulti <- function(model, ...)
  .vd_multi_matrix(model, function(f) unname(cooks.distance(f)))
deviance.vdmulti <- function(object, ...) object$deviance %||% object$rss
df.residual.vdmulti <- function(object, ...) object$nobs - object$edf
sigma.vdmulti <- function(object, ...) vapply(object$fits, .vd_sigma, 0)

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
                            interval = c("none", "confidence", "prediction")) {
  interval <- match.arg(interval)
  if (is.null(newdata)) {
    if (isTRUE(se.fit) || interval != "none")
      stop("give 'newdata' for standard errors or intervals of a fit of several surfaces",
           call. = FALSE)
    # with a family, predict() of each fit (the link scale unless type =
    # "response" is passed on)
    if (!is.null(object$family)) return(.vd_multi_matrix(object, function(f) predict(f, ...)))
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
    return(list(fit = fit, se.fit = se, residual.scale = vapply(p, `[[`, 0, "residual.scale")))
  }
  if (is.matrix(p[[1L]])) {
    # derivatives: a matrix of components per surface, stacked as the
    # third dimension of an array (points x components x surfaces)
    out <- array(unlist(p, use.names = FALSE), c(dim(p[[1L]]), length(p)),
                 dimnames = list(rownames(p[[1L]]), colnames(p[[1L]]), object$ynames))
    return(out)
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
  if (!is.null(x$family))
    return(data.frame(lambda = x$lambda, log10.nlambda = x$loglambda, edf = x$edf,
                      criterion = x$criterion, score = x$score, deviance = x$deviance,
                      scale = x$sigma2, nobs = x$nobs, iter = x$iter, row.names = x$ynames,
                      check.names = FALSE))
  data.frame(lambda = x$lambda, log10.nlambda = x$loglambda, edf = x$edf,
             GCV = x$gcv, sigma2 = x$sigma2, nobs = x$nobs, row.names = x$ynames,
             check.names = FALSE)
}

print.vdmulti <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  f1 <- x$fits[[1L]]
  if (is.na(x$d)) cat(.vd_model_title(f1), ", ", length(x$fits), " responses\n", sep = "")
  else .vd_print_heading(list(title = .vd_model_title(f1), m = x$m, d = x$d, vars = x$vars,
                              yname = sprintf("%d surfaces", length(x$fits))))
  if (!is.null(x$family))
    cat("Family: ", x$family$family, "   link: ", x$family$link, "\n", sep = "")
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  tab <- .vd_multi_table(x)
  show <- if (nrow(tab) > 20L) tab[seq_len(20L), , drop = FALSE] else tab
  num <- vapply(show, is.numeric, NA)
  show[num] <- lapply(show[num], signif, digits)
  print(show)
  if (nrow(tab) > 20L) cat("... and", nrow(tab) - 20L, "more surfaces\n")
  if (!is.null(x$converged) && !all(x$converged))
    cat("IRLS NOT converged for ", paste(x$ynames[!x$converged], collapse = ", "), "\n", sep = "")
  cat("\n", if (is.na(x$n)) "chunked data, " else paste0(x$n, " rows, "), length(x$fits),
      " surfaces, lambda chosen by ", paste(unique(x$criterion %||% x$method), collapse = "/"),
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
  tab <- .vd_multi_table(object)
  if (!is.null(object$rss)) tab$rss <- object$rss
  out <- list(call = object$call, table = tab,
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

# The names of the response columns the reader of a chunked fit returns,
# read from the first chunk (NULL for a vector).
.vd_chunk_ynames <- function(chunks, reader) {
  if (!length(chunks)) return(NULL)
  d <- tryCatch(reader(chunks[[1L]]), error = function(e) NULL)
  if (!is.list(d) || is.data.frame(d) || length(dim(d$y)) != 2L || ncol(d$y) < 2L) return(NULL)
  ynames <- .vd_colnames(d$y, "y")
  if (anyDuplicated(ynames)) ynames <- make.unique(ynames)
  ynames
}

# ---- chunked fits of a response matrix ----
#
# One pass over the chunks serves every column.  The columns are kept in
# groups with the same observed rows so far, each group with the triangle
# of [X | Y_g] over those rows.  A chunk in which the columns of a group
# are missing at different rows splits the group: the triangle of a subset
# of its columns is the triangle of the matching columns of its triangle
# (an orthogonal transformation of the rows leaves the least-squares
# problems unchanged), brought back to triangular form.  The chunk's rows
# are then folded into each group's triangle.

# The triangle of the columns (1..p, p + idx) of the triangle R of [X | Y].
.vd_sub_triangle <- function(R, p, idx) {
  k <- ncol(R) - p
  if (length(idx) == k && all(idx == seq_len(k))) return(R)
  b <- R[, c(seq_len(p), p + idx), drop = FALSE]
  q <- ncol(b)
  out <- .Call(C_vdr_qr_reduce, b[, -q, drop = FALSE], b[, q], NULL)
  if (out$info != 0L) stop(sprintf("the triangle could not be split (status %d)", out$info),
                           call. = FALSE)
  out$R
}

# Split the groups (list of list(cols, R, n, wsum, box)) so that within
# each the columns share the key (their missing rows in the chunk at hand).
.vd_split_groups <- function(groups, key, p) {
  unlist(lapply(groups, function(g) {
    parts <- split(seq_along(g$cols), factor(key[g$cols], levels = unique(key[g$cols])))
    if (length(parts) == 1L) return(list(g))
    lapply(parts, function(idx) {
      h <- g
      h$cols <- g$cols[idx]
      if (!is.null(g$R)) h$R <- .vd_sub_triangle(g$R, p, idx)
      h
    })
  }), recursive = FALSE, use.names = FALSE)
}

# One future's share for a matrix response: as .vd_reduce_group, folding
# each chunk into the triangles of the groups of columns.
.vd_reduce_group_multi <- function(g, reader, setup, progress) {
  groups <- list(list(cols = seq_len(setup$ny), R = NULL, n = 0, wsum = 0, box = NULL))
  info <- vector("list", length(g$idx))
  for (k in seq_along(g$idx)) {
    failed <- function(msg) list(failed = g$idx[k], message = msg)
    d <- tryCatch(reader(g$desc[[k]]), error = function(e) e)
    if (inherits(d, "error")) return(failed(conditionMessage(d)))
    d <- .vd_chunk_data(d, setup)
    if (is.character(d)) return(failed(d))
    info[[k]] <- list(weighted = !is.null(d$w), names = d$names)
    pos <- if (is.null(d$w)) rep(TRUE, nrow(d$x)) else d$w > 0
    xu <- d$x[pos, , drop = FALSE]; Y <- d$y[pos, , drop = FALSE]
    w <- if (!is.null(d$w)) d$w[pos]
    if (nrow(xu)) {
      xs <- if (!is.null(setup$coord)) .vd_apply_coord(xu, setup$coord) else xu
      X <- if (setup$kind == "tps") {
        out <- tryCatch(.Call(C_vdr_tps_design, xs, setup$basis, setup$m), error = function(e) e)
        if (inherits(out, "error")) return(failed(conditionMessage(out)))
        if (out$info != 0L) return(failed(sprintf("the reduction failed (status %d)", out$info)))
        out$R
      } else xs
      p <- ncol(X)
      if (!is.null(w)) { sw <- sqrt(w); X <- sw * X; Y <- sw * Y }
      miss <- is.na(Y)
      key <- if (any(miss)) vapply(seq_len(ncol(Y)), function(j)
        paste(which(miss[, j]), collapse = ","), "") else rep("", ncol(Y))
      groups <- tryCatch(.vd_split_groups(groups, key, p), error = function(e) e)
      if (inherits(groups, "error")) return(failed(conditionMessage(groups)))
      for (gi in seq_along(groups)) {
        gr <- groups[[gi]]
        rows <- !miss[, gr$cols[1L]]
        if (!any(rows)) next
        yc <- Y[rows, gr$cols, drop = FALSE]
        q <- ncol(yc)
        out <- tryCatch(.Call(C_vdr_qr_reduce, cbind(X[rows, , drop = FALSE], yc[, -q, drop = FALSE]),
                              yc[, q], gr$R), error = function(e) e)
        if (inherits(out, "error")) return(failed(conditionMessage(out)))
        if (out$info != 0L) return(failed(sprintf("the reduction failed (status %d)", out$info)))
        gr$R <- out$R
        gr$n <- gr$n + sum(rows)
        if (!is.null(w)) gr$wsum <- gr$wsum + sum(w[rows])
        gr$box <- apply(rbind(gr$box, xu[rows, , drop = FALSE]), 2L, range)
        groups[[gi]] <- gr
      }
    }
    progress(sprintf("chunk %d reduced", g$idx[k]))
  }
  list(groups = groups, info = info, n = sum(vapply(groups, `[[`, 0, "n")))
}

# The groups of two disjoint sets of chunks merged: the common refinement
# of their partitions of the columns, the triangles of each pair merged.
.vd_merge_groups <- function(a, b, p) {
  out <- list()
  for (ga in a) for (gb in b) {
    cols <- intersect(ga$cols, gb$cols)
    if (!length(cols)) next
    ra <- if (!is.null(ga$R)) .vd_sub_triangle(ga$R, p, match(cols, ga$cols))
    rb <- if (!is.null(gb$R)) .vd_sub_triangle(gb$R, p, match(cols, gb$cols))
    R <- if (is.null(ra)) rb else if (is.null(rb)) ra else {
      m <- .Call(C_vdr_qr_merge, ra, rb)
      if (m$info != 0L) stop(sprintf("merging triangles failed (status %d)", m$info),
                             call. = FALSE)
      m$R
    }
    out[[length(out) + 1L]] <- list(cols = cols, R = R, n = ga$n + gb$n,
                                    wsum = ga$wsum + gb$wsum,
                                    box = if (is.null(ga$box)) gb$box else if (is.null(gb$box)) ga$box
                                          else apply(rbind(ga$box, gb$box), 2L, range))
  }
  out
}

# The per-column reductions of a matrix response read in one pass: a list
# of what .vd_reduce_chunks returns for one response (R, nobs, nchunks,
# weighted, wbar, box), one per column.  turn (NULL: none) takes a group's
# triangle of [X | Y_g] to that of the fit's parametrisation (the kernel
# columns of a thin-plate fit turned by q2), p the columns of X before and
# after.
.vd_reduce_chunks_multi <- function(chunks, reader, setup, turn = NULL) {
  res <- .vd_reduce_chunks(chunks, reader, setup, multi = TRUE)
  p <- res$p
  groups <- res$groups[[1L]]
  for (g in res$groups[-1L]) groups <- .vd_merge_groups(groups, g, p)
  out <- vector("list", setup$ny)
  for (g in groups) {
    if (is.null(g$R) || g$n == 0)
      stop(sprintf("column%s %s of 'y' %s no observed values%s: drop %s",
                   if (length(g$cols) > 1L) "s" else "",
                   paste(sQuote(setup$ynames[g$cols], FALSE), collapse = ", "),
                   if (length(g$cols) > 1L) "have" else "has",
                   if (res$weighted) " of positive weight" else "",
                   if (length(g$cols) > 1L) "them" else "it"), call. = FALSE)
    R <- if (is.null(turn)) g$R else turn(g$R)
    q <- ncol(R) - length(g$cols)
    wbar <- if (res$weighted) g$wsum / g$n else NA_real_
    if (res$weighted) R <- R / sqrt(wbar)
    iq <- seq_len(q)
    # the group's columns are fitted together on one decomposition of the
    # triangle (.vd_fit_triangle), which keeps it here
    batch <- new.env(parent = emptyenv())
    batch$Rx <- R[iq, iq, drop = FALSE]
    batch$Z <- R[iq, q + seq_along(g$cols), drop = FALSE]
    batch$rho <- vapply(seq_along(g$cols), function(k) sqrt(sum(R[q + seq_len(k), q + k]^2)), 0)
    for (k in seq_along(g$cols)) {
      Rk <- matrix(0, q + 1L, q + 1L)
      Rk[iq, iq] <- R[iq, iq]
      Rk[iq, q + 1L] <- R[iq, q + k]
      Rk[q + 1L, q + 1L] <- batch$rho[k]
      out[[g$cols[k]]] <- list(R = Rk, nobs = g$n, nchunks = res$nchunks,
                               weighted = res$weighted, wbar = wbar, box = g$box,
                               batch = batch, k = k)
    }
  }
  attr(out, "groups") <- length(groups)
  out
}

# A chunked fit of every column of a matrix response: finish(red, j) turns
# the reduction of column j into its fit.
.vd_multi_chunked <- function(call, ynames, reds, finish) {
  fits <- lapply(seq_along(ynames), function(j) {
    fit <- withCallingHandlers(
      tryCatch(finish(reds[[j]]), error = function(e)
        stop(sprintf("the surface of column '%s' of 'y': %s", ynames[j], conditionMessage(e)),
             call. = FALSE)),
      warning = function(w) {
        warning(sprintf("the surface of column '%s' of 'y': %s", ynames[j], conditionMessage(w)),
                call. = FALSE)
        invokeRestart("muffleWarning")
      })
    fit$call <- call
    fit$yname <- ynames[j]
    fit
  })
  names(fits) <- ynames
  v <- function(what) vapply(fits, function(f) as.double(f[[what]] %||% NA_real_), 0)
  out <- list(call = call, fits = fits, ynames = ynames, n = NA_integer_,
              d = fits[[1L]]$d %||% NA_integer_, m = fits[[1L]]$m %||% NA_integer_,
              vars = fits[[1L]]$vars, kind = "chunked",
              method = fits[[1L]]$method %||% "GCV",
              lambda = v("lambda"), loglambda = v("loglambda"), edf = v("edf"),
              gcv = v("gcv"), rss = v("rss"), sigma2 = v("sigma2"),
              nobs = vapply(fits, function(f) as.integer(f$nobs), 0L),
              status = vapply(fits, function(f) as.integer(f$status), 0L),
              groups = attr(reds, "groups"))
  class(out) <- "vdmulti"
  out
}

# The Gaussian log-likelihood of each surface (logLik.vdfit): a "logLik"
# object holding one value per surface, with the degrees of freedom and
# observations of each; AIC() and BIC() give one value per surface from it.
logLik.vdmulti <- function(object, ...) {
  ll <- lapply(object$fits, logLik)
  structure(vapply(ll, as.numeric, 0), names = object$ynames,
            nobs = vapply(ll, function(l) as.integer(attr(l, "nobs")), 0L),
            df = vapply(ll, attr, 0, "df"),
            class = c("vdmulti_logLik", "logLik"))
}

# One line per surface: its log-likelihood, degrees of freedom and
# observations.
print.vdmulti_logLik <- function(x, digits = getOption("digits"), ...) {
  cat("'log Lik.' of each surface:\n")
  print(data.frame(logLik = format(c(unclass(x)), digits = digits), df = format(attr(x, "df"), digits = digits),
                   nobs = attr(x, "nobs"), row.names = names(x) %||% seq_along(x)))
  invisible(x)
}

.vd_multi_ic <- function(object, k, what, ...) {
  if (...length())
    stop(sprintf("%s() of a fit of several surfaces takes that fit alone: it gives one value per surface; compare fits surface by surface",
                 what), call. = FALSE)
  ll <- logLik(object)
  k <- if (is.null(k)) log(attr(ll, "nobs")) else k
  stats::setNames(-2 * as.numeric(ll) + k * attr(ll, "df"), object$ynames)
}
AIC.vdmulti <- function(object, ..., k = 2) .vd_multi_ic(object, k, "AIC", ...)
BIC.vdmulti <- function(object, ...) .vd_multi_ic(object, NULL, "BIC", ...)

# The posterior covariance of each surface's coefficients: a list of
# matrices named by the surfaces (the surfaces may differ in their centres,
# and no covariance joins two surfaces).
vcov.vdmulti <- function(object, ...) {
  .vd_check_dots(..., .fun = "vcov")
  out <- lapply(seq_along(object$fits), function(j)
    tryCatch(vcov(object$fits[[j]]), error = function(e)
      stop(sprintf("the surface of column '%s' of 'y': %s", object$ynames[j], conditionMessage(e)),
           call. = FALSE)))
  names(out) <- object$ynames
  out
}
