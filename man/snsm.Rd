\name{snsm}
\alias{snsm}
\alias{snsm.default}
\alias{snsm.formula}
\alias{predict.snsm}
\alias{print.snsm}
\alias{plot.snsm}
\title{Penalised Least Squares with a Semi-Norm Penalty and GCV}
\description{
  Minimises \eqn{\|y - X\beta\|^2 + n\lambda\,\beta^T S \beta}{||y - X b||^2 + n lambda b'Sb}
  for a symmetric non-negative definite penalty \eqn{S} whose null space
  has dimension \code{nnull}, choosing \eqn{\lambda} by generalized
  cross-validation.  Ridge regression (\code{S} the identity,
  \code{nnull = 0}), penalised regression splines and any other quadratic
  penalty fit this form.  Designs with more columns than residual degrees
  of freedom are allowed.
}
\usage{
snsm(X, ...)
\method{snsm}{formula}(formula, data, subset, na.action, weights, S, nnull, ..., offset)
\method{snsm}{default}(X, y, S, nnull, lambda = NULL, ngrid = 80L, cost = 1, hat = TRUE,
     truncate = FALSE, tau = 1, ftrue = NULL, weights = NULL, df = NULL,
     engine = c("lapack", "linpack"), method = c("GCV", "GML"), family = gaussian(),
    control = list(), ..., offset = NULL)
\method{predict}{snsm}(object, newdata = NULL, se.fit = FALSE,
        interval = c("none", "confidence", "prediction"), level = 0.95, ...,
        weights = NULL, offset = NULL)
\method{print}{snsm}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{plot}{snsm}(x, ...)
}
\arguments{
  \item{formula}{a formula \code{response ~ terms}; the design matrix is
    \code{model.matrix} of its right-hand side (with an intercept column
    unless the formula has \code{- 1}), and \code{S} must have one row and
    column per column of it.}
  \item{data, subset, na.action}{as in \code{\link{tps}}.}
  \item{offset}{a known part of the predictor, \eqn{y = o + X\beta + e}{y =
    o + X beta + e}: \code{offset()} terms of the formula and this argument
    (evaluated in \code{data}), or a vector for the matrix method; the fit
    is that of \eqn{y - o}{y - o} with \eqn{o}{o} added to the fitted
    values (with a \code{family}, \eqn{\eta = o + X\beta}{eta = o + X
    beta}).  In \code{predict}, the offset at the new points: the
    \code{offset()} terms are evaluated in \code{newdata}, and an offset
    given as a vector needs its values there (see
    \code{\link{predict.tps}}).}
  \item{weights}{for \code{predict}, the weights of new observations in a
    prediction interval; for the fit, optional non-negative observation
    weights \eqn{w_i} (the
    formula method passes its \code{weights} on): the fit then minimises
    \eqn{\sum_i w_i (y_i - f_i)^2 + n_+\lambda J}{sum w_i (y_i - f_i)^2 + n+ lambda J}
    with GCV in the weighted norm, \eqn{n_+}{n+} the number of positive
    weights.  Observations of weight zero take no part in the fit (nor in
    the \eqn{n} of the criterion, \code{nobs} and \code{lambda}); they get
    fitted values from the fitted coefficients and a zero hat diagonal.
    The hat diagonal is the influence \eqn{\partial\hat f_i/\partial y_i}{d f_i / d y_i}
    of the weighted fit.  The weights are scaled to mean 1 over the positive
    ones, as in \code{\link{tps}}: their overall scale changes nothing, and
    integer weights give, at the same \eqn{\lambda}, the fit of the data
    with each row repeated that many times.}
  \item{X}{numeric design matrix, one row per observation; its column
    names, if any, name the coefficients.}
  \item{y}{numeric response.}
  \item{S}{symmetric non-negative definite penalty matrix, \code{ncol(X)}
    square.  A matrix with a negative eigenvalue below
    \eqn{-10^{-8}}{-1e-8} times the largest absolute eigenvalue is refused:
    it would reward rather than penalise; rounding noise in an exactly
    singular penalty passes.}
  \item{nnull}{dimension of the null space of \code{S} (the number of
    unpenalised directions).  If \code{S} turns out to have lower rank,
    the null space is enlarged with a warning.}
  \item{lambda}{\code{NULL} (default search range; an interior local
    minimum of the criterion is preferred to a lower value at the
    interpolating end of the range, with a warning, as in \code{\link{tps}}
    (\sQuote{The default search})), one positive number
    (fixed \eqn{\lambda}) or two (a search range, searched for its global
    minimum).}
  \item{ngrid}{number of grid points of the GCV search.}
  \item{cost}{multiplier of the trace in the GCV criterion.}
  \item{hat}{compute the diagonal of the hat matrix.}
  \item{truncate}{use a truncated singular value decomposition, which drops
    the part of the penalised design below a relative size of
    \code{tau} times twice the machine precision; useful for large designs
    of low numerical rank.}
  \item{tau}{truncation tolerance, in units of twice the machine precision.}
  \item{df}{optional target trace of the hat matrix (equivalent degrees of
    freedom), above \code{nnull} and at most \code{min(nrow(X), ncol(X))}:
    \eqn{\lambda} is chosen so that the trace equals \code{df} instead of
    by GCV.}
  \item{engine}{\code{"lapack"} (default): blocked Householder QR of the
    design (LAPACK \code{dgeqrf}), then every further factorisation on
    \code{ncol(X)} rows (\code{dgesdd}; \code{dgeqp3} when truncating),
    the left singular vectors carried back by level-3 products; normal
    equations are never formed.  \code{"linpack"}: the LINPACK reference
    decomposition (\code{dqrdc}, \code{dsvdc}), kept for reference and for
    callers who need its exact statuses.  Both give the same fit up to
    rounding: at a fixed \eqn{\lambda} fitted values agree to a small
    multiple of the machine precision times the condition of the
    penalised design; with \eqn{\lambda} chosen by GCV the minimiser of a
    flat criterion may move by about \eqn{10^{-4}}{1e-4} relative, with
    trace and fitted values moving by the same order and the GCV score by
    much less.  The LAPACK engine runs multi-threaded when R uses a
    threaded BLAS (OpenBLAS, MKL): the thread count is the BLAS's, e.g.
    \env{OPENBLAS_NUM_THREADS}; see \code{\link{tps}}.}
  \item{method}{\code{"GCV"} (default) or \code{"GML"}: the criterion
    that chooses \eqn{\lambda}, as in \code{\link{tps}} (GML, the
    restricted likelihood of the Bayesian model, is minimised over the
    same grid and refinement).}
  \item{family}{the distribution of the response and the link, as
    \code{glm()} takes it (a family object, function or name): the default
    \code{gaussian()} is the least-squares fit described here; any other
    family (\code{poisson()}, \code{binomial()}, \code{Gamma()},
    \code{inverse.gaussian()}, \code{quasi} families, \code{gaussian} with
    another link) is fitted by penalised IRLS, see \link{vandrel-family}.}
  \item{control}{for a fit with a \code{family}: \code{list(epsilon, maxit,
    trace)} of the IRLS (see \link{vandrel-family}).}
  \item{ftrue}{optional true mean values, for error estimates along the
    GCV grid.}
  \item{object}{a fit returned by \code{snsm}.}
  \item{newdata}{for a formula fit a data frame with the variables of the
    formula; otherwise a design matrix with the columns of \code{X}
    (matched by name when both have names).  \code{NULL} gives the fitted
    values.}
  \item{x}{a fit returned by \code{snsm}; \code{coef}, \code{fitted},
    \code{residuals} and \code{hatvalues} work on it as on \code{\link{tps}} fits.}
  \item{se.fit, interval, level}{posterior standard errors of
    \eqn{X\hat\beta}, confidence and prediction intervals (with
    \code{weights}, the weights of the new observations), as in
    \code{\link{predict.tps}}: the posterior covariance of \eqn{\beta} is
    \eqn{\hat\sigma^2 (X^TX + n\lambda S)^{-1}}.}
  \item{digits}{significant digits to print.}
  \item{\dots}{further arguments of the default method (formula method);
    the fitting functions and \code{predict} refuse arguments they do not
    know, \code{print} ignores them, and \code{plot} hands them, named, to
    the drawing of the criterion curve (\code{main}, \code{xlab},
    \code{col}, \dots).}
}
\value{
  An object of class \code{"snsm"} with the coefficients in the column
  order of \code{X}, fitted values, residuals, hat diagonal, \code{lambda},
  \code{edf} (trace of the hat matrix), \code{gcv}, \code{rss},
  \code{sigma2}, the singular values \code{sv}, the criterion table
  \code{crit} and summary \code{critsum} (as in \code{\link{tps}}: its
  \code{lambda.inf} row holds the GCV score
  \eqn{n\,RSS_0/(n - \code{nnull})^2}{n RSS0 / (n - nnull)^2} of the fit by the
  unpenalised columns alone).
}
\examples{
## ridge regression
set.seed(1)
X <- matrix(rnorm(200), 50, 4)
y <- X \%*\% c(1, -1, 0.5, 0) + rnorm(50)
fit <- snsm(X, y, diag(4), nnull = 0)
fit
coef(fit)
predict(fit, X[1:3, ], se.fit = TRUE)

## a penalised regression spline: difference penalty on a B-spline basis
x <- seq(0, 1, length.out = 100)
B <- splines::bs(x, df = 20, intercept = TRUE)
D <- diff(diag(20), differences = 2)
ys <- sin(6 * x) + rnorm(100, sd = 0.2)
fs <- snsm(B, ys, crossprod(D), nnull = 2)
plot(x, ys); lines(x, fitted(fs), col = "blue")

## ridge regression through a formula: the intercept left unpenalised
fr <- snsm(mpg ~ wt + hp + disp, data = mtcars, S = diag(c(0, 1, 1, 1)), nnull = 1)
coef(fr)
predict(fr, mtcars[1:3, ])
}
\seealso{\code{\link{snsm_chunked}} for designs read in chunks, in parallel.}
\keyword{smooth}
\keyword{regression}
