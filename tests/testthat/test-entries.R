# The compiled entries on inputs no fit of the package passes them: external
# pointers of the wrong kind, designs too degenerate for the decomposition,
# non-finite data, orders far beyond the data, and counts or leading
# dimensions that cannot describe the arrays.  Each must stop with an error
# or a status, never crash R, reach LAPACK's error handler, or return NaN
# with a status of success.

C <- function(name) get(paste0("C_", name), envir = asNamespace("vandrel"))

# A small design shared by the tables: 12 points in the unit square.
set.seed(11)
n_e <- 12L
x_e <- matrix(runif(2 * n_e), n_e)
y_e <- sin(3 * x_e[, 1]) + x_e[, 2] + rnorm(n_e, sd = 0.1)
z_e <- rnorm(n_e)

# ---- external pointers ----

test_that("every entry taking an external pointer refuses another kind, a released one and a non-pointer", {
  form <- .Call(C("vdr_glm_form"), 0L, diag(2), 0L)
  cache <- .Call(C("vdr_decomp_cache"), NULL)
  own <- list(
    cache = list(
      release = function(p) .Call(C("vdr_decomp_cache"), p),
      cached_fit = function(p) .Call(C("vdr_tpss_cached"), p, x_e, y_e, 2L, NULL, NULL, 10L,
                                     NULL, NULL, 1, 0L, 0L, NULL, 0L, 1L, NULL)),
    form = list(
      solve = function(p) .Call(C("vdr_glm_solve"), p, c(1, 1), c(1, 2), 1),
      inverse = function(p) .Call(C("vdr_glm_inverse"), p, 0, NULL, FALSE),
      apply = function(p) .Call(C("vdr_glm_apply"), p, c(1, 2))))
  good <- list(cache = cache, form = form)
  for (kind in names(own)) {
    other <- good[[setdiff(names(good), kind)]]
    # a pointer restored from a saved session holds nothing, its tag kept
    stale <- unserialize(serialize(good[[kind]], NULL))
    for (e in names(own[[kind]])) {
      f <- own[[kind]][[e]]
      info <- paste(kind, e)
      expect_error(f(other), "external pointer of another kind", info = info)
      expect_error(f(stale), "has been released", info = info)
      expect_error(f(1), "must be the external pointer made by", info = info)
      expect_error(f("a"), "must be the external pointer made by", info = info)
      expect_no_error(f(good[[kind]]))
    }
  }
})

# ---- degenerate partial designs ----

test_that("partial fits with fewer distinct points than null-space terms stop with a status on every path", {
  # 4 distinct points for m = 3 (6 monomials), and one point repeated with a
  # linear term: the LAPACK path asked dormqr to apply 6 reflectors of a
  # 4-row matrix before its own check and ended in LAPACK's error handler
  xr <- x_e[rep(1:4, length.out = n_e), ]
  cases <- list(
    list(pts = xr, m = 3L, cov = NULL, nc2 = 0L),
    list(pts = x_e[rep(1L, n_e), ], m = 2L, cov = cbind(z_e), nc2 = 1L))
  for (k in seq_along(cases)) for (decomp in 0:1) for (w in list(NULL, rep(1, n_e))) {
    cs <- cases[[k]]
    out <- .Call(C("vdr_ptpss"), cs$pts, y_e, cs$m, cs$cov, 0L, cs$nc2, c(-4, 1), 10L,
                 1, 0L, NULL, w, NULL, 0L, decomp)
    expect_identical(out$info, 1001L, info = sprintf("case %d, decomp %d, weights %s",
                                                     k, decomp, !is.null(w)))
  }
  for (engine in c("lapack", "linpack")) {
    expect_error(ptps(xr, y_e, m = 3, engine = engine), "too few distinct design points: 4")
    expect_error(ptps(x_e[rep(1L, n_e), ], y_e, linear = z_e, engine = engine),
                 "too few distinct design points: 1")
  }
})

test_that("partial fits whose linear terms or covariates are collinear or zero stop with a message", {
  lin <- list(collinear = cbind(z_e, 2 * z_e), zero = cbind(z_e, 0), coordinate = x_e[, 1])
  for (engine in c("lapack", "linpack")) for (k in names(lin)) {
    expect_error(ptps(x_e, y_e, linear = lin[[k]], engine = engine), "collinear",
                 info = paste(engine, k))
    expect_error(ptps(x_e, y_e, covariates = lin[[k]], engine = engine), "collinear|singular",
                 info = paste(engine, k))
  }
})

