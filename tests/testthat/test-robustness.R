# Randomized sweeps of bad scalar arguments.  Every routine promises that it
# stays inside the arrays it is given, whatever its scalar arguments, as long
# as each array is as long as those arguments say.  Each generator below
# starts from a small valid call, replaces a few integer arguments by edge
# values (-1, 0, 1, 2, off by one, doubled, occasionally huge), allocates
# every array exactly as long as the resulting arguments claim, with real
# data inside and a sentinel cell behind, and the loop checks only what must
# always hold: the call returns, info is an integer, every sentinel is intact.
# Statuses are the business of the other test files.

SWEEP_CAP <- 2e5           # longest array a case may allocate
INT_MAX <- .Machine$integer.max
# Huge values; NA_integer_ reaches the C code as INT_MIN.
HUGE_INTS <- c(1000000L, INT_MAX, -INT_MAX, NA_integer_)

cval <- function(x) if (is.na(x)) -2^31 else as.numeric(x)
nz <- function(x) max(0, x)
toint <- function(x) as.integer(min(max(x, -INT_MAX), INT_MAX))
cmod <- function(a, b) a - b * trunc(a / b)   # C's % for the job digits

edge <- function(x) {
  if (runif(1) < 0.15) return(sample(HUGE_INTS, 1L))
  x <- cval(x)
  toint(sample(c(-1, 0, 1, 2, x - 1, x + 1, 2 * x), 1L))
}

# Replace zero to three of the integer arguments in v by edge values.
mutate <- function(v) {
  k <- sample(0:3, 1L, prob = c(0.15, 0.45, 0.3, 0.1))
  for (a in sample(names(v), min(k, length(v)))) v[[a]] <- edge(v[[a]])
  v
}

# Arrays with their sentinel cell.  Real data is random, sometimes with a
# NaN, an infinity or a zero in it.
R <- function(len) {
  len <- nz(len)
  x <- rnorm(len)
  if (len > 0 && runif(1) < 0.15)
    x[sample.int(len, 1L)] <- sample(c(NaN, Inf, -Inf, 0), 1L)
  c(x, SENTINEL)
}
RM <- function(m) c(as.numeric(m), SENTINEL)          # given real content
I <- function(x) c(as.integer(x), ISENTINEL)          # given integer content
I0 <- function(len) I(integer(nz(len)))
# A permutation of 1..n, now and then a vector that is none.
P <- function(n) {
  n <- nz(n)
  if (n == 0) return(I0(0))
  if (runif(1) < 0.8) return(I(sample.int(n)))
  I(sample(c(-1L, 0L, seq_len(n), toint(n + 1)), n, replace = TRUE))
}
# Descending positive singular values, sometimes with trailing zeros.
SV <- function(n) {
  n <- nz(n)
  s <- sort(runif(n, 0.1, 10), decreasing = TRUE)
  if (n > 1 && runif(1) < 0.2) s[n] <- 0
  RM(s)
}
# A random symmetric non-negative definite n x n matrix of rank <= k, placed
# in an ld x n array.
SPD <- function(ld, n, k = n) {
  ld <- nz(ld); n <- nz(n)
  a <- matrix(rnorm(ld * n), ld, n)
  if (ld >= n && n > 0) {
    b <- matrix(rnorm(n * k), n, k)
    a[seq_len(n), ] <- tcrossprod(b)
  }
  RM(a)
}
# Points with a replicated row now and then.
PTS <- function(ld, d) {
  ld <- nz(ld); d <- nz(d)
  p <- matrix(runif(ld * d), ld, d)
  if (ld >= 2 && d > 0 && runif(1) < 0.4) p[ld, ] <- p[1, ]
  RM(p)
}
mkpoly <- function(m, d) vd_ivalue("mkpoly_", m = m, ndim = d)
too_big <- function(...) any(c(...) > SWEEP_CAP)
pick <- function(...) { x <- c(...); x[sample.int(length(x), 1L)] }
i <- as.integer

# ---- One generator per routine: a list of the .C arguments, or NULL when
# the drawn sizes would need more memory than the sweep allows ----

gen <- list()

gen$dset_ <- function() {
  v <- mutate(list(n = pick(0:12), incx = pick(1:3)))
  n <- cval(v$n); inc <- cval(v$incx)
  len <- if (n >= 1 && inc >= 1) 1 + (n - 1) * inc else 0
  if (too_big(len)) return(NULL)
  list(n = v$n, val = rnorm(1), x = R(len), incx = v$incx)
}

