# Independent R versions of the thin-plate pieces, used as oracles by the
# partial thin-plate and reduced-basis tests (prefix pt_): the monomials of
# degree < m, the semi-kernel, and a dense solve of a constrained penalised
# problem.

pt_poly <- function(pts, m) {
  pts <- as.matrix(pts)
  d <- ncol(pts)
  cols <- list(rep(1, nrow(pts)))
  if (m >= 2) for (e in 1:(m - 1)) {
    ex <- as.matrix(expand.grid(rep(list(0:e), d)))
    ex <- ex[rowSums(ex) == e, , drop = FALSE]
    ex <- ex[do.call(order, lapply(seq_len(d), function(j) -ex[, j])), , drop = FALSE]
    for (r in seq_len(nrow(ex)))
      cols[[length(cols) + 1]] <-
        apply(pts^matrix(ex[r, ], nrow(pts), d, byrow = TRUE), 1, prod)
  }
  do.call(cbind, cols)
}

pt_kernel <- function(a, b, m) {
  a <- as.matrix(a); b <- as.matrix(b); d <- ncol(a)
  r <- sqrt(Reduce(`+`, lapply(seq_len(d), function(j) outer(a[, j], b[, j], "-")^2)))
  v <- if (d %% 2 == 1) {
    gamma(d / 2 - m) / (2^(2 * m) * pi^(d / 2) * factorial(m - 1)) * r^(2 * m - d)
  } else {
    (-1)^(m + d / 2 + 1) / (2^(2 * m - 1) * pi^(d / 2) * factorial(m - 1) *
                             factorial(m - d / 2)) * r^(2 * m - d) * log(r)
  }
  v[r == 0] <- 0
  v
}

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
