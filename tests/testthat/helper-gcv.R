# Helpers for the criterion and fit-quantity tests: access to the block
# gcvcom_, the criterion in closed form, and small smoothing problems reduced
# to diagonal form in R (qr(), eigen()) with a dense oracle for every fit
# quantity.

gcvcom <- function() {
  out <- .C("vdr_gcvcom", reals = numeric(3), ints = integer(2), set = 0L,
            PACKAGE = "vandrel")
  list(rssadd = out$reals[1], rss = out$reals[2], trdf = out$reals[3],
       npts = out$ints[1], nnull = out$ints[2])
}
set_gcvcom <- function(rssadd = 0, npts = 0L, nnull = 0L, rss = 0, trdf = 0) {
  invisible(.C("vdr_gcvcom", reals = as.double(c(rssadd, rss, trdf)),
               ints = as.integer(c(npts, nnull)), set = 1L, NAOK = TRUE,
               PACKAGE = "vandrel"))
}

# The GCV function in closed form: list(v, rss, d).
gcv_closed <- function(x, sv, z, npts, nnull, rssadd, cost = 1) {
  a <- 10^x
  rss <- rssadd + sum((a * z / (sv^2 + a))^2)
  d <- npts - nnull - cost * sum(sv^2 / (sv^2 + a))
  list(v = if (is.na(d) || d <= 0) 1e20 else npts * rss / d^2, rss = rss, d = d)
}

# A thin-plate-like problem in diagonal form.  T holds 1, x (and x^2 when
# nnull = 3) at nrow points; K is the cubic semi-kernel |x_i - x_j|^3, which
# is positive definite on the complement of the linear polynomials.  `drop`
# trailing eigenvalues of Q2'K Q2 are set to zero (K rebuilt accordingly),
# and `ldpad` extra rows pad the leading dimensions of k and t.
diag_problem <- function(nrow, nnull = 2L, seed = 1L, drop = 0L, ldpad = 0L,
                         noise = 0.1) {
  set.seed(seed)
  x <- sort(runif(nrow))
  tm <- outer(x, 0:(nnull - 1L), `^`)
  kern <- abs(outer(x, x, `-`))^3
  qrt <- qr(tm)
  stopifnot(qrt$rank == nnull, all(qrt$pivot == seq_len(nnull)))
  q <- qr.Q(qrt, complete = TRUE)
  p <- crossprod(q, kern %*% q)
  i2 <- (nnull + 1L):nrow
  e <- eigen((p[i2, i2] + t(p[i2, i2])) / 2, symmetric = TRUE)
  ev <- e$values
  if (drop > 0L) {
    ev[(length(ev) - drop + 1L):length(ev)] <- 0
    p[i2, i2] <- e$vectors %*% (ev * t(e$vectors))
    kern <- q %*% p %*% t(q)
    kern <- (kern + t(kern)) / 2
  }
  stopifnot(all(ev[seq_len(length(ev) - drop)] > 0))
  ld <- nrow + ldpad
  kd <- matrix(0, ld, nrow)
  kd[seq_len(nnull), i2] <- p[seq_len(nnull), i2]
  kd[i2, i2] <- e$vectors
  td <- matrix(0, ld, nnull)
  td[seq_len(nrow), ] <- qrt$qr
  y <- sin(2 * pi * x) + noise * rnorm(nrow)
  list(x = x, y = y, tm = tm, kern = kern, nrow = nrow, nnull = nnull,
       qrt = qrt, q = q, ld = as.integer(ld), k = kd, t = td,
       qraux = qrt$qraux, sv = sqrt(pmax(ev, 0)), u = e$vectors,
       nsv = as.integer(length(ev) - drop))
}

# Dense oracle at effective parameter a = npts * lambda: the bordered system
# [K + a I, T; T', 0] [c; d] = [y; 0] of the penalised fit.
dense_fit <- function(pb, a, y = pb$y) {
  n <- pb$nrow; nn <- pb$nnull
  m <- rbind(cbind(pb$kern + a * diag(n), pb$tm),
             cbind(t(pb$tm), matrix(0, nn, nn)))
  sol <- solve(m, c(y, numeric(nn)))
  cc <- sol[seq_len(n)]; d <- sol[n + seq_len(nn)]
  inv <- solve(m)[seq_len(n + nn), seq_len(n), drop = FALSE]
  hat <- cbind(pb$kern, pb$tm) %*% inv
  list(c = cc, d = d, fitted = drop(pb$tm %*% d + pb$kern %*% cc), hat = hat)
}
