\name{predict.tps}
\alias{predict.tps}
\alias{plot.tps}
\title{Evaluate and Plot a Thin-Plate Spline Fit}
\description{
  \code{predict} evaluates a fitted thin-plate spline at new points, with
  posterior standard errors and confidence intervals on request;
  \code{plot} draws its GCV curve with the chosen \eqn{\lambda} marked,
  the fit itself (data and curve with its confidence band in one dimension,
  an image with contours and the data points in two, observed against
  fitted otherwise) and a map of the standard error, with the axes
  labelled by the names of the coordinates and of the response.
}
\usage{
\method{predict}{tps}(object, newdata = NULL, covariates = NULL, se.fit = FALSE,
        interval = c("none", "confidence"), level = 0.95, ...)
\method{plot}{tps}(x, which = c("gcv", "fit"), band = TRUE, level = 0.95, ...)
}
\arguments{
  \item{object, x}{a fit returned by \code{\link{tps}} (or by
    \code{\link{ptps}} or \code{\link{tpsbasis}}).}
  \item{newdata}{the new points.  For a fit made from a formula, a data
    frame holding every variable of the right-hand side and of the
    covariate formulas, found by name; rows with missing values give
    \code{NA}.  For a fit made from matrices, a matrix or data frame with
    one row per point (a vector in one dimension): when both the fit and
    \code{newdata} have column names the columns are matched by name
    (extra columns are ignored, a missing one is an error), otherwise by
    position.  \code{NULL} returns the fitted values.}
  \item{covariates}{values of the covariates at the new points, required
    when a matrix fit has covariates (a formula fit reads them from
    \code{newdata}).}
  \item{se.fit}{also return the posterior standard errors of the fit.}
  \item{interval}{\code{"confidence"} adds pointwise intervals
    \code{fit +/- z se} with \code{z} the normal quantile of \code{level}.}
  \item{level}{coverage of the intervals, between 0 and 1.}
  \item{which}{which panels to draw: any of \code{"gcv"}, \code{"fit"},
    \code{"se"} (a map of the standard error for a fit in two dimensions
    without covariates, otherwise the standard errors at the data against
    the fitted values).}
  \item{band}{draw the confidence band in the panel of a one-dimensional
    fit.}
  \item{\dots}{\code{predict} refuses arguments it does not know rather
    than ignoring them; \code{plot} ignores them.}
}
\details{
  The smoothing spline is the posterior mean of \eqn{f} under a Gaussian
  prior that is flat on the polynomial part (and the covariates) and
  proportional to \eqn{\exp(-n\lambda J(f)/(2\sigma^2))} otherwise.  The
  posterior covariance of the coefficients of any full-rank basis of the
  fitted space is \eqn{\hat\sigma^2 (X^TX + n\lambda S)^{-1}}, with
  \eqn{\hat\sigma^2 = RSS/(n - tr A)} (the fit's \code{sigma2}); at the
  data points the variance is \eqn{\hat\sigma^2 A_{ii}}, read from the hat
  diagonal of the fit at no cost.  At new points the precision matrix is
  factorised on the first request, at a cost of order \eqn{n p^2} for
  \eqn{n} observations and \eqn{p} coefficients (\eqn{p} is the number of
  distinct points for \code{tps}, the number of basis points for
  \code{tpsbasis}), and kept in the fit; each new point then costs order
  \eqn{np} for its kernel row and \eqn{p^2} for two triangular solves.
  These intervals hold on average over the design points (their average
  coverage is near \code{level}), not at every point.  Fits with
  \code{truncate = TRUE} have no standard errors.
}
\value{\code{predict}: a numeric vector with one value per new point;
  with \code{interval = "confidence"} a matrix with columns \code{fit},
  \code{lwr}, \code{upr}; with \code{se.fit = TRUE} a list of \code{fit}
  (either of those), \code{se.fit} and \code{residual.scale}, as for
  \code{predict.lm}.}
\examples{
x <- seq(0, 1, length.out = 50)
fit <- tps(x, cos(3 * x) + rnorm(50, sd = 0.1))
all.equal(predict(fit, x), fitted(fit))
predict(fit, c(0.25, 0.5), se.fit = TRUE, interval = "confidence")
plot(fit, which = "fit")

## new data found by name, whatever the order of the columns
f2 <- tps(Volume ~ Girth + Height, data = trees)
predict(f2, data.frame(Height = c(70, 80), Girth = c(10, 15)))
}
\keyword{smooth}