# ---- non-finite data ----

# Each entry with a call that succeeds and the numeric arguments to spoil.
# An entry either stops with an error or returns a status of failure (the
# weights of the fits have statuses of their own); none may succeed.
nonfinite_table <- function() {
  x <- x_e; y <- y_e; n <- n_e
  lr <- c(-4, 1)
  X <- cbind(1, x); S <- diag(c(0, 1, 1))
  bas <- x[1:8, ]
  qt <- qr(cbind(1, x))
  R0 <- .Call(C("vdr_qr_reduce"), X, y, NULL)$R
  form <- .Call(C("vdr_glm_form"), 1L, X, 1L)
  fac <- .Call(C("vdr_post_tridiag"), x, 2L, x, rep(1, n), NULL, 0L, 0L, 1L)
  list(
    vdr_tpss = list(list(x = x, y = y, m = 2L, covar = cbind(z_e), weights = rep(1, n),
                         ngrid = 10L, ftrue = y, lamrange = lr, cost = 1, replicates = 0L,
                         hat = 1L, df = NULL, criterion = 0L, decomp = 1L, offset = y),
                    c("x", "y", "covar", "weights", "ftrue", "lamrange", "cost", "offset")),
    vdr_tpss_multi = list(list(x = x, y = cbind(y, -y), m = 2L, covar = NULL,
                               weights = rep(1, n), ngrid = 10L, lamrange = lr, cost = 1,
                               replicates = 0L, hat = 1L, df = 5, criterion = 0L,
                               nthreads = 1L, offset = y),
                          c("x", "y", "weights", "lamrange", "cost", "df", "offset")),
    vdr_snsm = list(list(x = X, y = y, s = S, nnull = 1L, lamrange = lr, ngrid = 10L,
                         cost = 1, tau = 1, job = 1L, ftrue = y, weights = rep(1, n),
                         df = NULL, criterion = 0L, decomp = 1L, nobs = NULL, pesse = NULL),
                    c("x", "y", "s", "lamrange", "cost", "tau", "ftrue", "weights")),
    vdr_snsm_columns = list(list(x = X, y = cbind(y), s = S, nnull = 1L, lamrange = lr,
                                 ngrid = 10L, cost = 1, tau = 1, job = 0L, df = NULL,
                                 criterion = 0L, decomp = 1L, nobs = n, pesse = 0),
                            c("x", "y", "s", "lamrange", "pesse")),
    vdr_tpkm = list(list(pts = x, y = y, bas = bas, m = 2L, lamrange = lr, ngrid = 10L,
                         cost = 1, tau = 1, job = 1L, ftrue = y, weights = rep(1, n),
                         df = NULL, criterion = 0L, decomp = 1L),
                    c("pts", "y", "bas", "lamrange", "cost", "ftrue", "weights")),
    vdr_ptpss = list(list(pts = x, y = y, m = 2L, covar = cbind(z_e), ncov1 = 0L, ncov2 = 1L,
                          lamrange = lr, ngrid = 10L, cost = 1, job = 1L,
                          ftrue = y, weights = rep(1, n), df = NULL, criterion = 0L,
                          decomp = 1L),
                     c("pts", "y", "covar", "lamrange", "cost", "ftrue", "weights")),
    vdr_predict = list(list(newpts = x, centres = x, coef = c(1, 2, 3, z_e, 0.5), m = 2L,
                            ncov1 = 1L, ncov2 = 0L, newcov = cbind(z_e), deriv = 0L,
                            nthreads = 1L),
                       c("newpts", "centres", "coef", "newcov")),
    vdr_kernel_matrix = list(list(p1 = x, p2 = bas, m = 2L, ldk = n, pad = 0, nthreads = 1L),
                             c("p1", "p2")),
    vdr_replicates = list(list(x = x, covar = cbind(z_e)), c("x", "covar")),
    vdr_weights = list(list(w = rep(1, n), nnull = 3L), "w"),
    vdr_ptps_route = list(list(xs = x, c1 = cbind(z_e), nc2 = 1L, w = rep(1, n)),
                          c("xs", "c1", "w")),
    vdr_qr_reduce = list(list(X = X, y = y, R0 = R0), c("X", "y", "R0")),
    vdr_qr_merge = list(list(R1 = R0, R2 = R0), c("R1", "R2")),
    vdr_tps_reduce = list(list(x = x, y = y, basis = bas, m = 2L, R0 = NULL, sw = rep(1, n)),
                          c("x", "y", "basis", "sw")),
    vdr_tps_design = list(list(x = x, basis = bas, m = 2L), c("x", "basis")),
    vdr_glm_form = list(list(kind = 1L, m = X, q = 1L), "m"),
    vdr_glm_solve = list(list(form = form, w = rep(1, n), v = y, a = 1), c("w", "v", "a")),
    vdr_glm_apply = list(list(form = form, b = c(1, 2, 3)), "b"),
    vdr_glm_centres = list(list(centres = x, m = 2L, qr = qt$qr, qraux = qt$qraux,
                                nthreads = 1L),
                           c("centres", "qr", "qraux")),
    vdr_post_tridiag = list(list(centres = x, m = 2L, obs = x, w = rep(1, n), cov = cbind(z_e),
                                 nlin = 1L, formq = 0L, nthreads = 1L),
                            c("centres", "obs", "w", "cov")),
    vdr_post_tridiag_var = list(list(factor = fac, centres = x, m = 2L, a = 0.1, newpts = bas,
                                     newcov = NULL, nthreads = 1L),
                                c("centres", "a", "newpts")))
}

