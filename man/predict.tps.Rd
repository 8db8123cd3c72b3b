\name{predict.tps}
\alias{predict.tps}
\alias{plot.tps}
\title{Evaluate and Plot a Thin-Plate Spline Fit}
\description{
  \code{predict} evaluates a fitted thin-plate spline at new points;
  \code{plot} draws its GCV curve with the chosen \eqn{\lambda} marked and
  the fit itself (data and curve in one dimension, an image with contours
  and the data points in two, observed against fitted otherwise).
}
\usage{
\method{predict}{tps}(object, newdata = NULL, covariates = NULL, ...)
\method{plot}{tps}(x, which = c("gcv", "fit"), ...)
}
\arguments{
  \item{object, x}{a fit returned by \code{\link{tps}}.}
  \item{newdata}{points at which to evaluate, one per row (a vector in one
    dimension); \code{NULL} returns the fitted values.}
  \item{covariates}{values of the covariates at the new points, required
    when the fit has covariates.}
  \item{which}{which panels to draw.}
  \item{\dots}{ignored.}
}
\value{\code{predict}: a numeric vector with one value per new point.}
\examples{
x <- seq(0, 1, length.out = 50)
fit <- tps(x, cos(3 * x) + rnorm(50, sd = 0.1))
all.equal(predict(fit, x), fitted(fit))
plot(fit, which = "fit")
}
\keyword{smooth}
