# Reduced-basis thin-plate and semi-norm fits of data read chunk by chunk.
#
# Each chunk's design [X_i | y_i] is reduced where it is read to the upper
# triangle of its Householder QR; the chunks of one future fold into a
# running triangle, the futures' triangles merge pairwise by a QR of the two
# stacked, and the GCV fit runs on the final (p+1) x (p+1) triangle with the
# criterion counting every observation.  The futures run wherever the
# user's future::plan() says; without future.apply the same code runs
# sequentially through lapply().

# ---- running the reductions ----

.vd_have <- function(pkg) requireNamespace(pkg, quietly = TRUE)

# How many futures to split the chunks into: one per worker of the current
# plan (sequential: one).
.vd_nworkers <- function() {
  if (!.vd_have("future")) return(1L)
  n <- suppressWarnings(as.numeric(future::nbrOfWorkers()))
  if (!is.finite(n) || n < 1) 1L else as.integer(min(n, 1e6))
}

# FUN(X[[i]], reader, setup, progress) for every i.  The function shipped to
# the workers is a closure over just these three (and the package
# namespace), so that the globals the reader needs are found by scanning it
# and nothing else of the caller's travels.
.vd_parallel_lapply <- function(X, FUN, reader, setup, progress) {
  env <- new.env(parent = asNamespace("vandrel"))
  env$reader <- reader; env$setup <- setup; env$progress <- progress; env$FUN <- FUN
  job <- local(function(g) FUN(g, reader, setup, progress), env)
  if (.vd_have("future.apply"))
    return(future.apply::future_lapply(X, job, future.seed = NULL,
                                       future.scheduling = 1))
  if (.vd_have("future") && !inherits(future::plan(), "sequential"))
    stop("a parallel future plan is set but package 'future.apply' is not installed: install it, or use plan(sequential)",
         call. = FALSE)
  lapply(X, job)
}

# A progress function for n steps: progressr's progressor when available
# (silent unless the user has asked for progress with progressr::handlers()
# or with_progress()), otherwise a no-op.
.vd_progressor <- function(n, envir = parent.frame()) {
  if (.vd_have("progressr")) progressr::progressor(steps = n, envir = envir)
  else function(...) invisible(NULL)
}

.vd_chunk_label <- function(chunks, i) {
  ch <- chunks[[i]]
  nm <- names(chunks)
  desc <- if (!is.null(nm) && nzchar(nm[i])) nm[i] else
    if (is.character(ch) && length(ch) == 1L) ch else NULL
  if (is.null(desc) || identical(desc, as.character(i))) sprintf("chunk %d", i)
  else sprintf("chunk %d (%s)", i, desc)
}

.vd_check_chunks <- function(chunks) {
  if (is.data.frame(chunks) || !(is.list(chunks) || is.atomic(chunks)) || !length(chunks))
    stop("'chunks' must be a non-empty list or vector of chunk descriptions (file names, for example); split a data frame with split()",
         call. = FALSE)
  if (is.atomic(chunks)) chunks <- as.list(chunks)
  chunks
}

.vd_check_reader <- function(reader) {
  if (is.null(reader)) return(function(chunk) chunk)
  if (!is.function(reader))
    stop("'reader' must be a function turning one chunk description into its data", call. = FALSE)
  reader
}

# The coordinates (element xname, or 'x' for a design 'X') of the list a
# reader returned, as a matrix; a message when they or y are missing.
.vd_chunk_x <- function(d, xname) {
  if (!is.list(d)) return("the reader must return a list with elements 'x' and 'y'")
  x <- d[[xname]]
  if (is.null(x) && xname == "X") x <- d[["x"]]
  if (is.null(x) || is.null(d$y))
    return(sprintf("the reader must return a list with elements '%s' and 'y'", xname))
  tryCatch(.vd_matrix(x, xname), error = conditionMessage)
}