# TRUE when the call stopped or returned a status of failure.
refused <- function(expr) {
  out <- tryCatch(expr, error = function(e) NULL)
  if (is.null(out)) return(TRUE)
  st <- c(attr(out, "status"), if (is.list(out) && !is.null(names(out))) out$info,
          if (is.list(out) && is.null(names(out))) vapply(out, function(e) e$info, 0L))
  length(st) > 0 && any(st > 0L)
}

test_that("every .Call entry refuses NaN and infinite values in each numeric argument", {
  tab <- nonfinite_table()
  for (e in names(tab)) {
    args <- tab[[e]][[1]]
    call <- function(a) do.call(.Call, c(list(C(e)), unname(a)))
    expect_false(refused(call(args)), info = paste(e, "as given"))
    for (arg in tab[[e]][[2]]) for (bad in c(NaN, Inf, -Inf)) {
      a <- args
      a[[arg]][length(a[[arg]])] <- bad
      expect_true(refused(call(a)), info = sprintf("%s: %s with %g", e, arg, bad))
    }
  }
})

test_that("the factors of the posterior variance are refused when a component is not finite", {
  tab <- nonfinite_table()$vdr_post_tridiag_var[[1]]
  for (part in c("sd", "qr", "k", "diag")) {
    a <- tab
    a$factor[[part]][1] <- NaN
    expect_error(do.call(.Call, c(list(C("vdr_post_tridiag_var")), unname(a))),
                 "finite numbers", info = part)
  }
})

# ---- orders far beyond the data ----

test_that("an order whose polynomial part outnumbers the points is refused by name before allocating", {
  # m = 46341 in two dimensions: 1 073 767 311 monomials, whose coefficients
  # alone would take 8.6 GB
  m <- 46341L
  x <- x_e; y <- y_e; lr <- c(-4, 1)
  calls <- list(
    tpss = quote(.Call(C("vdr_tpss"), x, y, m, NULL, NULL, 10L, NULL, NULL, 1, 0L, 0L, NULL,
                       0L, 1L, NULL)),
    tpss_multi = quote(.Call(C("vdr_tpss_multi"), x, cbind(y, y), m, NULL, NULL, 10L, NULL, 1,
                             0L, 0L, NULL, 0L, 1L, NULL)),
    tpkm = quote(.Call(C("vdr_tpkm"), x, y, x[1:8, ], m, lr, 10L, 1, 1, 0L, NULL, NULL, NULL,
                       0L, 1L)),
    ptpss = quote(.Call(C("vdr_ptpss"), x, y, m, NULL, 0L, 0L, lr, 10L, 1, 0L, NULL, NULL,
                        NULL, 0L, 1L)),
    glm_centres = quote(.Call(C("vdr_glm_centres"), x, m, matrix(1, n_e, 1), 1, 1L)),
    tpsbasis = quote(tpsbasis(x, y, m = m)),
    tps = quote(tps(x, y, m = m)),
    ptps = quote(ptps(x, y, m = m)))
  for (k in names(calls))
    expect_error(eval(calls[[k]]), "1073767311", info = k)
  expect_error(eval(calls$tpkm), "'m' = 46341 is too high for 12 points in 2 dimensions")
  expect_error(eval(calls$tpsbasis), "basis points are too few")
})

