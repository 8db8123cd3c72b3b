# Bayesian posterior standard errors of a fitted surface.
#
# A penalised fit is the posterior mean of f under a Gaussian prior that is
# flat on the unpenalised space.  In any full-rank parametrisation
# f = b(x)' beta of the fitted space, with design X at the observations and
# penalty S (J(f) = beta' S beta), the posterior covariance of beta is
#   V = sigma2 (X'X + a S)^-1,   a = n lambda = 10^loglambda,
# with sigma2 = RSS / (n - trace A) the fit's residual variance, so that
# var f(x0) = b(x0)' V b(x0), and at the observations sigma2 A_ii, the hat
# diagonal the fit already holds.  A weighted fit (weights w scaled to mean
# 1 over the observations of positive weight) has X'WX in place of X'X and
# sigma2 A_ii / w_i at the observations.
#
# Every fit of the package has the form beta = (theta, gamma), X = [N | M],
# S = diag(0, P) with P positive definite on the penalised block:
#   tps(), ptps()   N = monomials, covariates and linear terms at the
#                   observations; M = K(obs, centres) Z with Z a basis of
#                   the kernel coefficients orthogonal at the centres to the
#                   null space, P = Z' K(centres, centres) Z;
#   tpsbasis()      the same with the basis points as centres;
#   snsm()          X and S as given, turned to this form by the
#                   eigenvectors of S.
# Writing N = Q1 R1 (QR), the block elimination of theta gives
#   b' (X'X + a S)^-1 b = |R1^-T t|^2 + h' (M2'M2 + a P)^-1 h,
#   h = m - (Q1'M)' R1^-T t,  M2 = Q2'M,
# for b = (t, m).  With P = U'U (Cholesky) and H = M2 U^-1,
#   M2'M2 + a P = U' (H'H + a I) U = U' C'C U,
# so the second term is |C^-T U^-T h|^2.  This never forms X'X, whose
# condition is the square of that of the kernel; the factorisation costs
# O(n p^2 + p^3) for n observations and p coefficients (for tps() p is the
# number of distinct points: O(n^3)), and each new point O(p^2): its kernel
# row and null-space rotation O(p q), two triangular solves 2 p^2.  The
# factors are computed on the first request and kept in the fit's
# environment `posterior`.

# The factors of the posterior precision from N, M, P and a.
.vd_post_factor <- function(N, M, P, a) {
  q0 <- ncol(N)
  if (q0 == 0L) {
    R1 <- matrix(0, 0L, 0L); pivot <- integer(0)
    B <- matrix(0, 0L, ncol(M)); M2 <- M
  } else {
    qn <- qr(N, tol = 1e-10)
    if (qn$rank < q0)
      stop("no standard errors: the unpenalised columns (polynomial part, covariates, linear terms) are collinear at the observations; drop the collinear covariates and refit",
           call. = FALSE)
    QM <- qr.qty(qn, M)
    B <- QM[seq_len(q0), , drop = FALSE]
    M2 <- QM[-seq_len(q0), , drop = FALSE]
    R1 <- qr.R(qn); pivot <- qn$pivot
  }
  U <- .vd_chol_jitter(P)
  H <- t(backsolve(U, t(M2), transpose = TRUE))          # M2 U^-1
  C <- .vd_chol_jitter(crossprod(H) + diag(a, ncol(H)))
  list(R1 = R1, pivot = pivot, B = B, U = U, C = C)
}

# Upper Cholesky factor of a symmetric positive (semi-)definite matrix; when
# rounding leaves it numerically singular, a multiple of the identity near
# the rounding floor of its diagonal is added (the directions it affects
# carry neither data nor penalty).
.vd_chol_jitter <- function(A) {
  A <- (A + t(A)) / 2
  r <- tryCatch(chol(A), error = function(e) NULL)
  if (!is.null(r)) return(r)
  s <- max(abs(diag(A)), .Machine$double.xmin)
  for (k in 13:4) {
    r <- tryCatch(chol(A + diag(s * 10^-k, nrow(A))), error = function(e) NULL)
    if (!is.null(r)) return(r)
  }
  stop("no standard errors: the posterior precision is numerically singular; refit with a larger 'lambda' or fewer basis points",
       call. = FALSE)
}

