# Helpers for the semi-norm smoothing tests: calls of the factor, transform
# and decomposition routines, and the matrices a correct factorisation
# implies, rebuilt with R's own QR machinery.

`%||%` <- function(a, b) if (is.null(a)) b else a

# A LINPACK-layout QR factorisation (columns 1..k of `a`, auxiliary vector
# `qraux`) wrapped so that qr.qy()/qr.qty() apply its orthogonal factor.
qr_of <- function(a, qraux, k) {
  a <- as.matrix(a)
  structure(list(qr = a, qraux = qraux[seq_len(ncol(a))], rank = as.integer(k),
                 pivot = seq_len(ncol(a))), class = "qr")
}

sgdc <- function(S, nnull, lds = nrow(S), extra = 1L) {
  p <- ncol(S)
  s <- matrix(SENTINEL, lds, p)
  s[seq_len(nrow(S)), ] <- S
  vd("dsgdc_", s = s, lds = as.integer(lds), ncol = as.integer(p),
     nnull = as.integer(nnull), qraux = guarded(p, extra),
     ipvt = iguarded(p, extra), info = 99L)
}

crtz <- function(X, f, npen = ncol(X) - f$nnull, ldx = nrow(X)) {
  n <- nrow(X); p <- ncol(X)
  x <- matrix(SENTINEL, max(ldx, 1L), p)
  if (n > 0) x[seq_len(n), ] <- X
  vd("dcrtz_", x = x, ldx = as.integer(ldx), npts = as.integer(n),
     ncol = as.integer(p), npen = as.integer(npen), s = f$s, lds = f$lds,
     qraux = f$qraux[seq_len(p)], ipvt = f$ipvt[seq_len(p)],
     work = guarded(p), info = 99L)
}

# The change of coefficients beta = P Q D theta implied by dsgdc_'s output
# (ncol x ncol): P the pivoting, Q from the QR of L, D = diag(R^-T, I).
coef_map <- function(f) {
  p <- f$ncol; k <- p - f$nnull
  s <- f$s[seq_len(p), , drop = FALSE]
  Q <- diag(p)
  if (k > 0) Q <- qr.qy(qr_of(s[, seq_len(k), drop = FALSE], f$qraux, k), Q)
  D <- diag(p)
  if (k > 0) {
    R <- s[seq_len(k), seq_len(k), drop = FALSE]
    R[lower.tri(R)] <- 0
    D[seq_len(k), seq_len(k)] <- solve(t(R))
  }
  P <- diag(p)[, f$ipvt[seq_len(p)], drop = FALSE]
  P %*% Q %*% D
}

# Random symmetric non-negative definite p x p matrix of rank k, scaled to
# unit largest eigenvalue.
rand_penalty <- function(p, k, scales = rep(1, p)) {
  B <- matrix(rnorm(p * k), p, k) * scales
  S <- tcrossprod(B)
  S / max(eigen(S, symmetric = TRUE, only.values = TRUE)$values)
}

# Second-order difference penalty on p coefficients (null space: linear).
diff_penalty <- function(p, ord = 2L) crossprod(diff(diag(p), differences = ord))

# Workspace lengths of the decomposition driver for a problem of this size
# (nnull as declared): the larger of its own bound and, in the wide case,
# the one of the decomposition stage.
dcom_lwork <- function(npts, ncol, nnull) {
  k <- ncol - nnull; r <- npts - nnull
  need <- (r + 1) * k + npts
  if (k > r) need <- max(need, k * k + k + npts)
  as.integer(need)
}

dcom <- function(X, S, nnull, tau = 0, trunc = 0L, npts = NULL, ncol = NULL,
                 ldx = max(dim(X)) + 1L, lds = nrow(S), ldvec = NULL,
                 lwork = NULL, liwork = NULL) {
  npts <- npts %||% nrow(X)
  ncol <- ncol %||% base::ncol(X)
  k <- max(base::ncol(X) - nnull, 1L)
  if (is.null(ldvec)) ldvec <- k * k + 2L * base::ncol(X) - nnull
  if (is.null(lwork)) lwork <- dcom_lwork(nrow(X), ncol(X), nnull)
  if (is.null(liwork)) liwork <- k
  x <- matrix(SENTINEL, ldx, ncol(X))
  x[seq_len(min(nrow(X), ldx)), ] <- X[seq_len(min(nrow(X), ldx)), ]
  s <- matrix(SENTINEL, max(lds, nrow(S)), ncol(S))
  s[seq_len(nrow(S)), ] <- S
  vd("ddcom_", x = x, ldx = as.integer(ldx), s = s, lds = as.integer(lds),
     npts = as.integer(npts), ncol = as.integer(ncol),
     nnull = as.integer(nnull), tau = tau, nsv = -1L,
     sv = rep(SENTINEL, k + 1L), ipvt = rep(ISENTINEL, ncol(X) + 1L),
     dvec = rep(SENTINEL, ldvec + 1L), ldvec = as.integer(ldvec),
     truncss = 123, work = rep(SENTINEL, lwork + 1L),
     lwork = as.integer(lwork), iwork = rep(ISENTINEL, liwork + 1L),
     liwork = as.integer(liwork), trunc = as.integer(trunc), info = 99L)
}