# ---- .C routines with counts that cannot describe their arrays ----

# The arguments of every routine registered for .C ("type name": i int,
# d double), in the order of include/vandrel.h.
c_signatures <- c(
  dset_ = "i n, d val, d x, i incx",
  dprmut_ = "d x, i n, i perm, i job",
  prmut_ = "i ix, i n, i perm, i job",
  dcpmut_ = "d x, i ldx, i nrow, i ncol, i perm, i job",
  duni_ = "d pts, i ldpts, i npts, i ndim, i flags, d upts, i ldupts",
  dmaketg_ = "i m, i npts, i ndim, d pts, i ldpts, d covar, i ldcovar, i ncovar, i npoly,
    d t, i ldt, i iwork, i info",
  dmakekg_ = "i m, i npts, i ndim, d pts, i ldpts, i nbas, d bas, i ldbas, d k, i ldk",
  dpred_ = "d newpts, i ldnew, i nnew, i ndim, i m, d bas, i ldbas, i nbas, d newcov,
    i ldnewcov, i ncov1, i ncov2, d coef, i ncoef, d pred, d work, i lwork, i iwork,
    i info",
  dvlop_ = "d z, d sv, i npts, i nnull, i nsv, d cost, d rssadd, d rssinf, d lamrange,
    i ngrid, d lamhat, d crit, i ldcrit, d critsum, d rsstr, i limflag, i info",
  drsap_ = "d t, i ldt, i nrow, i nnull, d qraux, d u, i ldu, i nrowu, i nsv, d y, d rssnul,
    d rssrem, d work",
  dpdcr_ = "d t, i ldt, i nrow, i nnull, d qraux, d sv, i nsv, d u, i ldu, d lamhat, d ytil,
    d z, d yhat, d work",
  ddiag_ = "d t, i ldt, i nrow, i nnull, d qraux, d sv, i nsv, d u, i ldu, d lamhat,
    d hatdiag, d work",
  dpmse_ = "d t, i ldt, i nrow, i npts, i nnull, d qraux, d sv, i nsv, d u, i ldu, d ytil,
    d z, i ngrid, d ftrue, d crit, i ldcrit, d critsum, d work",
  dcfcr1_ = "d t, i ldt, i nnull, d qraux, d u, i ldu, d k12, i ldk12, i nrow, d sv, i nsv,
    d lamhat, d ytil, d z, d coef, d penalty, d work, i info",
  dgcv1_ = "d k, i ldk, d y, i nrow, i npts, d t, i ldt, i nnull, d qraux, d sv, d hatdiag,
    d lamrange, d cost, d pesse, i ngrid, d rsum, d coef, d crit, i ldcrit, d critsum,
    d work, i lwork, i job, i info",
  dcfcr_ = "d t, i ldt, i nnull, d s, i lds, i ncol, i npen, d qrauxs, i ipvt, d a12,
    i lda12, d sv, i nsv, d v, i ldv, d lamhat, d ytil, d z, d coef, d penalty, d work,
    i info",
  dgcv_ = "d x, i ldx, d y, d s, i lds, i npts, i ncol, i nnull, i ipvt, d dvec, i ldvec,
    d hatdiag, d lamrange, d cost, i ngrid, d rsum, d coef, d crit, i ldcrit, d critsum,
    d work, i lwork, i job, i info",
  dftkf_ = "d t, i ldt, i npts, i nt, d qraux, d k, i ldk, d work",
  dsetup_ = "d pts, i ldpts, d covar, i ldcovar, i ndim, i m, i ncovar, i npts, d wts, d t,
    i ldt, i nt, d qraux, d k, i ldk, d work, i iwork, i info",
  dsgdc1_ = "d a, i lda, i n, d sv, i ipvt, d work, i lwork, i info",
  dsgdc_ = "d s, i lds, i ncol, i nnull, d qraux, i ipvt, i info",
  dcrtz_ = "d x, i ldx, i npts, i ncol, i npen, d s, i lds, d qraux, i ipvt, d work,
    i info",
  dtsvdc_ = "d x, i ldx, i n, i p, d tol, i nsv, d sv, d u, i ldu, d v, i ldv, d truncss,
    d work, i lwork, i iwork, i liwork, i job, i info",
  dzdc_ = "d x, i ldx, i npts, i ncol, i npen, d tau, d qraux, d sv, i nsv, d v, i ldv,
    d truncss, d work, i lwork, i iwork, i liwork, i trunc, i info",
  ddcom_ = "d x, i ldx, d s, i lds, i npts, i ncol, i nnull, d tau, i nsv, d sv, i ipvt,
    d dvec, i ldvec, d truncss, d work, i lwork, i iwork, i liwork, i trunc, i info",
  dreps_ = "d pts, i ldpts, i npts, i ndim, d covar, i ldcovar, i ncov1, i ncov2, d wts,
    i perm, i nuniq, i flags, i job, i info",
  dsuy_ = "d y, i npts, i nuniq, d y2, d wts, i perm, i flags, d pesse, i do2",
  dtpss_ = "d pts, i ldpts, i npts, i ndim, i m, d covar, i ldcovar, i ncovar, d y, i ngrid,
    d hatdiag, d lamrange, d cost, d rsum, i isum, d coef, d sv, d crit, i ldcrit,
    d critsum, d work, i lwork, i iwork, i liwork, i job, i info",
  dsnsm_ = "d x, i ldx, d y, d s, i lds, i npts, i ncol, i nnull, d hatdiag, d tau,
    d lamrange, d cost, i ngrid, d rsum, i isum, d coef, d sv, d crit, i ldcrit, d critsum,
    i iwork, i liwork, d work, i lwork, i job, i info",
  dctsx_ = "d t, i ldt, i nt, d covar, i ldcovar, i ncov2, i npts, d tu, i ldtu, i nuniq,
    d s, i lds, d x, i ldx, i ncol, d qraux, d work",
  dptpss_ = "d pts, i ldpts, i npts, i ndim, i m, d covar, i ldcovar, i ncov1, i ncov2, d y,
    i ngrid, d hatdiag, d lamrange, d cost, d rsum, i isum, d coef, d sv, d crit, i ldcrit,
    d critsum, d work, i lwork, i iwork, i liwork, i job, i info",
  dtpkm_ = "d pts, i ldpts, i npts, i ndim, i m, d covar, i ldcovar, i ncovar, d bas,
    i ldbas, i nbas, d y, i ngrid, d hatdiag, d lamrange, d cost, d rsum, i isum, d coef,
    d sv, d crit, i ldcrit, d critsum, d work, i lwork, i iwork, i liwork, d tau, i job,
    i info",
  mktpar_ = "i n, i nobs, i icase, d sigma, d fcoef, d xobs, d ftrue, d ktrue, i info",
  mkxys_ = "i n, i nobs, i ncoef, i order, d xobs, d fcoef, d xdes, i ldxdes, d ytrue,
    d pen, i ldpen, d fser, d kser, i info",
  vdr_mkpoly = "i m, i ndim, i result",
  vdr_fact = "i n, i result",
  vdr_dvl = "d loglam, d sv, d z, i nsv, d cost, d result",
  vdr_dvmin = "d lamlo, d lamhi, d sv, d z, i nsv, d cost, i ngrid, d crit, i ldcrit,
    d vmin, i info, d result",
  vdr_f00 = "d xpt, i icase, d sqrt2pi, d result",
  vdr_k00 = "d xpt, d sigma, d sqrt2pi, d result",
  vdr_gcvcom = "d reals, i ints, i set",
  vdr_crit_value = "i kind, d loglam, d sv, d z, i nsv, d cost, i ints, d reals, d result",
  vdr_crit_stage = "i kind, d z, d sv, i npts, i nnull, i nsv, d cost, d rssadd, d rssinf,
    d lamrange, i ngrid, d lamhat, d crit, i ldcrit, d critsum, d rsstr, i limflag, i info"
)

