\name{tpsbasis}
\alias{tpsbasis}
\alias{tpsbasis.default}
\alias{tpsbasis.formula}
\title{Thin-Plate Smoothing on a Reduced Set of Basis Points}
\description{
  Fits a thin-plate smoothing spline whose radial basis functions sit on a
  set of basis points rather than on every design point, with the
  smoothing parameter chosen by GCV.  All observations enter the residual
  sum of squares; the cost grows with the number of basis points, not with
  the number of observations, which is how large data sets are fitted.
}
\usage{
tpsbasis(x, ...)
\method{tpsbasis}{formula}(formula, data, subset, na.action, weights, ..., offset)
\method{tpsbasis}{default}(x, y, basis = NULL, nbasis = NULL, m = NULL, lambda = NULL,
         ngrid = 80L, cost = 1, hat = TRUE, truncate = FALSE, tau = 1,
         ftrue = NULL, weights = NULL, df = NULL, engine = c("lapack", "linpack"),
         method = c("GCV", "GML"), scale = NULL, family = gaussian(),
     control = list(), ..., offset = NULL)
}
\arguments{
  \item{formula, data, subset, na.action}{as in \code{\link{tps}}:
    the right-hand side of \code{formula} lists the coordinates.}
  \item{offset}{a known part of the predictor: \code{offset()} terms of
    the formula and this argument, as in \code{\link{tps}}.}
  \item{weights}{observation weights (one per observation, replicates
    included), as in \code{\link{snsm}}; the formula method passes its
    \code{weights} on.}
  \item{df}{target trace, above the number of polynomial terms and at most
    the number of basis points (see \code{\link{snsm}}).}
  \item{engine}{the decomposition, as in \code{\link{snsm}}; with
    \code{"lapack"} the kernel matrix is also rotated by one blocked
    product.}
  \item{method}{\code{"GCV"} (default) or \code{"GML"}: the criterion
    that chooses \eqn{\lambda}, as in \code{\link{tps}} (GML, the
    restricted likelihood of the Bayesian model, is minimised over the
    same grid and refinement).}
  \item{scale}{\code{NULL} (the default), a numeric vector with one
    positive multiplier per coordinate, or \code{"auto"}: see
    \code{\link{vdfit-scale}}.}
  \item{family}{the distribution of the response and the link, as
    \code{glm()} takes it (a family object, function or name): the default
    \code{gaussian()} is the least-squares fit described here; any other
    family (\code{poisson()}, \code{binomial()}, \code{Gamma()},
    \code{inverse.gaussian()}, \code{quasi} families, \code{gaussian} with
    another link) is fitted by penalised IRLS, see \link{vandrel-family}.}
  \item{control}{for a fit with a \code{family}: \code{list(epsilon, maxit,
    trace)} of the IRLS (see \link{vandrel-family}).}
  \item{x}{design points, a vector or a matrix with one row per observation.}
  \item{y}{responses: a vector, or a matrix with one column per surface
    (see \code{\link{vdmulti}}).}
  \item{basis}{basis points, one per row, with as many columns as \code{x}.
    By default \code{nbasis} points are chosen among the distinct design
    points by farthest-point selection (after scaling each coordinate to
    unit range), which spreads them evenly over the data.  When both
    \code{basis} and the coordinates have column names, the columns of
    \code{basis} are matched by name.}
  \item{nbasis}{number of basis points to choose when \code{basis} is not
    given; default \code{max(100, 10 * npoly)}, at most the number of
    distinct design points.}
  \item{m, lambda, ngrid, cost, hat, ftrue}{as in \code{\link{tps}}; the default search (\code{lambda = NULL})
    prefers an interior local minimum of the criterion to a lower value at
    the interpolating end of its range, with a warning, and
    \code{lambda = c(lower, upper)} searches a range for its global
    minimum (see \sQuote{The default search} in \code{\link{tps}}).}
  \item{truncate, tau}{use a truncated singular value decomposition, as in
    \code{\link{snsm}}.}
  \item{\dots}{further arguments of the default method (formula method);
    unknown arguments are refused.}
}
\value{
  An object of class \code{c("tpsbasis", "tps")}; \code{centres} holds the
  basis points (in the coordinates of \code{x}; the coefficients belong to
  the centred and scaled coordinates described in \code{\link{tps}}) and
  the \code{tps} methods apply.
}
\examples{
set.seed(4)
x <- matrix(runif(4000), 2000, 2)
y <- cos(3 * x[, 1]) * sin(3 * x[, 2]) + rnorm(2000, sd = 0.1)
fit <- tpsbasis(x, y, nbasis = 60)
fit
predict(fit, rbind(c(0.5, 0.5)))

## all 1000 earthquakes, kernels on 150 of them
fq <- tpsbasis(depth ~ long + lat, data = quakes, nbasis = 150)
fq
}
\seealso{\code{\link{tpsbasis_chunked}} for data read in chunks, in parallel.}
\keyword{smooth}