# Posterior variance / sigma2 at the rows of N0 (k x q0) and M0 (k x p1).
.vd_post_var <- function(f, N0, M0) {
  g1 <- if (length(f$pivot)) backsolve(f$R1, t(N0[, f$pivot, drop = FALSE]), transpose = TRUE)
        else matrix(0, 0L, nrow(M0))
  h <- t(M0) - crossprod(f$B, g1)
  w <- backsolve(f$C, backsolve(f$U, h, transpose = TRUE), transpose = TRUE)
  colSums(g1^2) + colSums(w^2)
}

# ---- the pieces of each kind of fit ----

.vd_tmat <- function(m, pts, cov = NULL) {
  pts <- as.matrix(pts); n <- nrow(pts); d <- ncol(pts)
  nc <- if (is.null(cov)) 0L else ncol(cov)
  np <- .vd_npoly(m, d)
  out <- .C(C_dmaketg_, m = as.integer(m), npts = n, ndim = d, pts = pts, ldpts = max(n, 1L),
            covar = if (nc) cov else 0, ldcovar = if (nc) max(n, 1L) else 1L, ncovar = nc,
            npoly = 0L, t = matrix(0, max(n, 1L), np + nc), ldt = max(n, 1L),
            iwork = integer(d), info = 0L)
  if (out$info != 0L) stop(sprintf("building the polynomial part failed (status %d)", out$info),
                           call. = FALSE)
  matrix(out$t, max(n, 1L))[seq_len(n), , drop = FALSE]
}

.vd_kmat <- function(m, pts, bas) {
  pts <- as.matrix(pts); bas <- as.matrix(bas)
  n <- nrow(pts); nb <- nrow(bas)
  out <- .C(C_dmakekg_, m = as.integer(m), npts = n, ndim = ncol(pts), pts = pts,
            ldpts = max(n, 1L), nbas = nb, bas = bas, ldbas = max(nb, 1L),
            k = matrix(0, max(n, 1L), nb), ldk = max(n, 1L))
  matrix(out$k, max(n, 1L))[seq_len(n), , drop = FALSE]
}

# Row of each point in centres nearest to it (the fit merges points that
# agree to rounding, so exact matching would miss them).
.vd_nearest <- function(pts, centres, block = 2000L) {
  n <- nrow(pts)
  cn <- rowSums(centres^2)
  unlist(lapply(split(seq_len(n), ceiling(seq_len(n) / block)), function(i) {
    d2 <- outer(rowSums(pts[i, , drop = FALSE]^2), cn, "+") -
      2 * tcrossprod(pts[i, , drop = FALSE], centres)
    max.col(-d2, ties.method = "first")
  }), use.names = FALSE)
}

# The thin-plate posterior: the model's function space at the observations
# and the rows b(x0) at new points.  nc1: covariates in the null space
# (constant on each centre), nc2: free linear terms.
.vd_tps_model <- function(object) {
  m <- object$m
  # in the fit's centred and scaled coordinates (n lambda J and the
  # posterior do not change with them; the kernel stays well scaled)
  tr <- object$coord
  centres <- object$centres.scaled %||% object$centres
  xs <- .vd_apply_coord(object$x, tr)
  # covariates in the null space (ncov1 columns), then free linear terms;
  # a tps() fit whose covariates vary at a design point has them all free
  cv <- cbind(object$covariates, object$linear)
  k1 <- object$ncov1 %||% object$ncovar
  c1 <- if (k1 > 0L) cv[, seq_len(k1), drop = FALSE]
  c2 <- if (!is.null(cv) && ncol(cv) > k1) cv[, k1 + seq_len(ncol(cv) - k1), drop = FALSE]
  cc <- NULL
  if (!is.null(c1)) {
    # their values at the centres: those of an observation at each centre
    cc <- object$centre.covariates
    if (is.null(cc)) {
      pw <- which(.vd_sqrt_weights(object) > 0)
      near <- .vd_nearest(xs[pw, , drop = FALSE], centres)
      at <- pw[match(seq_len(nrow(centres)), near)]
      # a centre where only observations of weight zero lie: theirs
      lone <- which(is.na(at))
      if (length(lone)) at[lone] <- .vd_nearest(centres[lone, , drop = FALSE], xs)
      cc <- c1[at, , drop = FALSE]
    }
  }
  # observations of weight zero take no part; the others enter with the
  # square roots of the weights the fit used (scaled to mean 1)
  sw <- .vd_sqrt_weights(object)
  pos <- sw > 0
  tc <- cbind(.vd_tmat(m, centres), cc)
  qtc <- qr(tc)
  kc <- .vd_kmat(m, centres, centres)
  list(m = m, centres = centres, qtc = qtc, coord = tr,
       a = 10^object$loglambda / (if (is.null(tr)) 1 else tr$scale^(2 * m - object$d)),
       P = .vd_zrot(qtc, t(.vd_zrot(qtc, kc))),
       N = sw[pos] * cbind(.vd_tmat(m, xs[pos, , drop = FALSE]),
                           c1[pos, , drop = FALSE], c2[pos, , drop = FALSE]),
       M = sw[pos] * .vd_zrot(qtc, .vd_kmat(m, xs[pos, , drop = FALSE], centres)))
}

