# Diagnostics of a fitted surface: standardised residuals, leverages, Cook's
# distances, the residual sum of squares and its degrees of freedom, the
# Gaussian log-likelihood and the posterior covariance of the coefficients.
#
# A penalised fit is linear in the data, yhat = A y, with A the influence
# matrix of the weighted problem.  With the weights w scaled to mean 1 over
# the observations that take part (those of positive weight), the rotated
# residuals sqrt(w) e = (I - W^1/2 A W^-1/2) W^1/2 y have covariance
# sigma^2 (I - A~)^2, A~ symmetric with the diagonal of A; the usual
# approximation (I - A~)^2 ~ I - A~ gives the standardised residual
#   r_i = sqrt(w_i) e_i / (sigma sqrt(1 - A_ii)),
# with sigma^2 = RSS / (n - trace A), RSS the weighted sum of squares.

# Weights scaled to mean 1 over the observations of positive weight (all 1
# without weights).
.vd_scaled_weights <- function(object) {
  w <- object$weights
  n <- length(object$residuals)
  if (is.null(w)) return(rep(1, n))
  w / mean(w[w > 0])
}

# The prior weights as the user gave them (the fits keep them rescaled to
# mean 1 in $weights, which is all the Gaussian fit needs); NULL without.
.vd_prior_weights <- function(weights)
  if (!is.null(weights)) as.vector(weights, "double")

# weights(): the prior weights in the user's scale, padded like residuals()
# by a formula's na.action (NULL for a fit without weights, as lm() gives).
.vd_prior_padded <- function(object) {
  .vd_no_chunked(object, "weights")
  w <- object$prior.weights
  if (is.null(w)) return(NULL)
  naresid(object$na.action, w)
}

# match.arg() for a 'type' argument, with a message naming it.
.vd_match_type <- function(type, choices)
  tryCatch(match.arg(type, choices), error = function(e)
    stop(sprintf("'type' must be one of %s", paste(dQuote(choices, FALSE), collapse = ", ")),
         call. = FALSE))

# Observations that take part in the fit: those of positive weight.
.vd_nused <- function(object) {
  if (!is.null(object$chunked)) return(object$nobs)
  w <- object$weights
  if (is.null(w)) length(object$residuals) else sum(w > 0)
}

.vd_need_hat <- function(object, what) {
  .vd_no_chunked(object, "hat values")
  if (is.null(object$hat))
    stop(sprintf("%s need the hat-matrix diagonal: refit with hat = TRUE", what), call. = FALSE)
}

# Standardised residuals in the rows of the fit (observations of weight zero,
# which take no part, give NA).
.vd_rstandard <- function(object) {
  if (inherits(object, "vdglm")) return(.vd_glm_rstandard(object, "deviance"))
  .vd_need_hat(object, "standardised residuals")
  w <- .vd_scaled_weights(object)
  s <- .vd_sigma(object)
  r <- sqrt(w) * object$residuals / (s * sqrt(1 - object$hat))
  r[w == 0] <- NA_real_
  .vd_row_named(object, r)
}

# Values per observation named by the rows of a formula fit's data.
.vd_row_named <- function(object, v) {
  rn <- object$row.names
  if (length(rn) == length(v) && is.character(rn)) names(v) <- rn
  v
}

rstandard.vdfit <- function(model, ...) {
  .vd_check_dots(..., .fun = "rstandard")
  naresid(model$na.action, .vd_rstandard(model))
}

# Cook's distance of a smoother: r_i^2 A_ii / (edf (1 - A_ii)), the change
# of the whole fitted surface when observation i is left out, in units of
# sigma^2 and of the effective degrees of freedom.
cooks.distance.vdfit <- function(model, ...) {
  .vd_check_dots(..., .fun = "cooks.distance")
  r <- .vd_rstandard(model)
  h <- model$hat
  naresid(model$na.action, r^2 * unname(h) / (model$edf * (1 - unname(h))))
}

