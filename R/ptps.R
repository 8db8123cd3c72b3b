# Partial thin-plate splines (dptpss_) and thin-plate fits on a reduced set
# of basis points (dtpkm_).

ptps.default <- function(x, y, m = NULL, covariates = NULL, linear = NULL, lambda = NULL,
                 ngrid = 80L, cost = 1, hat = TRUE, ftrue = NULL, weights = NULL, df = NULL,
                 engine = c("lapack", "linpack"),
                 method = c("GCV", "GML"), scale = NULL, family = gaussian(), control = list(),
                 ..., offset = NULL) {
  call <- match.call()
  glm <- .vd_glm_route("ptps", .vd_glm_family(family), call, environment(), ...)
  if (!is.null(glm)) return(glm)
  decomp <- .vd_decomp(engine)
  method <- .vd_method(method)
  .vd_check_dots(..., .accepted = ".batch", .fun = "ptps")
  call[[1L]] <- as.name("ptps")
  # several responses, an offset, scales by the criterion (multi.R)
  route <- .vd_fit_route(ptps.default, "ptps", call, environment(), substitute(x), substitute(y))
  if (!is.null(route)) return(route)
  axis <- .vd_scale_vector(scale, NCOL(x))
  nm <- .vd_default_names(x, substitute(x), substitute(y), covariates, "covariates",
                          substitute(covariates), linear, "linear", substitute(linear))
  a <- .vd_common_checks(x, y, m, ngrid, cost)
  if (is.null(scale)) .vd_degree_check(a$x, nm$vars)   # units (spatial.R)
  n <- a$n; d <- a$d; m <- a$m
  c1 <- .vd_cov_matrix(covariates, "covariates", n)
  c2 <- .vd_cov_matrix(linear, "linear", n)
  nc1 <- if (is.null(c1)) 0L else ncol(c1)
  nc2 <- if (is.null(c2)) 0L else ncol(c2)
  if (!is.null(ftrue)) ftrue <- .vd_vector(ftrue, "ftrue", n)
  tr <- .vd_coord_transform(a$x, axis)
  lamrange <- .vd_lambda_range_coord(.vd_lambda_range(lambda, n), lambda, m, d, tr)
  npoly <- .vd_npoly(m, d)
  nt <- npoly + nc1
  nnull <- nt + nc2
  nu <- .vd_replicates(tr$x, c1)$nuniq
  if (nu <= nt)
    stop(sprintf("too few distinct design points: %d, but the polynomial part%s has %d terms and needs more distinct points than terms",
                 nu, if (nc1) " with the covariates" else "", nt), call. = FALSE)
  ncol <- nu + nc2
  w <- .vd_weights(weights, n, nnull)
  if (!is.null(w))
    lamrange <- .vd_lambda_range_coord(.vd_lambda_range(lambda, sum(w > 0)), lambda, m, d, tr)
  df <- .vd_df(df, nnull, ncol)
  cv <- cbind(c1, c2)
  # the model on the tridiagonal engine of tps() where it is the same model
  # (.vd_ptps_on_engine), on the semi-norm problem elsewhere
  route <- if (decomp == 1L) .vd_ptps_on_engine(tr$x, c1, nc2, w)
  fixed <- length(lambda) == 1L || !is.null(df)
  extra <- integer(0)
  if (!is.null(route)) {
    out <- .vd_run_tpss(tr$x, a$y, m, cv, a$ngrid, ftrue, lamrange, !is.null(lambda), cost,
                        TRUE, hat, weights = w, df = df,
                        criterion = .vd_criterion_code(method), engine = "lapack",
                        nt = nnull, batch = list(...)$.batch)
    # covariates that differ at a design point are ptps's own refusal
    if (out$info == 2L) .vd_status(out$info, "dptpss_")
    .vd_status(out$info, out$routine, fixed = fixed, method = method, weights = w)
    extra <- route$extra
  } else {
    job <- as.integer(hat) + 10L * (!is.null(lambda)) + 100L * (!is.null(ftrue))
    out <- .vd_run_ptpss(decomp, w, df, list(
              pts = tr$x, ldpts = n, npts = n, ndim = d, m = m,
              covar = if (is.null(cv)) 0 else cv, ldcovar = if (is.null(cv)) 1L else n,
              ncov1 = nc1, ncov2 = nc2, y = a$y, ngrid = a$ngrid,
              hatdiag = if (is.null(ftrue)) numeric(n) else ftrue, lamrange = lamrange,
              cost = as.double(cost), rsum = numeric(4), isum = integer(4),
              coef = numeric(nnull + nu), sv = numeric(max(1L, nu - nt)),
              crit = matrix(0, max(a$ngrid, 1L), 3), ldcrit = max(a$ngrid, 1L),
              critsum = matrix(0, 3, 3), job = job, info = 0L),
      criterion = .vd_criterion_code(method))
    .vd_ptps_rank_loss(out, nnull, m, nu,
                       engine_ok = decomp == 0L && !is.null(.vd_ptps_on_engine(tr$x, c1, nc2, w)))
    .vd_status(out$info, "dptpss_", fixed = fixed, method = method, weights = w)
  }
  nuniq <- out$isum[4]
  # distinct points of weight zero alone are centres of the model too, with
  # kernel coefficient zero (the fit at positive weights lies in the span
  # of the kernels there), after the engine's centres
  csc <- rbind(matrix(out$pts, n)[seq_len(nuniq), , drop = FALSE],
               tr$x[extra, , drop = FALSE])
  colnames(csc) <- colnames(a$x)
  centres <- .vd_unapply_coord(csc, tr)
  fit <- c(list(call = call, x = a$x, covariates = c1, linear = c2, m = m, d = d,
                npoly = npoly, ncovar = nc1 + nc2, ncov1 = nc1, ncov2 = nc2,
                centres = centres, pure.error = NA_real_, nuniq = nuniq + length(extra),
                engine = if (!is.null(route)) "tridiagonal"
                         else if (decomp == 1L) "lapack" else "linpack"),
           .vd_fit_core(out, a$y, if (is.null(route)) out$isum[3] else nnull, hat, a$ngrid,
                        ftrue, cost, w))
  fit$weights <- w
  fit$prior.weights <- .vd_prior_weights(weights)
  fit$weights.mean <- .vd_weights_mean(weights)
  fit <- .vd_with_method(fit, method, out)
  # one kernel coefficient per centre the routine found (it merges near
  # replicates too)
  fit$coefficients <- c(fit$coefficients[seq_len(nnull + nuniq)], numeric(length(extra)))
  fit <- .vd_coord_units(fit, tr, csc)
  fit <- .vd_name_fit(fit, nm$vars, nm$covnames, nm$yname, nm$user)
  fit$scale <- axis
  class(fit) <- c("ptps", "tps", "vdfit")
  fit
}

