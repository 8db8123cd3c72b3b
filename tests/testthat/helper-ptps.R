# Oracle of the partial thin-plate and reduced-basis tests (prefix pt_): a
# dense solve of a constrained penalised problem, built from ref_monomials
# and ref_kernel_between (helper-vandrel.R).

# Minimise |y - T d - Z g - K c|^2 + n lam c' Kcc c subject to Tc' c = 0,
# where K = E(obs, centres), Kcc = E(centres, centres) and Tc = T at the
# centres.  The constraint is removed with an orthonormal basis N of the
# null space of Tc' taken from R's SVD; c = N w does not depend on that
# choice.  Returns the fit, (d, g, c), the diagonal and trace of the
# influence matrix and the GCV score n RSS / (n - trace)^2.
pt_dense <- function(y, tobs, tcen, zobs, kobs, kcc, lam) {
  n <- length(y); nt <- ncol(tcen); nc <- nrow(tcen)
  nn <- svd(tcen, nu = nc)$u[, -seq_len(nt), drop = FALSE]
  x <- cbind(tobs, zobs, kobs %*% nn)
  nfree <- ncol(x) - ncol(nn)
  pen <- matrix(0, ncol(x), ncol(x))
  ip <- nfree + seq_len(ncol(nn))
  pen[ip, ip] <- t(nn) %*% kcc %*% nn
  # least squares on [x; sqrt(n lam) [0 | R]] with R'R the penalty block,
  # which avoids squaring the condition of the problem
  rb <- chol(pen[ip, ip, drop = FALSE])
  aug <- rbind(x, sqrt(n * lam) * cbind(matrix(0, length(ip), nfree), rb))
  qa <- qr(aug)
  theta <- qr.coef(qa, c(y, numeric(length(ip))))
  fit <- drop(x %*% theta)
  hat <- rowSums(qr.Q(qa)[seq_len(n), , drop = FALSE]^2)
  tr <- sum(hat)
  rss <- sum((y - fit)^2)
  list(fit = fit, coef = c(theta[seq_len(nfree)], drop(nn %*% theta[ip])),
       hat = hat, trace = tr, rss = rss, gcv = n * rss / (n - tr)^2)
}

# The thin-plate driver's own fit of the same data (m = 2, no covariates, no
# replicate handling, default limits, 12 grid points), to compare against.
pt_dtpss <- function(pts, y) {
  n <- nrow(pts); d <- ncol(pts); np <- d + 1L
  lw <- as.integer((np + n + 2) * n + 3 * n)
  vd("dtpss_", pts = pts, ldpts = n, npts = n, ndim = d, m = 2L, covar = 0,
     ldcovar = 1L, ncovar = 0L, y = y, ngrid = 12L, hatdiag = numeric(n),
     lamrange = c(0, 0), cost = 1, rsum = numeric(5), isum = integer(4),
     coef = numeric(np + n), sv = numeric(n), crit = matrix(0, 12, 3),
     ldcrit = 12L, critsum = numeric(9), work = numeric(lw), lwork = lw,
     iwork = integer(4 * n), liwork = as.integer(4 * n), job = 0L, info = -99L)
}
