\name{vdmulti}
\alias{vdmulti}
\alias{print.vdmulti}
\alias{summary.vdmulti}
\alias{print.summary.vdmulti}
\alias{fitted.vdmulti}
\alias{residuals.vdmulti}
\alias{weights.vdmulti}
\alias{hatvalues.vdmulti}
\alias{rstandard.vdmulti}
\alias{cooks.distance.vdmulti}
\alias{deviance.vdmulti}
\alias{df.residual.vdmulti}
\alias{sigma.vdmulti}
\alias{logLik.vdmulti}
\alias{AIC.vdmulti}
\alias{BIC.vdmulti}
\alias{vcov.vdmulti}
\alias{coef.vdmulti}
\alias{predict.vdmulti}
\alias{plot.vdmulti}
\title{Many surfaces at one set of points}
\description{
  \code{tps()}, \code{ptps()}, \code{tpsbasis()} and
  \code{tpsbasis_chunked()} take a response matrix with one column per
  surface (12 monthly means, a surface per day at one network of
  stations): \code{tps(x, Y)}, or \code{tps(cbind(jan, feb) ~ lon + lat,
  data)}.  Each column is fitted on its own observed rows with its own
  \eqn{\lambda} by the chosen criterion (or the given \code{lambda} or
  \code{df}), exactly as the fit of that column alone.
}
\usage{
\method{print}{vdmulti}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{vdmulti}(object, k = 10L, ...)
\method{fitted}{vdmulti}(object, ...)
\method{residuals}{vdmulti}(object, type = NULL, ...)
\method{weights}{vdmulti}(object, ...)
\method{hatvalues}{vdmulti}(model, ...)
\method{rstandard}{vdmulti}(model, ...)
\method{cooks.distance}{vdmulti}(model, ...)
\method{deviance}{vdmulti}(object, ...)
\method{df.residual}{vdmulti}(object, ...)
\method{sigma}{vdmulti}(object, ...)
\method{logLik}{vdmulti}(object, ...)
\method{AIC}{vdmulti}(object, ..., k = 2)
\method{BIC}{vdmulti}(object, ...)
\method{vcov}{vdmulti}(object, ...)
\method{coef}{vdmulti}(object, ...)
\method{predict}{vdmulti}(object, newdata = NULL, ..., se.fit = FALSE,
        interval = c("none", "confidence", "prediction"))
\method{plot}{vdmulti}(x, surface = 1L, ...)
}
\arguments{
  \item{x, object, model}{a fit of several surfaces.}
  \item{digits}{significant digits to print.}
  \item{k}{for \code{summary}, how many of the largest standardised
    residuals (over all surfaces) it lists; for \code{AIC}, the penalty per
    degree of freedom.}
  \item{newdata}{new points, as for the fit of one surface.}
  \item{se.fit, interval}{as for the fit of one surface.}
  \item{surface}{the surface to plot: its column number or name.}
  \item{type}{the type of residuals, as for the fit of one surface
    (\code{NULL}: its default, \code{"response"} for a Gaussian fit and
    \code{"deviance"} with a \code{family}).}
  \item{\dots}{passed to the method of the fit of one surface
    (\code{predict}, \code{plot}; \code{offset =} among them).}
}
\details{
  An offset (\code{offset()} terms of the formula, or the \code{offset}
  argument: one vector, one value per row) applies to every column: each
  surface is the fit of its column less the offset, with the offset added
  to its fitted values.  A matrix offset is refused.

  Columns with the same missing rows (and the same weights) form a group:
  for \code{tps()} the kernel, its projection and its reduction to
  tridiagonal form, the \eqn{O(n^3)} part of a full fit, are computed once
  per group; the data of all its columns are rotated together, and each
  column's search, coefficients, fitted values and hat values (at its own
  \eqn{\lambda}) cost \eqn{O(n^2)} on the same factors, on several threads
  (see Threads in \code{\link{tps}}): 12 surfaces cost about as much as one
  fit, 100 at 2000 points about three.  Each column is the fit of that
  column alone to rounding (a searched \eqn{\lambda}, on a flat minimum,
  to about 1e-7).  With \code{engine = "linpack"}, \code{ftrue} or
  \code{scale = "auto"} the columns are fitted one after the other (the
  reference engine reusing its decomposition).  \code{ptps()} shares the
  decomposition in the same way where it runs on the tridiagonal engine
  (see \code{\link{ptps}}), and fits the columns one after the other
  elsewhere.  \code{tpsbasis()} reduces the design with all the columns of
  a group by one QR of \eqn{[X | Y]} (\eqn{O(n p^2)}, \eqn{p} the basis
  points), decomposes the \eqn{p \times p}{p x p} problem of the triangle
  once and searches each column's \eqn{\lambda} on it; the hat values of
  every column come from one orthogonal factorisation of the design stacked
  on a root of the penalty, \eqn{O(n p)} per column: 365 surfaces at 2000
  points with 150 basis points cost about 20 fits of one.  Truncated fits,
  fits given \code{ftrue} and \code{scale = "auto"} are fitted column by
  column.  \code{tpsbasis_chunked()} and \code{snsm_chunked()} read every
  chunk once for all the surfaces, folding its rows into one triangle per
  group of columns with the same missing rows, and fit the columns of a
  group on one decomposition of its triangle.  A formula's \code{na.action} acts on the
  coordinates and covariates only: a missing response is a missing value of
  that surface alone.

  The result, of class \code{"vdmulti"}, holds the fit of each surface in
  \code{fits} (a list named by the columns, each a fit of one surface
  on its observed rows, \code{rows}), and the vectors \code{lambda},
  \code{loglambda}, \code{edf}, \code{gcv}, \code{rss}, \code{sigma2},
  \code{nobs}, one value per surface.  \code{fitted}, \code{residuals},
  \code{hatvalues}, \code{rstandard} and \code{cooks.distance} return
  \eqn{n \times r}{n x r} matrices, \code{NA} where a value was missing;
  \code{coef} a matrix when every surface has the same centres, a list
  otherwise; \code{predict} an \eqn{n_{new} \times r}{n_new x r} matrix
  named by the columns (with \code{se.fit = TRUE} a list of \code{fit} and
  \code{se.fit} matrices; with an interval, a list of one matrix per
  surface; with \code{deriv = 1} or \code{2}, an array of points by
  derivative components by surfaces).  \code{deviance}, \code{sigma} and \code{df.residual} give
  one value per surface, as do \code{AIC} and \code{BIC}; \code{logLik}
  one \code{"logLik"} object whose value, \code{df} and \code{nobs} hold
  one entry per surface; \code{vcov} a list of the surfaces' covariance
  matrices (the posterior covariances of one surface's coefficients; none
  joins two surfaces).  \code{print} and \code{summary} show one row per surface;
  \code{summary} also lists the largest standardised residuals over all
  surfaces, to find gross errors in the data.

  With a \code{family} other than the Gaussian with the identity link
  each column is a generalized fit of its own (a penalised IRLS with its
  own working weights, so that nothing of one column's fit serves
  another), with its own \eqn{\lambda}; a binomial response of two
  columns is one response of successes and failures, not two.  The result
  then also holds the \code{family} and per surface the \code{deviance},
  the \code{criterion} that chose \eqn{\lambda} (UBRE, GCV or GML) and its
  \code{score}, and the IRLS's \code{iter} and \code{converged};
  \code{deviance} gives the deviances, \code{predict} without
  \code{newdata} the link scale unless \code{type = "response"} is passed
  on.  \code{weights} gives the prior weights as they were given, an
  \eqn{n \times r}{n x r} matrix (\code{NULL} for Gaussian fits without
  weights).
}
\seealso{\code{\link{tps}}, \code{\link{vdfit-diagnostics}}}
\examples{
set.seed(1)
x <- cbind(lon = runif(100), lat = runif(100))
Y <- sapply(1:3, function(k) sin(k * x[, 1]) + cos(2 * x[, 2]) + rnorm(100, sd = 0.1))
colnames(Y) <- c("jan", "feb", "mar")
Y[c(5, 40), "feb"] <- NA
fit <- tps(x, Y)
fit
predict(fit, cbind(lon = 0.5, lat = 0.5))
}