# What one chunk's reader returned, as list(x, y, w, names, off): x a
# double matrix of setup$ncol columns (NULL: any), its columns in the order
# of the fit's coordinates setup$vars when both carry names; w the chunk's
# weights (NULL: none); names the chunk's column names when it has them;
# off the offset named by setup$offset (NULL: none), already taken from y.
# A string says what is wrong.
.vd_chunk_data <- function(d, setup) {
  xname <- setup$xname; wname <- setup$weights; oname <- setup$offset
  if (is.data.frame(d) && "y" %in% names(d) && ncol(d) > 1L) {
    for (v in c(wname, oname)) if (!(v %in% names(d)))
      return(sprintf("the data frame has no column '%s' (named by '%s')", v,
                     if (identical(v, wname)) "weights" else "offset"))
    keep <- !(names(d) %in% c("y", wname, oname))
    d <- list(x = d[keep], y = d$y, weights = if (!is.null(wname)) d[[wname]],
              offset = if (!is.null(oname)) d[[oname]])
    wname <- "weights"
    if (!is.null(oname)) oname <- "offset"
  }
  x <- .vd_chunk_x(d, xname)
  if (is.character(x)) return(x)
  if (is.null(setup$ny)) {
    y <- tryCatch(.vd_vector(d$y, "y", nrow(x)), error = conditionMessage)
    if (is.character(y)) return(y)
  } else {
    # a matrix response, a column per surface, NA where a value is missing
    y <- d$y
    if (is.data.frame(y)) y <- as.matrix(y)
    if (!(is.numeric(y) || is.logical(y)) || length(dim(y)) != 2L || ncol(y) != setup$ny)
      return(sprintf("the reader returned a 'y' that is not a matrix of %d columns, as the first chunk's",
                     setup$ny))
    if (nrow(y) != nrow(x))
      return(sprintf("'y' has %d rows but '%s' has %d", nrow(y), xname, nrow(x)))
    storage.mode(y) <- "double"
    if (any(is.infinite(y) | is.nan(y)))
      return("'y' contains infinite or NaN values: only NA marks a missing value")
  }
  if (is.null(wname)) wname <- "weights"
  w <- d[[wname]]
  if (!is.null(w)) {
    w <- tryCatch(.vd_vector(w, "weights", nrow(x)), error = conditionMessage)
    if (is.character(w)) return(w)
    if (any(w < 0)) return("'weights' must be non-negative")
  } else if (!is.null(setup$weights)) {
    return(sprintf("the reader returned no element '%s' (named by 'weights')", setup$weights))
  }
  off <- .vd_chunk_offset(d, oname, nrow(x))
  if (is.character(off)) return(off)
  if (!is.null(off)) y <- y - off
  # columns by name when the chunk and the fit both name them, by position
  # when either does not
  cn <- colnames(x)
  if (is.null(cn) || !all(nzchar(cn))) cn <- NULL
  if (!is.null(cn) && !is.null(setup$vars)) {
    if (anyDuplicated(cn) || !setequal(cn, setup$vars))
      return(sprintf("its columns are named %s, but the fit's %s are %s (the names of %s): rename the columns, or drop the names to match them by position%s",
                     paste(cn, collapse = ", "), if (setup$kind == "tps") "coordinates" else "design columns",
                     paste(setup$vars, collapse = ", "), setup$namedby,
                     if (is.null(setup$weights) && any(grepl("^w", cn)))
                       "; name a column of weights with the 'weights' argument" else ""))
    x <- x[, setup$vars, drop = FALSE]
  }
  if (!is.null(setup$ncol) && ncol(x) != setup$ncol)
    return(sprintf("'%s' has %d columns, but %d were expected", xname, ncol(x), setup$ncol))
  list(x = x, y = y, w = w, names = cn, off = off)
}

# One future's share: read its chunks one after the other and fold each into
# a running triangle, rows of weight w scaled by sqrt(w) (those of weight
# zero left out).  Returns the triangle, the observations of positive
# weight, the sum of the weights, the range of the coordinates, and per
# chunk whether it had weights and its column names.  Never throws: a
# failure is returned with the index of the chunk at fault.  Defined at the
# top level so that only its arguments travel to the worker.
.vd_reduce_group <- function(g, reader, setup, progress) {
  r <- NULL; n <- 0; wsum <- 0; box <- NULL
  info <- vector("list", length(g$idx))
  for (k in seq_along(g$idx)) {
    d <- tryCatch(reader(g$desc[[k]]), error = function(e) e)
    if (inherits(d, "error"))
      return(list(failed = g$idx[k], message = conditionMessage(d)))
    d <- .vd_chunk_data(d, setup)
    if (is.character(d)) return(list(failed = g$idx[k], message = d))
    info[[k]] <- list(weighted = !is.null(d$w), names = d$names)
    sw <- NULL
    if (!is.null(d$w)) {
      pos <- d$w > 0
      d$x <- d$x[pos, , drop = FALSE]; d$y <- d$y[pos]
      wsum <- wsum + sum(d$w[pos])
      sw <- sqrt(d$w[pos])
    }
    if (length(d$y)) {
      box <- apply(rbind(box, d$x), 2L, range)
      if (!is.null(setup$coord)) d$x <- .vd_apply_coord(d$x, setup$coord)
      out <- tryCatch(if (setup$kind == "tps")
        .Call(C_vdr_tps_reduce, d$x, d$y, setup$basis, setup$m, r, sw)
        else if (is.null(sw)) .Call(C_vdr_qr_reduce, d$x, d$y, r)
        else .Call(C_vdr_qr_reduce, sw * d$x, sw * d$y, r), error = function(e) e)
      if (inherits(out, "error"))
        return(list(failed = g$idx[k], message = conditionMessage(out)))
      if (out$info != 0L)
        return(list(failed = g$idx[k],
                    message = sprintf("the reduction failed (status %d)", out$info)))
      r <- out$R; n <- n + length(d$y)
    }
    progress(sprintf("chunk %d reduced", g$idx[k]))
  }
  list(R = r, n = n, wsum = wsum, box = box, info = info)
}

# Merge triangles pairwise, level by level.
.vd_merge_tree <- function(rs) {
  while (length(rs) > 1L) {
    odd <- length(rs) %% 2L == 1L
    m <- length(rs) %/% 2L
    nx <- lapply(seq_len(m), function(i) {
      out <- .Call(C_vdr_qr_merge, rs[[2L * i - 1L]], rs[[2L * i]])
      if (out$info != 0L) stop(sprintf("merging triangles failed (status %d)", out$info),
                               call. = FALSE)
      out$R
    })
    rs <- if (odd) c(nx, rs[length(rs)]) else nx
  }
  rs[[1L]]
}