gen$dprmut_ <- function() {
  v <- mutate(list(n = pick(0:9), job = pick(0:1)))
  n <- cval(v$n)
  if (too_big(n)) return(NULL)
  list(x = R(n), n = v$n, perm = P(n), job = v$job)
}

gen$dcpmut_ <- function() {
  nr <- pick(0:5)
  v <- mutate(list(ldx = i(nr + pick(0:2)), nrow = nr, ncol = pick(0:6),
                   job = pick(0:1)))
  z <- lapply(v, cval)
  if (too_big(nz(z$ldx) * nz(z$ncol), z$ncol)) return(NULL)
  list(x = R(nz(z$ldx) * nz(z$ncol)), ldx = v$ldx, nrow = v$nrow,
       ncol = v$ncol, perm = P(z$ncol), job = v$job)
}

gen$duni_ <- function() {
  n <- pick(0:8)
  flags <- sample(0:1, n, replace = TRUE)
  v <- mutate(list(ldpts = i(n + pick(0:1)), npts = n, ndim = pick(0:3),
                   ldupts = i(sum(flags == 0) + pick(0:1))))
  z <- lapply(v, cval)
  if (too_big(nz(z$ldpts) * nz(z$ndim), z$npts, nz(z$ldupts) * nz(z$ndim)))
    return(NULL)
  fl <- sample(0:1, nz(z$npts), replace = TRUE)
  fl[seq_len(min(n, length(fl)))] <- flags[seq_len(min(n, length(fl)))]
  list(pts = R(nz(z$ldpts) * nz(z$ndim)), ldpts = v$ldpts, npts = v$npts,
       ndim = v$ndim, flags = I(fl), upts = R(nz(z$ldupts) * nz(z$ndim)),
       ldupts = v$ldupts)
}

gen$dmaketg_ <- function() {
  n <- pick(0:7)
  v <- mutate(list(m = pick(1:4), npts = n, ndim = pick(1:3),
                   ldpts = i(n + pick(0:1)), ldcovar = i(max(1, n)),
                   ncovar = pick(0:2), ldt = i(max(1, n) + pick(0:1))))
  z <- lapply(v, cval)
  nt <- cval(mkpoly(v$m, v$ndim)) + z$ncovar
  lens <- c(nz(z$ldpts) * nz(z$ndim), nz(z$ldcovar) * nz(z$ncovar),
            nz(z$ldt) * nz(nt), z$ndim)
  if (too_big(lens)) return(NULL)
  list(m = v$m, npts = v$npts, ndim = v$ndim, pts = R(lens[1]),
       ldpts = v$ldpts, covar = R(lens[2]), ldcovar = v$ldcovar,
       ncovar = v$ncovar, npoly = 0L, t = R(lens[3]), ldt = v$ldt,
       iwork = I0(z$ndim), info = -99L)
}

gen$dmakekg_ <- function() {
  n <- pick(0:6); nb <- pick(0:6)
  v <- mutate(list(m = pick(1:4), npts = n, ndim = pick(1:4),
                   ldpts = i(n + pick(0:1)), nbas = nb, ldbas = i(nb + pick(0:1)),
                   ldk = i(n + pick(0:1))))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldpts) * nz(z$ndim), nz(z$ldbas) * nz(z$ndim),
            nz(z$ldk) * nz(z$nbas))
  if (too_big(lens)) return(NULL)
  list(m = v$m, npts = v$npts, ndim = v$ndim, pts = R(lens[1]),
       ldpts = v$ldpts, nbas = v$nbas, bas = R(lens[2]), ldbas = v$ldbas,
       k = R(lens[3]), ldk = v$ldk)
}

gen$dpred_ <- function() {
  m <- pick(1:3); d <- pick(seq_len(min(2 * m - 1, 3)))
  nnew <- pick(0:6); nb <- pick(1:6); c1 <- pick(0:1); c2 <- pick(0:1)
  np <- mkpoly(m, d)
  v <- mutate(list(ldnew = i(nnew + pick(0:1)), nnew = nnew, ndim = d, m = m,
                   ldbas = nb, nbas = nb, ldnewcov = i(max(1, nnew)),
                   ncov1 = c1, ncov2 = c2, ncoef = i(np + c1 + c2 + nb),
                   lwork = i((nb + np) * nnew)))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldnew) * nz(z$ndim), nz(z$ldbas) * nz(z$ndim),
            nz(z$ldnewcov) * nz(z$ncov1 + z$ncov2), z$ncoef, z$nnew,
            z$lwork, z$ndim)
  if (too_big(lens)) return(NULL)
  list(newpts = R(lens[1]), ldnew = v$ldnew, nnew = v$nnew, ndim = v$ndim,
       m = v$m, bas = R(lens[2]), ldbas = v$ldbas, nbas = v$nbas,
       newcov = R(lens[3]), ldnewcov = v$ldnewcov, ncov1 = v$ncov1,
       ncov2 = v$ncov2, coef = R(lens[4]), ncoef = v$ncoef, pred = R(lens[5]),
       work = R(lens[6]), lwork = v$lwork, iwork = I0(lens[7]), info = -99L)
}

