# General least squares with a semi-norm penalty, lambda by GCV (dsnsm_).

snsm.default <- function(X, y, S, nnull, lambda = NULL, ngrid = 80L, cost = 1, hat = TRUE,
                 truncate = FALSE, tau = 1, ftrue = NULL, weights = NULL, df = NULL,
                 engine = c("lapack", "linpack"),
                 method = c("GCV", "GML"), family = gaussian(), control = list(),
                 ..., offset = NULL) {
  call <- match.call()
  fam <- .vd_glm_family(family)
  if (!is.null(fam)) {
    .vd_check_dots(..., .fun = "snsm")
    call[[1L]] <- as.name("snsm")
    return(.vd_glm("snsm", fam, call, environment()))
  }
  decomp <- .vd_decomp(engine)
  method <- .vd_method(method)
  .vd_check_dots(..., .fun = "snsm")
  call[[1L]] <- as.name("snsm")
  if (!is.null(offset))   # the fit of y - offset (offset.R)
    return(.vd_offset_gaussian(snsm.default, call, .vd_args(snsm.default, environment()),
                               substitute(X), substitute(y)))
  yname <- .vd_argname(substitute(y), "y")
  X <- .vd_matrix(X, "X")
  n <- nrow(X); p <- ncol(X)
  if (n < 1L || p < 1L) stop("'X' has no rows or no columns", call. = FALSE)
  y <- .vd_vector(y, "y", n)
  S <- .vd_matrix(S, "S")
  if (nrow(S) != p || ncol(S) != p)
    stop(sprintf("'S' must be a %d x %d matrix (one row and column per column of X)", p, p),
         call. = FALSE)
  .vd_check_penalty(S)
  nnull <- .vd_count(nnull, "nnull", 0L)
  if (nnull >= p)
    stop(sprintf("'nnull' = %d leaves no penalised column: it must be below ncol(X) = %d", nnull, p),
         call. = FALSE)
  if (n <= nnull)
    stop(sprintf("%d observations cannot determine the %d unpenalised coefficients", n, nnull),
         call. = FALSE)
  ngrid <- .vd_grid_count(ngrid)
  if (length(cost) != 1L || !is.numeric(cost) || !is.finite(cost) || cost < 0)
    stop("'cost' must be a non-negative number", call. = FALSE)
  if (length(tau) != 1L || !is.numeric(tau) || !is.finite(tau) || tau < 0)
    stop("'tau' must be a non-negative number", call. = FALSE)
  if (!is.null(ftrue)) ftrue <- .vd_vector(ftrue, "ftrue", n)
  lamrange <- .vd_lambda_range(lambda, n)
  w <- .vd_weights(weights, n, nnull)
  if (!is.null(w)) lamrange <- .vd_lambda_range(lambda, sum(w > 0))
  df <- .vd_df(df, nnull, min(if (is.null(w)) n else sum(w > 0), p))
  npen <- p - nnull
  job <- as.integer(hat) + 10L * (!is.null(lambda)) + 100L * (!is.null(ftrue)) +
    1000L * isTRUE(truncate)
  out <- .vd_run_snsm(decomp, w, df, list(
            x = X, ldx = n, y = y, s = S, lds = p, npts = n, ncol = p,
            nnull = nnull, hatdiag = if (is.null(ftrue)) numeric(n) else ftrue,
            tau = as.double(tau), lamrange = lamrange, cost = as.double(cost), ngrid = ngrid,
            rsum = numeric(5), isum = integer(3), coef = numeric(p), sv = numeric(npen),
            crit = matrix(0, max(ngrid, 1L), 3), ldcrit = max(ngrid, 1L),
            critsum = matrix(0, 3, 3), job = job, info = 0L),
    criterion = .vd_criterion_code(method))
  .vd_status(out$info, "dsnsm_", fixed = length(lambda) == 1L || !is.null(df),
             method = method, weights = w)
  fit <- c(list(call = call, truncation = out$rsum[5], nnull = out$isum[3], X = X, S = S,
                truncated = isTRUE(truncate),
                engine = if (decomp == 1L) "lapack" else "linpack"),
           .vd_fit_core(out, y, out$isum[3], hat, ngrid, ftrue, cost, w))
  fit$weights <- w
  fit$prior.weights <- .vd_prior_weights(weights)
  fit$weights.mean <- .vd_weights_mean(weights)
  fit <- .vd_with_method(fit, method, out)
  names(fit$coefficients) <- colnames(X)
  fit$yname <- yname
  class(fit) <- c("snsm", "vdfit")
  fit
}

print.snsm <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(.vd_model_title(x), "\n", sep = "")
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  .vd_print_summary(x, digits)
  cat("\n", x$nobs, " observations, ", length(x$coefficients), " coefficients, ",
      x$nnull, " unpenalised\n", sep = "")
  invisible(x)
}

plot.snsm <- function(x, ...) {
  .vd_plot_gcv(x, .vd_graphics_args(...))
  invisible(x)
}