# Every count and leading dimension of every routine, one at a time, set to
# -1, NA, -(2^31 - 1) and (leading dimensions) 1, below the 3 rows of the
# other arguments; the rest describe a 3 x 3 problem in arrays of 4000 zeros.
# One line per call: the routine, the argument, its position, the value and
# "info <status>" (NA for routines without one) or the error it raised.
# (Counts that are outputs, such as dreps_'s nuniq, are overwritten, and
# routines with nothing to do for an empty problem report success.)
walk_counts <- function(sigs) {
  count <- paste0("^(n|npts|nrow|nrowu|ncol|nnull|nsv|nt|nbas|nnew|ndim|ncovar|ncov1|",
                  "ncov2|nuniq|ngrid|lwork|liwork|p|npen|ncoef|nobs)$|^ld")
  flags <- c("job", "kind", "set", "do2", "trunc", "info", "npoly", "limflag")
  arrays <- c("perm", "ipvt", "iwork", "flags", "isum", "ints", "ix")
  base <- function(type, name) {
    if (type == "d") return(numeric(4000))
    if (name %in% flags) return(0L)
    if (name %in% c("icase", "incx")) return(1L)
    if (name %in% arrays) return(rep(1L, 4000))
    if (grepl("^ld", name)) return(4L)
    if (name %in% c("lwork", "liwork")) return(4000L)
    3L
  }
  for (rt in names(sigs)) {
    a <- strsplit(trimws(strsplit(sigs[[rt]], ",")[[1]]), "\\s+")
    type <- vapply(a, `[`, "", 1L); name <- vapply(a, `[`, "", 2L)
    args <- Map(base, type, name)
    for (i in which(type == "i" & grepl(count, name)))
      for (v in c(-1L, NA, -.Machine$integer.max, if (grepl("^ld", name[i])) 1L)) {
        b <- args
        b[[i]] <- v
        r <- tryCatch({
          out <- do.call(.C, c(list(rt), unname(b), NAOK = TRUE, PACKAGE = "vandrel"))
          paste("info", if ("info" %in% name) out[[match("info", name)]] else NA)
        }, error = function(e) paste("error", conditionMessage(e)))
        cat(rt, name[i], i, v, r, "\n")
      }
  }
  cat("walked\n")
}

