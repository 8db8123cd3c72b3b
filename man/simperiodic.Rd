\name{simperiodic}
\alias{simperiodic}
\title{Simulated Periodic Smoothing Problems}
\description{
  Builds a simulated penalised regression problem on [0, 1]: a periodic
  test function (a two-component normal mixture density with its linear
  trend removed) seen through a wrapped normal kernel, expanded in a
  trigonometric basis.  The result holds a design matrix, a diagonal
  roughness penalty and the noise-free response, ready for
  \code{\link{snsm}}; add noise and pass \code{ytrue} as \code{ftrue} to
  read the error of every grid point of the GCV search.
}
\usage{
simperiodic(nobs = 100L, n = 64L, shape = 1L, sigma = 0.05, ncoef = n - 1L,
            order = 2L, x = (seq_len(nobs) - 0.5) / nobs)
}
\arguments{
  \item{nobs}{number of observation points (at least 2).}
  \item{n}{even size of the grid on which the Fourier coefficients are computed.}
  \item{shape}{shape of the test function, 1 to 4: the second peak moves
    closer to the first as \code{shape} grows.}
  \item{sigma}{width of the kernel.}
  \item{ncoef}{number of design columns: \code{n}, or an odd number below it.}
  \item{order}{order of the roughness penalty.}
  \item{x}{observation points in [0, 1].}
}
\value{
  A list with \code{x}, the design \code{X}, the penalty \code{S}, the
  noise-free response \code{ytrue}, the test function and kernel at the
  points (\code{ftrue}, \code{ktrue}), their trigonometric series
  (\code{fser}, \code{kser}), the coefficient table \code{fcoef} and the
  dimension \code{nnull} of the penalty's null space.
}
\examples{
p <- simperiodic(nobs = 80, n = 32, ncoef = 31)
set.seed(2)
y <- p$ytrue + rnorm(80, sd = 0.05 * sd(p$ytrue))
fit <- snsm(p$X, y, p$S, nnull = p$nnull, ftrue = p$ytrue)
fit$critsum
}
\keyword{datagen}
