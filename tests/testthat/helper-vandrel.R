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