# Reduce every chunk; list(R, nobs, nchunks, weighted, box).  Stops naming
# the first chunk that failed, after every future has finished.  Chunks are
# weighted all or none; without names to match against (setup$vars NULL)
# every named chunk must name its columns as the first one does.  The
# weights are scaled to mean 1 over the observations of positive weight
# (.vd_unit_weights): the final triangle is divided by the square root of
# their mean, and nobs counts those observations.
.vd_reduce_chunks <- function(chunks, reader, setup, multi = FALSE) {
  nch <- length(chunks)
  ng <- min(nch, .vd_nworkers())
  idx <- split(seq_len(nch), ceiling(seq_len(nch) * ng / nch))
  groups <- lapply(idx, function(i) list(idx = i, desc = chunks[i]))
  names(groups) <- NULL
  progress <- .vd_progressor(nch)
  res <- .vd_parallel_lapply(groups, if (multi) .vd_reduce_group_multi else .vd_reduce_group,
                             reader = reader, setup = setup, progress = progress)
  failed <- Filter(function(r) !is.null(r$failed), res)
  if (length(failed)) {
    first <- failed[[which.min(vapply(failed, `[[`, 0, "failed"))]]
    stop(sprintf("%s could not be reduced: %s%s", .vd_chunk_label(chunks, first$failed),
                 first$message,
                 if (length(failed) > 1L) sprintf(" (and %d more chunk%s failed)", length(failed) - 1L,
                                                  if (length(failed) > 2L) "s" else "") else ""),
         call. = FALSE)
  }
  info <- unlist(lapply(res, `[[`, "info"), recursive = FALSE)
  weighted <- vapply(info, `[[`, TRUE, "weighted")
  if (any(weighted) && !all(weighted)) {
    k <- which(weighted != weighted[1L])[1L]
    stop(sprintf("%s %s weights where %s %s: give weights for every chunk or for none",
                 .vd_chunk_label(chunks, k), if (weighted[k]) "has" else "has no",
                 .vd_chunk_label(chunks, 1L), if (weighted[1L]) "has" else "has none"),
         call. = FALSE)
  }
  if (is.null(setup$vars)) {
    nms <- lapply(info, `[[`, "names")
    named <- which(!vapply(nms, is.null, TRUE))
    bad <- named[!vapply(nms[named], identical, TRUE, nms[[named[1L]]])]
    if (length(bad))
      stop(sprintf("%s names its columns %s, but %s names them %s: the fit has no names to match them by, so name the columns of %s, or give every chunk its columns in one order",
                   .vd_chunk_label(chunks, bad[1L]), paste(nms[[bad[1L]]], collapse = ", "),
                   .vd_chunk_label(chunks, named[1L]), paste(nms[[named[1L]]], collapse = ", "),
                   setup$namedby), call. = FALSE)
  }
  if (multi) {
    # the futures' groups of columns and their triangles (multi.R)
    nobs <- sum(vapply(res, `[[`, 0, "n"))
    if (!nobs)
      stop(if (any(weighted)) "the chunks hold no observations of positive weight"
           else "the chunks hold no observations", call. = FALSE)
    p <- if (setup$kind == "tps") .vd_npoly(setup$m, setup$ncol) + nrow(setup$basis)
         else setup$ncol
    return(list(groups = lapply(res, `[[`, "groups"), p = p, nchunks = nch,
                weighted = any(weighted)))
  }
  rs <- Filter(Negate(is.null), lapply(res, `[[`, "R"))
  nobs <- sum(vapply(res, `[[`, 0, "n"))
  if (!length(rs))
    stop(if (any(weighted)) "the chunks hold no observations of positive weight"
         else "the chunks hold no observations", call. = FALSE)
  R <- .vd_merge_tree(rs)
  wbar <- if (any(weighted)) sum(vapply(res, `[[`, 0, "wsum")) / nobs else NA_real_
  if (any(weighted)) R <- R / sqrt(wbar)
  boxes <- Filter(Negate(is.null), lapply(res, `[[`, "box"))
  list(R = R, nobs = nobs, nchunks = nch, weighted = any(weighted), wbar = wbar,
       box = apply(do.call(rbind, boxes), 2L, range))
}

# ---- the fit on the final triangle ----

# The factor Ra of Rx'Rx + nobs lambda S (by a QR of Rx stacked on a square
# root of the penalty), from which h_i = |Ra^-T x_i|^2.
.vd_hat_factor <- function(rx, S, a, sroot = .vd_penalty_root(S)) {
  stacked <- rbind(rx, sqrt(a) * sroot)
  out <- .Call(C_vdr_qr_reduce, stacked, numeric(nrow(stacked)), NULL)
  p <- ncol(rx)
  out$R[seq_len(p), seq_len(p), drop = FALSE]
}

# Response k of vdr_snsm_columns' results, as vdr_snsm returns one.
.vd_snsm_column <- function(k, all) {
  list(coef = all$coef[, k], y = all$y[, k],
       hatdiag = if (length(all$hatdiag)) all$hatdiag[, k] else numeric(0),
       lamrange = all$lamrange[, k], rsum = all$rsum[, k], isum = all$isum, sv = all$sv,
       crit = all$crit[, 3L * (k - 1L) + 1:3, drop = FALSE],
       critsum = all$critsum[, 3L * (k - 1L) + 1:3, drop = FALSE],
       info = all$info[k], nnull = all$nnull)
}

# A square root B of a non-negative definite penalty S (B'B = S).
.vd_penalty_root <- function(S) {
  e <- eigen(S, symmetric = TRUE)
  sqrt(pmax(e$values, 0)) * t(e$vectors)
}