test_that("the .C table covers every registered routine with its number of arguments", {
  reg <- getDLLRegisteredRoutines("vandrel")$.C
  nargs <- vapply(reg, function(r) r$numParameters, 0L)
  names(nargs) <- vapply(reg, function(r) r$name, "")
  listed <- vapply(strsplit(c_signatures, ","), length, 0L)
  expect_setequal(names(c_signatures), names(nargs))
  expect_identical(listed, nargs[names(c_signatures)], ignore_attr = TRUE)
})

test_that("every .C routine returns on negative, NA and short counts and leading dimensions", {
  # in a child R: a routine that reads or writes outside its arrays (drsap_,
  # ddiag_, dpmse_, dftkf_ did, and dcfcr1_, dcfcr_) would end the suite
  script <- tempfile(fileext = ".R")
  dump(c("c_signatures", "walk_counts"), script)
  cat("suppressPackageStartupMessages(library(vandrel))\nwalk_counts(c_signatures)\n",
      file = script, append = TRUE)
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"), shQuote(script),
                                  env = paste0("R_LIBS=", shQuote(libs)),
                                  stdout = TRUE, stderr = TRUE))
  expect_identical(tail(out, 1), "walked")
  lines <- read.table(text = head(out, -1), col.names = c("routine", "arg", "pos", "value",
                                                          "how", "info"),
                      fill = TRUE, stringsAsFactors = FALSE)
  expect_gt(nrow(lines), 300)
  expect_identical(lines$how[lines$how != "info"], character(0))
  # the two coefficient routines name the first unusable argument by its
  # position (a leading dimension of 1 can hold an empty block, so only the
  # negative values)
  cf <- lines[lines$routine %in% c("dcfcr1_", "dcfcr_") & !(lines$value %in% "1"), ]
  expect_identical(as.integer(cf$info), -cf$pos)
})
