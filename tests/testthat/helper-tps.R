# Thin-plate quantities written out in R, independently of the library:
# the semi-kernel, the monomial columns in the library's order, and the
# exact solution of the penalised least-squares problem by a dense solve.

# E(r) of order m in d dimensions; E(0) = 0.
tps_kernel <- function(r, m, d) {
  out <- numeric(length(r))
  pos <- r > 0
  if (d %% 2 == 1) {
    cst <- gamma(d / 2 - m) / (2^(2 * m) * pi^(d / 2) * factorial(m - 1))
    out[pos] <- cst * r[pos]^(2 * m - d)
  } else {
    cst <- (-1)^(m + d / 2 + 1) /
      (2^(2 * m - 1) * pi^(d / 2) * factorial(m - 1) * factorial(m - d / 2))
    out[pos] <- cst * r[pos]^(2 * m - d) * log(r[pos])
  }
  out
}
tps_kernel_matrix <- function(pts, m) {
  pts <- as.matrix(pts)
  matrix(tps_kernel(as.matrix(dist(pts)), m, ncol(pts)), nrow(pts))
}

# Monomials of degree < m: the constant, then degree by degree, exponent
# vectors in descending lexicographic order (x1 first).
tps_monomials <- function(pts, m) {
  pts <- as.matrix(pts); d <- ncol(pts)
  cols <- list(rep(1, nrow(pts)))
  if (m >= 2) for (e in 1:(m - 1)) {
    ex <- as.matrix(expand.grid(rep(list(0:e), d)))
    ex <- ex[rowSums(ex) == e, , drop = FALSE]
    ex <- ex[do.call(order, lapply(seq_len(d), function(j) -ex[, j])), , drop = FALSE]
    for (r in seq_len(nrow(ex)))
      cols[[length(cols) + 1]] <- apply(pts^matrix(ex[r, ], nrow(pts), d, byrow = TRUE), 1, prod)
  }
  do.call(cbind, cols)
}

# Minimiser of ||y - T d - K c||^2 + npts lambda c'Kc with T'c = 0, from the
# bordered system [K + npts lambda I, T; T', 0].  Rows may repeat a point.
# Returns fitted values, coefficients (d, then c), hat diagonal, trace and
# the GCV score npts RSS / (npts - trace)^2.
tps_dense_fit <- function(pts, y, m, lambda, covar = NULL) {
  pts <- as.matrix(pts); n <- nrow(pts)
  tm <- cbind(tps_monomials(pts, m), covar)
  nt <- ncol(tm)
  big <- rbind(cbind(tps_kernel_matrix(pts, m) + n * lambda * diag(n), tm),
               cbind(t(tm), matrix(0, nt, nt)))
  inv <- solve(big)
  sol <- inv %*% c(y, numeric(nt))
  cc <- sol[1:n]; d <- sol[n + 1:nt]
  fit <- y - n * lambda * cc
  hat <- diag(n) - n * lambda * inv[1:n, 1:n]
  tr <- sum(diag(hat))
  list(fit = fit, coef = c(d, cc), hatdiag = diag(hat), trace = tr,
       gcv = n * sum((y - fit)^2) / (n - tr)^2)
}