gen$dvlop_ <- function() {
  nsv <- pick(1:6); nn <- pick(1:3); ng <- pick(0:8)
  v <- mutate(list(npts = i(nn + nsv + pick(0:2)), nnull = nn, nsv = nsv,
                   ngrid = ng, ldcrit = i(ng + pick(0:1)), limflag = pick(0:1)))
  z <- lapply(v, cval)
  if (too_big(z$nsv, 3 * nz(z$ldcrit))) return(NULL)
  list(z = R(z$nsv), sv = SV(z$nsv), npts = v$npts, nnull = v$nnull,
       nsv = v$nsv, cost = pick(1, 1.4), rssadd = runif(1), rssinf = 2,
       lamrange = RM(sort(rnorm(2))), ngrid = v$ngrid, lamhat = 0,
       crit = R(3 * nz(z$ldcrit)), ldcrit = v$ldcrit, critsum = R(9),
       rsstr = R(2), limflag = v$limflag, info = -99L)
}

gen$dgcv1_ <- function() {
  nn <- pick(1:3); nr <- i(nn + pick(1:5)); ng <- pick(0:6)
  np <- i(nr + pick(0:2))
  v <- mutate(list(ldk = i(nr + pick(0:1)), nrow = nr, npts = np,
                   ldt = i(nr + pick(0:1)), nnull = nn, ngrid = ng,
                   ldcrit = i(ng + pick(0:1)),
                   lwork = i(max(nn + np, 2 * nr - nn)),
                   job = pick(0L, 1L, 10L, 11L, 100L, 111L)))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldk) * nz(z$nrow), z$nrow, nz(z$ldt) * nz(z$nnull), z$nnull,
            z$nrow - z$nnull, z$nnull + z$nrow, 3 * nz(z$ldcrit), z$lwork)
  if (too_big(lens)) return(NULL)
  list(k = R(lens[1]), ldk = v$ldk, y = R(lens[2]), nrow = v$nrow,
       npts = v$npts, t = R(lens[3]), ldt = v$ldt, nnull = v$nnull,
       qraux = R(lens[4]), sv = SV(lens[5]), hatdiag = R(lens[2]),
       lamrange = RM(sort(rnorm(2))), cost = 1, pesse = 0, ngrid = v$ngrid,
       rsum = R(5), coef = R(lens[6]), crit = R(lens[7]), ldcrit = v$ldcrit,
       critsum = R(9), work = R(lens[8]), lwork = v$lwork, job = v$job,
       info = -99L)
}

gen$dsgdc1_ <- function() {
  n <- pick(0:6)
  v <- mutate(list(lda = i(n + pick(0:1)), n = n, lwork = i(2 * n)))
  z <- lapply(v, cval)
  if (too_big(nz(z$lda) * nz(z$n), z$n, z$lwork)) return(NULL)
  a <- if (runif(1) < 0.6) SPD(z$lda, z$n) else R(nz(z$lda) * nz(z$n))
  list(a = a, lda = v$lda, n = v$n, sv = R(z$n), ipvt = I0(z$n),
       work = R(z$lwork), lwork = v$lwork, info = -99L)
}