# Whether the partial model is the full thin-plate model with every
# covariate, those of `covariates` and of `linear` alike, in the null
# space, and so runs on the tridiagonal engine of tps(): when each design
# point holds one observation of positive weight, or when there is no C2
# (nc2 = 0); linear terms at replicates stay on the semi-norm route.  The
# rule is the engine's (vdr_ptps_route, where the reasoning is written
# out), which every host applies: xs the fit's coordinates, c1 the compared
# covariates.  Returns list(extra = the rows heading the design points of
# weight zero alone, centres with kernel coefficient zero), or NULL: the
# semi-norm route.
.vd_ptps_on_engine <- function(xs, c1, nc2, w) {
  if (!is.null(c1)) c1 <- matrix(as.double(c1), nrow(c1))
  extra <- .Call(C_vdr_ptps_route, xs, c1, as.integer(nc2), if (!is.null(w)) as.double(w))
  if (is.null(extra)) NULL else list(extra = extra)
}

predict.ptps <- function(object, newdata = NULL, covariates = NULL, linear = NULL, deriv = 0,
                         nthreads = 1, se.fit = FALSE,
                         interval = c("none", "confidence", "prediction"), level = 0.95,
                         ..., weights = NULL, offset = NULL) {
  .vd_check_dots(..., .fun = "predict")
  interval <- match.arg(interval)
  if (is.null(newdata)) {
    if (!is.null(covariates) || !is.null(linear))
      stop("covariates given without 'newdata'", call. = FALSE)
    .vd_no_new_offset(offset)
    if (!.vd_is_deriv(deriv))
      return(.vd_predict_out(object, object$fitted.values, se.fit, interval, level,
                             weights = weights))
    .vd_se_deriv(se.fit, interval)
    return(.vd_eval_design(object, deriv, nthreads))
  }
  nd <- .vd_newdata(object, newdata, covariates, linear)
  if (.vd_is_deriv(deriv)) {
    .vd_se_deriv(se.fit, interval)
    return(.vd_fill_rows(nd, .vd_eval_fit(object, nd$x, nd$cov, object$ncov1, object$ncov2,
                                          deriv, nthreads)))
  }
  .vd_predict_out(object, .vd_eval_fit(object, nd$x, nd$cov, object$ncov1, object$ncov2,
                                       deriv, nthreads) + .vd_new_offset(object, nd, offset),
                  se.fit, interval, level, nd, nthreads, weights)
}

