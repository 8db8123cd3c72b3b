\name{ptps}
\alias{ptps}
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
ptps(x, y, m = NULL, covariates = NULL, linear = NULL, lambda = NULL,
     ngrid = 80L, cost = 1, hat = TRUE, ftrue = NULL)
\method{predict}{ptps}(object, newdata = NULL, covariates = NULL, linear = NULL,
        se.fit = FALSE, interval = c("none", "confidence"), level = 0.95, ...)
}
\arguments{
  \item{x}{design points, a vector or a matrix with one row per observation.}
  \item{y}{responses.}
  \item{m}{penalty order (default as in \code{\link{tps}}).}
  \item{covariates}{covariates joined to the null space (one value per
    distinct design point).}
  \item{linear}{further unpenalised linear covariates.}
  \item{lambda, ngrid, cost, hat, ftrue}{as in \code{\link{tps}}.}
  \item{object}{a fit returned by \code{ptps}.}
  \item{newdata}{new points; \code{NULL} gives the fitted values.}
  \item{se.fit, interval, level}{posterior standard errors and confidence
    intervals, as in \code{\link{predict.tps}}.}
  \item{\dots}{ignored.}
}
\value{
  An object of class \code{c("ptps", "tps")}; its coefficients are the
  polynomial coefficients, those of \code{covariates}, those of
  \code{linear}, then one kernel coefficient per row of \code{centres}.
  The \code{tps} methods (\code{print}, \code{plot}, \code{fitted}, ...) apply.
}
\examples{
set.seed(3)
x <- runif(80)
g <- rnorm(80)
y <- sin(4 * x) + 0.5 * g + rnorm(80, sd = 0.1)
fit <- ptps(x, y, linear = g)
fit
coef(fit)[3]   # coefficient of g, about 0.5
}
\keyword{smooth}