gen$dsetup_ <- function() {
  m <- pick(2:3); d <- pick(1:2); n <- pick(0:8)
  v <- mutate(list(ldpts = i(n + pick(0:1)), ldcovar = i(max(1, n)), ndim = d,
                   m = m, ncovar = pick(0:2), npts = n, ldt = i(n + pick(0:1)),
                   ldk = i(n + pick(0:1))))
  z <- lapply(v, cval)
  nt <- cval(mkpoly(v$m, v$ndim)) + z$ncovar
  lens <- c(nz(z$ldpts) * nz(z$ndim), nz(z$ldcovar) * nz(z$ncovar), z$npts,
            nz(z$ldt) * nz(nt), nt, nz(z$ldk) * nz(z$npts), z$ndim)
  if (too_big(lens)) return(NULL)
  # wts(1) = 0 asks for no weighting
  wts <- R(lens[3])
  if (lens[3] > 0 && runif(1) < 0.5) wts[1] <- 0
  list(pts = PTS(z$ldpts, z$ndim), ldpts = v$ldpts, covar = R(lens[2]),
       ldcovar = v$ldcovar, ndim = v$ndim, m = v$m, ncovar = v$ncovar,
       npts = v$npts, wts = wts, t = R(lens[4]),
       ldt = v$ldt, nt = 0L, qraux = R(lens[5]), k = R(lens[6]), ldk = v$ldk,
       work = R(lens[3]), iwork = I0(lens[7]), info = -99L)
}

gen$dreps_ <- function() {
  n <- pick(0:8)
  v <- mutate(list(ldpts = i(n + pick(0:1)), npts = n, ndim = pick(1:3),
                   ldcovar = i(max(1, n)), ncov1 = pick(0:2), ncov2 = pick(0:1),
                   job = pick(0:1)))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldpts) * nz(z$ndim), nz(z$ldcovar) * nz(z$ncov1 + z$ncov2),
            z$npts)
  if (too_big(lens)) return(NULL)
  list(pts = PTS(z$ldpts, z$ndim), ldpts = v$ldpts, npts = v$npts,
       ndim = v$ndim, covar = R(lens[2]), ldcovar = v$ldcovar,
       ncov1 = v$ncov1, ncov2 = v$ncov2,
       wts = R(if (z$job != 0) lens[3] else 0), perm = I0(lens[3]),
       nuniq = 0L, flags = I0(lens[3]), job = v$job, info = -99L)
}

gen$dsuy_ <- function() {
  n <- pick(1:8)
  flags <- c(0L, sample(0:1, n - 1, replace = TRUE))
  v <- mutate(list(npts = n, nuniq = i(sum(flags == 0)), do2 = pick(0:1)))
  z <- lapply(v, cval)
  if (too_big(z$npts, z$nuniq)) return(NULL)
  fl <- c(flags, sample(0:1, nz(z$npts), replace = TRUE))[seq_len(nz(z$npts))]
  list(y = R(z$npts), npts = v$npts, nuniq = v$nuniq,
       y2 = R(if (z$do2 != 0) z$npts else 0), wts = RM(sqrt(1 + rpois(nz(z$nuniq), 1))),
       perm = P(z$npts), flags = I(fl), pesse = 0, do2 = v$do2)
}

gen$dtpss_ <- function() {
  m <- pick(2:3); d <- pick(1:2); nc <- pick(0:1); n <- pick(3:9)
  nt <- mkpoly(m, d) + nc
  ng <- pick(0:6)
  lmin <- (nt + n + 2) * n + n
  lfull <- (nt + 1 + n) * n + nt + max(n, 2 * (n - nt), nt + n, 2 * n - nt)
  v <- mutate(list(ldpts = n, npts = n, ndim = d, m = m, ldcovar = n,
                   ncovar = nc, ngrid = ng, ldcrit = i(ng + pick(0:1)),
                   lwork = i(pick(lmin, lfull)),
                   liwork = i(2 * n + max(d, n - nt)),
                   job = pick(0L, 1L, 11L, 111L, 1011L, 10L)))
  z <- lapply(v, cval)
  ntz <- cval(mkpoly(v$m, v$ndim)) + z$ncovar
  lens <- c(nz(z$ldpts) * nz(z$ndim), nz(z$ldcovar) * nz(z$ncovar), z$npts,
            nz(ntz) + nz(z$npts), z$npts - ntz, 3 * nz(z$ldcrit), z$lwork,
            z$liwork)
  if (too_big(lens)) return(NULL)
  list(pts = PTS(z$ldpts, z$ndim), ldpts = v$ldpts, npts = v$npts,
       ndim = v$ndim, m = v$m, covar = R(lens[2]), ldcovar = v$ldcovar,
       ncovar = v$ncovar, y = R(lens[3]), ngrid = v$ngrid,
       hatdiag = R(lens[3]), lamrange = RM(sort(rnorm(2))), cost = 1,
       rsum = R(5), isum = I0(4), coef = R(lens[4]), sv = R(lens[5]),
       crit = R(lens[6]), ldcrit = v$ldcrit, critsum = R(9), work = R(lens[7]),
       lwork = v$lwork, iwork = I0(lens[8]), liwork = v$liwork, job = v$job,
       info = -99L)
}

