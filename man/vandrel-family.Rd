\name{vandrel-family}
\alias{vandrel-family}
\alias{predict.vdglm}
\alias{residuals.vdglm}
\alias{rstandard.vdglm}
\alias{cooks.distance.vdglm}
\alias{influence.vdglm}
\alias{deviance.vdglm}
\alias{df.residual.vdglm}
\alias{family.vdglm}
\alias{weights.vdglm}
\alias{vcov.vdglm}
\alias{logLik.vdglm}
\alias{nobs.vdglm}
\alias{print.vdglm}
\alias{summary.vdglm}
\alias{print.summary.vdglm}
\alias{plot.vdglm}
\alias{print.vdglm_chunked}
\alias{predict.vdglm_chunked}
\title{Thin-plate and semi-norm fits of counts, proportions and positive data}
\description{
  With a \code{family} other than the Gaussian with the identity link,
  \code{\link{tps}}, \code{\link{ptps}}, \code{\link{tpsbasis}},
  \code{\link{snsm}} and the chunked fits fit a generalized model: the link
  of the mean is the smooth surface (plus the covariates and linear terms),
  estimated by penalised iteratively reweighted least squares, with the
  smoothing parameter chosen by GCV / UBRE or by the Laplace-approximate
  marginal likelihood.
}
\usage{
\method{predict}{vdglm}(object, newdata = NULL, type = c("link", "response"),
    se.fit = FALSE, ...)
\method{residuals}{vdglm}(object, type = c("deviance", "pearson", "working",
    "response"), ...)
\method{rstandard}{vdglm}(model, type = c("deviance", "pearson"), ...)
\method{cooks.distance}{vdglm}(model, ...)
\method{influence}{vdglm}(model, ...)
\method{deviance}{vdglm}(object, ...)
\method{df.residual}{vdglm}(object, ...)
\method{family}{vdglm}(object, ...)
\method{weights}{vdglm}(object, type = c("prior", "working"), ...)
\method{vcov}{vdglm}(object, ...)
\method{logLik}{vdglm}(object, ...)
\method{nobs}{vdglm}(object, ...)
\method{print}{vdglm}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{vdglm}(object, ...)
\method{print}{summary.vdglm}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{plot}{vdglm}(x, which = c("fit", "criterion"), type = c("link", "response"),
    ngrid = 60L, ...)
\method{print}{vdglm_chunked}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{predict}{vdglm_chunked}(object, newdata, type = c("link", "response"), ...)
}
\arguments{
  \item{object, x, model}{a fit made with a \code{family}.}
  \item{newdata}{new points, as for the Gaussian fit's \code{predict}
    method (with \code{covariates}, \code{linear} or \code{offset} passed in
    \code{...}); \code{NULL}: the observations.  With an offset \eqn{o}
    the linear predictor is \eqn{\eta = o + f} (in the fit's start,
    every IRLS step, the deviance and the criterion, and in
    \code{linear.predictors}); at new points \eqn{o} is read from the
    \code{offset()} terms of the formula in \code{newdata}, or given as
    \code{offset =} (see \code{\link{predict.tps}}), on both scales.  The
    null deviance is that of the constant with the offset, as
    \code{\link{glm}} reports it.}
  \item{type}{\code{"link"}: the linear predictor; \code{"response"}: the
    mean (the inverse link of it).  For \code{residuals}: deviance
    residuals (signed square roots of the deviance contributions), Pearson
    residuals \eqn{(y - \mu)\sqrt{w / V(\mu)}}, working residuals
    \eqn{(y - \mu) / \mu'(\eta)} or response residuals \eqn{y - \mu}.
    For \code{rstandard}: deviance or Pearson residuals standardised.  For
    \code{weights}: the prior weights as given (binomial: the numbers of
    trials) or the working weights of the converged IRLS.}
  \item{se.fit}{also the standard errors: on the link scale from the
    posterior covariance \eqn{\phi (X'WX + S_a)^{-1}} at the converged
    working weights; on the response scale by the delta method,
    \eqn{|\mu'(\eta)|} times the link-scale error.}
  \item{which}{\code{"fit"}: the surface (1-D: curve over the data; 2-D:
    image and contours) on the scale \code{type}; \code{"criterion"}: the
    criterion at the values of \eqn{\lambda} the search tried.}
  \item{ngrid}{grid points per axis of a 2-D map.}
  \item{digits}{significant digits to print.}
  \item{\dots}{further arguments of the Gaussian fit's method (for
    \code{predict}) or graphical arguments.}
}
\details{
  \subsection{Families}{
    Any family of the stats package: \code{poisson()}, \code{binomial()}
    (0/1 responses; proportions with the numbers of trials as
    \code{weights}; or a two-column \code{cbind(successes, failures)}
    response), \code{Gamma()}, \code{inverse.gaussian()}, \code{gaussian()}
    with a link other than the identity, and \code{quasi()},
    \code{quasipoisson()}, \code{quasibinomial()}.  The scale is 1 for the
    binomial and Poisson families and estimated otherwise.  Responses
    outside a family's range (negative counts, proportions outside
    [0, 1], successes above the trials, non-positive values for
    \code{Gamma}) are refused, as are extended families (whose parameters
    are estimated with the smooth) and objects without the family
    functions.  The Gaussian family with the identity link is the
    least-squares fit of each function, unchanged.

    The families \code{gaussian}, \code{poisson}, \code{binomial},
    \code{Gamma}, \code{inverse.gaussian}, \code{quasipoisson} and
    \code{quasibinomial} with the links the stats package gives them are
    fitted by the compiled engine (the IRLS, the search of lambda and the
    summaries); they may also be named as \code{"gamma"} and
    \code{"inverse_gaussian"}.  A family the engine cannot take -- one
    made by the user, \code{quasi()}, or a family of those names whose
    functions were changed -- and fits with a target \code{df} or
    \code{control$trace = TRUE} run the same IRLS written in R, as do the
    chunked fits; the two agree to rounding.
  }
  \subsection{Fitting at fixed lambda}{
    The fit minimises the penalised deviance \eqn{D(\beta) + n \lambda
    \bar w J(f)}, with \eqn{n} the observations of positive prior weight,
    \eqn{\bar w} their mean prior weight and \eqn{J} the penalty of the
    Gaussian fit, so that \eqn{\lambda} means what it means for the
    Gaussian fit with the same weights.  Each step (Fisher scoring) solves
    the weighted penalised least-squares problem of the working response
    \eqn{z = \eta + (y - \mu)/\mu'(\eta)} with working weights
    \eqn{w_i \mu'(\eta_i)^2 / V(\mu_i)}, starting from the values the
    family's \code{initialize} gives (as \code{glm()} does).  A step that
    raises the penalised deviance or leaves the valid range of the mean is
    halved, up to 30 times.  The iteration stops when the penalised
    deviance changes by less than \code{control$epsilon} (default
    \code{1e-10}) relative to its size plus 0.1; after
    \code{control$maxit} steps (default 100) without convergence the last
    iterate is returned, with \code{converged = FALSE} and a warning
    giving the count.  The fit at the chosen \eqn{\lambda} starts again
    from the family's starting values, so that \code{iter} counts its
    steps as \code{glm()} counts them.  Fitted
    probabilities within rounding of 0 or 1 (separated data) and fitted
    rates of 0 are warned about, and so, once per fit, are binomial and
    Poisson responses that are not whole counts (the warning begins as
    \code{glm()}'s: \code{non-integer x = ...}, \code{non-integer
    #successes}).  \code{control$trace = TRUE} reports each
    step.
  }
  \subsection{Choosing lambda}{
    \code{method = "GCV"}: for a family with an estimated scale the GCV
    score \eqn{n D / (n - \gamma\,\mathrm{edf})^2}; for the binomial and
    Poisson families UBRE (Mallows' \eqn{C_p}) \eqn{D/n + 2 \gamma\,
    \mathrm{edf}/n - 1}; \eqn{\gamma} is \code{cost}.  \code{method =
    "GML"}: the Laplace approximation to the restricted marginal
    likelihood, \eqn{D_p/(2\phi) - l_s(\phi) + (\log|X'WX + S_a| -
    \log|S_a|_+)/2 - (M/2)\log(2\pi\phi)} with \eqn{D_p} the penalised
    deviance, \eqn{l_s} the saturated log likelihood and \eqn{M} the
    dimension of the unpenalised space; \eqn{\phi} is 1 for the binomial
    and Poisson families and otherwise minimises the criterion at each
    \eqn{\lambda} (the quasi families use the extended quasi-likelihood).
    The edf is the trace of the influence matrix at the converged fit.
    Each value of \eqn{\lambda} tried is a converged fit, started from the
    previous one; the search walks over \eqn{\log_{10}} in unit steps and
    refines by Brent's method.  When the walk reaches the rough end and
    the criterion is smallest there although it passed an interior local
    minimum, that minimum is refined and chosen, with a warning, by the
    rule of \code{\link{tps}} (\sQuote{The default search}); two values
    of \code{lambda} search that range for its smallest criterion instead.
    (The GML search of a canonical link follows the criterion's derivative
    down from the smooth end and stops at the first minimum it meets.)
    A fixed \code{lambda}, or \code{df} (the
    \eqn{\lambda} whose edf is \code{df}), skip the search.
  }
  \subsection{Results}{
    The fit holds, besides what the Gaussian fit holds:
    \code{fitted.values} (the means), \code{linear.predictors},
    \code{y} (proportions for binomial data), \code{prior.weights},
    \code{weights} (working weights), \code{deviance},
    \code{null.deviance} (of the constant mean), \code{dev.expl},
    \code{edf}, \code{scale} (1, or Fletcher's estimate: the Pearson
    statistic over \eqn{n - \mathrm{edf}}, corrected by the mean of
    \eqn{V'(\mu)(y - \mu)/V(\mu)}; a GML fit also keeps the \eqn{\phi} of
    its criterion as \code{scale.gml}), \code{criterion} and
    \code{score}, \code{iter} and \code{converged}.  \code{logLik} is the
    family's log likelihood at the fit with the edf (plus one for an
    estimated scale) as degrees of freedom, as \code{glm()} counts
    them; \code{AIC} follows.  The quasi families have none.
  }
  \subsection{Diagnostics}{
    At convergence the fit is a weighted penalised least-squares fit of
    the working response with the working weights \eqn{W}; its influence
    matrix \eqn{W^{1/2} X (X'WX + S_a)^{-1} X' W^{1/2}} has the hat values
    \eqn{h_i} on its diagonal (\code{hat}, \code{hatvalues()}, with
    \code{hat = TRUE}, the default), their sum the edf, as \pkg{mgcv}
    gives them.  With \eqn{\phi} the scale, \eqn{d_i} and \eqn{p_i} the
    deviance and Pearson residuals, \code{rstandard} is \eqn{d_i /
    \sqrt{\phi (1 - h_i)}} (or \eqn{p_i}), \code{cooks.distance}
    \eqn{(p_i / (1 - h_i))^2 h_i / (\phi\, \mathrm{edf})} and
    \code{influence} returns \code{hat}, \code{sigma} (the scale from the
    deviance residuals with each observation left out), \code{dev.res}
    and \code{pear.res}: the formulas of \code{glm()} with the edf in
    place of the rank, so that at a \eqn{\lambda} large enough for the fit
    to be the unpenalised (polynomial) model they are \code{glm()}'s for
    that model.  Observations of prior weight zero have hat value 0 and
    give \code{NA} otherwise.  \code{vcov} is the posterior covariance
    \eqn{\phi (X'WX + S_a)^{-1}} of the coefficients (in the coordinates
    of the fit, as for the Gaussian fit), the one \code{predict} reads.
  }
  \subsection{Several responses}{
    A response matrix (not the two columns of a binomial response) is a
    fit of several surfaces, each column a generalized fit of its own with
    its own \eqn{\lambda}: see \link{vdmulti}.
  }
  \subsection{Chunked fits}{
    \code{tpsbasis_chunked} and \code{snsm_chunked} with a family make one
    pass over the chunks per IRLS step: every chunk is read again at every
    step, and the search over \eqn{\lambda} makes a fit (several passes)
    for every value it tries; a fixed \code{lambda} makes one fit.  Their
    result predicts at new points (\code{type} as above, no standard
    errors).
  }
}
\value{
  An object of class \code{"vdglm"} (in front of the class of the
  Gaussian fit of the same function); \code{"vdglm_chunked"} for the
  chunked fits.
}
\seealso{\code{\link{tps}}, \code{\link{tpsbasis}}, \code{\link{snsm}},
  \code{\link{tpsbasis_chunked}}, \code{\link[stats]{family}}.}
\examples{
set.seed(1)
x <- cbind(runif(200), runif(200))
y <- rpois(200, exp(sin(3 * x[, 1]) + cos(2 * x[, 2])))
fit <- tps(x, y, family = poisson(), method = "GML")
fit
predict(fit, cbind(0.5, 0.5), type = "response", se.fit = TRUE)
}
