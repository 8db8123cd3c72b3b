\name{vdfit-diagnostics}
\alias{vdfit-diagnostics}
\alias{rstandard.vdfit}
\alias{cooks.distance.vdfit}
\alias{influence.vdfit}
\alias{deviance.vdfit}
\alias{df.residual.vdfit}
\alias{sigma.vdfit}
\alias{logLik.vdfit}
\alias{vcov.vdfit}
\title{Diagnostics of a fitted surface}
\description{
  Standardised residuals, Cook's distances and leverages for screening the
  data for gross errors; the residual sum of squares, its degrees of freedom
  and the residual standard deviation; the Gaussian log-likelihood (and
  through it \code{AIC} and \code{BIC}); the posterior covariance of the
  coefficients.
}
\usage{
\method{rstandard}{vdfit}(model, ...)
\method{cooks.distance}{vdfit}(model, ...)
\method{influence}{vdfit}(model, ...)
\method{deviance}{vdfit}(object, ...)
\method{df.residual}{vdfit}(object, ...)
\method{sigma}{vdfit}(object, ...)
\method{logLik}{vdfit}(object, ...)
\method{vcov}{vdfit}(object, ...)
}
\arguments{
  \item{model, object}{a fit of \code{\link{tps}}, \code{\link{ptps}},
    \code{\link{tpsbasis}} or \code{\link{snsm}} (the residual diagnostics
    need the hat values, \code{hat = TRUE}).}
  \item{\dots}{not used.}
}
\details{
  With \eqn{e_i} the residual, \eqn{A_{ii}} the leverage (the diagonal of
  the influence matrix), \eqn{w_i} the weight scaled to mean 1 over the
  observations of positive weight and \eqn{\hat\sigma^2 = RSS/(n -
  \mathrm{tr}\,A)}, the standardised residual is
  \eqn{r_i = \sqrt{w_i}\, e_i / (\hat\sigma \sqrt{1 - A_{ii}})} and Cook's
  distance \eqn{r_i^2 A_{ii} / (\mathrm{tr}\,A\,(1 - A_{ii}))}.
  Observations of weight zero take no part and give \code{NA}.
  \code{influence} returns the leverages \code{hat}, the residual standard
  deviation with each observation left out (\code{sigma}) and the weighted
  residuals \code{wt.res}.  \code{summary()} of a fit lists the five
  largest standardised residuals with their rows and leverages, and
  \code{plot(fit, which = "residuals")} draws the standardised residuals
  against the fitted values and against the leverages.

  \code{deviance} is the (weighted) residual sum of squares,
  \code{df.residual} \eqn{n - \mathrm{tr}\,A}, \code{sigma}
  \eqn{\hat\sigma}.  For a response so large or so small (beyond about
  1e+-150) that \eqn{RSS} and \eqn{\hat\sigma^2} lie beyond the
  floating-point range, \eqn{\hat\sigma} is formed from the residuals
  scaled by the largest of them: \code{sigma}, the standard errors of
  \code{predict} and the standardised residuals stay finite and accurate,
  while \code{deviance} and the criterion values are reported as
  \code{Inf} (or 0).  \code{logLik} is the Gaussian log-likelihood at the fit
  with \eqn{\sigma^2 = RSS/n}, its degrees of freedom \eqn{\mathrm{tr}\,A + 1}
  (the convention of \pkg{mgcv} for a Gaussian model).  \code{vcov} is the
  posterior covariance \eqn{\hat\sigma^2 (X'WX + n\lambda S)^{-1}} carried
  to the coefficients of \code{coef()} (for a thin-plate fit those of the
  centred and scaled coordinates kept in \code{fit$coord}): its quadratic
  forms are the squared standard errors of \code{predict(se.fit = TRUE)}.
}
\examples{
set.seed(1)
x <- cbind(runif(80), runif(80))
y <- sin(3 * x[, 1]) + cos(2 * x[, 2]) + rnorm(80, sd = 0.1)
y[10] <- y[10] + 1
fit <- tps(x, y)
which.max(abs(rstandard(fit)))
summary(fit)
c(deviance(fit), df.residual(fit), sigma(fit))
AIC(fit)
}