gen$dsgdc_ <- function() {
  p <- pick(1:6)
  v <- mutate(list(lds = i(p + pick(0:1)), ncol = p, nnull = pick(0:3)))
  z <- lapply(v, cval)
  if (too_big(nz(z$lds) * nz(z$ncol), z$ncol)) return(NULL)
  list(s = SPD(z$lds, z$ncol, max(1, min(cval(p) - 1, z$ncol))), lds = v$lds,
       ncol = v$ncol, nnull = v$nnull, qraux = R(z$ncol), ipvt = I0(z$ncol),
       info = -99L)
}

gen$dcrtz_ <- function() {
  n <- pick(0:6); p <- pick(1:5)
  v <- mutate(list(ldx = i(n + pick(0:1)), npts = n, ncol = p,
                   npen = pick(0:p), lds = i(p + pick(0:1))))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldx) * nz(z$ncol), nz(z$lds) * nz(z$ncol), z$npen, z$ncol)
  if (too_big(lens)) return(NULL)
  list(x = R(lens[1]), ldx = v$ldx, npts = v$npts, ncol = v$ncol,
       npen = v$npen, s = R(lens[2]), lds = v$lds, qraux = R(lens[3]),
       ipvt = P(lens[4]), work = R(lens[4]), info = -99L)
}

gen$dtsvdc_ <- function() {
  p <- pick(1:5); n <- i(p + pick(0:3))
  v <- mutate(list(ldx = i(n + pick(0:1)), n = n, p = p, ldu = n, ldv = p,
                   lwork = i(n + p + p * p), liwork = p,
                   job = pick(0L, 1L, 10L, 11L, 20L, 21L)))
  z <- lapply(v, cval)
  jb <- z$job
  ucols <- if (jb >= 10 && jb <= 19) z$n else if (jb >= 20) z$p else 0
  vcols <- if (cmod(jb, 10) != 0) z$p else 0
  lens <- c(nz(z$ldx) * nz(z$p), z$p, nz(z$ldu) * nz(ucols),
            nz(z$ldv) * nz(vcols), z$lwork, z$liwork)
  if (too_big(lens)) return(NULL)
  list(x = R(lens[1]), ldx = v$ldx, n = v$n, p = v$p, tol = pick(0, 1e-3, 0.5),
       nsv = 0L, sv = R(lens[2]), u = R(lens[3]), ldu = v$ldu, v = R(lens[4]),
       ldv = v$ldv, truncss = 0, work = R(lens[5]), lwork = v$lwork,
       iwork = I0(lens[6]), liwork = v$liwork, job = v$job, info = -99L)
}

gen$dzdc_ <- function() {
  p <- pick(1:5); k <- pick(seq_len(p)); n <- i(p - k + pick(1:5))
  r <- n - (p - k)
  v <- mutate(list(ldx = i(max(n, p) + pick(0:1)), npts = n, ncol = p,
                   npen = k, ldv = k, lwork = i(k * k + k + n),
                   liwork = i(max(k, r)), trunc = pick(0:1)))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldx) * nz(z$ncol), z$ncol - z$npen, z$npen,
            nz(z$ldv) * nz(z$npen), z$lwork, z$liwork)
  if (too_big(lens)) return(NULL)
  list(x = R(lens[1]), ldx = v$ldx, npts = v$npts, ncol = v$ncol,
       npen = v$npen, tau = pick(0, 1, 1e6, -1), qraux = R(lens[2]),
       sv = R(lens[3]), nsv = 0L, v = R(lens[4]), ldv = v$ldv, truncss = 0,
       work = R(lens[5]), lwork = v$lwork, iwork = I0(lens[6]),
       liwork = v$liwork, trunc = v$trunc, info = -99L)
}

# Workspace of the semi-norm decomposition driver for (npts, ncol, nnull).
dcom_need <- function(n, p, nn) {
  k <- p - nn; r <- n - nn
  max((r + 1) * k + n, if (k > r) k * k + k + n else 0)
}

