\name{tps}
\alias{tps}
\alias{tps.default}
\alias{tps.formula}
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
  cross-validation (GCV).  The data can be given by a formula and a data
  frame, as for \code{\link{lm}}, or as a matrix of coordinates and a
  response vector.
}
\usage{
tps(x, ...)

\method{tps}{formula}(formula, data, subset, na.action, weights,
    covariates = NULL, ...)

\method{tps}{default}(x, y, m = NULL, covariates = NULL, lambda = NULL, ngrid = 80L,
    cost = 1, replicates = TRUE, hat = TRUE, ftrue = NULL, ...)

\method{print}{tps}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{tps}(object, ...)
\method{coef}{vdfit}(object, ...)
\method{fitted}{vdfit}(object, ...)
\method{residuals}{vdfit}(object, ...)
\method{hatvalues}{vdfit}(model, ...)
}
\arguments{
  \item{formula}{a formula \code{response ~ x1 + x2 + ...} whose
    right-hand side lists the coordinates, separated by \code{+}: numeric
    variables or transformations of them such as \code{log(x)}.  The fit
    contains every interaction of the coordinates already, so \code{a:b}
    and \code{a*b} are refused.}
  \item{data}{an optional data frame in which the variables of the
    formulas are found (otherwise they come from the environment of the
    formula).}
  \item{subset}{an optional vector selecting the observations to use.}
  \item{na.action}{what to do with observations that have missing values
    in the response, the coordinates or the covariates; by default
    \code{getOption("na.action")}.  With \code{\link{na.exclude}} the
    \code{fitted}, \code{residuals} and \code{hatvalues} methods return one
    value per row of \code{data}, \code{NA} where a row was left out.}
  \item{weights}{optional observation weights, passed on to the default
    method as \code{weights} only when given.}
  \item{x}{design points: a numeric vector (one dimension), or a matrix or
    data frame with one row per observation and one column per coordinate.
    When it has column names they name the coordinates, and
    \code{\link{predict.tps}} matches new data by them.}
  \item{y}{numeric vector of responses, one per row of \code{x}.}
  \item{m}{order of the penalty; by default the smallest order with
    \eqn{2m > d + 1}: the cubic smoothing spline in one dimension, the usual
    thin-plate spline (\eqn{m = 2}) in two.}
  \item{covariates}{extra unpenalised covariates that enter the fit
    linearly: in the formula method a one-sided formula such as
    \code{~ z1 + z2} (factors give one column per contrast), in the default
    method a numeric matrix or vector with one row per observation.}
  \item{lambda}{\code{NULL} (search a default range, two decades beyond
    the squared singular values of the projected kernel at each end), one
    positive number (fit at this fixed \eqn{\lambda}), or two (search
    between them on a grid in \eqn{\log_{10}(n\lambda)}, then refine by
    golden section around the best grid point; when that point is an end of
    the grid the refinement may go up to one grid step beyond the range,
    and a warning says that the minimum lies at the edge).}
  \item{ngrid}{number of grid points of the GCV search (the grid is followed
    by a golden-section refinement); \code{0} skips the grid.  At most
    \code{1e6}.}
  \item{cost}{multiplier of the penalised part of the trace in the GCV
    criterion; values above 1 give smoother fits.}
  \item{replicates}{if \code{TRUE}, observations at the same design point
    (with the same covariates) are collapsed: the fit is computed on the
    distinct points with weights, and the pure-error sum of squares enters
    the criterion.  Needed when points repeat; with \code{FALSE}, repeated
    points are an error.}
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
  \item{\dots}{for \code{tps}, arguments of the method; for the formula
    method, arguments of the default method (\code{m}, \code{lambda},
    \code{ngrid}, ...).  The fitting functions refuse arguments they do
    not know; the print and summary methods ignore them.}
}
\details{
  \subsection{The model}{
    Given observations \eqn{y_i} at points \eqn{x_i} in \eqn{d}
    dimensions, the fitted function \eqn{f} minimises
    \deqn{\sum_i (y_i - f(x_i))^2 + n\lambda J_m(f),}{sum (y_i - f(x_i))^2 + n lambda J_m(f),}
    where \eqn{J_m(f)} is the thin-plate roughness of order \eqn{m}: the
    integral over the whole space of the sum of squares of all partial
    derivatives of order \eqn{m} (each mixed derivative counted as often as
    it occurs), which needs \eqn{2m > d}.  Functions with \eqn{J_m = 0}
    are the polynomials of total degree below \eqn{m}; they are not
    penalised.  The minimiser is
    \deqn{f(x) = \sum_k \beta_k \phi_k(x) + \sum_j \gamma_j z_j + \sum_l c_l E(\|x - u_l\|)}{f(x) = sum_k beta_k phi_k(x) + sum_j gamma_j z_j + sum_l c_l E(|x - u_l|)}
    with \eqn{\phi_k} the monomials of degree below \eqn{m}, \eqn{z_j} the
    covariates, \eqn{u_l} the distinct design points and the radial kernel
    \eqn{E(r) = \theta\, r^{2m-d}\log r}{E(r) = theta r^(2m-d) log r}
    in even dimensions and \eqn{E(r) = \theta\, r^{2m-d}}{E(r) = theta r^(2m-d)}
    in odd ones (in the plane with \eqn{m = 2},
    \eqn{E(r) = r^2 \log r / (8\pi)}{E(r) = r^2 log r / (8 pi)}).  The
    kernel coefficients are orthogonal to the polynomials and covariates at
    the design points.
  }
  \subsection{lambda and n lambda}{
    \eqn{\lambda} is the weight of the roughness penalty per observation.
    The search and the GCV plot run over \eqn{\log_{10}(n\lambda)}, the
    scale on which the penalty is compared with the residual sum of
    squares; \code{lambda}, the argument, and \code{fit$lambda} are
    \eqn{\lambda} itself.  \eqn{\lambda \to 0}{lambda -> 0} interpolates
    the data, \eqn{\lambda \to \infty}{lambda -> infinity} gives the
    least-squares polynomial of degree below \eqn{m}.
  }
  \subsection{The GCV criterion}{
    With \eqn{A(\lambda)} the hat matrix of the fit and \eqn{p} the number
    of unpenalised terms (polynomials and covariates),
    \deqn{V(\lambda) = \frac{n\,\|(I - A(\lambda)) y\|^2}{(n - p - \mathrm{cost}\,(\mathrm{tr} A(\lambda) - p))^2},}{V(lambda) = n ||(I - A) y||^2 / (n - p - cost (tr A - p))^2,}
    and \eqn{\hat\lambda} minimises it.  With \code{replicates = TRUE} the
    fit is computed on the distinct points, and the pure-error sum of
    squares of the replicates (their scatter about their group means) is
    added to the residual sum of squares, so that \eqn{V}, the trace and
    \eqn{\hat\lambda} are those of the fit to all \eqn{n} observations.
    When the denominator is not positive (the fit interpolates), the GCV
    score is \code{Inf} and the residual variance \code{NA}, with a warning.
    Observation weights enter the residual sum of squares as
    \eqn{\sum_i w_i (y_i - f(x_i))^2}{sum w_i (y_i - f(x_i))^2} where
    the default method accepts them.
  }
  \subsection{Units of the coordinates}{
    The penalty is isotropic: it treats every direction alike, so the fit
    depends on the units of the coordinates.  Rescaling one coordinate
    changes the fit, not just its axis.  Longitude and latitude in degrees
    are not isotropic away from the equator (a degree of longitude is
    \eqn{\cos(\mathrm{latitude})}{cos(latitude)} degrees of latitude), and
    mixing, say, kilometres with degrees Celsius makes one direction
    rougher than the other for no reason.  Project geographic coordinates
    to a common length unit (kilometres east and north of a reference
    point) before fitting, and give other coordinates comparable units, or
    rescale them deliberately.
  }
  \subsection{Centred and scaled coordinates}{
    The fit is made in centred coordinates divided by one common scale,
    the power of two nearest above half their largest extent: the fit
    does not change under translation, rotation and a common scaling of
    the points, while raw coordinates far from the origin or of extreme
    size (projected coordinates in metres, say) would make the polynomial
    part numerically singular.  \code{lambda}, \code{loglambda},
    \code{penalty}, \code{sv}, the \code{loglambda} column of
    \code{crit}, the limits given in \code{lambda} and those returned in
    \code{lambda.range} are in the units of \code{x}: scaling the
    coordinates by \eqn{s} multiplies \eqn{\lambda} by
    \eqn{s^{2m-d}}{s^(2m-d)}.  The coefficients are those of the fit in
    the transformed coordinates (\code{coord}, \code{centres.scaled});
    \code{predict} applies the stored transform to new points.
  }
  \subsection{Covariates at repeated points}{
    Covariates join the null space of the penalty and need one value per
    distinct design point.  When they differ between observations at the
    same (or numerically the same) point, \code{tps} fits them instead as
    free linear terms, with one kernel per distinct point: the model of
    \code{ptps(x, y, linear = covariates)}.  The fit then has
    \code{partial = TRUE}, prints a note, and \code{predict} takes the
    covariates at new points as usual.
  }
  \subsection{Names}{
    Coefficients are named: the polynomial part by its monomials in the
    order of the compiled routines (the constant \code{(Intercept)}, the
    coordinates, then degree by degree, e.g. \code{long^2},
    \code{long:lat}, \code{lat^2}, with \code{:} for a product and
    \code{^} for a power), then the covariates, then the kernels
    \code{k1}, \code{k2}, \dots, \code{ki} belonging to row \code{i} of
    \code{centres}.  Coordinates without names are called \code{x1},
    \code{x2}, \dots (one coordinate: the name of the vector in the call).
  }
  Positive status codes of the compiled routine become errors with a
  message; a chosen \eqn{\lambda} on the edge of the search range gives a
  warning.  Use \code{\link{predict.tps}} to evaluate the fit at new points
  and \code{\link{plot.tps}} to draw it and its GCV curve.
}
\value{
  An object of class \code{"tps"}: a list with, among others,
  \item{coefficients}{named polynomial coefficients (monomials of degree
    less than \code{m}, see Names), covariate coefficients, then one kernel
    coefficient per row of \code{centres}; polynomial and kernel
    coefficients belong to the centred and scaled coordinates
    \code{(x - coord$centre) / coord$scale} in which the fit is made (see
    Centred and scaled coordinates).}
  \item{centres}{the distinct design points carrying the kernels, in the
    coordinates of \code{x}; \code{centres.scaled} holds them in the
    coordinates of the coefficients.}
  \item{coord}{the transform of the coordinates: \code{centre} (the mean of
    each column of \code{x}) and \code{scale} (one power of two for every
    column).}
  \item{fitted.values, residuals, hat}{per observation used, in the order
    given (the methods pad them as \code{na.action} says).}
  \item{lambda, loglambda}{the chosen \eqn{\lambda} and \eqn{\log_{10}(n\lambda)}.}
  \item{edf}{equivalent degrees of freedom, the trace of the hat matrix.}
  \item{gcv, rss, sigma2}{GCV score, residual sum of squares and residual
    variance \code{rss / (n - edf)} at the chosen \eqn{\lambda}.}
  \item{crit}{the GCV criterion along the search grid.}
  \item{critsum}{criterion (and error) at \eqn{\hat\lambda}, \eqn{\lambda = 0}
    and \eqn{\lambda = \infty}.}
  \item{nuniq}{number of distinct design points.}
  \item{vars, yname}{names of the coordinates and of the response.}
  \item{terms, na.action}{for a formula fit: the terms of the model frame
    and the rows left out.}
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
fit2 <- tps(depth ~ long + lat, data = quakes)
summary(fit2)
head(coef(fit2))
predict(fit2, data.frame(long = c(170, 180), lat = c(-20, -25)))

## a covariate, with missing values left out and padded back
fit3 <- tps(Ozone ~ Temp + Wind, data = airquality, covariates = ~ Solar.R,
            na.action = na.exclude)
length(residuals(fit3)) == nrow(airquality)
}
\keyword{smooth}
\keyword{regression}
