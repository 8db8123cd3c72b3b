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