gen$ddcom_ <- function() {
  p <- pick(1:5); nn <- pick(0:(p - 1)); n <- i(nn + pick(1:5))
  k <- p - nn
  v <- mutate(list(ldx = i(max(n, p) + pick(0:1)), lds = p, npts = n, ncol = p,
                   nnull = nn, ldvec = i(k * k + 2 * p - nn),
                   lwork = i(dcom_need(n, p, nn)), liwork = k, trunc = pick(0:1)))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldx) * nz(z$ncol), nz(z$lds) * nz(z$ncol), z$ncol - z$nnull,
            z$ncol, z$ldvec, z$lwork, z$liwork)
  if (too_big(lens)) return(NULL)
  list(x = R(lens[1]), ldx = v$ldx, s = SPD(z$lds, z$ncol, max(1, k)),
       lds = v$lds, npts = v$npts, ncol = v$ncol, nnull = v$nnull,
       tau = pick(0, 1, -1), nsv = 0L, sv = R(lens[3]), ipvt = I0(lens[4]),
       dvec = R(lens[5]), ldvec = v$ldvec, truncss = 0, work = R(lens[6]),
       lwork = v$lwork, iwork = I0(lens[7]), liwork = v$liwork,
       trunc = v$trunc, info = -99L)
}

gen$dgcv_ <- function() {
  p <- pick(1:5); nn <- pick(0:(p - 1)); n <- i(nn + pick(1:5)); ng <- pick(0:6)
  k <- p - nn
  v <- mutate(list(ldx = i(max(n, p)), lds = p, npts = n, ncol = p, nnull = nn,
                   ldvec = i(k * k + 2 * p - nn), ngrid = ng,
                   ldcrit = i(ng + pick(0:1)), lwork = i(k + n),
                   job = pick(0L, 1L, 10L, 11L, 100L, 111L)))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldx) * nz(z$ncol), z$npts, nz(z$lds) * nz(z$ncol), z$ncol,
            z$ldvec, 3 * nz(z$ldcrit), z$lwork)
  if (too_big(lens)) return(NULL)
  # a decomposition store with positive singular values where dgcv_ looks
  dvec <- runif(nz(lens[5]), 0.1, 2)
  list(x = R(lens[1]), ldx = v$ldx, y = R(lens[2]), s = R(lens[3]),
       lds = v$lds, npts = v$npts, ncol = v$ncol, nnull = v$nnull,
       ipvt = P(lens[4]), dvec = RM(dvec), ldvec = v$ldvec,
       hatdiag = R(lens[2]), lamrange = RM(sort(rnorm(2))), cost = 1,
       ngrid = v$ngrid, rsum = R(5), coef = R(lens[4]), crit = R(lens[6]),
       ldcrit = v$ldcrit, critsum = R(9), work = R(lens[7]), lwork = v$lwork,
       job = v$job, info = -99L)
}

gen$dsnsm_ <- function() {
  p <- pick(1:5); nn <- pick(0:(p - 1)); n <- i(nn + pick(1:6)); ng <- pick(0:6)
  k <- p - nn
  lw <- max(n + k * k + 2 * p - nn + k * (n - nn) + k,
            k * k + 2 * p - nn + dcom_need(n, p, nn))
  v <- mutate(list(ldx = i(max(n, p)), lds = p, npts = n, ncol = p, nnull = nn,
                   ngrid = ng, ldcrit = i(ng + pick(0:1)), liwork = i(k + p),
                   lwork = i(lw), job = pick(0L, 1L, 11L, 1001L, 1010L, 111L)))
  z <- lapply(v, cval)
  lens <- c(nz(z$ldx) * nz(z$ncol), z$npts, nz(z$lds) * nz(z$ncol),
            z$ncol, z$ncol - z$nnull, 3 * nz(z$ldcrit), z$liwork, z$lwork)
  if (too_big(lens)) return(NULL)
  list(x = R(lens[1]), ldx = v$ldx, y = R(lens[2]),
       s = SPD(z$lds, z$ncol, max(1, k)), lds = v$lds, npts = v$npts,
       ncol = v$ncol, nnull = v$nnull, hatdiag = R(lens[2]),
       tau = pick(0, 1, -1), lamrange = RM(sort(rnorm(2))), cost = 1,
       ngrid = v$ngrid, rsum = R(5), isum = I0(3), coef = R(lens[4]),
       sv = R(lens[5]), crit = R(lens[6]), ldcrit = v$ldcrit, critsum = R(9),
       iwork = I0(lens[7]), liwork = v$liwork, work = R(lens[8]),
       lwork = v$lwork, job = v$job, info = -99L)
}