# Basis points spread over the data: a farthest-point selection among the
# distinct design points, starting from the one nearest the centroid, so
# that every design point is close to some basis point.
.vd_spread_points <- function(x, k) {
  u <- unique(x)
  if (nrow(u) <= k) return(u)
  sc <- apply(u, 2, function(v) { r <- diff(range(v)); if (r > 0) r else 1 })
  us <- sweep(u, 2, sc, "/")
  cen <- colMeans(us)
  pick <- integer(k)
  pick[1] <- which.min(colSums((t(us) - cen)^2))
  dmin <- colSums((t(us) - us[pick[1], ])^2)
  for (i in 2:k) {
    pick[i] <- which.max(dmin)
    dmin <- pmin(dmin, colSums((t(us) - us[pick[i], ])^2))
  }
  u[pick, , drop = FALSE]
}

# Basis points of a reduced-basis fit: those given (columns matched by name
# to the fit's coordinates when nm says they can be; distinct), or nbasis
# points spread over the distinct rows of pool; more than the npoly terms
# of the polynomial part in either case.
.vd_basis_points <- function(basis, nbasis, pool, npoly, d, nm = NULL) {
  if (is.null(basis)) {
    if (is.null(nbasis)) nbasis <- min(max(10 * npoly, 100), .vd_nuniq(pool))  # (10 npoly passes the integers for high m)
    nbasis <- .vd_count(nbasis, "nbasis", 1L)
    basis <- .vd_spread_points(pool, nbasis)
  } else {
    basis <- .vd_matrix(basis, "basis")
    if (!is.null(nm)) basis <- .vd_by_name(basis, nm$vars, nm$user, "basis")
    if (ncol(basis) != d)
      stop(sprintf("'basis' has %d columns but the data have %d coordinates", ncol(basis), d),
           call. = FALSE)
    if (anyDuplicated(basis)) stop("'basis' has repeated points", call. = FALSE)
  }
  if (nrow(basis) <= npoly)
    stop(sprintf("%d basis points are too few: the polynomial part has %d terms and needs more basis points than terms",
                 nrow(basis), npoly), call. = FALSE)
  basis
}

