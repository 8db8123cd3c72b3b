# Diagnostics of a generalized fit, from the weighted penalised
# least-squares problem of the converged penalised IRLS, as glm() and mgcv
# define them.  With W the working weights at convergence and
# H = X'WX + S_a, the influence matrix of that problem is
# W^1/2 X H^-1 X' W^1/2, whose diagonal, the hat values, is
#   h_i = w_i x_i' H^-1 x_i
# (its trace the equivalent degrees of freedom).  With phi the scale (1
# for the binomial and Poisson families), d_i the deviance and p_i the
# Pearson residuals:
#   standardised residuals    d_i / sqrt(phi (1 - h_i))  (or p_i),
#   Cook's distances          (p_i / (1 - h_i))^2 h_i / (phi edf),
#   sigma_(i) of influence()  sqrt((sum_j d_j^2 - d_i^2 / (1 - h_i)) / (n - edf - 1)),
# glm()'s formulas with the trace in place of the rank.  Observations of
# prior weight zero take no part: hat value 0, the others NA.

# The hat values of the converged fit (st, fit as in .vd_glm()): the
# leverages x_i' H^-1 x_i read from the factor of the last solve, at the
# working weights of the converged coefficients.
.vd_glm_hat <- function(st, fit) {
  w <- fit$w
  w[!(st$pos & is.finite(w) & w > 0)] <- 0
  dv <- st$sol$deriv(w, fit$beta, fit$a, fit$C)
  h <- w * dv$h
  h[w == 0] <- 0
  h
}

.vd_glm_need_hat <- function(model, what) {
  if (is.null(model$hat))
    stop(sprintf("%s need the hat values, which this fit did not keep: refit with hat = TRUE",
                 what), call. = FALSE)
  model$hat
}

# Residuals of the observations of the fit (no na.action padding).
.vd_glm_resid <- function(object, type) {
  y <- object$y; mu <- object$fitted.values; pw <- object$prior.weights
  fam <- object$family
  switch(type,
    deviance = sign(y - mu) * sqrt(pmax(fam$dev.resids(y, mu, pw), 0)),
    pearson = (y - mu) * sqrt(pw) / sqrt(fam$variance(mu)),
    working = object$residuals,
    response = y - mu)
}

# Values per observation, NA where the prior weight is zero, padded by the
# na.action and named by the rows of a formula fit.
.vd_glm_rows <- function(object, v) {
  v[object$prior.weights == 0] <- NA_real_
  naresid(object$na.action, .vd_row_named(object, unname(v)))
}

# Standardised residuals in the rows of the fit, named by them (as
# .vd_rstandard() gives them for a Gaussian fit).
.vd_glm_rstandard <- function(model, type) {
  h <- .vd_glm_need_hat(model, "standardised residuals")
  r <- .vd_glm_resid(model, type) / sqrt(model$scale * (1 - h))
  r[model$prior.weights == 0] <- NA_real_
  .vd_row_named(model, unname(r))
}

rstandard.vdglm <- function(model, type = c("deviance", "pearson"), ...) {
  type <- .vd_match_type(type, c("deviance", "pearson"))
  naresid(model$na.action, .vd_glm_rstandard(model, type))
}

cooks.distance.vdglm <- function(model, ...) {
  .vd_check_dots(..., .fun = "cooks.distance")
  h <- .vd_glm_need_hat(model, "Cook's distances")
  p <- .vd_glm_resid(model, "pearson")
  .vd_glm_rows(model, (p / (1 - h))^2 * h / (model$scale * model$edf))
}

influence.vdglm <- function(model, ...) {
  .vd_check_dots(..., .fun = "influence")
  h <- .vd_glm_need_hat(model, "leverages")
  d <- .vd_glm_resid(model, "deviance")
  use <- model$prior.weights > 0
  s2 <- (sum(d[use]^2) - d^2 / (1 - h)) / (model$nobs - model$edf - 1)
  h[!use] <- 0
  f <- function(v) naresid(model$na.action, .vd_row_named(model, unname(v)))
  list(hat = f(h), sigma = .vd_glm_rows(model, sqrt(pmax(s2, 0))),
       dev.res = .vd_glm_rows(model, d),
       pear.res = .vd_glm_rows(model, .vd_glm_resid(model, "pearson")))
}

deviance.vdglm <- function(object, ...) object$deviance
df.residual.vdglm <- function(object, ...) object$df.residual
family.vdglm <- function(object, ...) object$family

# The prior weights (as given: for a binomial fit the numbers of trials)
# or the working weights of the converged IRLS, as weights() of glm().
weights.vdglm <- function(object, type = c("prior", "working"), ...) {
  type <- .vd_match_type(type, c("prior", "working"))
  naresid(object$na.action, if (type == "prior") object$prior.weights else object$weights)
}

# The posterior covariance of the coefficients, phi (X'WX + S_a)^-1 at the
# converged working weights (vcov.vdfit reads the factor that
# .vd_glm_posterior keeps in the fit).
vcov.vdglm <- function(object, ...) {
  .vd_glm_posterior(object)
  NextMethod()
}