.vd_fit_triangle <- function(red, S, nnull, lambda, ngrid, cost, truncate, tau, routine,
                             decomp = 1L, lam_adjust = function(lr) lr, method = "GCV",
                             df = NULL) {
  R <- red$R; nobs <- red$nobs
  p <- ncol(R) - 1L
  if (nobs > .Machine$integer.max)
    stop(sprintf("%.0f observations are more than a fit can count (at most %d)", nobs,
                 .Machine$integer.max), call. = FALSE)
  what <- if (isTRUE(red$weighted)) "observations of positive weight" else "observations"
  if (nobs < p)
    stop(sprintf("the chunks hold %d %s but the fit has %d coefficients: it needs at least as many observations",
                 as.integer(nobs), what, p), call. = FALSE)
  if (nobs <= nnull)
    stop(sprintf("%d %s cannot determine the %d unpenalised coefficients", nobs, what, nnull),
         call. = FALSE)
  if (!is.null(df) && !is.null(lambda))
    stop("give either 'lambda' or 'df', not both", call. = FALSE)
  df <- .vd_df(df, nnull, p)
  lamrange <- lam_adjust(.vd_lambda_range(lambda, nobs))
  job <- 10L * (!is.null(lambda)) + 1000L * isTRUE(truncate)
  # the semi-norm engine on the triangle: design Rx, response z, the
  # criterion counting nobs observations and rho^2 outside the range
  b <- red$batch
  out <- if (is.null(b)) {
    .Call(C_vdr_snsm, R[seq_len(p), seq_len(p), drop = FALSE], R[seq_len(p), p + 1L],
          S, as.integer(nnull), lamrange, as.integer(ngrid), as.double(cost),
          as.double(tau), job, NULL, NULL, df, .vd_criterion_code(method), decomp,
          as.integer(nobs), R[p + 1L, p + 1L]^2)
  } else {
    # a column of a matrix response: every column of its group fitted at
    # the first request, on one decomposition of the shared triangle (the
    # arguments are the same for all of them)
    if (is.null(b$fits)) {
      r <- ncol(b$Z)
      all <- .Call(C_vdr_snsm_columns, b$Rx, b$Z, S, as.integer(nnull),
                   rep(as.double(lamrange), r), as.integer(ngrid), as.double(cost),
                   as.double(tau), job, df, .vd_criterion_code(method), decomp,
                   as.integer(nobs), b$rho^2)
      b$fits <- lapply(seq_len(r), .vd_snsm_column, all = all)
      b$sroot <- if (!isTRUE(truncate)) .vd_penalty_root(S)
    }
    b$fits[[red$k]]
  }
  .vd_status(out$info, routine, fixed = length(lambda) == 1L || !is.null(df), method = method)
  sv <- out$sv[seq_len(out$isum[1])]
  lam <- out$rsum[1]
  edf <- out$isum[3] + sum(sv^2 / (sv^2 + nobs * lam))
  tabs <- .vd_crit_tables(list(crit = out$crit, critsum = out$critsum), ngrid, NULL,
                          nobs, out$isum[3])
  core <- list(coefficients = out$coef, fitted.values = NULL, residuals = NULL,
               hat = NULL, y = NULL, lambda = lam, loglambda = log10(nobs * lam),
               edf = edf, gcv = out$critsum[1, 2], rss = out$rsum[3],
               penalty = out$rsum[2], sigma2 = out$rsum[3] / (nobs - edf),
               nobs = as.integer(nobs), sv = sv, cost = cost, crit = tabs$crit,
               critsum = tabs$critsum, lambda.range = out$lamrange, status = out$info)
  core <- .vd_with_method(core, method, out)
  list(core = core, truncation = out$rsum[5], nnull = out$isum[3],
       hat.factor = if (!isTRUE(truncate))
         .vd_hat_factor(R[seq_len(p), seq_len(p), drop = FALSE], S, nobs * lam,
                        if (is.null(b)) .vd_penalty_root(S) else b$sroot))
}

# The 'weights' argument of a chunked fit: NULL (a list chunk's element
# 'weights', when there is one) or the name of the column (or element)
# holding them.
.vd_chunk_weights_arg <- function(weights) .vd_chunk_column_arg(weights, "weights", "w")

# The name of a column of every chunk given as argument `what` (NULL: none).
.vd_chunk_column_arg <- function(value, what, example) {
  if (is.null(value)) return(NULL)
  if (!is.character(value) || length(value) != 1L || is.na(value) || !nzchar(value) ||
      value == "y")
    stop(sprintf("'%s' must be the name of the column (or list element) of each chunk that holds the %s, such as \"%s\"",
                 what, what, example), call. = FALSE)
  value
}

.vd_common_chunk_args <- function(ngrid, cost, tau) {
  ngrid <- .vd_count(ngrid, "ngrid", 0L)
  if (length(cost) != 1L || !is.numeric(cost) || !is.finite(cost) || cost < 0)
    stop("'cost' must be a non-negative number", call. = FALSE)
  if (length(tau) != 1L || !is.numeric(tau) || !is.finite(tau) || tau < 0)
    stop("'tau' must be a non-negative number", call. = FALSE)
  ngrid
}

# ---- thin-plate on a reduced basis ----