# Rebuild the design from everything ddcom_ leaves behind: the transformed
# design is Q2 [A12, T; U S V', 0] and X = X~ M^-1 with M from coef_map().
dcom_design <- function(d, npts) {
  p <- d$ncol; nn <- d$nnull; k <- p - nn; r <- npts - nn; m <- d$nsv
  x <- d$x[seq_len(npts), , drop = FALSE]
  U <- x[nn + seq_len(r), seq_len(m), drop = FALSE]
  V <- matrix(d$dvec[p + k + seq_len(k * k)], k, k)[, seq_len(m), drop = FALSE]
  Z <- U %*% (d$dvec[p + seq_len(m)] * t(V))
  X1 <- rbind(x[seq_len(nn), seq_len(k), drop = FALSE], Z)
  X2 <- matrix(0, npts, nn)
  if (nn > 0) {
    Tr <- x[seq_len(nn), k + seq_len(nn), drop = FALSE]
    Tr[lower.tri(Tr)] <- 0
    q2 <- qr_of(x[, k + seq_len(nn), drop = FALSE], d$dvec[k + seq_len(nn)], nn)
    X1 <- qr.qy(q2, X1)
    X2 <- qr.qy(q2, rbind(Tr, matrix(0, r, nn)))
  }
  M <- coef_map(list(ncol = p, nnull = nn, s = d$s, qraux = d$dvec[seq_len(k)],
                     ipvt = d$ipvt))
  cbind(X1, X2) %*% solve(M)
}

# Workspace of the semi-norm driver: its own bound, raised in the wide case
# to what the decomposition stage needs.
snsm_lwork <- function(npts, ncol, nnull) {
  k <- ncol - nnull; h <- k * k + 2 * ncol - nnull
  need <- npts + h + k * (npts - nnull) + k
  if (k > npts - nnull) need <- max(need, h + k * k + k + npts)
  as.integer(need)
}

snsm_call <- function(X, y, S, nnull, job = 0L, tau = 0, lamrange = c(0, 0),
                 ngrid = 25L, ldcrit = ngrid, cost = 1, hatdiag = NULL,
                 ldx = max(dim(X)), lds = ncol(S), lwork = NULL, liwork = NULL,
                 npts = NULL, ncol = NULL) {
  n <- nrow(X); p <- ncol(X); k <- max(p - nnull, 1L)
  lwork <- lwork %||% snsm_lwork(n, p, nnull)
  liwork <- liwork %||% as.integer(k + p)
  x <- matrix(SENTINEL, max(ldx, n), p); x[seq_len(n), ] <- X
  s <- matrix(SENTINEL, max(lds, nrow(S)), p); s[seq_len(nrow(S)), ] <- S
  vd("dsnsm_", x = x, ldx = as.integer(ldx), y = as.double(y), s = s,
     lds = as.integer(lds), npts = as.integer(npts %||% n),
     ncol = as.integer(ncol %||% p),
     nnull = as.integer(nnull), hatdiag = hatdiag %||% rep(SENTINEL, n),
     tau = tau, lamrange = lamrange, cost = cost, ngrid = as.integer(ngrid),
     rsum = rep(SENTINEL, 5), isum = rep(ISENTINEL, 3),
     coef = rep(SENTINEL, p), sv = rep(SENTINEL, k + 1L),
     crit = rep(SENTINEL, max(ldcrit, 1L) * 3), ldcrit = as.integer(ldcrit),
     critsum = rep(SENTINEL, 9), iwork = rep(ISENTINEL, liwork + 1L),
     liwork = as.integer(liwork), work = rep(SENTINEL, lwork + 1L),
     lwork = as.integer(lwork), job = as.integer(job), info = 99L)
}

# The penalised least-squares fit at a = npts * lambda, by a dense solve.
pls_fit <- function(X, y, S, a) {
  A <- crossprod(X) + a * S
  beta <- solve(A, crossprod(X, y))
  H <- X %*% solve(A, t(X))
  list(beta = drop(beta), fitted = drop(X %*% beta), hat = diag(H),
       trace = sum(diag(H)))
}

# GCV in x = log10(a), and its minimiser by a fine grid refined by optimize.
gcv_dense <- function(X, y, S, x) {
  f <- pls_fit(X, y, S, 10^x)
  n <- length(y)
  n * sum((y - f$fitted)^2) / (n - f$trace)^2
}
gcv_argmin <- function(X, y, S, lo, hi, ngrid = 161L) {
  xs <- seq(lo, hi, length.out = ngrid)
  v <- vapply(xs, function(x) gcv_dense(X, y, S, x), 0)
  j <- which.min(v); h <- xs[2] - xs[1]
  optimize(function(x) gcv_dense(X, y, S, x), c(xs[j] - h, xs[j] + h),
           tol = 1e-10)$minimum
}

# B-spline design on [0, 1] with nb cubic basis functions.
bspline_design <- function(x, nb) {
  inner <- seq(0, 1, length.out = nb - 2L)
  knots <- c(rep(0, 3), inner, rep(1, 3))
  splines::splineDesign(knots, x, ord = 4L)
}
