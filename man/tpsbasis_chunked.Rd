\name{tpsbasis_chunked}
\alias{tpsbasis_chunked}
\alias{snsm_chunked}
\alias{residuals_chunked}
\title{Reduced-Basis Thin-Plate and Semi-Norm Fits of Data Read in Chunks}
\description{
  Fit a reduced-basis thin-plate spline (as \code{\link{tpsbasis}}) or a
  semi-norm penalised least-squares problem (as \code{\link{snsm}}) to data
  that are read chunk by chunk and need never be held in one place.  Each
  chunk is read by a user-supplied \code{reader}, its design
  \eqn{[X_i | y_i]}{[X_i | y_i]} is built where it is read and reduced to
  the upper triangle of its Householder QR factorisation (LAPACK
  \code{dgeqrf}); triangles are merged by a QR of the two stacked, and the
  GCV search, the coefficients and the summaries run on the final
  \eqn{(p+1) \times (p+1)}{(p+1) x (p+1)} triangle.  The cross-product
  \eqn{X^T X}{X'X} is never formed, so the fit is as accurate as the
  in-memory QR path.  The chunk reductions run through the \pkg{future}
  framework: sequentially, on local worker processes, on a cluster of
  machines or on a scheduler, as the user's \code{future::plan()} says.
}
\usage{
tpsbasis_chunked(chunks, reader = NULL, basis = NULL, sample = NULL,
                 nbasis = NULL, m = NULL, lambda = NULL, ngrid = 80L,
                 cost = 1, truncate = FALSE, tau = 1, weights = NULL,
                 df = NULL, engine = c("lapack", "linpack"),
                 method = c("GCV", "GML"), family = gaussian(), control = list(),
                 offset = NULL)

snsm_chunked(chunks, reader = NULL, S, nnull, lambda = NULL, ngrid = 80L,
             cost = 1, truncate = FALSE, tau = 1, weights = NULL, df = NULL,
             engine = c("lapack", "linpack"), method = c("GCV", "GML"),
             family = gaussian(), control = list(), offset = NULL)

residuals_chunked(fit, chunks, reader = NULL, which = seq_along(chunks),
                  hat = FALSE, type = NULL)
}
\arguments{
  \item{chunks}{a list (or vector) of chunk descriptions, one per chunk:
    file names, database queries, row ranges, or the data themselves.
    Names, or the descriptions themselves when they are strings, label the
    chunks in messages.}
  \item{reader}{a function of one chunk description returning that chunk's
    data: for \code{tpsbasis_chunked} a list with \code{x} (a matrix or
    data frame of coordinates, one row per observation) and \code{y}; for
    \code{snsm_chunked} a list with \code{X} (the chunk's rows of the
    design) and \code{y}, and optionally \code{weights}.  For both,
    \code{y} may be a matrix with one column per surface (\code{NA} where
    a value is missing): the result is then a fit of several surfaces
    (\code{\link{vdmulti}}), made by one pass over the chunks for all of
    them (the first chunk is read once more beforehand, for the number and
    names of the columns), with one triangle per group of columns observed
    at the same rows.  A data frame with a column \code{y} and the
    coordinates (or design columns) in the others is accepted too (a column
    of weights is named by \code{weights}).  Columns are matched by name:
    see Details.  With
    \code{reader = NULL} each chunk is its own data (the in-memory case:
    \code{split()} a data frame).  The reader runs on the workers, so it
    must be self-contained: it may use its arguments, objects it refers to
    (which \pkg{future} sends along) and packages called with \code{::}.}
  \item{basis}{the basis points, one per row.}
  \item{sample}{when \code{basis} is not given, design points to choose
    \code{nbasis} basis points from, as \code{\link{tpsbasis}} chooses them
    from its data: a sample the user draws (one chunk, say).}
  \item{nbasis}{the number of basis points to choose from \code{sample};
    default as in \code{\link{tpsbasis}}.}
  \item{m, lambda, ngrid, cost, truncate, tau, df}{as in
    \code{\link{tpsbasis}} and \code{\link{snsm}}: the same values give the
    same fit as the in-memory function on the rows of all chunks.}
  \item{weights}{\code{NULL}: a chunk's weights are its element
    \code{weights} when the reader returns one (a list chunk); or the name
    of the column (of a data-frame chunk) or element (of a list chunk) that
    holds them.  Weights are non-negative; either every chunk has them or
    none does.  As in \code{\link{tpsbasis}}, they are scaled to mean 1 over
    the observations of positive weight, observations of weight zero take no
    part, and \code{nobs} counts the others.}
  \item{offset}{\code{NULL} (no offset), or the name of the column (of a
    data-frame chunk) or element (of a list chunk) holding each
    observation's offset, a known part of the predictor as in
    \code{\link{tpsbasis}}: a Gaussian fit reduces \eqn{y - o}{y - o},
    a fit with a family has \eqn{\eta = o + f}{eta = o + f} in every pass.
    Every chunk must hold it.  \code{residuals_chunked} reads it again and
    adds it to the fitted values; \code{predict} at new points needs it
    there (\code{offset =}).}
  \item{engine}{the decomposition of the final fit on the triangle, as in
    \code{\link{snsm}}; the chunk reductions are Householder QR whatever
    the engine.}
  \item{method}{the criterion that chooses \eqn{\lambda}, as in
    \code{\link{tpsbasis}}: \code{"GCV"} or \code{"GML"} (with a family:
    GCV or UBRE, and the Laplace-approximate marginal likelihood).}
  \item{family, control}{a response from another family than the
    Gaussian with the identity link: the family (as \code{glm()} takes it)
    and the IRLS controls, as for the in-memory fits (see
    \link{vandrel-family}).  The reader may return a
    two-column \code{y} (successes, failures) for the binomial family and
    an element \code{weights} (prior weights, binomial trials).  Every IRLS
    step is one pass over the chunks: the reader is called again for every
    chunk at every step, and for every value of \eqn{\lambda} the search
    tries, in this session (the future plan is not used).}
  \item{S, nnull}{the penalty matrix and the dimension of its null space, as
    in \code{\link{snsm}}.}
  \item{fit}{a fit returned by \code{tpsbasis_chunked} or
    \code{snsm_chunked}.}
  \item{which}{the chunks (positions in \code{chunks}) to compute residuals
    for.}
  \item{hat}{also compute the diagonal of the influence matrix for these
    observations, \eqn{h_i = x_i^T (R^T R + n \lambda S)^{-1} x_i}{h_i =
    x_i' (R'R + n lambda S)^-1 x_i} from a factor kept in the fit (not
    available for a truncated fit, nor for a fit with a \code{family}).}
  \item{type}{the type of residuals, as \code{residuals()} gives them
    (\code{NULL}: \code{"response"}, and \code{"deviance"} for a fit with
    a \code{family}): \code{"response"}, \code{"working"},
    \code{"pearson"}, \code{"deviance"}; for a Gaussian fit the last two
    are \eqn{\sqrt{w}(y - \hat f)}{sqrt(w) (y - f)} with \eqn{w} the weights
    of the chunk.}
}
\details{
  With \eqn{X = QR} and \eqn{z = Q^T y}{z = Q'y}, the residual sum of
  squares of any coefficient vector is
  \eqn{\|z - R\beta\|^2 + \rho^2}{|z - R b|^2 + rho^2}, \eqn{\rho^2}{rho^2}
  the part of \eqn{\|y\|^2}{|y|^2} outside the range of \eqn{X}, and the
  trace of the influence matrix depends on \eqn{R} and the penalty alone; so
  the fit on the triangle is the fit on the data.  For the thin-plate fit
  each chunk reduces its rows \eqn{[T(x_i) | K(x_i, B) | y_i]}{[T(x_i) |
  K(x_i, B) | y_i]} (monomials and semi-kernel at the basis points
  \eqn{B}); the side condition on the kernel coefficients is applied once,
  to the final triangle.  With weights, each row is multiplied by the
  square root of its weight before it is reduced, and the final triangle
  is divided by the square root of the mean positive weight.

  The coordinate columns of every chunk are matched by name to those of
  \code{sample} (or of \code{basis} when no sample is given; for
  \code{snsm_chunked}, the column names of \code{S}) when both have names,
  and by position when either has none.  A chunk whose columns carry other
  names is refused, the message naming the chunk; when the fit has no names
  to match by, every chunk that names its columns must name them as the
  first one does.  \code{residuals_chunked()} matches in the same way, and
  \code{basis} is matched to the names of \code{sample}.

  The chunks are split into as many groups as the plan has workers; each
  group is one future, which reads its chunks in turn and folds each into
  a running triangle; the groups' triangles are merged pairwise in the
  fitting session (they are \eqn{(p+1)^2}{(p+1)^2} numbers each).  Only
  the chunk descriptions travel to the workers and only triangles travel
  back.  When a reader fails, or returns something unusable, the fit stops
  with an error naming the first chunk at fault (its position and its
  name or description) once the other futures have finished; nothing is
  returned.

  \pkg{future}, \pkg{future.apply} and \pkg{progressr} are suggested, not
  required: without \pkg{future.apply} the chunks are read sequentially in
  the session.

  Progress is reported chunk by chunk through \pkg{progressr}, which is
  silent unless asked: wrap the call in \code{progressr::with_progress()}
  or set \code{progressr::handlers(global = TRUE)}.  In a non-interactive
  session (\command{Rscript}, batch jobs) \pkg{progressr} reports nothing
  even then unless \code{options(progressr.enable = TRUE)} is set as well.
}
\section{Running the reductions elsewhere}{
  The same call runs wherever the plan points:
  \describe{
    \item{sequentially}{\code{future::plan(future::sequential)} (the
      default): the session reads the chunks one at a time and holds one
      chunk and one triangle.}
    \item{local worker processes}{\code{future::plan(future::multisession,
      workers = 8)}.  With a multi-threaded BLAS set its threads to one
      in the workers (\code{OPENBLAS_NUM_THREADS=1} in the environment
      before the plan starts them).}
    \item{a cluster of machines}{\code{future::plan(future::cluster,
      workers = c("node1", "node2", "node2"))} (one entry per R process;
      machines reached by ssh, vandrel installed on each); readers then
      open files on the machine they run on, so each chunk is read where
      it lies when the descriptions name local paths.}
    \item{an HPC scheduler}{with \pkg{future.batchtools},
      \code{future::plan(future.batchtools::batchtools_slurm, template =
      "slurm.tmpl")} (or \code{batchtools_sge}, \code{batchtools_lsf},
      ...); each group of chunks becomes one job.  \code{future::plan()}
      with \code{workers =} set bounds the number of jobs.}
    \item{Spark}{the work on one chunk is a pure function of its
      description: read the rows, build the design, return the triangle.
      With \pkg{sparklyr}, let the chunk descriptions name partitions (or
      key ranges) of a Spark table and let the reader fetch one, for
      example \code{reader <- function(part) \{ sc <-
      sparklyr::spark_connect(master = "yarn"); v <- dplyr::collect(
      dplyr::filter(dplyr::tbl(sc, "obs"), part_id == !!part));
      sparklyr::spark_disconnect(sc); list(x = as.matrix(v[c("x1",
      "x2")]), y = v$y) \}}, with any of the plans above (a cluster plan on
      the Spark nodes keeps the rows on the machines that hold them).  Only
      the triangles, \eqn{(K + 1)^2} numbers a worker, travel back to the
      session.  (Running the reduction inside \code{sparklyr::spark_apply}
      on the executors themselves would need the per-chunk reduction as an
      exported function, which this version does not yet offer.)}
  }
}
\value{
  An object of the class the in-memory function returns
  (\code{c("tpsbasis", "tps", "vdfit")} or \code{c("snsm", "vdfit")}),
  with the same summaries (\code{lambda}, \code{edf}, \code{gcv},
  \code{rss}, \code{sigma2}, \code{coefficients}, \code{crit}, ...) but
  without per-observation results: \code{fitted.values},
  \code{residuals}, \code{hat}, \code{x} and \code{y} are \code{NULL}, and
  \code{fitted()}, \code{residuals()} and \code{hatvalues()} point to
  \code{residuals_chunked()}.  \code{predict()} on new points works as
  for an in-memory fit, standard errors and confidence intervals included
  (\code{se.fit}, \code{interval}): they are those of the in-memory fit on
  the same rows, computed from the factor of the posterior precision the
  fit keeps.  \code{plot()} of a thin-plate fit in one or two dimensions
  draws the criterion, the surface (with its band) and its standard errors
  over the range of the coordinates the chunks held, the basis points
  marked.  The element \code{chunked} holds the number of chunks, the final
  triangle, for the thin-plate fit the basis \code{q2} of the side
  condition, the factor of the penalised normal matrix from which the
  second pass computes hat values and the standard errors, the mean
  positive weight (\code{wbar}, \code{NA} without weights), the range of
  the coordinates (\code{box}) and the name of the weights
  (\code{weights}).

  \code{residuals_chunked} returns a list with one data frame per chunk
  asked for (named as the chunks), with columns \code{fitted},
  \code{residuals} and, with \code{hat = TRUE}, \code{hat}; for a fit
  with a \code{family} the fitted values are the means.
}
\seealso{\code{\link{tpsbasis}}, \code{\link{snsm}}}
\examples{
set.seed(2)
d <- data.frame(x1 = runif(3000), x2 = runif(3000))
d$y <- sin(3 * d$x1) * cos(3 * d$x2) + rnorm(3000, sd = 0.1)
# the in-memory case: a data frame split into chunks
chunks <- split(d, rep(1:6, each = 500))
fit <- tpsbasis_chunked(chunks, sample = d[1:500, 1:2], nbasis = 50)
fit
predict(fit, rbind(c(0.5, 0.5)))
head(residuals_chunked(fit, chunks, which = 2, hat = TRUE)[[1]])

# chunks described by file names and read where they lie
dir <- tempfile(); dir.create(dir)
files <- file.path(dir, sprintf("part-\%d.csv", 1:6))
for (k in 1:6) write.csv(chunks[[k]], files[k], row.names = FALSE)
reader <- function(f) {
  v <- read.csv(f)
  list(x = as.matrix(v[c("x1", "x2")]), y = v$y)
}
fit2 <- tpsbasis_chunked(files, reader, basis = fit$centres)
all.equal(fit$gcv, fit2$gcv)
\dontrun{
future::plan(future::multisession, workers = 4)
progressr::with_progress(fit3 <- tpsbasis_chunked(files, reader, basis = fit$centres))
future::plan(future::sequential)
}
}
\keyword{smooth}
