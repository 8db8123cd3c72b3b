\name{predict.tps}
\alias{predict.tps}
\alias{plot.tps}
\title{Evaluate and Plot a Thin-Plate Spline Fit}
\description{
  \code{predict} evaluates a fitted thin-plate spline, its gradient or its
  second partial derivatives at new points, with posterior standard errors
  and confidence intervals of the values on request;
  \code{plot} draws its GCV curve with the chosen \eqn{\lambda} marked,
  the fit itself (data and curve with its confidence band in one dimension,
  an image with contours and the data points in two, observed against
  fitted otherwise) and a map of the standard error, with the axes
  labelled by the names of the coordinates and of the response.
}
\usage{
\method{predict}{tps}(object, newdata = NULL, covariates = NULL, deriv = 0,
        nthreads = 1, se.fit = FALSE, interval = c("none", "confidence", "prediction"),
        level = 0.95, ..., weights = NULL, offset = NULL)
\method{plot}{tps}(x, which = c("gcv", "fit"), band = TRUE, level = 0.95, ngrid = NULL,
     ...)
}
\arguments{
  \item{object, x}{a fit returned by \code{\link{tps}} (or by
    \code{\link{ptps}} or \code{\link{tpsbasis}}).}
  \item{newdata}{the new points (\pkg{sf} points are taken by their
    coordinates and attributes).  For a fit made from a formula, a data
    frame holding every variable of the right-hand side and of the
    covariate formulas, found by name; rows with missing values give
    \code{NA}.  For a fit made from matrices, a matrix or data frame with
    one row per point (a vector in one dimension): when both the fit and
    \code{newdata} have column names the columns are matched by name
    (extra columns are ignored, a missing one is an error), otherwise by
    position.  \code{NULL} returns the fitted values.}
  \item{covariates}{values of the covariates at the new points, required
    when a matrix fit has covariates (a formula fit reads them from
    \code{newdata}); give them for derivatives too, although they add
    nothing there.}
  \item{deriv}{0 for the values, 1 for the gradient, 2 for the second
    partial derivatives.  The covariates are not functions of the
    coordinates and add nothing to a derivative.  With \eqn{2m - d > 2}
    the second derivatives exist everywhere.  For lower orders (such as
    the default \eqn{m = 2} in two dimensions, whose kernel
    \eqn{r^2\log r}{r^2 log r} has a logarithmic singularity in its
    second derivatives at \eqn{r = 0}) they exist everywhere except at the
    centres (the distinct design points, or the basis points of a reduced
    fit): they are given away from the
    centres, and at a point on a centre the row is \code{NA} with a
    warning (so \code{predict(fit, deriv = 2)} at the design points is all
    \code{NA}).  With \eqn{2m - d = 1} (e.g. \eqn{m = 1} in one
    dimension) the surface has a kink at each centre, where the gradient
    reported is the mean of the one-sided values.}
  \item{nthreads}{number of threads for the evaluation, at most the number
    the hardware offers (larger requests are served with that many).  The
    threads are started for the call and joined before it returns, so
    predictions can be made in processes forked after a threaded one
    (\code{parallel::mclapply}, multicore futures).  Each point is
    evaluated alone, summing over the centres in a fixed order, so the
    results are identical for every thread count.  An interrupt (Ctrl-C)
    stops the evaluation within a fraction of a second.}
  \item{se.fit}{also return the posterior standard errors of the fit (of
    an \code{engine = "krylov"} fit by one conjugate-gradient solve per
    point, see \code{\link{tps}}).}
  \item{interval}{\code{"confidence"} adds pointwise intervals
    \code{fit +/- z se} with \code{z} the normal quantile of \code{level};
    \code{"prediction"} intervals for a new observation,
    \code{fit +/- z sqrt(se^2 + sigma^2 / w)} (Gaussian fits only: for a
    generalized fit draw new responses with \code{\link{simulate}}).}
  \item{weights}{for \code{interval = "prediction"}: the weights of the
    new observations, in the units of the weights of the fit (one for
    all, or one per row of \code{newdata}; 1 by default), as for
    \code{predict.lm}: a new observation of weight \eqn{w} has variance
    \eqn{\sigma^2/w}{sigma^2 / w}, \eqn{\sigma^2} that of an observation
    of weight 1.  Without \code{newdata}, the weights of the fit.}
  \item{level}{coverage of the intervals, between 0 and 1.}
  \item{offset}{the offset at the new points, for a fit with an offset
    (\code{\link{tps}}); one value per row of \code{newdata}, or one for
    all.  The \code{offset()} terms of a formula fit are evaluated in
    \code{newdata} (a variable missing there is an error naming it) and
    need no argument.  An offset given to the fit as a vector (its
    \code{offset} argument, with a formula or matrices) holds values of
    the fitting data only: \code{predict} with \code{newdata} then needs
    them at the new points here and refuses without (unlike
    \code{predict.glm}, which evaluates the argument again in
    \code{newdata}).  So does a fit with \code{offset()} terms predicted at
    a bare matrix of coordinates.  Without \code{newdata} the fitted values
    already hold the fit's offset and \code{offset} is refused; standard
    errors are those of \eqn{f}{f} (the offset is known), and derivatives
    are those of \eqn{f}{f} alone.  \code{plot} draws \eqn{f}{f}, with
    the data less their offset.}
  \item{which}{which panels to draw: any of \code{"gcv"}, \code{"fit"},
    \code{"se"} (a map of the standard error for a fit in two dimensions
    without covariates, otherwise the standard errors at the data against
    the fitted values).}
  \item{band}{draw the confidence band in the panel of a one-dimensional
    fit.}
  \item{ngrid}{points along each coordinate of the grid on which the
    \code{"fit"} and \code{"se"} panels evaluate the fit (by default 400 in
    one dimension, 80 for the map of the fit and 60 for the map of the
    standard error in two).  The grid spans the range of the data in each
    coordinate.  The \code{"gcv"} panel draws the grid of the fit's own
    search, set by \code{ngrid} of the fitting function.}
  \item{\dots}{\code{predict} refuses arguments it does not know rather
    than ignoring them.  For \code{plot}, named graphical arguments
    (\code{main}, \code{xlab}, \code{ylab}, \code{col}, \code{xlim},
    \code{pch}, \dots) given to the main drawing call of every panel drawn,
    in place of the panel's own choice; \code{col} is the colour of the
    points, or the palette of a map.}
}
\value{\code{predict}: for \code{deriv = 0} a numeric vector with one value
  per new point, with an \code{interval} a matrix with columns
  \code{fit}, \code{lwr}, \code{upr}, and with \code{se.fit = TRUE} a list
  of \code{fit} (either of those), \code{se.fit} and \code{residual.scale},
  as for \code{predict.lm}; for \code{deriv = 1} a matrix with one row per new point and
  one column per coordinate, \eqn{\partial f/\partial x_l}; for
  \code{deriv = 2} a matrix with \eqn{d(d+1)/2} columns, the partials
  \eqn{\partial^2 f/\partial x_l \partial x_k} for \eqn{l \le k} in the
  order (1,1), (1,2), \dots, (1,d), (2,2), \dots, (d,d), named
  \code{"xl:xk"} after the coordinates.  With \code{newdata = NULL} the
  derivatives are given at the design points.}