# The leverages (the hat-matrix diagonal), the weighted residuals and the
# residual standard deviation when each observation is left out,
#   sigma_(i)^2 = (RSS - w_i e_i^2 / (1 - A_ii)) / (n - edf - 1),
# as lm.influence() gives them for a linear model.
influence.vdfit <- function(model, ...) {
  .vd_check_dots(..., .fun = "influence")
  .vd_need_hat(model, "leverages")
  w <- .vd_scaled_weights(model)
  h <- model$hat
  wres <- sqrt(w) * model$residuals
  n <- .vd_nused(model)
  s2 <- (model$rss - wres^2 / (1 - h)) / (n - model$edf - 1)
  s2[w == 0] <- NA_real_
  f <- function(v) naresid(model$na.action, .vd_row_named(model, unname(v)))
  list(hat = f(h), sigma = f(sqrt(pmax(s2, 0))), wt.res = f(wres))
}

deviance.vdfit <- function(object, ...) object$rss
df.residual.vdfit <- function(object, ...) .vd_nused(object) - object$edf
sigma.vdfit <- function(object, ...) .vd_sigma(object)

# The residual standard deviation sigma, sqrt(sigma^2).  Where sigma^2 =
# RSS / (n - edf) lies beyond the floating-point range (a response whose
# size is near 1e+-150 or beyond, so that its squares overflow or
# underflow: sigma^2 is then Inf, NA or 0), sigma is formed from the
# weighted residuals scaled by the largest of them, finite and accurate
# whenever they are.  NA when the fit leaves no residual degrees of
# freedom (or keeps no residuals, as a chunked fit).
.vd_sigma <- function(object) {
  s2 <- object$sigma2 %||% NA_real_
  if (is.finite(s2) && s2 > 1e-280) return(sqrt(s2))
  r <- object$residuals
  dfr <- .vd_nused(object) - object$edf
  if (is.null(r) || !isTRUE(dfr > 1e-8 * .vd_nused(object)))
    return(if (is.finite(s2)) sqrt(s2) else NA_real_)
  rw <- sqrt(.vd_scaled_weights(object)) * r
  big <- max(abs(rw))
  if (!is.finite(big)) return(NA_real_)
  if (big == 0) return(0)
  big * sqrt(sum((rw / big)^2) / dfr)
}

# The Gaussian log-likelihood at the fit, with sigma^2 at its maximum
# RSS / n, and as degrees of freedom the trace of the influence matrix plus
# one for sigma^2 -- the convention of mgcv's logLik() for a Gaussian
# additive model.  Weights (scaled to mean 1) enter as the precisions of
# the observations.
logLik.vdfit <- function(object, ...) {
  n <- .vd_nused(object)
  w <- .vd_scaled_weights(object)
  val <- -n / 2 * (log(2 * pi * object$rss / n) + 1) + sum(log(w[w > 0])) / 2
  structure(val, nobs = n, df = object$edf + 1, class = "logLik")
}

# The posterior covariance of the coefficients, sigma^2 (X'X + n lambda S)^-1
# carried to the fit's own coefficients (those of coef(), for a thin-plate
# fit in the coordinates of fit$coord): the matrix whose quadratic forms give
# the standard errors of predict().
vcov.vdfit <- function(object, ...) {
  .vd_check_dots(..., .fun = "vcov")
  if (!is.null(object$chunked))
    stop("vcov() is not available for a chunked fit: use predict(fit, newdata, se.fit = TRUE)",
         call. = FALSE)
  if (is.na(object$sigma2) || !is.finite(object$sigma2))
    stop("no covariance: the fit leaves no residual degrees of freedom to estimate sigma^2; give a larger 'lambda'",
         call. = FALSE)
  if (isTRUE(object$truncated))
    stop("no covariance for a truncated fit: refit with truncate = FALSE", call. = FALSE)
  # a generalized fit: the posterior at its converged working weights
  if (inherits(object, "vdglm")) .vd_glm_posterior(object)
  env <- .vd_posterior(object)
  f <- env$factor; mod <- env$model
  q0 <- length(f$pivot); p1 <- ncol(f$U)
  # the covariance of (theta, gamma) is sigma^2 G'G with G the stacked
  # roots of .vd_post_var() at the unit vectors
  G <- .vd_post_root(f, diag(1, q0 + p1)[, seq_len(q0), drop = FALSE],
                     diag(1, q0 + p1)[, q0 + seq_len(p1), drop = FALSE])
  V <- object$sigma2 * crossprod(G)
  if (inherits(object, "snsm")) {
    Tm <- cbind(mod$V0, mod$V1)
  } else {
    # kernel coefficients c = Z gamma, Z the null space of the centres'
    # polynomial part (and covariates)
    nc <- nrow(mod$centres); qc <- ncol(mod$qtc$qr)
    Z <- qr.qy(mod$qtc, rbind(matrix(0, qc, p1), diag(1, p1)))
    Tm <- matrix(0, q0 + nc, q0 + p1)
    Tm[seq_len(q0), seq_len(q0)] <- diag(1, q0)
    Tm[q0 + seq_len(nc), q0 + seq_len(p1)] <- Z
  }
  out <- Tm %*% V %*% t(Tm)
  out <- (out + t(out)) / 2
  if (length(object$coefficients) == nrow(out))
    dimnames(out) <- list(names(object$coefficients), names(object$coefficients))
  out
}