.vd_sqrt_weights <- function(object) {
  w <- object$weights
  n <- length(object$y)
  if (is.null(w)) return(rep(1, n))
  sqrt(.vd_unit_weights(w))
}

# K Z for a kernel matrix K (rows: points, columns: centres), Z the trailing
# columns of the orthogonal factor of the QR of the null-space matrix at the
# centres, applied as its Householder reflections: O(k p q) for k rows,
# p centres and q null-space columns, where forming Z would cost O(k p^2).
.vd_zrot <- function(qtc, K) {
  q <- ncol(qtc$qr)
  t(qr.qty(qtc, t(K)))[, -seq_len(q), drop = FALSE]
}

.vd_snsm_model <- function(object) {
  S <- object$S; X <- object$X
  e <- eigen((S + t(S)) / 2, symmetric = TRUE)
  p <- ncol(X)
  npen <- p - object$nnull
  V1 <- e$vectors[, seq_len(npen), drop = FALSE]
  V0 <- e$vectors[, npen + seq_len(p - npen), drop = FALSE]
  sw <- .vd_sqrt_weights(object)
  pos <- sw > 0
  list(V0 = V0, V1 = V1, P = diag(pmax(e$values[seq_len(npen)], 0), npen),
       a = 10^object$loglambda,
       N = sw[pos] * (X[pos, , drop = FALSE] %*% V0), M = sw[pos] * (X[pos, , drop = FALSE] %*% V1))
}

# The fast route of a thin-plate fit whose centres are its distinct
# observation points and whose unpenalised columns take one value per
# centre (tps(), ptps() whose linear terms do not vary within a group of
# replicates): the observations enter through the
# sums d_j of their weights at each centre, and with T the null-space
# matrix and K the kernel at the centres, D^1/2 T = F [R; 0] and
# F2' D^1/2 K D^1/2 F2 = Q T~ Q' (one tridiagonal reduction), the
# parametrisation c = D^1/2 F2 w of the kernel coefficients turns the
# second term of the elimination above into
#   h' Q [T~ (T~ + a I)]^-1 Q' h = (T~^-1 u)' ((T~ + a I)^-1 u),  u = Q'h,
# two tridiagonal solves per point, no difference of large terms.  The
# factors cost one p x p array and O(p^3) compiled work (the kernel, two
# sweeps of the null-space reflectors, dsytrd); each new point O(p^2).
# Free linear terms add a correction of their own rank (the Woodbury
# identity, see gcv/posterior_tridiag.h).
# NULL when the fit is not of that kind, or when the projected kernel or the
# null space is numerically singular (the dense route above decides then).
.vd_posterior_tri <- function(object, nthreads = 1L, npoints = 0L) {
  env <- object$posterior
  if (is.environment(env) && !is.null(env$tri)) return(env$tri)
  if (inherits(object, c("snsm", "tpsbasis")) || !is.null(object$chunked) ||
      is.null(object$coord))
    return(NULL)
  if (is.environment(env) && !is.null(env$factor)) return(NULL)
  tr <- object$coord
  centres <- object$centres.scaled %||% object$centres
  storage.mode(centres) <- "double"
  sw <- .vd_sqrt_weights(object)
  pos <- sw > 0
  xs <- .vd_apply_coord(object$x, tr)[pos, , drop = FALSE]
  # the null-space covariates, then the free linear terms
  cv <- cbind(object$covariates, object$linear)
  k1 <- object$ncov1 %||% object$ncovar
  nlin <- if (is.null(cv)) 0L else ncol(cv) - k1
  if (!is.null(cv)) {
    cv <- cv[pos, , drop = FALSE]
    storage.mode(cv) <- "double"
  }
  storage.mode(xs) <- "double"
  # Q formed explicitly (once (4/3) p^3, then matrix products at about
  # twice the speed of the reflectors) when the first request is for at
  # least p points, where that pays for itself
  formq <- npoints >= nrow(centres)
  out <- .Call(C_vdr_post_tridiag, centres, as.integer(object$m), xs, sw[pos]^2, cv,
               as.integer(nlin), as.integer(formq), as.integer(nthreads))
  if (out$status != 0L) {
    if (out$status == 8L)
      stop("no standard errors: the factors of the posterior precision need more memory than is free",
           call. = FALSE)
    return(NULL)
  }
  # eigenvalues of T~ on the rounding floor: their directions take the
  # penalty a * shift.  The dense route's jitter is more accurate there
  # (1e-8 to 1e-6 against 1e-7 to 1e-5 relative on clustered 1-D designs),
  # so it is taken while its p x p arrays are affordable
  if (out$shift > 0 && nrow(centres) <= getOption("vandrel.se.dense.max", 5000L))
    return(NULL)
  tri <- list(kind = "tridiagonal",
              factor = out[c("sd", "qr", "qtau", "k", "b", "diag", "sub", "ttau", "s12", "rg",
                             "gq", "tg", "qformed", "shift")],
              centres = centres, m = as.integer(object$m), coord = tr,
              a = 10^object$loglambda / tr$scale^(2 * object$m - object$d))
  if (!is.environment(env)) return(tri)
  env$tri <- tri
  tri
}

