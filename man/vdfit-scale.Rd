\name{vdfit-scale}
\alias{vdfit-scale}
\title{Relative scales of the coordinates}
\description{
  The thin-plate penalty is isotropic: it treats a unit of every coordinate
  alike.  Coordinates in different units (longitude and latitude in
  degrees beside elevation in metres) need relative scales, given by the
  argument \code{scale} of \code{\link{tps}}, \code{\link{ptps}} and
  \code{\link{tpsbasis}}.
}
\details{
  \code{scale} is a numeric vector with one positive, finite multiplier per
  coordinate (for example \code{c(1, 1, 1e-3)} for elevation in metres
  beside degrees): coordinate \eqn{j} is multiplied by \code{scale[j]}
  before the fit.  The fit keeps the scales (\code{fit$scale}, and in its
  coordinate transform \code{fit$coord}) and applies them to new points, so
  that \code{predict()}, \code{plot()} and derivatives take points in the
  user's units (a derivative with respect to coordinate \eqn{j} is that
  with respect to the scaled coordinate times \code{scale[j]}).
  \eqn{\lambda}, the penalty and the criterion are those of the fit in the
  scaled coordinates.

  \code{scale = "auto"} chooses the \eqn{d - 1} scales relative to the
  first coordinate by minimising the fit's own criterion (GCV, or GML with
  \code{method = "GML"}), \eqn{\lambda} chosen afresh at each trial, over
  their base-10 logarithms within three decades either side of the scales
  that give every coordinate the range of the first.  The search starts
  from a grid of whole decades (the full grid for one or two free scales,
  sweeps over each scale's decades for more), then polishes each scale in
  turn by Brent's method within a decade of the best grid point.  A fit
  whose \eqn{\lambda} lies at the lower edge of its search, or whose
  equivalent degrees of freedom come within 5\% (and at least one) of the
  number of distinct points (basis points for \code{tpsbasis()}, plus the
  \code{linear} terms of \code{ptps()}), interpolates the data or nearly
  so: with almost no degrees of freedom left for the residuals its small
  criterion says nothing about a smooth fit, so such candidates are passed
  over whenever another exists (when none does, the fit warns).  A scale that
  ends at either end of its range gets a warning naming the coordinate:
  at the small end the criterion still falls as that coordinate shrinks
  (it may carry no signal), at the large end as it grows; give
  \code{scale} explicitly to fit elsewhere.  Above 400 observations grid
  and polish run on 400 observations spread over the data, and a Newton
  step on a local quadratic model of the criterion on all of them (central
  differences, at most 8 trials) ends the search.  The trials skip the hat
  values and their warnings.  The chosen scales are in \code{fit$scale};
  every trial is in \code{fit$scale_search}, a data frame with one column
  per coordinate (the scales tried), the criterion (\code{gcv} or
  \code{gml}), \code{edf}, \code{interpolating} and \code{rows} (the
  observations the trial used); the chosen scales are those of its best
  row among the trials on all rows that do not interpolate.  With a
  response matrix each surface chooses its own scales.
}
\examples{
set.seed(2)
x <- cbind(lon = runif(100), lat = runif(100), elev = runif(100, 0, 2000))
y <- sin(3 * x[, 1]) + cos(2 * x[, 2]) + x[, 3] / 1000 + rnorm(100, sd = 0.1)
fit <- tps(x, y, scale = c(1, 1, 1e-3))
predict(fit, cbind(lon = 0.5, lat = 0.5, elev = 300))
tps(x[, c(1, 3)], y, scale = "auto")$scale
}