# The fixed parts of a reduced-basis design: the monomials at the basis
# points, an orthonormal basis q2 of the null space of their transpose, and
# the penalty diag(0, q2' Kbb q2).
.vd_tps_setup <- function(basis, m) {
  nb <- nrow(basis); d <- ncol(basis)
  tb <- .C(C_dmaketg_, m = as.integer(m), npts = nb, ndim = d, pts = basis, ldpts = nb,
           covar = 0, ldcovar = 1L, ncovar = 0L, npoly = 0L, t = matrix(0, nb, .vd_npoly(m, d)),
           ldt = nb, iwork = integer(d + 1L), info = 0L)
  npoly <- tb$npoly
  qt <- qr(tb$t)
  if (qt$rank < npoly)
    stop("the basis points do not determine the polynomial part (they lie on a lower-dimensional set): spread them over the data",
         call. = FALSE)
  q2 <- qr.Q(qt, complete = TRUE)[, -seq_len(npoly), drop = FALSE]
  kbb <- .C(C_dmakekg_, m = as.integer(m), npts = nb, ndim = d, pts = basis, ldpts = nb,
            nbas = nb, bas = basis, ldbas = nb, k = matrix(0, nb, nb), ldk = nb)$k
  S <- matrix(0, nb, nb)
  ip <- npoly + seq_len(nb - npoly)
  pen <- crossprod(q2, kbb %*% q2)
  S[ip, ip] <- (pen + t(pen)) / 2
  list(npoly = npoly, q2 = q2, S = S)
}

# The chunks reduce the rows [T | K | y]; the design of the semi-norm
# problem is [T | K q2], so the kernel columns of the triangle are turned by
# q2 and the result brought back to a triangle.
.vd_tps_triangle <- function(R, npoly, q2, ny = 1L) {
  p1 <- ncol(R); nb <- nrow(q2)
  # the columns of the ny responses follow those of the design
  b <- cbind(R[, seq_len(npoly), drop = FALSE], R[, npoly + seq_len(nb), drop = FALSE] %*% q2,
             R[, npoly + nb + seq_len(ny - 1L), drop = FALSE])
  out <- .Call(C_vdr_qr_reduce, b, R[, p1], NULL)
  if (out$info != 0L) stop(sprintf("the final triangle could not be formed (status %d)", out$info),
                           call. = FALSE)
  out$R
}

tpsbasis_chunked <- function(chunks, reader = NULL, basis = NULL, sample = NULL,
                             nbasis = NULL, m = NULL, lambda = NULL, ngrid = 80L,
                             cost = 1, truncate = FALSE, tau = 1, weights = NULL,
                             df = NULL, engine = c("lapack", "linpack"),
                             method = c("GCV", "GML"), family = gaussian(), control = list(),
                             offset = NULL) {
  call <- match.call()
  fam <- .vd_glm_family(family)
  decomp <- .vd_decomp(engine)
  method <- .vd_method(method)
  chunks <- .vd_check_chunks(chunks)
  reader <- .vd_check_reader(reader)
  # a reader that returns a matrix y: one surface per column (multi.R)
  # (with a family, a two-column y is one binomial response)
  ynames <- if (is.null(fam)) .vd_chunk_ynames(chunks, reader)
  ngrid <- .vd_common_chunk_args(ngrid, cost, tau)
  wname <- .vd_chunk_weights_arg(weights)
  oname <- .vd_chunk_offset_arg(offset)
  if (is.null(basis)) {
    if (is.null(sample))
      stop("give the basis points in 'basis', or a sample of design points to choose them from in 'sample'",
           call. = FALSE)
  }
  ref <- .vd_matrix(if (is.null(sample)) basis else sample,
                    if (is.null(sample)) "basis" else "sample")
  d <- ncol(ref)
  # the coordinates are named by the sample (or the basis); chunks and the
  # basis are matched to those names when they have them
  nm <- .vd_default_names(ref, quote(x), quote(y))
  if (!is.null(sample)) sample <- ref
  m <- .vd_order(m, d)
  npoly <- .vd_npoly(m, d)
  basis <- .vd_basis_points(basis, nbasis, sample, npoly, d, if (!is.null(sample)) nm)
  nb <- nrow(basis)
  # the fit runs in centred, scaled coordinates, as the in-memory fit does;
  # the transform comes from the sample (or the basis points), as the
  # session does not see the data
  tr <- .vd_coord_transform(if (is.null(sample)) basis else sample)
  tr <- list(centre = tr$centre, scale = tr$scale)
  bs <- .vd_apply_coord(basis, tr)
  st <- .vd_tps_setup(bs, m)
  if (!is.null(fam)) {
    if (isTRUE(truncate))
      stop("truncate = TRUE is for Gaussian fits with the identity link only", call. = FALSE)
    .vd_glm_chunked_args(weights, df)
    return(.vd_glm_chunked_tps(call, fam, control, method, chunks, reader, basis, bs, tr, m,
                               d, npoly, st, lambda, cost, nm, oname))
  }
  setup <- list(kind = "tps", xname = "x", ncol = d, basis = unname(bs), m = m, coord = tr,
                vars = if (nm$user) nm$vars, weights = wname, offset = oname,
                namedby = if (is.null(sample)) "'basis'" else "'sample'")
  # the fit of one response from its reduction
  finish <- function(red) {
    if (red$nobs < nb)
      stop(sprintf("%d basis points but only %d observations%s: use at most as many basis points as observations",
                   nb, as.integer(red$nobs), if (red$weighted) " of positive weight" else ""),
           call. = FALSE)
    f <- .vd_fit_triangle(red, st$S, npoly, lambda, ngrid, cost, truncate, tau, "dtpkm_",
                          decomp, function(lr) .vd_lambda_range_coord(lr, lambda, m, d, tr),
                          method, df)
    theta <- f$core$coefficients
    f$core$coefficients <- c(theta[seq_len(npoly)], drop(st$q2 %*% theta[-seq_len(npoly)]))
    fit <- c(list(call = call, x = NULL, covariates = NULL, m = m, d = d, npoly = npoly,
                  ncovar = 0L, centres = basis, pure.error = NA_real_, nuniq = nb,
                  truncated = isTRUE(truncate),
                  engine = if (decomp == 1L) "lapack" else "linpack"),
             f$core,
             list(chunked = .vd_chunked_part(red, f, q2 = st$q2, weights = wname,
                                             offset = oname)))
    # names as the in-memory fit gives them: the coordinates those of the
    # sample or the basis
    fit$ncov1 <- 0L; fit$ncov2 <- 0L
    fit <- .vd_coord_units(fit, tr, bs)
    fit$vars <- nm$vars; fit$yname <- "y"; fit$user.names <- nm$user
    fit$offset.argument <- !is.null(oname)   # predict() needs it at new points
    colnames(fit$centres) <- nm$vars
    colnames(fit$chunked$box) <- nm$vars
    names(fit$coefficients) <- .vd_coef_names(fit)
    class(fit) <- c("tpsbasis", "tps", "vdfit")
    fit
  }
  if (!is.null(ynames)) {
    setup$ny <- length(ynames); setup$ynames <- ynames
    reds <- .vd_reduce_chunks_multi(chunks, reader, setup, function(R)
      .vd_tps_triangle(R, npoly, st$q2, ncol(R) - npoly - nb))
    return(.vd_multi_chunked(call, ynames, reds, finish))
  }
  red <- .vd_reduce_chunks(chunks, reader, setup)
  red$R <- .vd_tps_triangle(red$R, npoly, st$q2)
  finish(red)
}