tpsbasis.default <- function(x, y, basis = NULL, nbasis = NULL, m = NULL, lambda = NULL,
                     ngrid = 80L, cost = 1, hat = TRUE, truncate = FALSE, tau = 1,
                     ftrue = NULL, weights = NULL, df = NULL,
                     engine = c("lapack", "linpack"),
                 method = c("GCV", "GML"), scale = NULL, family = gaussian(), control = list(),
                 ..., offset = NULL) {
  call <- match.call()
  glm <- .vd_glm_route("tpsbasis", .vd_glm_family(family), call, environment(), ...)
  if (!is.null(glm)) return(glm)
  decomp <- .vd_decomp(engine)
  method <- .vd_method(method)
  .vd_check_dots(..., .accepted = ".ymat", .fun = "tpsbasis")
  call[[1L]] <- as.name("tpsbasis")
  # several responses, an offset, scales by the criterion (multi.R)
  route <- .vd_fit_route(tpsbasis.default, "tpsbasis", call, environment(), substitute(x), substitute(y))
  if (!is.null(route)) return(route)
  axis <- .vd_scale_vector(scale, NCOL(x))
  nm <- .vd_default_names(x, substitute(x), substitute(y))
  a <- .vd_common_checks(x, y, m, ngrid, cost)
  if (is.null(scale)) .vd_degree_check(a$x, nm$vars)   # units (spatial.R)
  n <- a$n; d <- a$d; m <- a$m
  npoly <- .vd_npoly(m, d)
  basis <- .vd_basis_points(basis, nbasis, a$x, npoly, d, nm)
  nb <- nrow(basis)
  if (nb > n)
    stop(sprintf("%d basis points but only %d observations: use at most as many basis points as observations",
                 nb, n), call. = FALSE)
  if (length(tau) != 1L || !is.numeric(tau) || !is.finite(tau) || tau < 0)
    stop("'tau' must be a non-negative number", call. = FALSE)
  if (!is.null(ftrue)) ftrue <- .vd_vector(ftrue, "ftrue", n)
  tr <- .vd_coord_transform(a$x, axis)
  lamrange <- .vd_lambda_range_coord(.vd_lambda_range(lambda, n), lambda, m, d, tr)
  w <- .vd_weights(weights, n, npoly)
  if (!is.null(w))
    lamrange <- .vd_lambda_range_coord(.vd_lambda_range(lambda, sum(w > 0)), lambda, m, d, tr)
  df <- .vd_df(df, npoly, nb)
  job <- as.integer(hat) + 10L * (!is.null(lambda)) + 100L * (!is.null(ftrue)) +
    1000L * isTRUE(truncate)
  # the fit of one response from the driver's (or the triangle's) results
  finish <- function(out, y) {
    .vd_status(out$info, "dtpkm_", fixed = length(lambda) == 1L || !is.null(df),
               method = method, weights = w)
    colnames(basis) <- colnames(a$x)
    fit <- c(list(call = call, x = a$x, covariates = NULL, m = m, d = d, npoly = npoly,
                  ncovar = 0L, centres = basis, pure.error = NA_real_, nuniq = nb,
                  truncated = isTRUE(truncate),
                  engine = if (decomp == 1L) "lapack" else "linpack"),
             .vd_fit_core(out, y, out$isum[3], hat, a$ngrid, ftrue, cost, w))
    fit$weights <- w
    fit$prior.weights <- .vd_prior_weights(weights)
    fit$weights.mean <- .vd_weights_mean(weights)
    fit <- .vd_with_method(fit, method, out)
    fit$ncov1 <- 0L; fit$ncov2 <- 0L
    fit <- .vd_coord_units(fit, tr, .vd_apply_coord(basis, tr))
    fit <- .vd_name_fit(fit, nm$vars, NULL, nm$yname, nm$user)
    fit$scale <- axis
    class(fit) <- c("tpsbasis", "tps", "vdfit")
    fit
  }
  # further responses at the same rows (multi.R): one reduction of the
  # design with all of them, then the fit of response k on the triangle
  ymat <- list(...)$.ymat
  if (!is.null(ymat)) {
    red <- .vd_tpsbasis_reduce(tr$x, .vd_apply_coord(basis, tr), m, ymat, w)
    cols <- .vd_tpsbasis_columns(red, lamrange, a$ngrid, cost, tau, job, df, method, decomp,
                                 hat)
    return(function(k) finish(cols[[k]], ymat[, k]))
  }
  out <- .vd_run_tpkm(decomp, w, df, list(
            pts = tr$x, ldpts = n, npts = n, ndim = d, m = m, covar = 0,
            ldcovar = 1L, ncovar = 0L, bas = .vd_apply_coord(basis, tr), ldbas = nb, nbas = nb, y = a$y,
            ngrid = a$ngrid, hatdiag = if (is.null(ftrue)) numeric(n) else ftrue,
            lamrange = lamrange, cost = as.double(cost), rsum = numeric(5),
            isum = integer(3), coef = numeric(npoly + nb), sv = numeric(nb - npoly),
            crit = matrix(0, max(a$ngrid, 1L), 3), ldcrit = max(a$ngrid, 1L),
            critsum = matrix(0, 3, 3), tau = as.double(tau),
            job = job, info = 0L),
    criterion = .vd_criterion_code(method))
  finish(out, a$y)
}

