\name{vandrel-methods}
\alias{vandrel-methods}
\alias{summary.tps}
\alias{print.summary.tps}
\alias{summary.snsm}
\alias{print.summary.snsm}
\alias{anova.vdfit}
\alias{drop1.vdfit}
\alias{extractAIC.vdfit}
\alias{simulate.vdfit}
\alias{model.matrix.vdfit}
\alias{family.vdfit}
\alias{print.vdmulti_logLik}
\title{Inference and model methods of the fits}
\description{
  Standard errors and tests of the unpenalised coefficients and an
  approximate test of the smooth (\code{summary}), tables of terms and
  comparisons of nested fits (\code{anova}), single-term deletions
  (\code{drop1}), \code{extractAIC}, new responses from the fitted model
  (\code{simulate}), the design matrix (\code{model.matrix}) and the family
  (\code{family}) of the fits of \code{\link{tps}}, \code{\link{ptps}},
  \code{\link{tpsbasis}} and \code{\link{snsm}}, Gaussian or generalized
  (\code{family =}).  Prediction intervals are described in
  \code{\link{predict.tps}}.
}
\usage{
\method{summary}{tps}(object, ...)
\method{print}{summary.tps}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{summary}{snsm}(object, ...)
\method{print}{summary.snsm}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{anova}{vdfit}(object, ...)
\method{drop1}{vdfit}(object, scope, scale = 0, test = c("none", "Chisq", "F"),
      k = 2, ...)
\method{extractAIC}{vdfit}(fit, scale = 0, k = 2, ...)
\method{simulate}{vdfit}(object, nsim = 1, seed = NULL, ...)
\method{model.matrix}{vdfit}(object, ...)
\method{family}{vdfit}(object, ...)
\method{print}{vdmulti_logLik}(x, digits = getOption("digits"), ...)
}
\arguments{
  \item{object, fit}{a fit of \code{tps()}, \code{ptps()},
    \code{tpsbasis()} or \code{snsm()}.  For \code{anova}, further fits
    of the same observations may follow in \code{\dots}.}
  \item{x}{a summary, or the \code{logLik()} of a fit of several surfaces
    (\code{\link{vdmulti}}).}
  \item{digits}{significant digits printed.}
  \item{scope}{for \code{drop1}: the terms to drop, a character vector or
    a one-sided formula; among the covariate and linear terms (by term of
    their formulas, or by column of their matrices) and \code{"smooth"}.
    All of them by default.}
  \item{scale}{a known residual variance for the Gaussian AIC
    (\code{RSS/scale - n + k edf}); 0 (the default) estimates it, as
    \code{\link{extractAIC}} does for \code{lm()}.}
  \item{test}{for \code{drop1}: \code{"F"} or \code{"Chisq"}, as
    \code{\link{drop1}} gives them for \code{lm()} and \code{glm()}.}
  \item{k}{the weight of the degrees of freedom in the AIC.}
  \item{nsim, seed}{the number of responses to draw and the seed, as in
    \code{\link{simulate}}.}
  \item{\dots}{for \code{anova}, further fits; not used otherwise.}
}
\details{
  \strong{Coefficient table.} \code{summary()} reports estimates, standard
  errors, t values (with \eqn{n - \mathrm{edf}} degrees of freedom, the
  scale estimated) or z values (binomial and Poisson, the scale known)
  and p-values of the unpenalised coefficients: the polynomial part, the
  covariates and the linear terms (for \code{snsm()}, the columns of
  \code{X} that \code{S} leaves unpenalised).  The errors come from the
  posterior covariance of \code{\link{vcov}}, \eqn{\phi (X'WX + S_a)^{-1}};
  at a very large \eqn{\lambda} they are those of \code{lm()} or
  \code{glm()} for the unpenalised columns alone.  The fit works in
  centred coordinates scaled by a power of two, and \code{coef()} is in
  those; the table gives the polynomial part in the units of the
  coordinates as given (times \code{scale}, when relative scales were
  given), the part of the model
  \eqn{p(x) + \sum_i c_i E(|x - x_i|)} with the kernel \eqn{E} in those
  units.  In even dimensions \eqn{E(r) \propto r^{2m-d}\log r} changes
  under a change of units by a polynomial, so there the polynomial part
  itself depends on the units (in two dimensions with \eqn{m = 2}, its
  constant): it is the one of the units of the data.  The covariance costs
  \eqn{O(p^3)} operations and \eqn{p \times p}{p x p} arrays for \eqn{p}
  coefficients (for \code{tps()}, about the number of distinct points):
  above \code{options(vandrel.summary.max =)} coefficients (3000 by
  default) \code{summary()} gives the estimates alone and says so.

  \strong{Test of the smooth.} The smooth beyond the unpenalised part is
  tested with the Wald-type statistic of the fitted smooth at the data:
  \eqn{f = (I - H_N) M \hat\gamma}{f = (I - H_N) M gamma}, the penalised
  part of the fit at the data made orthogonal to the unpenalised columns
  \eqn{N} (in the weights of the fit), and
  \eqn{T = f' V_f^{r-} f}, with \eqn{V_f} its posterior covariance and
  \eqn{V_f^{r-}} the pseudo-inverse of rank \eqn{r}, the edf of the smooth
  (\eqn{\mathrm{edf} - \mathrm{nnull}}) rounded to a whole number (at
  least 1).  \code{Ref.df} is \eqn{r}; for Gaussian fits (and families of
  estimated scale) \eqn{T/r} is referred to \eqn{F(r, n - \mathrm{edf})},
  for binomial and Poisson fits \eqn{T} to \eqn{\chi^2_r}.  This is the
  simpler test with the edf as degrees of freedom, not Wood's (2013)
  statistic with fractional rank.  It treats \eqn{\lambda} as known, so
  that its p-values are approximate, and Wald tests of this kind are
  known to give p-values somewhat too small; read them as a guide, not as
  exact levels.  When the edf of the smooth is far below 1 the smooth is
  nearly the polynomial and the test has almost nothing to test.  It does
  not change with the units of the coordinates.

  \strong{anova.} With one fit: Wald tests of the polynomial part beyond
  the constant (jointly), of each covariate and linear term, and the test
  of the smooth above (F, or chi-square for a known scale).  With several
  fits of the same observations, nested and in order: the table of
  \code{anova()} for \code{lm()} fits (residual df \eqn{n - \mathrm{edf}},
  RSS in the weights as given, F tests against the residual mean square of
  the largest fit) or for \code{glm()} fits with \code{test = "Chisq"}
  (deviances over the scale of the largest fit), the differences of the
  edf as degrees of freedom (no p-value where they differ by less than
  0.01).  At a \eqn{\lambda} so large that the fits
  are their unpenalised linear models these are the tables of
  \code{lm()} and \code{glm()}; otherwise they are approximate.

  \strong{drop1, extractAIC.} \code{extractAIC} gives the edf and
  \eqn{n \log(RSS/n) + k\,\mathrm{edf}}{n log(RSS/n) + k edf} (Gaussian) or the
  family's AIC with \eqn{k\,\mathrm{edf}}{k edf} (generalized).  \code{drop1}
  refits the model without each covariate or linear term at the smoothing
  parameter of the full fit (so that the smooth does not take over the
  term's part), and drops the smooth by the least-squares (or
  \code{glm.fit}) fit of the unpenalised columns; \code{Df} is the
  decrease of the edf.  Not for \code{snsm()} fits.

  \strong{simulate.} Gaussian fits: the fitted values plus normal errors
  of standard deviation \eqn{\hat\sigma/\sqrt{w_i}} (weights scaled to
  mean 1; NA for observations of weight zero), as \code{simulate()} does
  for \code{lm()}.  Generalized fits: the family's own \code{simulate}
  (binomial, Poisson, Gaussian, inverse Gaussian), the Gamma family with
  shape \eqn{w_i / \hat\phi}{w_i / phi}.  A data frame with one column per
  simulation and the attribute \code{"seed"}.

  \strong{model.matrix.} The columns of \code{coef()} in its order: the
  monomials in the fit's centred and scaled coordinates, the covariates
  and linear terms, the kernels at the centres (the distinct design
  points, or the basis points of \code{tpsbasis()}), one row per
  observation of the fit; \code{model.matrix(fit) \%*\% coef(fit)} is
  \code{fitted(fit)} (the linear predictor of a generalized fit).  For
  \code{snsm()}, \code{X}.

  \code{family()} of a Gaussian fit is \code{gaussian()}.  The
  \code{logLik()} of a fit of several surfaces prints one line per
  surface, with its degrees of freedom and observations.
}
\value{
  \code{summary} adds to its list \code{coef.table} (the matrix of
  estimates, errors, statistics and p-values) and \code{smooth.table}
  (edf, Ref.df, statistic and p-value), or \code{inference.note}, the
  reason why there are none (a fit that interpolates, a truncated or a
  chunked fit).  \code{anova} and \code{drop1} return tables of class
  \code{"anova"}.
}
\seealso{\code{\link{tps}}, \code{\link{predict.tps}},
  \code{\link{vdfit-diagnostics}}, \code{\link{vandrel-family}}.}
\examples{
set.seed(1)
d <- data.frame(x1 = runif(80), x2 = runif(80), z = rnorm(80))
d$y <- sin(3 * d$x1) + d$x2 + 0.5 * d$z + rnorm(80, sd = 0.2)
fit <- tps(y ~ x1 + x2, data = d, covariates = ~ z)
summary(fit)
anova(fit)
drop1(fit, test = "F")
fit0 <- tps(y ~ x1 + x2, data = d, lambda = 1e9)
fit1 <- tps(y ~ x1 + x2, data = d, covariates = ~ z, lambda = 1e9)
anova(fit0, fit1)   # as anova(lm(y ~ x1 + x2), lm(y ~ x1 + x2 + z))
head(simulate(fit, nsim = 2, seed = 1))
max(abs(model.matrix(fit) \%*\% coef(fit) - fitted(fit)))   # rounding
}