# What a chunked fit keeps of its reduction: the number of chunks, the
# final triangle, the factor of the posterior precision (hat values and
# standard errors), the mean of the positive weights (NA: unweighted),
# the range of the coordinates, and how the chunks were read (the names
# of the weights and of the offset).
.vd_chunked_part <- function(red, f, q2 = NULL, weights = NULL, offset = NULL) {
  list(nchunks = red$nchunks, triangle = red$R, q2 = q2, hat.factor = f$hat.factor,
       wbar = red$wbar, box = red$box, weights = weights, offset = offset)
}

# ---- general semi-norm problems ----

snsm_chunked <- function(chunks, reader = NULL, S, nnull, lambda = NULL, ngrid = 80L,
                         cost = 1, truncate = FALSE, tau = 1, weights = NULL, df = NULL,
                         engine = c("lapack", "linpack"), method = c("GCV", "GML"),
                         family = gaussian(), control = list(), offset = NULL) {
  call <- match.call()
  fam <- .vd_glm_family(family)
  decomp <- .vd_decomp(engine)
  method <- .vd_method(method)
  chunks <- .vd_check_chunks(chunks)
  reader <- .vd_check_reader(reader)
  ngrid <- .vd_common_chunk_args(ngrid, cost, tau)
  wname <- .vd_chunk_weights_arg(weights)
  oname <- .vd_chunk_offset_arg(offset)
  S <- .vd_matrix(S, "S")
  p <- ncol(S)
  if (nrow(S) != p || p < 1L)
    stop("'S' must be a square matrix with one row and column per column of the design",
         call. = FALSE)
  .vd_check_penalty(S)
  nnull <- .vd_count(nnull, "nnull", 0L)
  if (nnull >= p)
    stop(sprintf("'nnull' = %d leaves no penalised column: it must be below ncol(S) = %d", nnull, p),
         call. = FALSE)
  if (!is.null(fam)) {
    if (isTRUE(truncate))
      stop("truncate = TRUE is for Gaussian fits with the identity link only", call. = FALSE)
    .vd_glm_chunked_args(weights, df)
    return(.vd_glm_chunked_snsm(call, fam, control, method, chunks, reader, S, nnull, lambda,
                                cost, oname))
  }
  # the design's columns are named by those of S when it has them
  vars <- colnames(S)
  if (!is.null(vars) && (!all(nzchar(vars)) || anyDuplicated(vars))) vars <- NULL
  setup <- list(kind = "snsm", xname = "X", ncol = p, vars = vars, weights = wname,
                offset = oname, namedby = "'S'")
  finish <- function(red) {
    f <- .vd_fit_triangle(red, S, nnull, lambda, ngrid, cost, truncate, tau, "dsnsm_", decomp,
                          method = method, df = df)
    fit <- c(list(call = call, truncation = f$truncation, nnull = f$nnull,
                  truncated = isTRUE(truncate),
                  engine = if (decomp == 1L) "lapack" else "linpack"), f$core,
             list(chunked = .vd_chunked_part(red, f, weights = wname, offset = oname)))
    names(fit$coefficients) <- colnames(S)
    fit$yname <- "y"
    fit$offset.argument <- !is.null(oname)
    class(fit) <- c("snsm", "vdfit")
    fit
  }
  # a reader that returns a matrix y: one surface per column (multi.R)
  ynames <- .vd_chunk_ynames(chunks, reader)
  if (!is.null(ynames)) {
    setup$ny <- length(ynames); setup$ynames <- ynames
    reds <- .vd_reduce_chunks_multi(chunks, reader, setup)
    return(.vd_multi_chunked(call, ynames, reds, finish))
  }
  finish(.vd_reduce_chunks(chunks, reader, setup))
}