\details{
  \subsection{Standard errors}{
  The smoothing spline is the posterior mean of \eqn{f} under a Gaussian
  prior that is flat on the polynomial part (and the covariates) and
  proportional to \eqn{\exp(-n\lambda J(f)/(2\sigma^2))} otherwise.  The
  posterior covariance of the coefficients of any full-rank basis of the
  fitted space is \eqn{\hat\sigma^2 (X^TX + n\lambda S)^{-1}}, with
  \eqn{\hat\sigma^2 = RSS/(n - tr A)} (the fit's \code{sigma2}); at the
  data points the variance is \eqn{\hat\sigma^2 A_{ii}}, read from the hat
  diagonal of the fit at no cost.  At new points the precision matrix is
  factorised on the first request, at a cost of order \eqn{n p^2} for
  \eqn{n} observations and \eqn{p} coefficients (\eqn{p} is the number of
  distinct points for \code{tps}, the number of basis points for
  \code{tpsbasis}), and kept in the fit; each new point then costs order
  \eqn{np} for its kernel row and \eqn{p^2} for two triangular solves.
  For \code{tps} and \code{ptps} fits without \code{linear} terms the
  factorisation is instead one reduction of the projected kernel at the
  \eqn{p} distinct points to tridiagonal form, in compiled code with one
  \eqn{p \times p}{p x p} array (order \eqn{p^3}, about the cost of the
  fit itself), and each new point costs order \eqn{p^2}; the kernel rows
  use \code{nthreads} threads.
  These intervals hold on average over the design points (their average
  coverage is near \code{level}), not at every point.  Fits with
  \code{truncate = TRUE} have no standard errors, and standard errors
  are given for the values only (\code{deriv = 0}).
  }
  \subsection{Derivatives}{
  The surface is evaluated point by point from the analytic
  derivatives of the monomials and of the radial kernel, without forming
  the matrix of kernel values between the new points and the centres; the
  cost is about one logarithm (even \eqn{d}) or square root (odd
  \eqn{d}) per pair of new point and centre.
  }
}
\examples{
x <- seq(0, 1, length.out = 50)
fit <- tps(x, cos(3 * x) + rnorm(50, sd = 0.1))
all.equal(predict(fit, x), fitted(fit))
predict(fit, c(0.25, 0.5), se.fit = TRUE, interval = "confidence")
slope <- predict(fit, x, deriv = 1)      # 50 x 1 matrix
curv <- predict(fit, x, deriv = 2)       # second derivative
plot(fit, which = "fit")

## new data found by name, whatever the order of the columns
f2 <- tps(Volume ~ Girth + Height, data = trees)
predict(f2, data.frame(Height = c(70, 80), Girth = c(10, 15)))
}
\keyword{smooth}
