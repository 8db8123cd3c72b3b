\name{ptps}
\alias{ptps}
\alias{ptps.default}
\alias{ptps.formula}
\alias{predict.ptps}
\title{Partial Thin-Plate Smoothing Spline with GCV}
\description{
  Fits a thin-plate smoothing spline with two kinds of extra unpenalised
  covariates: \code{covariates}, which join the null space of the penalty
  (the kernel part is kept orthogonal to them, and they must take one value
  at each distinct design point), and \code{linear}, plain linear terms that
  may differ between observations at the same point.  Every observation
  enters the fit, with one kernel per distinct design point; the smoothing
  parameter is chosen by GCV.
}
\usage{
ptps(x, ...)
\method{ptps}{formula}(formula, data, subset, na.action, weights,
     covariates = NULL, linear = NULL, ..., offset)
\method{ptps}{default}(x, y, m = NULL, covariates = NULL, linear = NULL, lambda = NULL,
     ngrid = 80L, cost = 1, hat = TRUE, ftrue = NULL, weights = NULL, df = NULL,
     engine = c("lapack", "linpack"), method = c("GCV", "GML"), scale = NULL,
     family = gaussian(), control = list(), ..., offset = NULL)
\method{predict}{ptps}(object, newdata = NULL, covariates = NULL, linear = NULL,
        deriv = 0, nthreads = 1, se.fit = FALSE,
        interval = c("none", "confidence", "prediction"), level = 0.95, ...,
        weights = NULL, offset = NULL)
}
\arguments{
  \item{formula, data, subset, na.action}{as in \code{\link{tps}}:
    the right-hand side of \code{formula} lists the coordinates.}
  \item{weights}{observation weights (one per observation, replicates
    included), as in \code{\link{snsm}}; the formula method passes its
    \code{weights} on.  For \code{predict}, the weights of new observations
    in a prediction interval.}
  \item{offset}{a known part of the predictor: \code{offset()} terms of
    the formulas and this argument, as in \code{\link{tps}}; in
    \code{predict}, the offset at the new points, as in
    \code{\link{predict.tps}}.}
  \item{df}{target trace, above the unpenalised dimension and at most the
    number of distinct points plus the number of \code{linear} terms (see
    \code{\link{snsm}}).}
  \item{engine}{\code{"lapack"} (the default; \code{"tridiagonal"} names
    the same choice) or \code{"linpack"}, the reference route: see
    \sQuote{Engines}.}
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
  \item{m}{penalty order (default as in \code{\link{tps}}).}
  \item{covariates}{covariates joined to the null space (one value per
    distinct design point): a one-sided formula such as \code{~ z1} in the
    formula method, a matrix or vector in the default method.}
  \item{linear}{further unpenalised linear covariates, given the same way
    (\code{~ z2 + f}; factors give one column per contrast).}
  \item{lambda, ngrid, cost, hat, ftrue}{as in \code{\link{tps}}; the default search (\code{lambda = NULL})
    prefers an interior local minimum of the criterion to a lower value at
    the interpolating end of its range, with a warning, and
    \code{lambda = c(lower, upper)} searches a range for its global
    minimum (see \sQuote{The default search} in \code{\link{tps}}).}
  \item{object}{a fit returned by \code{ptps}.}
  \item{newdata}{new points as in \code{\link{predict.tps}}; for a formula
    fit a data frame holding the coordinates and both kinds of covariates.
    \code{NULL} gives the fitted values.}
  \item{deriv, nthreads}{derivatives and threads as in
    \code{\link{predict.tps}}.}
  \item{se.fit, interval, level}{posterior standard errors,
    confidence and prediction intervals (with \code{weights}, the weights
    of the new observations), as in \code{\link{predict.tps}}.}
  \item{\dots}{further arguments of the default method (formula method);
    unknown arguments are refused.}
}
\section{Engines}{
  With \code{engine = "lapack"} a partial model that is a full
  thin-plate model runs on the tridiagonal engine of \code{\link{tps}}:
  \itemize{
    \item every design point holds one observation of positive weight (no
      replicates among them), whatever the covariates; or
    \item there are no \code{linear} terms (replicates or not).
  }
  In these cases the fit is that of \code{tps()} with \code{covariates}
  and \code{linear} together as its covariates.  From the normal equations
  the residual \eqn{r} of the partial fit is orthogonal (in the weighted
  inner product) to the polynomial part and to both kinds of covariates, and
  the kernel coefficient at a design point is the sum of
  \eqn{w_i r_i / (n\lambda)}{w_i r_i / (n lambda)} over its observations;
  with one observation per point these coefficients are orthogonal to the
  \code{linear} terms too, which is the constraint of the full model.  The
  two models have the same null space of dimension
  \eqn{q} (polynomial terms, \code{covariates}, \code{linear}), the same
  residual \eqn{n\lambda F_2 (F_2^T K F_2 + n\lambda I)^{-1} F_2^T y}{n lambda F2 (F2'KF2 + n lambda I)^-1 F2'y}
  with \eqn{F_2}{F2} the complement of that null space (with weights, the
  same in the weighted inner product), and so the same
  fitted values, residual sum of squares, trace, GCV and GML criteria,
  \eqn{\hat\lambda}{lambda-hat} and coefficients.  Without \code{linear}
  terms the \code{covariates} are constant at each design point and the
  replicates collapse as in \code{tps()}.  The engine works on the
  projected kernel alone (see \sQuote{The engines} in \code{\link{tps}}):
  it is much faster than the generalized eigenproblem of the semi-norm
  route and needs about half the memory.  The fit records
  \code{engine = "tridiagonal"}.

  The one model left to the semi-norm route (\code{engine = "lapack"} in the
  fit) has \code{linear} terms and replicates among the observations of
  positive weight: the \code{linear} terms may then differ between the
  observations at one point, and the kernel coefficients need not be
  orthogonal to them.  A fit whose replicate groups of the observations of
  positive weight change when those of weight zero are left out (a point of
  weight zero joining two near replicates) takes that route as well.
  \code{engine = "linpack"} is the reference route, always the semi-norm
  problem.

  Either way the design points are the replicate groups of all the
  observations by the rule of \code{\link{tps}} (exact and near replicates,
  the \code{covariates} compared), and the fit has the same fields:
  \code{nuniq} counts them, \code{centres} holds one row per point and
  the coefficients one kernel coefficient per row.  A design point where
  every observation has weight zero keeps kernel coefficient zero (the fit
  lies in the span of the kernels at the others).  The rows of
  \code{centres} may come in a different order on the two routes; the
  fitted function, its predictions and standard errors do not depend on it.
}
\value{
  An object of class \code{c("ptps", "tps")}; its named coefficients are
  the polynomial coefficients, those of \code{covariates}, those of
  \code{linear}, then one kernel coefficient per row of \code{centres}
  (see \code{\link{tps}} for the names, and for the centred and scaled
  coordinates the polynomial and kernel coefficients belong to).
  The \code{tps} methods (\code{print}, \code{plot}, \code{fitted}, ...) apply.
}
\examples{
set.seed(3)
x <- runif(80)
g <- rnorm(80)
y <- sin(4 * x) + 0.5 * g + rnorm(80, sd = 0.1)
fit <- ptps(x, y, linear = g)
fit
coef(fit)["g"]   # about 0.5

## ozone on temperature and wind, with solar radiation and month linear
fa <- ptps(Ozone ~ Temp + Wind, data = airquality, linear = ~ Solar.R + factor(Month))
summary(fa)
}
\keyword{smooth}
