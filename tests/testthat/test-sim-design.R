# Design, penalty, true response and series of the periodic model.

sim_table <- function(n, icase = 2L, sigma = 0.1, xobs = c(0.25, 0.75)) {
  out <- vd("mktpar_", n = as.integer(n), nobs = length(xobs), icase = icase,
            sigma = sigma, fcoef = numeric(4L * (n %/% 2L + 1L)),
            xobs = as.double(xobs), ftrue = numeric(length(xobs)),
            ktrue = numeric(length(xobs)), info = 0L)
  stopifnot(out$info == 0L)
  out
}

# mkxys_ with every output prefilled with the sentinel; ldx, ldp default to
# one more than needed so that the spare row of each matrix is checked too.
mkxys <- function(n, ncoef, order, xobs, fcoef, nobs = length(xobs),
                  ldx = nobs + 1L, ldp = ncoef + 1L) {
  sent <- function(len) rep(SENTINEL, max(len, 0L) + 1L)
  vd("mkxys_", n = as.integer(n), nobs = as.integer(nobs), ncoef = as.integer(ncoef),
     order = as.integer(order), xobs = as.double(xobs), fcoef = fcoef,
     xdes = sent(ldx * ncoef), ldxdes = as.integer(ldx), ytrue = sent(nobs),
     pen = sent(ldp * ncoef), ldpen = as.integer(ldp), fser = sent(nobs),
     kser = sent(nobs), info = ISENTINEL)
}

# Penalty weight by square-and-multiply, lowest bit of the exponent first.
sqmul <- function(x, e) {
  r <- 1
  while (e > 0) {
    if (e %% 2 == 1) r <- r * x
    e <- e %/% 2
    if (e > 0) x <- x * x
  }
  r
}

TWOPI <- 6.283185307179586

# Design columns straight from their definition, vectorised over x.
design_ref <- function(n, ncoef, x, fcoef) {
  h <- n %/% 2L; tab <- matrix(fcoef, 4L)
  count <- if (ncoef == n) h - 1L else (ncoef - 1L) %/% 2L
  j <- seq_len(count)
  cj <- cos(outer(x, j * TWOPI)); sj <- sin(outer(x, j * TWOPI))
  kc <- rep(tab[3, j + 1L], each = length(x)); ks <- rep(tab[4, j + 1L], each = length(x))
  cosc <- 2 * (cj * kc + sj * ks); sinc <- 2 * (sj * kc - ks * cj)
  const <- rep(tab[3, 1], length(x))
  if (ncoef == n) cbind(const, cosc, tab[3, h + 1L] * cos(pi * n * x) / 2, sinc)
  else cbind(const, cosc, sinc)
}

test_that("mkxys_ design and penalty, cases with all and with fewer frequencies", {
  cases <- data.frame(n = c(2L, 8L, 8L, 8L, 16L, 8L, 4L),
                      ncoef = c(2L, 8L, 5L, 1L, 7L, 8L, 3L),
                      order = c(2L, 2L, 2L, 3L, 1L, 0L, 4L))
  x <- c(0, 0.13, 0.3, 0.5, 0.71, 0.98)
  nobs <- length(x)
  for (r in seq_len(nrow(cases))) {
    n <- cases$n[r]; ncoef <- cases$ncoef[r]; ord <- cases$order[r]
    lab <- sprintf("n = %d, ncoef = %d", n, ncoef)
    tab <- sim_table(n)
    out <- mkxys(n, ncoef, ord, x, tab$fcoef)
    expect_identical(out$info, 0L, label = lab)
    ldx <- nobs + 1L; ldp <- ncoef + 1L
    xd <- matrix(out$xdes[1:(ldx * ncoef)], ldx)
    pn <- matrix(out$pen[1:(ldp * ncoef)], ldp)
    # Spare rows and the cell after each array keep the sentinel.
    expect_true(all(xd[ldx, ] == SENTINEL) && all(pn[ldp, ] == SENTINEL) &&
                tail_intact(out$xdes) && tail_intact(out$pen) &&
                tail_intact(out$ytrue) && tail_intact(out$fser) &&
                tail_intact(out$kser), label = lab)
    expect_lt(reldiff(xd[1:nobs, ], design_ref(n, ncoef, x, tab$fcoef)), 1e-13,
              label = lab)

    h <- n %/% 2L
    count <- if (ncoef == n) h - 1L else (ncoef - 1L) %/% 2L
    w <- vapply(seq_len(count), function(j) sqmul(j * TWOPI, 2L * ord), 0)
    d <- if (ncoef == n) c(0, w, sqmul(n * 0.5 * TWOPI, 2L * ord) * 0.5, w)
         else c(0, w, w)
    expect_identical(pn[1:ncoef, 1:ncoef, drop = FALSE], diag(d, ncoef), label = lab)
    expect_equal(d[-1], c((seq_len(count) * 2 * pi)^(2 * ord),
                          if (ncoef == n) (n * pi)^(2 * ord) / 2,
                          (seq_len(count) * 2 * pi)^(2 * ord)), tolerance = 1e-14)
  }
})