.vd_post_var_tri <- function(tri, newdata, cov, nthreads = 1L) {
  x0 <- .vd_apply_coord(newdata, tri$coord)
  storage.mode(x0) <- "double"
  if (!is.null(cov)) storage.mode(cov) <- "double"
  v <- .Call(C_vdr_post_tridiag_var, tri$factor, tri$centres, tri$m, tri$a, x0,
             if (ncol(tri$factor$qr) + ncol(tri$factor$rg) > .vd_npoly(tri$m, ncol(x0))) cov,
             as.integer(nthreads))
  if (attr(v, "status") != 0L)
    stop(sprintf("no standard errors: the posterior variance at new points failed (status %d)",
                 attr(v, "status")), call. = FALSE)
  as.vector(v)
}

# The factors of a fit, computed once.
.vd_posterior <- function(object) {
  env <- object$posterior
  if (is.environment(env) && !is.null(env$factor)) return(env)
  if (!is.environment(env)) env <- new.env(parent = emptyenv())
  mod <- if (inherits(object, "snsm")) .vd_snsm_model(object) else .vd_tps_model(object)
  env$factor <- .vd_post_factor(mod$N, mod$M, mod$P, mod$a)
  mod$N <- mod$M <- NULL
  env$model <- mod
  env
}

# Posterior standard errors at the observations (newdata NULL) or at new
# points (newdata in the user's coordinates, cov their covariates).
.vd_se <- function(object, newdata = NULL, cov = NULL, nthreads = 1L) {
  sig <- .vd_sigma(object)
  if (!is.finite(sig))
    stop("no standard errors: the fit leaves no residual degrees of freedom to estimate sigma^2 (it interpolates); give a larger 'lambda' or use method = \"GML\"",
         call. = FALSE)
  if (isTRUE(object$truncated))
    stop("standard errors are not available for a truncated fit: refit with truncate = FALSE",
         call. = FALSE)
  # a chunked fit: from the factor of the posterior precision it keeps
  if (!is.null(object$chunked)) {
    if (is.null(newdata)) .vd_no_chunked(object, "fitted values")
    return(sig * sqrt(pmax(.vd_chunk_post_var(object, newdata), 0)))
  }
  # at the observations: sigma2 A_ii / w_i, with A the influence matrix of
  # the weighted fit (weights scaled to mean 1); those of weight zero are
  # evaluated as new points
  sw <- .vd_sqrt_weights(object)
  if (is.null(newdata) && !is.null(object$hat) && all(sw > 0) && !isTRUE(object$hat.estimated))
    return(sig * sqrt(pmax(object$hat, 0)) / sw)
  # a matrix-free fit: by solves, no matrix of order n (krylov-se.R)
  if (identical(object$engine, "krylov")) return(sig * sqrt(.vd_krylov_var(object, newdata)))
  tri <- .vd_posterior_tri(object, nthreads,
                           if (is.null(newdata)) length(object$y) else NROW(newdata))
  if (!is.null(tri)) {
    if (is.null(newdata)) {
      newdata <- object$x
      cov <- cbind(object$covariates, object$linear)
    }
    return(sig * sqrt(pmax(.vd_post_var_tri(tri, newdata, cov, nthreads), 0)))
  }
  env <- .vd_posterior(object)
  mod <- env$model
  if (inherits(object, "snsm")) {
    X0 <- if (is.null(newdata)) object$X else newdata
    v <- .vd_post_var(env$factor, X0 %*% mod$V0, X0 %*% mod$V1)
  } else {
    if (is.null(newdata)) {
      newdata <- object$x
      cov <- cbind(object$covariates, object$linear)
    }
    newdata <- .vd_apply_coord(newdata, mod$coord)
    v <- unlist(lapply(split(seq_len(nrow(newdata)),
                             ceiling(seq_len(nrow(newdata)) / 2000L)), function(i) {
      N0 <- cbind(.vd_tmat(mod$m, newdata[i, , drop = FALSE]), cov[i, , drop = FALSE])
      M0 <- .vd_zrot(mod$qtc, .vd_kmat(mod$m, newdata[i, , drop = FALSE], mod$centres))
      .vd_post_var(env$factor, N0, M0)
    }), use.names = FALSE)
  }
  sig * sqrt(pmax(v, 0))
}

