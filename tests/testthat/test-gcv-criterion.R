# The GCV function, its minimisation and the criterion stage.

dvl <- function(x, sv, z, cost = 1, nsv = length(sv))
  vd_value("dvl_", as.double(x), as.double(sv), as.double(z), as.integer(nsv),
           as.double(cost))

test_that("dvl_ matches the closed form and leaves RSS and D in gcvcom_", {
  cases <- list(
    list(x = 0.3, sv = c(3, 1.5, 0.2), z = c(1, -2, 0.5), npts = 10L, nnull = 2L, rssadd = 0.7, cost = 1),
    list(x = -1, sv = c(3, 1.5, 0.2), z = c(1, -2, 0.5), npts = 10L, nnull = 2L, rssadd = 0.7, cost = 1.4),
    list(x = 2, sv = numeric(0), z = numeric(0), npts = 10L, nnull = 2L, rssadd = 0.7, cost = 1),
    list(x = 1, sv = c(2, 1), z = c(1, 1), npts = 6L, nnull = 1L, rssadd = 0.2, cost = 0),
    list(x = 30, sv = c(2, 1), z = c(1, 3), npts = 6L, nnull = 1L, rssadd = 0.2, cost = 1),
    list(x = -30, sv = c(2, 1), z = c(1, 3), npts = 6L, nnull = 1L, rssadd = 0.2, cost = 1),
    list(x = -30, sv = c(2, 1), z = c(1, 3), npts = 6L, nnull = 1L, rssadd = 0.2, cost = 3),
    list(x = 0, sv = c(2, 1), z = c(1, 3), npts = 2L, nnull = 1L, rssadd = 0.2, cost = 1)
  )
  for (cs in cases) {
    set_gcvcom(rssadd = cs$rssadd, npts = cs$npts, nnull = cs$nnull)
    v <- dvl(cs$x, cs$sv, cs$z, cs$cost)
    ref <- gcv_closed(cs$x, cs$sv, cs$z, cs$npts, cs$nnull, cs$rssadd, cs$cost)
    blk <- gcvcom()
    expect_equal(v, ref$v, tolerance = 1e-13)
    expect_equal(blk$rss, ref$rss, tolerance = 1e-13)
    expect_equal(blk$trdf, ref$d, tolerance = 1e-13)
    expect_identical(c(blk$rssadd, blk$npts, blk$nnull),
                     c(cs$rssadd, cs$npts, cs$nnull))
  }
})

test_that("dvl_ limits: no singular values, huge and tiny x, D exactly 0", {
  set_gcvcom(rssadd = 0.5, npts = 8L, nnull = 3L)
  expect_equal(dvl(1, numeric(0), numeric(0)), 8 * 0.5 / 5^2)
  sv <- c(4, 2, 1); z <- c(1, -1, 2)
  expect_equal(dvl(40, sv, z), 8 * (0.5 + sum(z^2)) / 5^2)
  expect_equal(gcvcom()$trdf, 5)
  expect_equal(dvl(-40, sv, z), 8 * 0.5 / 2^2)
  # all npts - nnull degrees of freedom penalised, lambda = 0
  set_gcvcom(rssadd = 0, npts = 5L, nnull = 2L)
  expect_identical(dvl(-Inf, sv, z), 1e20)
  expect_identical(gcvcom()$trdf, 0)
  expect_identical(dvl(-40, sv, z, cost = 2), 1e20)
  expect_lt(gcvcom()$trdf, 0)
})

dvmin <- function(lo, hi, sv, z, ngrid, ldcrit = max(ngrid, 1L), cost = 1,
                  crit = matrix(SENTINEL, ldcrit, 3)) {
  out <- .C("vdr_dvmin", lamlo = as.double(lo), lamhi = as.double(hi),
            sv = as.double(sv), z = as.double(z), nsv = length(sv),
            cost = as.double(cost), ngrid = as.integer(ngrid),
            crit = as.double(crit), ldcrit = as.integer(ldcrit), vmin = 0,
            info = 99L, result = 0, NAOK = TRUE, PACKAGE = "vandrel")
  out$crit <- matrix(out$crit, ldcrit)
  out$blk <- gcvcom()
  out
}