# The roots whose column sums of squares .vd_post_var() returns: b' V b /
# sigma^2 = |G b|^2 for the rows b = (t, m) of N0, M0.
.vd_post_root <- function(f, N0, M0) {
  g1 <- if (length(f$pivot)) backsolve(f$R1, t(N0[, f$pivot, drop = FALSE]), transpose = TRUE)
        else matrix(0, 0L, nrow(M0))
  h <- t(M0) - crossprod(f$B, g1)
  w <- backsolve(f$C, backsolve(f$U, h, transpose = TRUE), transpose = TRUE)
  rbind(g1, w)
}

# The largest standardised residuals of a fit, largest first: row names (or
# indices), values and leverages; NULL without hat values.
.vd_largest_rstandard <- function(object, k = 5L) {
  if (is.null(object$hat) || !is.null(object$chunked) || !is.finite(.vd_sigma(object)))
    return(NULL)
  r <- .vd_rstandard(object)
  ok <- which(is.finite(r))
  if (!length(ok)) return(NULL)
  o <- ok[order(-abs(r[ok]))][seq_len(min(k, length(ok)))]
  rn <- names(r)
  if (is.null(rn)) {
    # the user's row numbers, counting the rows a formula's na.action dropped
    keep <- seq_len(length(object$residuals) + length(object$na.action))
    if (length(object$na.action)) keep <- keep[-object$na.action]
    rn <- as.character(keep)
  }
  data.frame(row = rn[o], rstandard = r[o], leverage = object$hat[o], stringsAsFactors = FALSE)
}

# Standardised residuals against fitted values and against leverage.
.vd_plot_residuals <- function(x, args = list()) {
  r <- .vd_rstandard(x)
  op <- graphics::par(mfrow = c(1L, 2L))
  on.exit(graphics::par(op))
  .vd_draw(graphics::plot, list(x = x$fitted.values, y = r, xlab = "fitted values",
                                ylab = "standardised residual",
                                main = "Standardised residuals"), args)
  graphics::abline(h = c(-2, 0, 2), lty = c(3, 2, 3), col = "grey40")
  .vd_draw(graphics::plot, list(x = x$hat, y = r, xlab = "leverage",
                                ylab = "standardised residual",
                                main = "Residuals against leverage"), args[setdiff(names(args), "xlab")])
  graphics::abline(h = c(-2, 0, 2), lty = c(3, 2, 3), col = "grey40")
  big <- .vd_largest_rstandard(x, 3L)
  if (!is.null(big)) {
    i <- match(big$rstandard, r)
    graphics::text(x$hat[i], r[i], big$row, pos = 4, cex = 0.8)
  }
}

.vd_print_largest <- function(big, digits) {
  if (is.null(big)) return(invisible())
  cat("\nLargest standardised residuals:\n")
  out <- data.frame(rstandard = signif(big$rstandard, digits),
                    leverage = signif(big$leverage, digits), row.names = big$row)
  print(out)
  invisible()
}