# ---- second pass over chosen chunks ----

# One chunk of the second pass: list(fitted, residuals, hat) or a failure.
# The hat value of an observation of weight w is (w / wbar) h, wbar the
# mean positive weight of the fit (zero for weight zero).
.vd_pass_chunk <- function(g, reader, setup, progress) {
  lapply(seq_along(g$idx), function(k) {
    d <- tryCatch(reader(g$desc[[k]]), error = function(e) e)
    if (inherits(d, "error")) return(list(failed = g$idx[k], message = conditionMessage(d)))
    d <- .vd_chunk_data(d, setup)
    if (is.character(d)) return(list(failed = g$idx[k], message = d))
    if (is.na(setup$wbar) != is.null(d$w))
      return(list(failed = g$idx[k], message = if (is.null(d$w))
        "it has no weights, but the fit was weighted" else "it has weights, but the fit was not weighted"))
    raw <- .vd_chunk_design(d$x, setup)
    fv <- drop(raw %*% setup$coef)   # d$y is y less the offset
    h <- if (setup$hat) colSums(backsolve(setup$hat.factor, t(.vd_chunk_turn(raw, setup)),
                                          transpose = TRUE)^2)
    if (setup$hat && !is.null(d$w)) h <- h * d$w / setup$wbar
    progress(sprintf("chunk %d", g$idx[k]))
    list(fitted = fv + (d$off %||% 0), residuals = d$y - fv, hat = h, w = d$w)
  })
}

# The rows of the design of a chunked fit at points x in the user's
# coordinates, those its coefficients multiply: for a thin-plate fit
# [T | K] at the points in the fit's coordinates, for a semi-norm fit x
# itself.  .vd_chunk_turn takes them to the parametrisation of the final
# triangle ([T | K q2] for a thin-plate fit).
.vd_chunk_design <- function(x, setup) {
  if (setup$kind != "tps") return(x)
  x <- .vd_apply_coord(x, setup$coord)
  out <- .Call(C_vdr_tps_design, x, setup$basis, setup$m)
  if (out$info != 0L)
    stop(sprintf("the design could not be built (status %d)", out$info), call. = FALSE)
  out$R
}

.vd_chunk_turn <- function(raw, setup) {
  if (setup$kind != "tps") return(raw)
  np <- setup$npoly
  cbind(raw[, seq_len(np), drop = FALSE], raw[, -seq_len(np), drop = FALSE] %*% setup$q2)
}

# Posterior variance / sigma2 of a chunked fit at points x (user's
# coordinates): |Ra^-T b|^2, Ra the factor of the posterior precision
# Rx'Rx + n lambda S the fit keeps, b the row of the point in the
# triangle's parametrisation.
.vd_chunk_post_var <- function(object, x) {
  setup <- .vd_chunk_setup(object)
  ra <- object$chunked$hat.factor
  unlist(lapply(split(seq_len(nrow(x)), ceiling(seq_len(nrow(x)) / 2000L)), function(i) {
    b <- .vd_chunk_turn(.vd_chunk_design(x[i, , drop = FALSE], setup), setup)
    colSums(backsolve(ra, t(b), transpose = TRUE)^2)
  }), use.names = FALSE)
}

# What the second pass and the standard errors need of a chunked fit.
.vd_chunk_setup <- function(fit) {
  ch <- fit$chunked
  setup <- if (inherits(fit, "tpsbasis"))
    list(kind = "tps", xname = "x", ncol = fit$d, basis = unname(fit$centres.scaled),
         m = fit$m, npoly = fit$npoly, q2 = ch$q2, coord = fit$coord,
         vars = if (isTRUE(fit$user.names)) fit$vars, namedby = "the fit")
  else {
    vars <- names(fit$coefficients)
    list(kind = "snsm", xname = "X", ncol = length(fit$coefficients),
         vars = if (!is.null(vars) && all(nzchar(vars)) && !anyDuplicated(vars)) vars,
         namedby = "the fit")
  }
  setup$weights <- ch$weights
  setup$offset <- ch$offset
  setup$wbar <- if (is.null(ch$wbar)) NA_real_ else ch$wbar
  setup
}

