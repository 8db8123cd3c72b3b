# The engine's requests of prediction, posterior factors, chunk reductions
# and replicate groups: the results come sized as the mathematics says
# (the engine sizes them itself), and a request whose sizes cannot describe
# the work is refused before anything of its size is allocated.

C <- function(name) get(paste0("C_", name), envir = asNamespace("vandrel"))

set.seed(31)
n_r <- 15L
x_r <- matrix(runif(2 * n_r), n_r)
z_r <- rnorm(n_r)

test_that("the parts of a posterior factor have the sizes of its centres, null space and linear terms", {
  p <- n_r
  cases <- list(list(cov = NULL, nlin = 0L, nq = 3L),
                list(cov = cbind(z_r), nlin = 0L, nq = 4L),
                list(cov = cbind(z_r), nlin = 1L, nq = 3L),
                list(cov = cbind(z_r, z_r^2), nlin = 1L, nq = 4L))
  for (cs in cases) for (formq in 0:1) {
    fac <- .Call(C("vdr_post_tridiag"), x_r, 2L, x_r, rep(1, n_r), cs$cov, cs$nlin, formq, 1L)
    nq <- cs$nq; pk <- p - nq; nl <- cs$nlin
    want <- list(sd = p, qr = c(p, nq), qtau = nq, k = c(p, p), b = c(nq, pk), diag = pk,
                 sub = pk - 1, ttau = pk - 1, s12 = c(nq, nl), rg = c(nl, nl), gq = c(pk, nl),
                 tg = c(pk, nl), shift = 1L, near = n_r)
    info <- sprintf("nq %d nlin %d formq %d", nq, nl, formq)
    expect_identical(fac$status, 0L, info = info)
    expect_identical(fac$qformed, formq, info = info)
    for (nm in names(want))
      expect_equal(if (is.matrix(fac[[nm]])) dim(fac[[nm]]) else length(fac[[nm]]),
                   as.integer(want[[nm]]), info = paste(info, nm))
    expect_identical(fac$near, seq_len(n_r), info = info)   # each point its own centre
    expect_true(all(is.finite(unlist(fac[names(want)]))), info = info)
  }
})

test_that("prediction, chunk and replicate results come with the shapes of their requests", {
  fit <- tps(x_r, sin(3 * x_r[, 1]) + x_r[, 2], lambda = 1e-3)
  cf <- fit$coefficients
  for (deriv in 0:2) {
    r <- .Call(C("vdr_predict"), x_r[1:4, ], fit$centres, cf, 2L, 0L, 0L, NULL, deriv, 1L)
    expect_identical(attr(r, "status"), 0L)
    expect_identical(NROW(r), 4L)
    expect_identical(NCOL(r), c(1L, 2L, 3L)[deriv + 1L])
  }
  bas <- x_r[1:6, ]
  des <- .Call(C("vdr_tps_design"), x_r, bas, 2L)
  expect_identical(dim(des$R), c(n_r, 3L + 6L))
  tri <- .Call(C("vdr_tps_reduce"), x_r, z_r, bas, 2L, NULL, NULL)
  expect_identical(dim(tri$R), c(10L, 10L))
  X <- cbind(1, x_r)
  qr1 <- .Call(C("vdr_qr_reduce"), X, z_r, NULL)
  expect_identical(dim(qr1$R), c(4L, 4L))
  expect_identical(dim(.Call(C("vdr_qr_merge"), qr1$R, qr1$R)$R), c(4L, 4L))
  rep <- .Call(C("vdr_replicates"), rbind(x_r, x_r[1:3, ]), NULL)
  expect_identical(length(rep$order), n_r + 3L)
  expect_identical(sort(rep$order), seq_len(n_r + 3L))
  expect_identical(sum(rep$flags), 3L)
  expect_identical(rep$nuniq, n_r)
})

test_that("requests with sizes that cannot describe the work are refused before their results are allocated", {
  # a prediction that fails returns no values at all (no result of the
  # request's size filled with NA)
  cen <- x_r[1:5, ]
  bad <- list(m = list(m = 1L, coef = rnorm(8), deriv = 2L, nt = 1L, st = 1L),
              coef = list(m = 2L, coef = rnorm(7), deriv = 1L, nt = 1L, st = 2L),
              deriv = list(m = 2L, coef = rnorm(8), deriv = 3L, nt = 1L, st = 4L),
              threads = list(m = 2L, coef = rnorm(8), deriv = 0L, nt = 0L, st = 6L))
  pts <- matrix(runif(2000), 1000)
  for (nm in names(bad)) {
    cs <- bad[[nm]]
    r <- .Call(C("vdr_predict"), pts, cen, cs$coef, cs$m, 0L, 0L, NULL, cs$deriv, cs$nt)
    expect_identical(attr(r, "status"), cs$st, info = nm)
    expect_identical(length(r), 0L, info = nm)
  }
  # a posterior factor of 20000 centres whose linear terms outnumber the
  # centres beyond the null space: refused by name, before its 20000 x
  # 20000 block (3.2 GB) exists
  p <- 20000L
  cen <- matrix(runif(2 * p), p)
  lin <- matrix(rnorm(p), 1L)
  expect_error(.Call(C("vdr_post_tridiag"), cen, 2L, cen[1, , drop = FALSE], 1, lin, p, 0L, 1L),
               "'nlin' must not pass the centres")
  # and one whose polynomial part outnumbers the centres (m = 200: 20100 terms)
  expect_error(.Call(C("vdr_post_tridiag"), cen, 200L, cen[1, , drop = FALSE], 1, NULL, 0L, 0L, 1L),
               "more rows \\(20000\\) than the null space has columns")
  # the rows of a thin-plate chunk of 20000 points on 20000 basis points
  # (3.2 GB) with 2m <= d
  expect_error(.Call(C("vdr_tps_design"), cen, cen, 1L), "need 2m > d")
})
