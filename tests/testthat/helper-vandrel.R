# Every .C call in the tests checks the guard bytes R places after each
# argument, so a routine that writes one element past an array fails loudly.
options(CBoundsCheck = TRUE)

# Shared helpers for the tests: every routine is called the way an R user
# calls it, by name through .C into the installed vandrel.so.

# The first formal is .NAME (as in .C) so that routine arguments such as `n`
# are never partially matched to it; NAOK lets tests pass NaN and Inf.
vd <- function(.NAME, ...) .C(.NAME, ..., NAOK = TRUE, PACKAGE = "vandrel")

# Value-returning routines go through their adapters, which append `result`.
vd_value <- function(.NAME, ...) {
  out <- .C(paste0("vdr_", sub("_$", "", .NAME)), ..., result = 0,
            NAOK = TRUE, PACKAGE = "vandrel")
  out$result
}
vd_ivalue <- function(.NAME, ...) {
  out <- .C(paste0("vdr_", sub("_$", "", .NAME)), ..., result = 0L,
            NAOK = TRUE, PACKAGE = "vandrel")
  out$result
}

SENTINEL <- -7.77e77
ISENTINEL <- -777777L

# A real workspace of length n followed by `extra` sentinel cells.
guarded <- function(n, extra = 1L) c(numeric(n), rep(SENTINEL, extra))
iguarded <- function(n, extra = 1L) c(integer(n), rep(ISENTINEL, extra))

# TRUE when the last `extra` cells of x still hold the sentinel.
tail_intact <- function(x, extra = 1L) {
  n <- length(x)
  if (is.integer(x)) all(x[(n - extra + 1L):n] == ISENTINEL)
  else all(x[(n - extra + 1L):n] == SENTINEL)
}

# Scale-free relative difference ||a - b|| / max(||b||, tiny).
reldiff <- function(a, b) {
  a <- as.numeric(a); b <- as.numeric(b)
  sqrt(sum((a - b)^2)) / max(sqrt(sum(b^2)), .Machine$double.xmin)
}

# ---- Thin-plate pieces written out in R, independently of the library ----

# Monomials of degree < m at the rows of pts: the constant, then degree by
# degree, exponent vectors in descending lexicographic order (x1 first).
ref_monomials <- function(pts, m) {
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

# The semi-kernel E(r) of order m in d dimensions, E(0) = 0.
ref_kernel <- function(r, m, d) {
  out <- r * 0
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

# E between the rows of a (rows of the result) and those of b (columns).
ref_kernel_between <- function(a, b, m) {
  a <- as.matrix(a); b <- as.matrix(b)
  r <- sqrt(Reduce(`+`, lapply(seq_len(ncol(a)), function(j) outer(a[, j], b[, j], "-")^2)))
  ref_kernel(r, m, ncol(a))
}
