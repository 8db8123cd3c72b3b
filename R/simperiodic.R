# Simulated periodic smoothing problems (mktpar_ and mkxys_).

simperiodic <- function(nobs = 100L, n = 64L, shape = 1L, sigma = 0.05, ncoef = n - 1L,
                        order = 2L, x = (seq_len(nobs) - 0.5) / nobs) {
  nobs <- .vd_count(nobs, "nobs", 2L)
  n <- .vd_count(n, "n", 2L)
  if (n %% 2L) stop("'n' must be even", call. = FALSE)
  shape <- .vd_count(shape, "shape", 1L)
  if (shape > 4L) stop("'shape' must be 1, 2, 3 or 4", call. = FALSE)
  if (length(sigma) != 1L || !is.numeric(sigma) || !is.finite(sigma) || sigma <= 0)
    stop("'sigma' must be a positive number", call. = FALSE)
  ncoef <- .vd_count(ncoef, "ncoef", 1L)
  if (ncoef != n && (ncoef %% 2L == 0L || ncoef > n - 1L))
    stop(sprintf("'ncoef' must be n = %d or an odd number below it", n), call. = FALSE)
  order <- .vd_count(order, "order", 0L)
  x <- .vd_vector(x, "x", nobs)
  par <- .C(C_mktpar_, n = n, nobs = nobs, icase = shape, sigma = as.double(sigma),
            fcoef = numeric(4 * (n %/% 2 + 1)), xobs = x, ftrue = numeric(nobs),
            ktrue = numeric(nobs), info = 0L)
  if (par$info != 0L) stop(sprintf("the test problem could not be set up (status %d)", par$info),
                           call. = FALSE)
  des <- .C(C_mkxys_, n = n, nobs = nobs, ncoef = ncoef, order = order, xobs = x,
            fcoef = par$fcoef, xdes = matrix(0, nobs, ncoef), ldxdes = nobs,
            ytrue = numeric(nobs), pen = matrix(0, ncoef, ncoef), ldpen = ncoef,
            fser = numeric(nobs), kser = numeric(nobs), info = 0L)
  if (des$info != 0L) stop(sprintf("the design could not be built (status %d)", des$info),
                           call. = FALSE)
  list(x = x, X = des$xdes, S = des$pen, ytrue = des$ytrue, ftrue = par$ftrue,
       ktrue = par$ktrue, fser = des$fser, kser = des$kser,
       fcoef = matrix(par$fcoef, 4, dimnames = list(c("f.cos", "f.sin", "k.cos", "k.sin"), NULL)),
       nnull = 1L)
}