# A problem whose criterion has its minimum near x = 0.7.
crit_sv <- c(6, 3, 1.2, 0.5, 0.1)
crit_z <- c(2, -1.5, 0.8, 0.6, -0.7)
crit_consts <- function() set_gcvcom(rssadd = 1, npts = 12L, nnull = 2L)
vfun <- function(x) gcv_closed(x, crit_sv, crit_z, 12L, 2L, 1)$v

test_that("dvmin_ finds the minimum for every grid size and ends there", {
  crit_consts()
  xbest <- optimize(vfun, c(-4, 4), tol = 1e-10)$minimum
  expect_gt(xbest, -3); expect_lt(xbest, 3)
  for (ng in c(0L, 1L, 2L, 3L, 25L)) {
    out <- dvmin(-3, 3, crit_sv, crit_z, ng)
    expect_identical(out$info, 0L)
    expect_equal(out$result, xbest, tolerance = 1e-6)
    expect_equal(out$vmin, vfun(out$result), tolerance = 1e-14)
    ref <- gcv_closed(out$result, crit_sv, crit_z, 12L, 2L, 1)
    expect_equal(c(out$blk$rss, out$blk$trdf), c(ref$rss, ref$d),
                 tolerance = 1e-14)
    if (ng >= 2L) {
      xs <- seq(-3, 3, length.out = ng)
      expect_equal(out$crit[seq_len(ng), 1], xs, tolerance = 1e-15)
      expect_equal(out$crit[, 2], vapply(xs, vfun, 0), tolerance = 1e-13)
    } else if (ng == 1L) {
      expect_identical(out$crit[1, 1:2], c(0, vfun(0)))
    } else {
      expect_true(all(out$crit == SENTINEL))
    }
    expect_true(all(out$crit[, 3] == SENTINEL))
  }
})

test_that("dvmin_ with equal limits evaluates once and fills every row", {
  crit_consts()
  for (ng in c(0L, 4L)) {
    out <- dvmin(0.25, 0.25, crit_sv, crit_z, ng, ldcrit = 5L)
    expect_identical(out$info, -1L)
    expect_identical(out$result, 0.25)
    expect_equal(out$vmin, vfun(0.25), tolerance = 1e-14)
    rows <- seq_len(ng)
    expect_true(all(out$crit[rows, 1] == 0.25))
    expect_true(all(out$crit[rows, 2] == out$vmin))
    expect_true(all(out$crit[setdiff(1:5, rows), ] == SENTINEL))
  }
})

test_that("dvmin_ flags a minimum at either limit and may step past it", {
  crit_consts()
  # minimum near 0.7: search intervals that stop short of it on either side
  lo <- dvmin(1.5, 3, crit_sv, crit_z, 4L)
  expect_identical(lo$info, -1L)
  expect_lte(lo$result, 1.5)
  expect_gte(lo$result, 1.5 - 0.5)
  hi <- dvmin(-3, -0.5, crit_sv, crit_z, 6L)
  expect_identical(hi$info, -2L)
  expect_gte(hi$result, -0.5)
  expect_lte(hi$result, -0.5 + 0.5)
  # two grid points: the bracket is [x_c - h, x_c + h] around the chosen end
  two <- dvmin(-3, -0.5, crit_sv, crit_z, 2L)
  expect_identical(two$info, -2L)
  expect_equal(two$result, optimize(vfun, c(-0.5, 2), tol = 1e-10)$minimum,
               tolerance = 1e-6)
  # limits in decreasing order: the grid runs downwards
  down <- dvmin(3, -3, crit_sv, crit_z, 7L)
  expect_equal(down$crit[, 1], seq(3, -3, length.out = 7), tolerance = 1e-15)
  expect_equal(down$result, optimize(vfun, c(-4, 4), tol = 1e-10)$minimum,
               tolerance = 1e-6)
})

