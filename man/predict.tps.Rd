\name{predict.tps}
\alias{predict.tps}
\alias{plot.tps}
\title{Evaluate and Plot a Thin-Plate Spline Fit}
\description{
  \code{predict} evaluates a fitted thin-plate spline at new points;
  \code{plot} draws its GCV curve with the chosen \eqn{\lambda} marked and
  the fit itself (data and curve in one dimension, an image with contours
  and the data points in two, observed against fitted otherwise), with the
  axes labelled by the names of the coordinates and of the response.
}
\usage{
\method{predict}{tps}(object, newdata = NULL, covariates = NULL, ...)
\method{plot}{tps}(x, which = c("gcv", "fit"), ...)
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
  \item{which}{which panels to draw.}
  \item{\dots}{\code{predict} refuses arguments it does not know (such as
    \code{se.fit}) rather than ignoring them; \code{plot} ignores them.}
}
\value{\code{predict}: a numeric vector with one value per new point.}
\examples{
x <- seq(0, 1, length.out = 50)
fit <- tps(x, cos(3 * x) + rnorm(50, sd = 0.1))
all.equal(predict(fit, x), fitted(fit))
plot(fit, which = "fit")

## new data found by name, whatever the order of the columns
f2 <- tps(Volume ~ Girth + Height, data = trees)
predict(f2, data.frame(Height = c(70, 80), Girth = c(10, 15)))
}
\keyword{smooth}