residuals_chunked <- function(fit, chunks, reader = NULL, which = seq_along(chunks),
                              hat = FALSE, type = NULL) {
  ch <- fit$chunked
  if (is.null(ch)) stop("'fit' is not a chunked fit: its residuals are in the fit itself",
                        call. = FALSE)
  chunks <- .vd_check_chunks(chunks)
  reader <- .vd_check_reader(reader)
  if (!is.numeric(which) || !length(which) || any(!is.finite(which)) ||
      any(which != round(which)) || any(which < 1) || any(which > length(chunks)))
    stop(sprintf("'which' must hold chunk numbers between 1 and %d", length(chunks)),
         call. = FALSE)
  which <- as.integer(which)
  hat <- isTRUE(hat)
  if (inherits(fit, "vdglm_chunked"))
    return(.vd_glm_residuals_chunked(fit, chunks, reader, which, hat, type))
  type <- .vd_match_type(type %||% "response", c("response", "deviance", "pearson", "working"))
  if (hat && is.null(ch$hat.factor))
    stop("hat values are not available for a truncated fit (truncate = TRUE)", call. = FALSE)
  setup <- .vd_chunk_setup(fit)
  setup$coef <- unname(fit$coefficients); setup$hat <- hat
  setup$hat.factor <- if (hat) ch$hat.factor
  nw <- min(length(which), .vd_nworkers())
  idx <- split(which, ceiling(seq_along(which) * nw / length(which)))
  groups <- lapply(idx, function(i) list(idx = i, desc = chunks[i]))
  names(groups) <- NULL
  progress <- .vd_progressor(length(which))
  res <- unlist(.vd_parallel_lapply(groups, .vd_pass_chunk, reader = reader, setup = setup,
                                    progress = progress), recursive = FALSE)
  failed <- Filter(function(r) !is.null(r$failed), res)
  if (length(failed))
    stop(sprintf("%s could not be read: %s", .vd_chunk_label(chunks, failed[[1]]$failed),
                 failed[[1]]$message), call. = FALSE)
  out <- lapply(res, function(r) {
    # (Pearson and deviance residuals of the Gaussian family: sqrt(w) (y - f))
    df <- data.frame(fitted = r$fitted,
                     residuals = if (type %in% c("pearson", "deviance") && !is.null(r$w))
                       sqrt(r$w) * r$residuals else r$residuals)
    if (hat) df$hat <- r$hat
    df
  })
  names(out) <- names(chunks)[which]
  out
}

# ---- plots of a chunked thin-plate fit ----

# The fit keeps no observations: the surface, its band and its standard
# errors are drawn over the range of the coordinates the chunks held, the
# basis points on top (1-D and 2-D fits).
.vd_plot_chunked <- function(x, which, band = TRUE, level = 0.95, ngrid = NULL,
                             args = list()) {
  if (any(c("fit", "se") %in% which) && x$d > 2L)
    stop(sprintf("a chunked fit in %d dimensions has no map to draw: use plot(fit, which = \"gcv\"), or predict() at chosen points",
                 x$d), call. = FALSE)
  if (length(which) > 1L) {
    op <- graphics::par(mfrow = c(1L, length(which)))
    on.exit(graphics::par(op))
  }
  box <- x$chunked$box
  lab <- .vd_axis_labels(x)
  can_se <- is.finite(x$sigma2) && !isTRUE(x$truncated)
  for (w in which) {
    if (w == "gcv") { .vd_plot_gcv(x, args); next }
    if (w == "se" && !can_se)
      stop("no standard errors for this fit (truncated, or no residual degrees of freedom)",
           call. = FALSE)
    if (x$d == 1L) {
      g <- seq(box[1L, 1L], box[2L, 1L], length.out = ngrid %||% 400L)
      gm <- matrix(g, ncol = 1L)
      if (w == "fit") {
        if (isTRUE(band) && can_se) {
          ci <- predict(x, gm, interval = "confidence", level = level)
          .vd_draw(graphics::plot, list(x = g, y = ci[, "fit"], type = "n", ylim = range(ci),
                                        xlab = lab$vars[1], ylab = lab$y,
                                        main = "Fitted spline"), args)
          graphics::polygon(c(g, rev(g)), c(ci[, "lwr"], rev(ci[, "upr"])),
                            col = grDevices::adjustcolor("steelblue", 0.3), border = NA)
          graphics::lines(g, ci[, "fit"], col = args$col %||% "blue", lwd = 2)
        } else {
          .vd_draw(graphics::plot, list(x = g, y = predict(x, gm), type = "l", col = "blue",
                                        lwd = 2, xlab = lab$vars[1], ylab = lab$y,
                                        main = "Fitted spline"), args)
        }
      } else {
        .vd_draw(graphics::plot, list(x = g, y = predict(x, gm, se.fit = TRUE)$se.fit,
                                      type = "l", xlab = lab$vars[1], ylab = "standard error",
                                      main = "Standard error of the fit"), args)
      }
      graphics::rug(x$centres[, 1])
    } else {
      k <- ngrid %||% (if (w == "fit") 80L else 60L)
      g1 <- seq(box[1L, 1L], box[2L, 1L], length.out = k)
      g2 <- seq(box[1L, 2L], box[2L, 2L], length.out = k)
      gm <- unname(as.matrix(expand.grid(g1, g2)))
      z <- matrix(if (w == "fit") predict(x, gm) else predict(x, gm, se.fit = TRUE)$se.fit,
                  k, k)
      .vd_draw(graphics::image,
               list(x = g1, y = g2, z = z,
                    col = grDevices::hcl.colors(40, if (w == "fit") "YlOrRd" else "Blues",
                                                rev = TRUE),
                    xlab = lab$vars[1], ylab = lab$vars[2],
                    main = if (w == "fit") paste("Fitted", lab$y) else "Standard error of the fit"),
               args)
      graphics::contour(g1, g2, z, add = TRUE, col = "grey20")
      graphics::points(x$centres[, 1], x$centres[, 2], pch = 3, cex = 0.6)
    }
  }
  invisible(x)
}