test_that("dvmin_ on a constant criterion ends just above the last cell", {
  # no residual degree of freedom left: D <= 0 and V = 1e20 everywhere
  set_gcvcom(rssadd = 1, npts = 2L, nnull = 2L)
  out <- dvmin(-2, 2, crit_sv, crit_z, 5L)
  expect_true(all(out$crit[, 2] == 1e20))
  expect_gte(out$result, 1)
  expect_lt(out$result - 1, 1e-10)
  expect_identical(out$info, 0L)
})

test_that("dvmin_ starts from a grid value that is a number when V(lamlo) is not", {
  # rssadd = Inf and cost = -Inf: V is NaN up to x ~ 16 and 1e20 beyond
  set_gcvcom(rssadd = Inf, npts = 10L, nnull = 0L)
  out <- dvmin(0, 20, 1, 1, 5L, cost = -Inf)
  expect_true(all(is.nan(out$crit[1:4, 2])))
  expect_identical(out$crit[5, 2], 1e20)
  # the golden section ran on [15, 25], around the last grid point
  expect_gte(out$result, 15)
  expect_lt(out$result, 15 + 1e-8)
  expect_identical(out$info, 0L)
})

dvlop <- function(z, sv, npts, nnull, rssadd = 0, rssinf = 1,
                  lamrange = c(0, 0), ngrid = 5L, ldcrit = ngrid, limflag = 0L,
                  cost = 1, nsv = length(sv)) {
  out <- vd("dvlop_", z = as.double(z), sv = as.double(sv),
            npts = as.integer(npts), nnull = as.integer(nnull),
            nsv = as.integer(nsv), cost = as.double(cost),
            rssadd = as.double(rssadd), rssinf = as.double(rssinf),
            lamrange = as.double(lamrange), ngrid = as.integer(ngrid),
            lamhat = SENTINEL, crit = rep(SENTINEL, 3 * max(ldcrit, 1L)),
            ldcrit = as.integer(ldcrit), critsum = rep(SENTINEL, 9),
            rsstr = c(SENTINEL, SENTINEL), limflag = as.integer(limflag),
            info = 99L)
  out$crit <- matrix(out$crit, max(ldcrit, 1L))
  out$critsum <- matrix(out$critsum, 3)
  out$blk <- gcvcom()
  out
}

test_that("dvlop_ default limits, tables and summary", {
  out <- dvlop(c(1, 2), c(10, 1), npts = 6L, nnull = 1L, rssadd = 0.5,
               rssinf = 5.5, ngrid = 7L, cost = 1.3)
  expect_identical(out$lamrange, c(-2, 4))
  expect_identical(out$info, 0L)
  xhat <- out$critsum[1, 1]
  expect_equal(out$lamhat, 10^xhat)
  expect_equal(out$crit[, 1], seq(-2, 4, length.out = 7), tolerance = 1e-15)
  expect_true(all(out$crit[, 3] == SENTINEL))
  ref <- gcv_closed(xhat, c(10, 1), c(1, 2), 6L, 1L, 0.5, cost = 1.3)
  expect_equal(out$critsum[1, 2], ref$v, tolerance = 1e-14)
  expect_equal(out$rsstr, c(ref$rss, ref$d), tolerance = 1e-14)
  expect_identical(out$rsstr, c(out$blk$rss, out$blk$trdf))
  expect_identical(out$critsum[2:3, 1], c(0, 0))
  # some residual degrees of freedom unpenalised: rssadd formula at lambda 0
  expect_equal(out$critsum[2, 2], 6 * 0.5 / (5 - 2)^2)
  # lambda = infinity: residual mean square of the unpenalised fit, any cost
  expect_identical(out$critsum[3, 2], 5.5 / 5)
  expect_true(all(out$critsum[, 3] == SENTINEL))
  expect_identical(c(out$blk$rssadd, out$blk$npts, out$blk$nnull),
                   c(0.5, 6, 1))
})

