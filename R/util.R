# Input checking and small helpers shared by the fitting functions.

.vd_matrix <- function(x, what) {
  if (is.data.frame(x)) x <- as.matrix(x)
  if (is.null(dim(x))) x <- matrix(x, ncol = 1L)
  if (!is.numeric(x) && !is.logical(x))
    stop(sprintf("'%s' must be numeric", what), call. = FALSE)
  if (length(dim(x)) != 2L)
    stop(sprintf("'%s' must be a vector, a matrix or a data frame", what), call. = FALSE)
  storage.mode(x) <- "double"
  if (any(!is.finite(x)))
    stop(sprintf("'%s' contains missing or non-finite values", what), call. = FALSE)
  x
}

.vd_vector <- function(y, what, n = NULL) {
  if (is.data.frame(y) || is.matrix(y)) {
    if (NCOL(y) != 1L) stop(sprintf("'%s' must be a vector", what), call. = FALSE)
    y <- as.vector(as.matrix(y))
  }
  if (!is.numeric(y) && !is.logical(y))
    stop(sprintf("'%s' must be numeric", what), call. = FALSE)
  y <- as.double(y)
  if (any(!is.finite(y)))
    stop(sprintf("'%s' contains missing or non-finite values", what), call. = FALSE)
  if (!is.null(n) && length(y) != n)
    stop(sprintf("'%s' has length %d but there are %d observations", what, length(y), n),
         call. = FALSE)
  y
}

.vd_count <- function(v, what, min = 0L) {
  if (length(v) != 1L || !is.numeric(v) || !is.finite(v) || v != round(v) || v < min)
    stop(sprintf("'%s' must be a whole number >= %d", what, min), call. = FALSE)
  as.integer(v)
}

# Smallest order with 2m > d + 1: the cubic spline in 1-D, the usual thin
# plate in 2-D, and a continuous, differentiable fit in general.
.vd_default_m <- function(d) as.integer(floor((d + 1) / 2) + 1)

# Number of rows that are distinct in every column (an upper bound for the
# number of distinct points the library finds: it also merges rows that agree
# to rounding).
.vd_nuniq <- function(x) sum(!duplicated(x))

.vd_npoly <- function(m, d) as.integer(choose(m + d - 1, d))
