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
    cost = 1, replicates = TRUE, hat = TRUE, ftrue = NULL,
    weights = NULL, df = NULL, engine = c("lapack", "linpack"))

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
  \item{weights}{optional non-negative observation weights: the fit then
    minimises \eqn{\sum_i w_i (y_i - f(x_i))^2 + n\lambda J_m(f)}{sum w (y -
    f(x))^2 + n lambda J_m(f)} and GCV is taken in the weighted norm,
    \eqn{n \sum_i w_i r_i^2 / (n - \mathrm{tr} A)^2}{n sum w r^2 / (n - tr
    A)^2}.  The weights are scaled to mean 1 over the positive ones, so
    their overall scale changes nothing, and integer weights give, at the
    same \eqn{\lambda}, the fit of the data with each observation repeated
    that many times.  With \code{replicates = TRUE} a distinct point's
    weight is the sum of its observations' weights, its response their
    weighted mean, and the pure-error sum of squares
    \eqn{\sum_i w_i (y_i - \bar y_g)^2}{sum w (y - ybar_g)^2}.
    Observations of weight zero take no part in the fit (\eqn{n} counts the
    others, in \eqn{\lambda}'s scale and in the criterion); their fitted
    values are the fitted surface at their points and their hat values are
    zero.  \code{hat} holds the influence \eqn{A_{ii}}{A_ii} of the weighted
    problem.}
  \item{df}{optional target for the equivalent degrees of freedom (the
    trace of the hat matrix): \eqn{\lambda} is solved for it instead of
    chosen by GCV.  Must lie above the number of polynomial and covariate
    terms and at most the number of distinct points; not with \code{lambda}.}
  \item{engine}{\code{"lapack"} (the default) decomposes the projected
    kernel with LAPACK's symmetric eigensolver (\code{dsyevr}) in
    workspace the compiled code allocates itself; \code{"linpack"} runs the
    reference path, the pivoted Cholesky factor and LINPACK singular value
    decomposition of \code{dtpss_} (through \code{.C} unless
    \code{weights} or \code{df} are given), which keeps its exact statuses
    but is several times slower and refuses designs whose projected kernel
    is numerically rank deficient.  See Details.}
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
    of \code{centres}.}
  \item{centres}{the distinct design points carrying the kernels.}
  \item{fitted.values, residuals, hat}{per observation, in the order given.}
  \item{lambda, loglambda}{the chosen \eqn{\lambda} and \eqn{\log_{10}(n\lambda)}.}
  \item{edf}{equivalent degrees of freedom, the trace of the hat matrix.}
  \item{gcv, rss, sigma2}{GCV score, residual sum of squares and residual
    variance \code{rss / (n - edf)} at the chosen \eqn{\lambda}.}
  \item{crit}{the GCV criterion along the search grid.}
  \item{critsum}{criterion (and error) at \eqn{\hat\lambda}, \eqn{\lambda = 0}
    and \eqn{\lambda = \infty}.}
  \item{nuniq}{number of distinct design points.}
  \item{weights, engine}{the weights and the engine used.}
}
\details{
  \strong{The engines.}  Both reduce the problem to the projected kernel
  \eqn{F_2^T K F_2}{F2' K F2} (\eqn{F_2}{F2} an orthonormal basis of the
  complement of the polynomial part) and its eigen-decomposition; they
  differ only in how that is computed.  The LAPACK engine's eigenvalues
  \eqn{\mu_i} and eigenvectors are those of a matrix within
  \eqn{c\,n\epsilon\|F_2^T K F_2\|}{c n eps ||F2'KF2||} of the projected
  kernel (a backward-stable eigensolver), as are the reference path's.  An
  eigenvalue at or below \eqn{p\,\epsilon\,\mu_1}{p eps mu_1} (\eqn{p} the
  order of the matrix, \eqn{\epsilon = 2^{-53}}{eps = 2^-53}), negative
  ones included, is below the rounding level of the matrix and is taken as
  zero: a penalised direction that nothing fits, so the fit exists for
  every \eqn{\lambda > 0} even when rounding makes the matrix numerically
  indefinite, as it does for one-dimensional designs of a thousand points
  and more (condition number near \eqn{n^4}), which the reference path
  refuses.  Against the reference path, at a fixed \eqn{\lambda}, fitted
  values, hat values, trace and GCV score agree to about
  \eqn{\epsilon} times the condition number of \eqn{K + n\lambda I}{K + n
  lambda I} (1e-9 relative or better in the package's tests); a searched
  \eqn{\hat\lambda}{lambda-hat} lies on a flat minimum and may differ in
  the sixth digit while the minimum GCV score agrees to 1e-9.

  \strong{Threads.}  The LAPACK engine spends its time in the BLAS and runs
  on as many threads as the BLAS R is linked to (OpenBLAS, MKL).  With
  OpenBLAS the count is set by the environment variable
  \code{OPENBLAS_NUM_THREADS} before R starts, or, if the package
  \pkg{RhpcBLASctl} is installed, at run time with
  \code{RhpcBLASctl::blas_set_num_threads()}.  The engine keeps no global
  state (the criterion constants live in each call's own storage), so two
  fits may run at once in one process.

  \strong{Memory.}  The LAPACK engine holds the kernel matrix and its
  eigenvectors, about \eqn{2u^2} doubles for \eqn{u} distinct points.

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