gen$dctsx_ <- function() {
  nu <- pick(1:6); nt <- pick(0:min(nu, 3)); n <- i(nu + pick(0:2))
  nz2 <- pick(0:2)
  v <- mutate(list(ldt = n, nt = nt, ldcovar = i(max(1, n)), ncov2 = nz2,
                   npts = n, ldtu = nu, nuniq = nu, lds = i(nu + nz2),
                   ldx = i(max(n, 1))))
  z <- lapply(v, cval)
  ncol <- z$nuniq + z$ncov2
  lens <- c(nz(z$ldt) * nz(z$nt), nz(z$ldcovar) * nz(z$ncov2),
            nz(z$ldtu) * nz(z$nt), nz(z$lds) * nz(ncol), nz(z$ldx) * nz(ncol),
            z$nt, z$nuniq)
  if (too_big(lens)) return(NULL)
  list(t = R(lens[1]), ldt = v$ldt, nt = v$nt, covar = R(lens[2]),
       ldcovar = v$ldcovar, ncov2 = v$ncov2, npts = v$npts, tu = R(lens[3]),
       ldtu = v$ldtu, nuniq = v$nuniq, s = R(lens[4]), lds = v$lds,
       x = R(lens[5]), ldx = v$ldx, ncol = 0L, qraux = R(lens[6]),
       work = R(lens[7]))
}

# Workspace of the partial thin-plate driver with nuniq = npts.
ptpss_need <- function(n, nt, nc2) {
  ncol <- n + nc2; ldx <- max(ncol, n)
  npen <- n - nt; r <- n - nt - nc2
  nt * (2 * n + 1) + ncol * (ldx + ncol) + n + ncol + npen * (npen + 2 + max(r, npen))
}

gen$dptpss_ <- function() {
  m <- pick(2:3); d <- pick(1:2); c1 <- pick(0:1); c2 <- pick(0:1)
  n <- pick(4:9); ng <- pick(0:6)
  nt <- mkpoly(m, d) + c1
  v <- mutate(list(ldpts = n, npts = n, ndim = d, m = m, ldcovar = n,
                   ncov1 = c1, ncov2 = c2, ngrid = ng, ldcrit = i(ng + pick(0:1)),
                   lwork = i(ptpss_need(n, nt, c2)),
                   liwork = i(max(3 * n - nt, 2 * n + d, 2 * n + 2 * n - nt + c2)),
                   job = pick(0L, 1L, 11L, 1001L)))
  z <- lapply(v, cval)
  np <- cval(mkpoly(v$m, v$ndim))
  ntz <- np + z$ncov1
  lens <- c(nz(z$ldpts) * nz(z$ndim), nz(z$ldcovar) * nz(z$ncov1 + z$ncov2),
            z$npts, nz(ntz + z$ncov2 + z$npts), z$npts - ntz, 3 * nz(z$ldcrit),
            z$lwork, z$liwork)
  if (too_big(lens)) return(NULL)
  list(pts = PTS(z$ldpts, z$ndim), ldpts = v$ldpts, npts = v$npts,
       ndim = v$ndim, m = v$m, covar = R(lens[2]), ldcovar = v$ldcovar,
       ncov1 = v$ncov1, ncov2 = v$ncov2, y = R(lens[3]), ngrid = v$ngrid,
       hatdiag = R(lens[3]), lamrange = RM(sort(rnorm(2))), cost = 1,
       rsum = R(4), isum = I0(4), coef = R(lens[4]), sv = R(lens[5]),
       crit = R(lens[6]), ldcrit = v$ldcrit, critsum = R(9), work = R(lens[7]),
       lwork = v$lwork, iwork = I0(lens[8]), liwork = v$liwork, job = v$job,
       info = -99L)
}

gen$dtpkm_ <- function() {
  m <- pick(2:3); d <- pick(1:2); np <- mkpoly(m, d)
  nb <- i(np + pick(1:3)); n <- i(nb + pick(0:3)); ng <- pick(0:6)
  w <- (nb - np) * (nb + n - 2 * np + 2) + nb + n
  v <- mutate(list(ldpts = n, npts = n, ndim = d, m = m, ldcovar = 1L,
                   ncovar = 0L, ldbas = nb, nbas = nb, ngrid = ng,
                   ldcrit = i(ng + pick(0:1)),
                   lwork = i(np * (nb + 1) + nb * (n + nb) + w),
                   liwork = i(2 * nb - np), job = pick(0L, 1L, 11L, 1001L)))
  z <- lapply(v, cval)
  npz <- cval(mkpoly(v$m, v$ndim))
  lens <- c(nz(z$ldpts) * nz(z$ndim), nz(z$ldcovar) * nz(z$ncovar),
            nz(z$ldbas) * nz(z$ndim), z$npts, nz(npz) + nz(z$nbas),
            z$nbas - npz, 3 * nz(z$ldcrit), z$lwork, z$liwork)
  if (too_big(lens)) return(NULL)
  list(pts = PTS(z$ldpts, z$ndim), ldpts = v$ldpts, npts = v$npts,
       ndim = v$ndim, m = v$m, covar = R(lens[2]), ldcovar = v$ldcovar,
       ncovar = v$ncovar, bas = PTS(z$ldbas, z$ndim), ldbas = v$ldbas,
       nbas = v$nbas, y = R(lens[4]), ngrid = v$ngrid, hatdiag = R(lens[4]),
       lamrange = RM(sort(rnorm(2))), cost = 1, rsum = R(5), isum = I0(3),
       coef = R(lens[5]), sv = R(lens[6]), crit = R(lens[7]),
       ldcrit = v$ldcrit, critsum = R(9), work = R(lens[8]), lwork = v$lwork,
       iwork = I0(lens[9]), liwork = v$liwork, tau = pick(1, 0, -1),
       job = v$job, info = -99L)
}

