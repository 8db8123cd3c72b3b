# Thin-plate quantities written out in R, independently of the library: the
# kernel matrix of a point set and the exact solution of the penalised
# least-squares problem by a dense solve (ref_monomials and ref_kernel are in
# helper-vandrel.R).

# E among the rows of pts.
tps_kernel_matrix <- function(pts, m) {
  pts <- as.matrix(pts)
  matrix(ref_kernel(as.matrix(dist(pts)), m, ncol(pts)), nrow(pts))
}


# Minimiser of ||y - T d - K c||^2 + npts lambda c'Kc with T'c = 0, from the
# bordered system [K + npts lambda I, T; T', 0].  Rows may repeat a point.
# Returns fitted values, coefficients (d, then c), hat diagonal, trace and
# the GCV score npts RSS / (npts - trace)^2.
tps_dense_fit <- function(pts, y, m, lambda, covar = NULL) {
  pts <- as.matrix(pts); n <- nrow(pts)
  tm <- cbind(ref_monomials(pts, m), covar)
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