# What predict() returns once the fitted values are known: at the
# observations (nd NULL, padded by the fit's na.action) or at the new points
# of .vd_newdata (nd, rows set aside there filled with NA).
.vd_predict_out <- function(object, fit, se.fit, interval, level, nd = NULL,
                            nthreads = 1L, weights = NULL) {
  fill <- function(v) if (is.null(nd)) napredict(object$na.action, v) else .vd_fill(nd, v)
  if (!is.null(weights) && interval != "prediction")
    stop("'weights' are the weights of new observations: give them with interval = \"prediction\"",
         call. = FALSE)
  if (!isTRUE(se.fit) && interval == "none") return(fill(fit))
  if (length(level) != 1L || !is.numeric(level) || !is.finite(level) || level <= 0 || level >= 1)
    stop("'level' must be a number between 0 and 1, e.g. 0.95", call. = FALSE)
  if (interval == "prediction" && !is.null(object$family))
    stop("prediction intervals are for Gaussian fits: draw new responses of a generalized fit with simulate()",
         call. = FALSE)
  se <- .vd_se(object, nd$x, nd$cov, nthreads)
  if (interval != "none") {
    # normal quantiles: the posterior of f(x) is Gaussian given sigma2; a
    # new observation adds its own variance sigma2 / w
    z <- stats::qnorm((1 + level) / 2)
    sp <- if (interval == "confidence") se
          else sqrt(se^2 + .vd_sigma(object)^2 / .vd_new_weights(object, weights, nd, length(fit)))
    fit <- cbind(fit = fill(fit), lwr = fill(fit - z * sp), upr = fill(fit + z * sp))
  } else {
    fit <- fill(fit)
  }
  if (isTRUE(se.fit)) list(fit = fit, se.fit = fill(se), residual.scale = .vd_sigma(object))
  else fit
}

# Weights of new observations, in the units of the weights the fit was
# given (weight w: variance sigma^2 / w in the units of lm(), where a weight
# of 1 is one observation), scaled as the fit scaled its own: those given,
# one per row of newdata (or one for all), 1 by default; at the
# observations the fit's own.
.vd_new_weights <- function(object, weights, nd, k) {
  wbar <- .vd_weight_mean(object)
  if (is.null(weights)) return(if (is.null(nd)) .vd_scaled_weights(object) else rep(1 / wbar, k))
  nr <- if (is.null(nd$keep)) k else length(nd$keep)
  if (!is.numeric(weights) || !(length(weights) %in% c(1L, nr)) || any(!is.finite(weights)) ||
      any(weights <= 0))
    stop(sprintf("'weights' must be positive numbers, one for all new observations or one for each of the %d", nr),
         call. = FALSE)
  weights <- rep(weights, length.out = nr)
  if (!is.null(nd$keep)) weights <- weights[nd$keep]
  weights / wbar
}

# Standard errors belong to the values of the fit, not to its derivatives.
.vd_se_deriv <- function(se.fit, interval) {
  if (isTRUE(se.fit) || interval != "none")
    stop("standard errors and intervals are given for the values only: use deriv = 0 with 'se.fit' or 'interval'",
         call. = FALSE)
}