test_that("mkxys_ series and true response are the grid functions and their convolution", {
  # At the grid points the series invert the discrete Fourier transform of
  # mktpar_, except that the highest frequency enters fser and kser with
  # half its coefficient and ytrue with twice it.
  for (cs in list(list(n = 8L, icase = 1L, sigma = 0.1),
                  list(n = 16L, icase = 4L, sigma = 0.05),
                  list(n = 2L, icase = 3L, sigma = 0.3))) {
    n <- cs$n; h <- n %/% 2L
    t <- seq_len(n) / n
    tab <- sim_table(n, cs$icase, cs$sigma, xobs = t)
    ft <- tab$ftrue; kt <- tab$ktrue
    fch <- tab$fcoef[4L * h + 1L]; kch <- tab$fcoef[4L * h + 3L]
    alt <- (-1)^seq_len(n)
    kcirc <- c(kt[n], kt[-n])  # kernel at lag 0, 1/n, ..., (n-1)/n
    conv <- vapply(seq_len(n), function(p)
      mean(ft * kcirc[(p - seq_len(n)) %% n + 1L]), 0)
    for (ncoef in unique(c(n, 1L, n - 1L))) {
      out <- mkxys(n, ncoef, 2L, t, tab$fcoef)
      expect_identical(out$info, 0L)
      expect_lt(reldiff(out$fser[1:n], ft - 0.5 * fch * alt), 1e-13)
      expect_lt(reldiff(out$kser[1:n], kt - 0.5 * kch * alt), 1e-13)
      expect_lt(reldiff(out$ytrue[1:n], conv + fch * kch * alt), 1e-13)
    }
  }
})

test_that("with all frequencies the true response lies in the span of the design", {
  # Coefficients: the constant and the test function's cosine and sine
  # coefficients; the highest-frequency column carries 4 fc_h.
  n <- 16L; h <- n %/% 2L
  x <- c(0.02, 0.11, 0.27, 0.33, 0.48, 0.5, 0.64, 0.79, 0.85, 0.97)
  tab <- sim_table(n, 2L, 0.08)
  out <- mkxys(n, n, 2L, x, tab$fcoef)
  expect_identical(out$info, 0L)
  cf <- matrix(tab$fcoef, 4L)
  beta <- c(cf[1, 1:h], 4 * cf[1, h + 1L], cf[2, 2:h])
  xd <- matrix(out$xdes[1:(11L * n)], 11L)[1:10, ]
  expect_lt(reldiff(xd %*% beta, out$ytrue[1:10]), 1e-13)
})

test_that("mkxys_ statuses: checks in order, nothing written", {
  cases <- data.frame(
    n     = c(1L, 0L, 8L, 7L, 7L, 8L, 8L, 8L, 8L, 8L, 2L, 8L, 8L, 8L, 8L),
    nobs  = c(4L, 4L, 1L, 4L, 1L, 4L, 4L, 4L, 4L, 4L, 4L, 4L, 4L, 4L, 6L),
    ncoef = c(1L, 1L, 5L, 7L, 7L, 6L, 0L, -1L, 9L, 11L, 3L, 5L, 5L, 8L, 6L),
    ldx   = c(4L, 4L, 1L, 4L, 1L, 4L, 4L, 4L, 4L, 4L, 4L, 3L, 4L, 4L, 2L),
    ldp   = c(1L, 1L, 5L, 7L, 7L, 6L, 1L, 1L, 9L, 11L, 3L, 5L, 4L, 7L, 1L),
    info  = c(1L, 1L, 1L, 2L, 1L, 3L, 3L, 3L, 3L, 3L, 3L, 4L, 5L, 5L, 3L))
  tab <- sim_table(8L)
  for (r in seq_len(nrow(cases))) {
    cs <- cases[r, ]
    out <- mkxys(cs$n, cs$ncoef, 2L, seq(0, 1, length.out = cs$nobs),
                 if (cs$n == 8L) tab$fcoef else numeric(4L * (max(cs$n, 0L) %/% 2L + 1L)),
                 ldx = cs$ldx, ldp = cs$ldp)
    lab <- paste("case", r)
    expect_identical(out$info, cs$info, label = lab)
    expect_true(all(c(out$xdes, out$pen, out$ytrue, out$fser, out$kser) == SENTINEL),
                label = lab)
  }
})