# 4 (n/2 + 1) coefficients, n/2 truncated toward zero as in C.
fcoef_len <- function(n) nz(4 * (trunc(cval(n) / 2) + 1))

gen$mktpar_ <- function() {
  # n stays small: the coefficient table costs n^2 / 2 evaluations
  v <- list(n = pick(-1L, 0L, 1L, 2L, 3L, 4L, 7L, 8L, 16L),
            nobs = pick(-1L, 0L, 1L, 2L, 3L, 5L, 9L), icase = edge(pick(1:4)))
  z <- lapply(v, cval)
  list(n = v$n, nobs = v$nobs, icase = v$icase, sigma = pick(0.1, 0, 1),
       fcoef = R(fcoef_len(v$n)), xobs = RM(runif(nz(z$nobs))),
       ftrue = R(z$nobs), ktrue = R(z$nobs), info = -99L)
}

gen$mkxys_ <- function() {
  n <- pick(2L, 4L, 8L, 10L); nobs <- pick(2:7)
  nc <- pick(n, 1L, i(n - 1), 3L)
  v <- mutate(list(n = n, nobs = nobs, ncoef = nc, order = pick(1:3),
                   ldxdes = nobs, ldpen = nc))
  if (cval(v$n) > 100) v$n <- n     # the table stays affordable
  z <- lapply(v, cval)
  lens <- c(z$nobs, fcoef_len(v$n), nz(z$ldxdes) * nz(z$ncoef),
            nz(z$ldpen) * nz(z$ncoef))
  if (too_big(lens)) return(NULL)
  list(n = v$n, nobs = v$nobs, ncoef = v$ncoef, order = v$order,
       xobs = RM(runif(nz(z$nobs))), fcoef = R(lens[2]), xdes = R(lens[3]),
       ldxdes = v$ldxdes, ytrue = R(lens[1]), pen = R(lens[4]),
       ldpen = v$ldpen, fser = R(lens[1]), kser = R(lens[1]), info = -99L)
}

# ---- The sweep ----

CASES_PER_ROUTINE <- 16L

# The integer scalars of a case, for the failure message.
describe <- function(args) {
  sc <- args[vapply(args, function(a) is.integer(a) && length(a) == 1L, NA)]
  paste(names(sc), vapply(sc, function(a) format(a), ""), sep = "=",
        collapse = " ")
}
guarded_cell <- function(a)
  length(a) >= 1L && (identical(a[[length(a)]], SENTINEL) ||
                      identical(a[[length(a)]], ISENTINEL))

test_that("no routine leaves its arrays, whatever its scalar arguments", {
  for (r in seq_along(gen)) {
    name <- names(gen)[r]
    set.seed(7100L + r)
    for (case in seq_len(CASES_PER_ROUTINE)) {
      args <- NULL
      while (is.null(args)) args <- gen[[name]]()
      arrays <- names(args)[vapply(args, guarded_cell, NA)]
      what <- sprintf("%s case %d: %s", name, case, describe(args))
      out <- tryCatch(do.call(vd, c(list(name), args)),
                      error = function(e) conditionMessage(e))
      problems <- if (is.character(out)) paste("the call failed:", out) else c(
        if (!is.null(args$info) && !(is.integer(out$info) && length(out$info) == 1L))
          "info is not one integer",
        sprintf("wrote past the end of %s",
                Filter(function(a) !tail_intact(out[[a]]), arrays)))
      expect(length(problems) == 0L,
             sprintf("%s: %s", what, paste(problems, collapse = "; ")))
    }
  }
})
