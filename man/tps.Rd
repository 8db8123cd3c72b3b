\name{tps}
\alias{tps}
\alias{tps.default}
\alias{tps.formula}
\alias{print.tps}
\alias{coef.vdfit}
\alias{fitted.vdfit}
\alias{residuals.vdfit}
\alias{hatvalues.vdfit}
\alias{weights.vdfit}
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
    covariates = NULL, ..., offset)

\method{tps}{default}(x, y, m = NULL, covariates = NULL, lambda = NULL, ngrid = 80L,
    cost = 1, replicates = TRUE, hat = TRUE, ftrue = NULL,
    weights = NULL, df = NULL, engine = c("tridiagonal", "linpack", "lapack", "krylov"),
    method = c("GCV", "GML"), scale = NULL, family = gaussian(),
     control = list(), ..., offset = NULL)

\method{print}{tps}(x, digits = max(3L, getOption("digits") - 3L), ...)
\method{coef}{vdfit}(object, ...)
\method{fitted}{vdfit}(object, ...)
\method{residuals}{vdfit}(object, type = c("response", "deviance", "pearson",
    "working"), ...)
\method{hatvalues}{vdfit}(model, ...)
\method{weights}{vdfit}(object, ...)
}
\arguments{
  \item{formula}{a formula \code{response ~ x1 + x2 + ...} whose
    right-hand side lists the coordinates, separated by \code{+}: numeric
    variables or transformations of them such as \code{log(x)}.  The fit
    contains every interaction of the coordinates already, so \code{a:b}
    and \code{a*b} are refused.  As in \code{\link{lm}}, \code{.} stands
    for every column of \code{data} that is not the response, a variable
    of \code{covariates} (or, in \code{\link{ptps}}, of \code{linear}), or
    a variable of \code{weights}: \code{y ~ .} and \code{y ~ . - z} work.}
  \item{data}{an optional data frame in which the variables of the
    formulas are found (otherwise they come from the environment of the
    formula).  An \pkg{sf} object of points is taken too: its coordinates
    become variables named as \code{sf::st_coordinates()} names them
    (\code{X}, \code{Y}, \code{Z}), and a formula such as \code{temp ~ 1}
    fits the surface over them (any other right-hand side names the
    variables it lists, which may include \code{X} and \code{Y}).
    \code{predict()} then takes \pkg{sf} points as \code{newdata}, and
    \code{terra::interpolate(raster, fit, xyNames = c("X", "Y"))} maps the
    fit (see the vignette).}
  \item{subset}{an optional vector selecting the observations to use.}
  \item{na.action}{what to do with observations that have missing values
    in the response, the coordinates or the covariates; by default
    \code{getOption("na.action")}.  With \code{\link{na.exclude}} the
    \code{fitted}, \code{residuals} and \code{hatvalues} methods return one
    value per row of \code{data}, \code{NA} where a row was left out.}
  \item{x}{design points: a numeric vector (one dimension), or a matrix or
    data frame with one row per observation and one column per coordinate.
    When it has column names they name the coordinates, and
    \code{\link{predict.tps}} matches new data by them.}
  \item{y}{numeric vector of responses, one per row of \code{x}; or a
    matrix (or data frame) with one column per surface, \code{NA} where a
    value is missing (see \code{\link{vdmulti}}).}
  \item{m}{order of the penalty; by default the smallest order with
    \eqn{2m > d + 1}: the cubic smoothing spline in one dimension, the usual
    thin-plate spline (\eqn{m = 2}) in two.}
  \item{covariates}{extra unpenalised covariates that enter the fit
    linearly: in the formula method a one-sided formula such as
    \code{~ z1 + z2} (factors give one column per contrast), in the default
    method a numeric matrix or vector with one row per observation.}
  \item{lambda}{\code{NULL} (search a default range, two decades beyond
    the squared singular values of the projected kernel at each end; when
    the criterion is smallest at the interpolating, small-\eqn{\lambda}
    end of that range and the curve has an interior local minimum, that
    minimum is chosen, with a warning: see \sQuote{The default search} in
    Details), one
    positive number (fit at this fixed \eqn{\lambda}), or two (search
    between them on a grid in \eqn{\log_{10}(n\lambda)}, then refine by
    golden section around the best grid point, the global minimum over the
    grid; when that point is an end of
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
    points are an error.  Points count as the same when they agree exactly
    or nearly: the rows are sorted by their coordinates (then covariates),
    and a row joins the point of the row before it when the squared
    distance between them is below
    \eqn{200 \cdot 2^{-53} \sum_j r_j^2}{200 * 2^-53 * sum_j r_j^2}
    (about \eqn{2.2\times 10^{-14}}{2.2e-14} times that sum),
    \eqn{r_j} the range of coordinate \eqn{j}.  In a unit square two
    neighbours about \eqn{2.1\times 10^{-7}}{2.1e-7} or less apart are one
    point, further apart two.  Only neighbours in the sorted order are
    compared: two nearly coincident points between which other rows sort
    (in a grid, a pair offset along the first coordinate, with the rest of
    its column in between) stay two points.  The same rule gives \code{nuniq} and decides
    whether covariates differ at a design point.}
  \item{hat}{if \code{TRUE}, compute the diagonal of the hat matrix
    (\code{engine = "krylov"}: estimate it, and only when given).}
  \item{ftrue}{optional true values of the function at the design points;
    the mean squared error of the fit against them is then tabulated along
    the GCV grid (column \code{mse} of \code{crit}, column 3 of
    \code{critsum}): the mean squared difference between the fit and
    \code{ftrue} over all observations (at replicated points the mean of
    their \code{ftrue} values is used, which changes nothing when
    \code{ftrue} holds values of a function).}
  \item{weights}{optional non-negative observation weights (the formula
    method passes them on to the default method only when given): the fit then
    minimises \eqn{\sum_i w_i (y_i - f(x_i))^2 + n\lambda J_m(f)}{sum w (y -
    f(x))^2 + n lambda J_m(f)} and GCV is taken in the weighted norm,
    \eqn{n \sum_i w_i r_i^2 / (n - \mathrm{tr} A)^2}{n sum w r^2 / (n - tr
    A)^2}.  The weights are scaled to mean 1 over the positive ones, so
    their overall scale changes nothing (weights near the largest double
    included), and integer weights give, at the
    same \eqn{\lambda}, the fit of the data with each observation repeated
    that many times.  With \code{replicates = TRUE} a distinct point's
    weight is the sum of its observations' weights, its response their
    weighted mean, and the pure-error sum of squares
    \eqn{\sum_i w_i (y_i - \bar y_g)^2}{sum w (y - ybar_g)^2}.
    Observations of weight zero take no part in the fit (\eqn{n} counts the
    others, in \eqn{\lambda}'s scale, in the criterion, in the residual
    variance and in \code{nobs}, as in every fit of the package); their fitted
    values are the fitted surface at their points and their hat values are
    zero.  \code{hat} holds the influence \eqn{A_{ii}}{A_ii} of the weighted
    problem.}
  \item{offset}{a known part \eqn{o_i}{o_i} of the predictor, fitted with
    no coefficient and no penalty, as in \code{\link{lm}} and
    \code{\link{glm}}.  The formula method takes \code{offset()} terms of
    the formula (and of \code{covariates}) and this argument, evaluated in
    \code{data} like \code{weights}, and sums them
    (\code{\link{model.offset}}); the default method takes a vector, one
    value per observation (one vector for every column of a matrix
    response).  A Gaussian fit with the identity link models \eqn{y = o +
    f + e}{y = o + f + e}: it is the fit of \eqn{y - o}{y - o} (the same
    \eqn{\lambda}, trace, coefficients, criterion and residuals) with
    \eqn{o}{o} added to the fitted values; with a \code{family} the linear
    predictor is \eqn{\eta = o + f}{eta = o + f} throughout the fit.  The
    fit keeps it as \code{offset}; \code{\link{predict.tps}} explains how
    new points get theirs.}
  \item{df}{optional target for the equivalent degrees of freedom (the
    trace of the hat matrix): \eqn{\lambda} is solved for it instead of
    chosen by GCV.  Must lie above the number of polynomial and covariate
    terms and at most the number of distinct points; not with \code{lambda}.}
  \item{engine}{what decomposes the problem.  Not given (or
    \code{"auto"}): \code{"tridiagonal"}, or \code{"krylov"} when the
    distinct points are more than \code{getOption("vandrel.krylov.above")}
    (unset: 20000; the exact engine then needs minutes and 3 GB or more) or its
    workspace, about \eqn{8 u^2}{8 u^2} bytes for \eqn{u} distinct points,
    is more than the memory available (\code{getOption("vandrel.krylov.memory")}
    bytes, else what the system reports), with a \code{message()} that says
    why; \code{fit$engine} records the engine that ran.  The exact engine
    is kept, with the reason, where the fit asks for what \code{"krylov"}
    does not do: \code{hat = TRUE} given by name, \code{ftrue}, several
    responses, covariates that differ within a design point.
    \code{"tridiagonal"} (\code{"lapack"}, its former name, is accepted
    as the same) reduces the projected
    kernel to tridiagonal form (LAPACK's \code{dsytrd}) and chooses
    \eqn{\lambda} on the tridiagonal matrix alone, without eigenvectors,
    in workspace the compiled code allocates itself (about \eqn{n^2}
    doubles); \code{"linpack"} runs the
    reference path, the pivoted Cholesky factor and LINPACK singular value
    decomposition of \code{dtpss_} (through \code{.C} when \code{lambda}
    is given and none of \code{weights}, \code{df} or \code{method =
    "GML"}; otherwise the same decomposition through the engine's own
    entry, whose default search follows the rule of \code{lambda}), which keeps its exact statuses
    but is several times slower and refuses designs whose projected kernel
    is numerically rank deficient.  \code{"krylov"} never forms the
    kernel matrix: the projected kernel is applied by exact tiled kernel
    products on threads (\eqn{O(n^2)} work per product, \eqn{O(n k)}
    memory), \eqn{\lambda} is chosen on an estimate of the criterion from
    Lanczos runs (one from the response, which gives the residual sum of
    squares, and Rademacher probes, which estimate the trace and GML's
    log-determinant by Lanczos quadrature, with control variates from the
    converged Ritz vectors of the first), and the coefficients solve the
    penalised system by conjugate gradients (the run from the response
    continued, no preconditioner yet) to \code{control$cg.tol}.  The fit
    has the components of an exact one and \code{krylov}: the probes and
    Lanczos steps used, the Monte-Carlo standard errors of the criterion at
    \eqn{\lambda}-hat (\code{se.crit}), of \eqn{\log_{10}(n\lambda)}-hat
    (\code{se.loglambda}) and of the trace (\code{se.edf}), the steps and
    relative residual of the solve, the kernel products made, the
    \code{precision} of the kernel tiles and the rank of the solve's
    preconditioner (\code{precond}, 0 for none).  It takes
    \code{weights}, replicates, \code{df}, a fixed or ranged
    \code{lambda}, both methods and \code{covariates} with one value per
    distinct point (they join the polynomial part, whose projection is the
    QR factorisation of the weighted \eqn{[T, Z]}); not \code{ftrue}.  It
    estimates hat values only when \code{hat = TRUE} is given (they
    cost one conjugate-gradient solve per probe): \code{hatvalues()} then
    returns Monte-Carlo estimates, the mean over \code{control$hat.probes}
    (32) Rademacher probes \eqn{v} of \eqn{v \circ A v}{v o Av}, unbiased,
    with their standard errors as \code{attr(, "se")} (about
    \eqn{\sqrt{h(1-h)/\mathrm{probes}}}{sqrt(h (1 - h) / probes)} for a hat
    value \eqn{h}; also \code{fit$krylov$hat.se}, and
    \code{fit$krylov$hat.se.edf} that of their sum) and says once per
    session that they are estimates; \code{fit$hat.estimated} is
    \code{TRUE}.  Standard errors at points (\code{predict(, se.fit =
    TRUE)}) are the exact engine's to the solves' tolerance, one solve per
    point in blocks of 32, memory linear in \eqn{n} (at most
    \code{getOption("vandrel.krylov.se.max", 5000)} points per call);
    values at new points come from the same tiled kernel products on the
    engine's threads.  With the \pkg{progressr} package
    installed it reports its stages (Lanczos steps, probe rounds, the
    solve) to the handlers the user has set, e.g.
    \code{progressr::with_progress(tps(x, y, engine = "krylov"))}.  Its \code{control} list: \code{probes} (16, the
    first block) doubled up to \code{max.probes} (128) while the standard
    error of \eqn{\log_{10}}\eqn{\lambda}-hat exceeds \code{tol} (0.01
    decade); Lanczos \code{steps} (30) grown by 20 up to \code{max.steps}
    (300) until the last 10 steps move \eqn{\log_{10}}\eqn{\lambda}-hat by
    at most \code{tol} and the trace by at most its Monte-Carlo standard
    error (or 0.1\%); \code{cg.tol}
    (1e-10) and \code{cg.maxit} (2000) of the solve; \code{seed} of the
    probes (the fit is reproducible; another seed gives another estimate
    within its standard errors); \code{hat.probes} (32) of the estimated
    hat values; \code{product}, the kernel product:
    \code{"exact"}, \code{"hierarchical"} (a hierarchical-matrix
    approximation of relative error below \code{product.tol}, 1e-8, built
    once in \eqn{O(n \log n)} time and memory, each product
    \eqn{O(n \log n)}; only in builds that found the library
    libhmat-oss when installed) or \code{"auto"} (the default:
    hierarchical in 2-D from 10 000 distinct points and in 3-D from
    100 000 when available, exact otherwise); \code{krylov$product} says which was
    used; \code{precision}, \code{"single"} (the
    default: single-precision kernel tiles for the Lanczos runs and the
    solve, about twice as fast, the solve refined against double products
    to \code{cg.tol}, the fitted values from double products; the
    hierarchical product is double) or
    \code{"double"}; \code{precondition} (0), the centres of a Nystrom
    preconditioner that finishes the solve when the run from the response
    has not met \code{cg.tol} (0: that run is continued).  See Details.}
  \item{method}{the criterion that chooses \eqn{\lambda}: \code{"GCV"}
    (the default) or \code{"GML"}, generalized maximum likelihood (see
    Details).  Both are minimised over the same grid and refinement.}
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
    trace)} of the IRLS (see \link{vandrel-family}); for \code{engine =
    "krylov"}: \code{list(probes, max.probes, steps, max.steps, tol,
    cg.tol, cg.maxit, seed, hat.probes, product, product.tol,
    precision, precondition)} (see \code{engine}).}
  \item{digits}{number of significant digits to print.}
  \item{object, model}{a fit returned by \code{tps} (the \code{coef},
    \code{fitted}, \code{residuals}, \code{hatvalues} and \code{weights}
    methods serve every fit of the package).}
  \item{type}{the residuals as \code{glm()} defines them for the
    Gaussian family: \code{"response"} (the default) and \code{"working"}
    are \eqn{y - \hat f}{y - f}, \code{"pearson"} and \code{"deviance"}
    \eqn{\sqrt{w}(y - \hat f)}{sqrt(w) (y - f)} with \eqn{w} the prior
    weights as given.  \code{weights()} returns those prior weights (not
    rescaled; padded by a formula's \code{na.action} as the residuals are),
    \code{NULL} for a fit without weights.}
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
  \subsection{The GML criterion}{
    The smoothing spline is the posterior mean of \eqn{f} under a Gaussian
    prior flat on the unpenalised terms (see \code{\link{predict.tps}}).
    GML maximises the restricted likelihood of this model, with
    \eqn{\sigma^2} profiled out: with \eqn{q = n - p}, \eqn{z_i} the
    components of the response along the eigenvectors of the projected
    kernel, \eqn{s_i^2} its eigenvalues and \eqn{a = n\lambda},
    \deqn{M(\lambda) = \frac{\sum_i a z_i^2/(s_i^2 + a) + r}{\prod_i [a/(s_i^2 + a)]^{1/q}},}{M(lambda) = [sum_i a z_i^2/(s_i^2 + a) + r] / prod_i [a/(s_i^2 + a)]^(1/q),}
    where \eqn{r} is the residual sum of squares outside the penalised
    components (the pure error of replicates among it).  This is the REML
    criterion of the same mixed model; it tends to smooth more than GCV
    and is less prone to interpolating data with near-replicates.  The
    fit's \code{gml} holds \eqn{M(\hat\lambda)}, \code{crit} the curve
    (column \code{gml}), \code{critsum} its limits at \eqn{\lambda = 0}
    (infinite when \eqn{r > 0}) and \eqn{\lambda = \infty} (the residual
    sum of squares of the polynomial fit); \code{gcv} is the GCV score at
    the GML choice.  \code{cost} does not enter \eqn{M}.
  }
  \subsection{The default search}{
    Towards \eqn{\lambda = 0} the fit approaches an interpolant, and a
    criterion may fall again there below the minimum that smooths the
    data.  Exact duplicates do this: \eqn{k} duplicated observations leave
    \eqn{k} residual degrees of freedom after every distinct point is
    fitted exactly, with a pure-error sum of squares of zero, so
    \eqn{V(\lambda) \to 0}{V(lambda) -> 0} as \eqn{\lambda \to
    0}{lambda -> 0}, below any smoothing fit (\eqn{M} tends to 0 too when
    \eqn{r = 0}, though only like \eqn{a^{k/q}}); without replicates the
    limit of \eqn{V} at zero may also lie below its interior minimum.
    With \code{lambda = NULL} the search therefore returns the lowest
    interior local minimum of the grid whenever the grid's smallest value
    lies at its lower (interpolating) end, or level with it there to a
    part in \eqn{10^6}, and the curve rises and falls again on the way
    there: an interior grid point below both neighbours and below the
    highest values on either side of it by a part in \eqn{10^6}.  Its
    bracket of two grid steps is refined by golden section as any other,
    the status is \code{-4} and a warning says so.  When there is no
    interior local minimum the lower end is returned with the edge
    warning, as before.  To get the global minimum over a range that
    includes the interpolating end, give the range,
    \code{lambda = c(lower, upper)}: an explicit range is always searched
    for its global minimum.  \code{\link{ptps}}, \code{\link{tpsbasis}},
    \code{\link{snsm}}, the chunked fits, fits of several responses and
    the generalized fits (\code{family}) search by the same rule.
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
    rescale them deliberately.  Without \code{scale}, coordinates that
    look like degrees beside others in metres (values within
    \eqn{[-180, 180]} beside values beyond, ranges at least 100 times
    apart), and \code{sf} points whose coordinate reference system is
    geographic, give a warning saying so; \code{scale} (numeric or
    \code{"auto"}, see \code{\link{vdfit-scale}}) silences it.
  }
  \subsection{Responses near the largest double}{
    The fit is made for \eqn{y} divided by a power of two near its
    largest value, and scaled back, so that responses near the ends of the
    floating-point range are fitted as any other.  Its kernel coefficients
    are of the size of the residuals over \eqn{n\lambda}: for a response
    near \code{.Machine$double.xmax} (about \code{1e308}) they, or the
    residuals, may lie beyond the range.  Such a fit stops with an error
    that names a power of two to divide \eqn{y} by; the fit of the scaled
    \eqn{y} times that power is the fit of \eqn{y}.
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
    \code{ptps(x, y, linear = covariates)}, with the same \code{method},
    \code{weights}, \code{df} and \code{engine}.  The fit then has
    \code{partial = TRUE} and \code{nvary}, the number of design points
    at which the covariates differ, prints a note that counts them, and
    \code{predict} takes the covariates at new points as usual.
  }
  \subsection{Interrupting a fit}{
    An interrupt (Ctrl-C, or \code{SIGINT}) stops a fit of the default
    engine between its stages and during the search for lambda, within a
    fraction of a second; the decomposition of the kernel is one LAPACK
    call, and an interrupt during it takes effect when it returns.  The
    storage of the fit is released and the session goes on; the interrupt
    is the usual R condition, so \code{tryCatch(interrupt = )} sees it.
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
  warning, and so does an interior minimum chosen over the interpolating
  edge (status \code{-4}, see \sQuote{The default search}).  Use \code{\link{predict.tps}} to evaluate the fit at new points
  and \code{\link{plot.tps}} to draw it and its GCV curve.
  \subsection{The engines}{
    Both reduce the problem to the projected kernel
    \eqn{F_2^T K F_2}{F2' K F2} (\eqn{F_2}{F2} an orthonormal basis of the
    complement of the polynomial part).  The reference path computes its
    eigen-decomposition.  The tridiagonal engine (LAPACK) reduces it once to
    \eqn{Q T Q^T}{Q T Q'}, \eqn{T} tridiagonal, rotates the data by
    \eqn{Q^T}{Q'}, and finds the eigenvalues \eqn{\mu_i} of \eqn{T} by
    the QL iteration, applying each of its plane rotations to the rotated
    data as it goes: the GCV and GML criteria, the residual sum of squares
    and the trace at every \eqn{\lambda} are then those of the
    eigen-decomposition, but no eigenvector is computed or stored.  The
    coefficients, fitted values and hat values at \eqn{\hat\lambda}{lambda-hat}
    come from one factorisation of \eqn{T + n\lambda I}{T + n lambda I}
    (the hat values also form \eqn{Q}, which the engine does while the
    search runs, and one pass over \eqn{F_2 Q}{F2 Q}); \code{hat = FALSE}
    skips that, so a fit then costs about one reduction to tridiagonal
    form.  Without hat values (and without \code{ftrue}) the search needs
    no eigenvalues either: each trial \eqn{\lambda}{lambda} factors
    \eqn{T + n\lambda I}{T + n lambda I} once, which gives the residual sum
    of squares, the trace (from the diagonal of its inverse) and the
    determinant of GML in \eqn{O(n)}{O(n)}, and only the two extreme
    eigenvalues of \eqn{T}, found by bisection, set the default limits.
    \code{sv} is then empty and \code{edf} is that trace.  When \eqn{T}
    has an eigenvalue at the rounding level described below, the search
    runs on its eigenvalues as with hat values.  Every residual sum of squares is a sum of squares of the rotated
    data's components, never a difference of two sums, so it cannot come
    out negative near interpolation.
    Accuracy: \eqn{T} and the \eqn{\mu_i} are those of a matrix within
    \eqn{c\,n\epsilon\|F_2^T K F_2\|}{c n eps ||F2'KF2||} of the projected
    kernel (backward-stable reduction and iteration), as are the reference
    path's eigenvalues.  An
    eigenvalue at or below \eqn{p\,\epsilon\,\mu_1}{p eps mu_1} (\eqn{p} the
    order of the matrix, \eqn{\epsilon = 2^{-53}}{eps = 2^-53}), negative
    ones included, is below the rounding level of the matrix and is taken as
    zero: a penalised direction that nothing fits, so the fit exists for
    every \eqn{\lambda > 0} even when rounding makes the matrix numerically
    indefinite, as it does for one-dimensional designs of a thousand points
    and more (condition number near \eqn{n^4}), which the reference path
    refuses; a \eqn{\lambda} so small that \eqn{T + n\lambda I}{T + n lambda I}
    is not numerically positive definite is raised to that rounding level
    for the coefficients, fitted values and hat values.  Against the
    reference path and the full eigen-decomposition, at a fixed
    \eqn{\lambda}, fitted values, hat values, trace and criterion values
    agree to about
    \eqn{\epsilon} times the condition number of \eqn{K + n\lambda I}{K + n
    lambda I} (1e-8 relative or better in the package's tests); a searched
    \eqn{\hat\lambda}{lambda-hat} lies on a flat minimum and may differ in
    the fifth digit while the minimum criterion value agrees to 1e-7.
    Kernel coefficients of nearly coincident points are not determined to
    that accuracy (their combination, the fitted surface, is).
  }
  \subsection{Threads}{
    The tridiagonal engine spends its time in the BLAS and runs
    on as many threads as the BLAS R is linked to (OpenBLAS, MKL); with hat
    values it runs the \eqn{O(u^2)}{O(u^2)} search on one more thread of its
    own (created and joined within the call) while the BLAS forms
    \eqn{Q}.  With
    OpenBLAS the count is set by the environment variable
    \code{OPENBLAS_NUM_THREADS} before R starts, or, if the package
    \pkg{RhpcBLASctl} is installed, at run time with
    \code{RhpcBLASctl::blas_set_num_threads()}.  Its own loops (the
    kernel's columns; for several surfaces the rotations, the searches and
    the hat values, surface by surface) run on threads created and joined
    within the call: \code{options(vandrel.threads = k)}, else
    \code{OMP_NUM_THREADS} or \code{OPENBLAS_NUM_THREADS}, else 4.
    The engine keeps no global
    state (the criterion constants live in each call's own storage), so two
    fits may run at once in one process.
  }
  \subsection{Memory}{
    The tridiagonal engine holds one \eqn{u \times u}{u x u} array for
    \eqn{u} distinct points (the kernel, built in its lower triangle and
    overwritten by its tridiagonal form and then by \eqn{F_2 Q}{F2 Q}) and
    \eqn{O(u)} beyond it: about \eqn{u^2} doubles (3.2 GB at 20 000
    points).
  }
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
  \item{sv}{square roots of the eigenvalues of the projected kernel,
    decreasing (in the units of \code{x}); empty when the tridiagonal engine
    searched without them (\code{hat = FALSE}, see \sQuote{The engines}).}
  \item{gcv, rss, sigma2}{GCV score, residual sum of squares and residual
    variance \code{rss / (n - edf)} at the chosen \eqn{\lambda}.}
  \item{crit}{the criterion along the search grid.}
  \item{method, gml}{the criterion that chose \eqn{\lambda}, and for GML
    its value there.}
  \item{scale, scale_search}{the relative scales of the coordinates
    (\code{NULL} when none were given); with \code{scale = "auto"} a data
    frame of every trial of the search (see \code{\link{vdfit-scale}}): one
    column per coordinate with the scales tried, the criterion (\code{gcv}
    or \code{gml}), the \code{edf}, whether the fit \code{interpolating}
    (and so passed over), and the number of \code{rows} of the data it
    used.  The grid of whole decades comes first.}
  \item{posterior}{an environment where \code{predict} keeps the
    factorisation behind standard errors at new points once computed.}
  \item{critsum}{a 3 x 3 matrix, rows \code{lambda.hat}, \code{lambda.0}
    and \code{lambda.inf}: column \code{loglambda} holds
    \eqn{\log_{10}(n\hat\lambda)}{log10(n lambda-hat)} (0 in the other rows),
    column \code{gcv} (\code{gml} for a GML fit) the criterion at
    \eqn{\hat\lambda}{lambda-hat} and its limits at \eqn{\lambda = 0} and
    \eqn{\lambda = \infty}, column \code{mse} (with \code{ftrue}) the mean
    squared error against it at the three.  At \eqn{\lambda = \infty} the
    fit is the least-squares fit by the polynomial (and covariate) part
    alone, with \eqn{p} terms and residual sum of squares
    \eqn{RSS_0}{RSS0}: the \code{gcv} entry there is its GCV score
    \eqn{n\,RSS_0/(n - p)^2}{n RSS0 / (n - p)^2} (not its residual mean square
    \eqn{RSS_0/(n - p)}{RSS0 / (n - p)}), the \code{gml} entry
    \eqn{RSS_0}{RSS0}.}
  \item{nuniq}{number of distinct design points.}
  \item{weights, engine}{the weights and the engine used
    (\code{"tridiagonal"} or \code{"linpack"}).}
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

## GML instead of GCV: 31 trees at 29 distinct points, where GCV
## nearly interpolates
g <- tps(Volume ~ Girth + Height, data = trees, method = "GML")
c(GML = g$edf, GCV = suppressWarnings(tps(Volume ~ Girth + Height, data = trees))$edf)
plot(g, which = c("gcv", "se"))
}
\keyword{smooth}
\keyword{regression}