test_that("dvlop_ criterion at lambda = 0 when every residual df is penalised", {
  sv <- c(5, 2, 0.7, 0.3); z <- c(1, -0.4, 0.9, 0.2)
  out <- dvlop(z, sv, npts = 6L, nnull = 2L, rssadd = 3)
  # the limit of the criterion as a -> 0, with rssadd playing no part
  small <- gcv_closed(log10(1e-7 * 0.3^2), sv, z, 6L, 2L, 0)$v
  expect_equal(out$critsum[2, 2], small, tolerance = 1e-6)
  expect_equal(out$critsum[2, 2], 6 * sum((z / sv^2)^2) / sum(1 / sv^2)^2,
               tolerance = 1e-14)
  one <- dvlop(1.7, 2, npts = 3L, nnull = 2L, rssadd = 3)
  expect_equal(one$critsum[2, 2], 3 * 1.7^2)
  expect_equal(dvlop(z, sv, npts = 9L, nnull = 2L, rssadd = 0)$critsum[2, 2], 0)
})

test_that("dvlop_ supplied limits: equal limits fix lambda", {
  out <- dvlop(c(1, 2), c(10, 1), npts = 6L, nnull = 1L, lamrange = c(0.5, 0.5),
               limflag = 1L, ngrid = 3L)
  expect_identical(out$info, -1L)
  expect_identical(out$lamrange, c(0.5, 0.5))
  expect_true(all(out$crit[, 1] == 0.5))
  expect_equal(out$lamhat, 10^0.5)
  sup <- dvlop(c(1, 2), c(10, 1), npts = 6L, nnull = 1L, lamrange = c(-1, 3),
               limflag = 1L)
  expect_identical(sup$lamrange, c(-1, 3))
  expect_identical(sup$crit[c(1, 5), 1], c(-1, 3))
})

test_that("dvlop_ statuses store the constants and write nothing else", {
  cases <- list(
    list(sv = c(0, 0), nsv = 2L, info = 1L),
    list(sv = c(3, 0), nsv = 2L, info = 2L),
    list(sv = c(3, -1), nsv = 2L, info = 2L),
    list(sv = c(3, 1), nsv = 0L, info = 2L),
    list(sv = c(3, 1), nsv = -1L, info = 2L),
    list(sv = c(NaN, 1), nsv = 1L, info = 2L),
    list(sv = c(3, 1), nsv = 2L, lam = c(2, 1), flag = 1L, info = 3L),
    list(sv = c(3, 1), nsv = 2L, ngrid = 4L, ldcrit = 3L, info = 4L)
  )
  for (cs in cases) {
    set_gcvcom(rssadd = -1, npts = -1L, nnull = -1L, rss = -1, trdf = -1)
    lam <- if (is.null(cs$lam)) c(7, 9) else cs$lam
    out <- dvlop(c(1, 1), cs$sv, npts = 7L, nnull = 2L, rssadd = 0.25,
                 lamrange = lam, limflag = if (is.null(cs$flag)) 0L else cs$flag,
                 ngrid = if (is.null(cs$ngrid)) 3L else cs$ngrid,
                 ldcrit = if (is.null(cs$ldcrit)) 3L else cs$ldcrit, nsv = cs$nsv)
    expect_identical(out$info, cs$info)
    expect_identical(out$lamrange, lam)
    expect_true(all(out$crit == SENTINEL))
    expect_true(all(out$critsum == SENTINEL))
    expect_identical(c(out$lamhat, out$rsstr), rep(SENTINEL, 3))
    expect_identical(out$blk, list(rssadd = 0.25, rss = -1, trdf = -1,
                                   npts = 7L, nnull = 2L))
  }
})

test_that("dvmin_ refuses a table shorter than its grid and writes nothing", {
  for (cs in list(c(ngrid = 5, ldcrit = 4), c(ngrid = -1, ldcrit = 3))) {
    out <- dvmin(-3, 3, crit_sv, crit_z, cs[["ngrid"]], ldcrit = cs[["ldcrit"]])
    expect_identical(out$info, 1L)
    expect_true(all(out$crit == SENTINEL))
    expect_identical(out$vmin, 0)
    expect_identical(out$result, -3)
  }
})
