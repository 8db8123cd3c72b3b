\name{tps}
\alias{tps}
\alias{print.tps}
\alias{summary.tps}
\alias{print.summary.tps}
\alias{coef.vdfit}
\alias{fitted.vdfit}
\alias{residuals.vdfit}
\alias{hatvalues.vdfit}
\title{Thin-Plate Smoothing Spline with GCV}
\description{
  Fits a thin-plate smoothing spline of order \code{m} to scattered data in
  any number of dimensions, choosing the smoothing parameter by generalized
  cross-validation (GCV).  The fitted function minimises
  \deqn{\sum_i (y_i - f(x_i))^2 + n\lambda J_m(f)}{sum (y - f(x))^2 + n lambda J_m(f)}
  where \eqn{J_m} is the thin-plate roughness penalty of order \eqn{m}
  (\eqn{2m > d}); \eqn{f} is a polynomial of degree less than \eqn{m}, plus
  any covariates, plus one radial basis function per distinct design point.
}
\usage{
tps(x, y, m = NULL, covariates = NULL, lambda = NULL, ngrid = 80L,
    cost = 1, replicates = TRUE, hat = TRUE, ftrue = NULL)

\method{print}{tps}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{tps}(object, ...)
\method{coef}{vdfit}(object, ...)
\method{fitted}{vdfit}(object, ...)
\method{residuals}{vdfit}(object, ...)
\method{hatvalues}{vdfit}(model, ...)
}
\arguments{
  \item{x}{design points: a numeric vector (one dimension), or a matrix or
    data frame with one row per observation and one column per coordinate.}
  \item{y}{numeric vector of responses, one per row of \code{x}.}
  \item{m}{order of the penalty; by default the smallest order with
    \eqn{2m > d + 1}: the cubic smoothing spline in one dimension, the usual
    thin-plate spline (\eqn{m = 2}) in two.}
  \item{covariates}{optional numeric matrix (or vector) of extra unpenalised
    covariates, one row per observation; they enter the fit linearly.}
  \item{lambda}{\code{NULL} (search a default range, two decades beyond
    the squared singular values of the projected kernel at each end), one
    positive number (fit at this fixed \eqn{\lambda}), or two (search
    between them on a grid in \eqn{\log_{10}(n\lambda)}, then refine by
    golden section around the best grid point; when that point is an end of
    the grid the refinement may go up to one grid step beyond the range,
    and a warning says that the minimum lies at the edge).}
  \item{ngrid}{number of grid points of the GCV search (the grid is followed
    by a golden-section refinement); \code{0} skips the grid.}
  \item{cost}{multiplier of the penalised part of the trace in the GCV
    criterion; values above 1 give smoother fits.}
  \item{replicates}{if \code{TRUE}, observations at the same design point
    (with the same covariates) are collapsed: the fit is computed on the
    distinct points with weights, and the pure-error sum of squares enters
    the criterion.  Needed when points repeat.}
  \item{hat}{if \code{TRUE}, compute the diagonal of the hat matrix.}
  \item{ftrue}{optional true values of the function at the design points;
    the mean squared error of the fit against them is then tabulated along
    the GCV grid (column \code{mse} of \code{crit}, column 3 of
    \code{critsum}): the mean squared difference between the fit and
    \code{ftrue} over all observations (at replicated points the mean of
    their \code{ftrue} values is used, which changes nothing when
    \code{ftrue} holds values of a function).}
  \item{digits}{number of significant digits to print.}
  \item{object, model}{a fit returned by \code{tps} (the \code{coef},
    \code{fitted}, \code{residuals} and \code{hatvalues} methods serve
    every fit of the package).}
  \item{\dots}{ignored.}
}
\value{
  An object of class \code{"tps"}: a list with, among others,
  \item{coefficients}{polynomial coefficients (monomials of degree less
    than \code{m}, constant first, then the linear terms, then higher
    degrees), covariate coefficients, then one kernel coefficient per row
    of \code{centres}; all of them belong to the centred and scaled
    coordinates \code{(x - coord$centre) / coord$scale} in which the fit is
    made (see Details).}
  \item{centres}{the distinct design points carrying the kernels, in the
    coordinates of \code{x}; \code{centres.scaled} holds them in the
    coordinates of the coefficients.}
  \item{coord}{the transform of the coordinates: \code{centre} (the mean of
    each column of \code{x}) and \code{scale} (one power of two for every
    column).}
  \item{fitted.values, residuals, hat}{per observation, in the order given.}
  \item{lambda, loglambda}{the chosen \eqn{\lambda} and \eqn{\log_{10}(n\lambda)}.}
  \item{edf}{equivalent degrees of freedom, the trace of the hat matrix.}
  \item{gcv, rss, sigma2}{GCV score, residual sum of squares and residual
    variance \code{rss / (n - edf)} at the chosen \eqn{\lambda}.}
  \item{crit}{the GCV criterion along the search grid.}
  \item{critsum}{criterion (and error) at \eqn{\hat\lambda}, \eqn{\lambda = 0}
    and \eqn{\lambda = \infty}.}
  \item{nuniq}{number of distinct design points.}
}
\details{
  The fit is made in centred coordinates divided by one common scale near
  half their largest extent: the thin-plate fit does not change under
  translation, rotation and a common scaling of the points, while raw
  coordinates far from the origin or of extreme size (projected
  coordinates in metres, say) make the polynomial part numerically
  singular.  \code{lambda}, \code{loglambda}, \code{penalty},
  \code{sv}, the \code{loglambda} column of \code{crit} and the limits
  (given in \code{lambda} and returned in \code{lambda.range}) are in the
  units of \code{x}: a scaling of the coordinates by \eqn{s} multiplies
  \eqn{\lambda} by \eqn{s^{2m-d}}.  \code{predict} applies the stored
  transform to new points.

  Positive status codes of the compiled routine become errors with a
  message; a chosen \eqn{\lambda} on the edge of the search range gives a
  warning.  Use \code{\link{predict.tps}} to evaluate the fit at new points
  and \code{\link{plot.tps}} to draw it and its GCV curve.
}
\seealso{\code{\link{predict.tps}}, \code{\link{plot.tps}}, \code{\link{ptps}},
  \code{\link{tpsbasis}}, \code{\link{snsm}}, \code{\link{simperiodic}}.}
\examples{
## one dimension: the cubic smoothing spline
x <- seq(0, 1, length.out = 100)
y <- sin(2 * pi * x) + rnorm(100, sd = 0.2)
fit <- tps(x, y)
fit
plot(fit)

## two dimensions: earthquake depths off Fiji
fit2 <- tps(quakes[, c("long", "lat")], quakes$depth)
summary(fit2)
predict(fit2, cbind(long = c(170, 180), lat = c(-20, -25)))
}
\keyword{smooth}
\keyword{regression}