# The reduction shared by several responses Y (n x r) of a reduced-basis
# fit at the points xs with basis points bs (both in the fit's
# coordinates): the design X = [T | K q2] of the semi-norm problem (q2 an
# orthonormal basis of the kernel coefficients orthogonal at the basis
# points to the polynomials), and the triangle of one Householder QR of
# [X | Y] over the rows of positive weight, each scaled by sqrt(w).  The
# triangle holds every response's problem: with p = ncol(X), response k
# has z = R[1:p, p + k] and residual outside the column space of X of
# squared length |R[p + 1:k, p + k]|^2.
.vd_tpsbasis_reduce <- function(xs, bs, m, Y, w) {
  st <- .vd_tps_setup(bs, m)
  D <- .Call(C_vdr_tps_design, xs, bs, as.integer(m))
  if (D$info != 0L)
    stop(sprintf("the design could not be built (status %d)", D$info), call. = FALSE)
  np <- st$npoly
  X <- cbind(D$R[, seq_len(np), drop = FALSE], D$R[, -seq_len(np), drop = FALSE] %*% st$q2)
  pos <- if (is.null(w)) rep(TRUE, nrow(X)) else w > 0
  Xw <- X[pos, , drop = FALSE]; Yw <- Y[pos, , drop = FALSE]
  if (!is.null(w)) {
    sw <- sqrt(w[pos])
    Xw <- sw * Xw; Yw <- sw * Yw
  }
  r <- ncol(Y)
  q <- .Call(C_vdr_qr_reduce, cbind(Xw, Yw[, -r, drop = FALSE]), Yw[, r], NULL)
  if (q$info != 0L)
    stop(sprintf("the reduction of the design failed (status %d)", q$info), call. = FALSE)
  list(R = q$R, p = ncol(X), X = X, tX = t(Xw), q2 = st$q2, S = st$S,
       sroot = .vd_penalty_root(st$S), npoly = np, pos = pos, w = w,
       nobs = sum(pos))
}

# The fits of every response on the shared triangle, as the driver returns
# each (coefficients on [T | K], fitted values and hat values at every row):
# the semi-norm problem of the triangle decomposed once, each column's
# lambda searched on it.
.vd_tpsbasis_columns <- function(red, lamrange, ngrid, cost, tau, job, df, method, decomp,
                                 hat) {
  p <- red$p; np <- red$npoly
  R <- red$R
  ip <- seq_len(p)
  r <- ncol(R) - p
  # the residual of response k outside the column space of the design
  pesse <- vapply(seq_len(r), function(k) sum(R[p + seq_len(k), p + k]^2), 0)
  all <- .Call(C_vdr_snsm_columns, R[ip, ip, drop = FALSE], R[ip, p + seq_len(r), drop = FALSE],
               red$S, as.integer(np), rep(as.double(lamrange), r), as.integer(ngrid),
               as.double(cost), as.double(tau),
               as.integer(10L * (job %/% 10L %% 10L) + 1000L * (job %/% 1000L)),
               df, .vd_criterion_code(method), decomp, as.integer(red$nobs), pesse)
  ok <- all$info <= 0L
  theta <- all$coef
  fitted <- red$X %*% theta
  coef <- rbind(theta[seq_len(np), , drop = FALSE],
                red$q2 %*% theta[-seq_len(np), , drop = FALSE])
  lam <- all$rsum[1L, ]
  H <- if (hat && any(ok)) .vd_tpsbasis_hat(red, lam, ok)
  lapply(seq_len(r), function(k) {
    out <- .vd_snsm_column(k, all)
    if (!ok[k]) return(out)
    out$y <- fitted[, k]
    out$coef <- coef[, k]
    if (hat) out$hatdiag <- H[, k]
    out
  })
}

# Hat values at every row of a reduced-basis fit for each response's
# lambda (columns where ok): h_i = x_i'(X'X + n lambda S)^-1 x_i over the
# rows as reduced (scaled by sqrt(w)).  With [X; c B] = [Q1; Q2] R (B'B = S,
# c balancing the two blocks) and the SVD Q1 = U C W', the hat matrix is
# U diag(c_j^2 / (c_j^2 + n lambda s_j^2)) U' with s_j = |Q2 w_j| / c (R
# cancels): one factorisation for every lambda, O(n p) per response, from
# orthogonal factors only (nothing is inverted, however ill-conditioned
# the design).
.vd_tpsbasis_hat <- function(red, lam, ok) {
  a <- red$nobs * lam
  Xw <- t(red$tX)
  p <- ncol(Xw); n1 <- nrow(Xw)
  sb <- sum(red$sroot^2)
  cb <- if (sb > 0) sqrt(sum(Xw^2) / sb) else 1
  Q <- qr.Q(qr(rbind(Xw, cb * red$sroot), LAPACK = TRUE))
  s <- svd(Q[seq_len(n1), , drop = FALSE], nv = p)
  c2 <- s$d^2
  s2 <- colSums((Q[-seq_len(n1), , drop = FALSE] %*% s$v)^2) / cb^2
  fk <- vapply(seq_along(a), function(k)
    if (ok[k]) ifelse(c2 > 0, c2 / (c2 + a[k] * s2), 0) else numeric(p), numeric(p))
  H <- matrix(0, length(red$pos), length(lam))
  H[red$pos, ] <- s$u^2 %*% fk
  H
}
