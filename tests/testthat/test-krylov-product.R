# The kernel product of engine = "krylov" by a hierarchical matrix against
# the exact tiled product (itself checked against the kernel matrix in
# test-krylov.R), and the Krylov fit with it against the fit with the exact
# product.  The approximation is asked for a relative Frobenius error of
# K X below control$product.tol; the fits then differ by far less than the
# Monte-Carlo error of the estimate (the probes are the same).

hier_available <- function() .Call(vandrel:::C_vdr_hierarchical_available)
skip_without_hier <- function()
  if (!hier_available()) skip("built without the hierarchical-matrix library")

square_product <- function(p, x, product, tol = 1e-8, m = 2L, nt = 2L)
  .Call(vandrel:::C_vdr_square_product, p, as.integer(m), x,
        match(product, c("auto", "exact", "hierarchical")) - 1L, tol, as.integer(nt), 1L)

# n points in d dimensions: uniform, or around 15 centres at widths from
# 1e-5 to 0.1 with a third of them replicated (each twice: "clustered") or
# moved by up to 1e-6 ("near": the closest centres the fit's replicate rule
# leaves apart, at about 2e-7 of the range)
product_points <- function(n, d, layout, seed = 1) {
  set.seed(seed)
  if (layout == "uniform") return(matrix(runif(n * d), n, d))
  cen <- matrix(runif(15 * d), 15, d)
  k <- sample(15, n, replace = TRUE)
  p <- cen[k, , drop = FALSE] + matrix(rnorm(n * d), n, d) * 10^-(1 + (k %% 5))
  r <- seq_len(n %/% 3)
  p[r, ] <- p[n %/% 3 + ((r - 1) %% (n %/% 6)) + 1, ]
  if (layout == "near") p[r, ] <- p[r, ] + 1e-6 * matrix(runif(length(r) * d), ncol = d)
  p
}

test_that("the hierarchical product is the exact one to the requested tolerance", {
  skip_without_hier()
  cases <- list(   # d, points, layout, m, columns b, tolerance
    list(d = 2L, n = 3000, layout = "uniform", m = 2L, b = 5L, tol = 1e-8),
    list(d = 2L, n = 3000, layout = "clustered", m = 2L, b = 3L, tol = 1e-8),
    list(d = 2L, n = 2500, layout = "clustered", m = 2L, b = 1L, tol = 1e-5),
    list(d = 2L, n = 2500, layout = "near", m = 2L, b = 2L, tol = 1e-8),
    list(d = 2L, n = 2000, layout = "uniform", m = 3L, b = 2L, tol = 1e-10),
    list(d = 3L, n = 2500, layout = "uniform", m = 2L, b = 4L, tol = 1e-8),
    list(d = 3L, n = 2500, layout = "clustered", m = 2L, b = 3L, tol = 1e-7),
    list(d = 3L, n = 2000, layout = "near", m = 2L, b = 1L, tol = 1e-7))
  for (cs in cases) {
    lab <- sprintf("d %d %s m %d tol %g", cs$d, cs$layout, cs$m, cs$tol)
    p <- product_points(cs$n, cs$d, cs$layout)
    set.seed(2)
    x <- matrix(rnorm(cs$n * cs$b), cs$n, cs$b)
    ex <- square_product(p, x, "exact", m = cs$m)
    h1 <- square_product(p, x, "hierarchical", cs$tol, m = cs$m, nt = 1L)
    h3 <- square_product(p, x, "hierarchical", cs$tol, m = cs$m, nt = 3L)
    expect_identical(c(ex$product, h1$product), c("exact", "hierarchical"), label = lab)
    err <- sqrt(sum((h1$y - ex$y)^2) / sum(ex$y^2))
    expect_lt(err, cs$tol, label = lab)
    # compressed: fewer doubles than the dense lower triangle
    expect_lt(h1$stored, cs$n * (cs$n + 1) / 2, label = lab)
    # the threads share out columns: the same product
    expect_equal(h3$y, h1$y, tolerance = 1e-13, label = lab)
  }
})

test_that("the hierarchical product is symmetric, as Lanczos needs", {
  skip_without_hier()
  # u' (K v) = v' (K u) to rounding, not to the tolerance of the
  # approximation: the upper triangle is the transpose of the lower one
  for (d in 2:3) {
    p <- product_points(2000, d, "clustered", seed = d)
    set.seed(3)
    uv <- matrix(rnorm(4000), 2000, 2)
    ky <- square_product(p, uv, "hierarchical", 1e-4)$y
    a <- sum(uv[, 1] * ky[, 2]); b <- sum(uv[, 2] * ky[, 1])
    scale <- sqrt(sum(uv[, 1]^2) * sum(ky[, 2]^2))
    expect_lt(abs(a - b), 1e-12 * scale, label = paste("d", d))
  }
})

test_that("\"auto\" takes the hierarchical product in 2-D from 10^4 points, in 3-D from 10^5", {
  choice <- function(product, d, u)
    .Call(vandrel:::C_vdr_product_choice, match(product, c("auto", "exact", "hierarchical")) - 1L,
          as.integer(d), as.integer(u))
  cases <- list(   # product, d, centres, the backend when the library is present
    list("auto", 2, 9999, "exact"), list("auto", 2, 10000, "hierarchical"),
    list("auto", 3, 99999, "exact"), list("auto", 3, 100000, "hierarchical"),
    list("auto", 1, 1e6, "exact"), list("auto", 4, 1e6, "exact"),
    list("exact", 2, 1e6, "exact"), list("hierarchical", 1, 50, "hierarchical"))
  for (cs in cases) {
    want <- if (hier_available() || cs[[1]] == "hierarchical") cs[[4]] else "exact"
    expect_identical(choice(cs[[1]], cs[[2]], cs[[3]]), want,
                     label = sprintf("%s d %d u %d", cs[[1]], cs[[2]], cs[[3]]))
  }
  # and the product built: at the threshold in 2-D (a loose tolerance, only
  # the choice is looked at)
  p <- product_points(10000, 2, "uniform")
  r <- square_product(p, matrix(1, 10000, 1), "auto", tol = 0.05)
  expect_identical(r$product, if (hier_available()) "hierarchical" else "exact")
})

test_that("the Krylov fit with the hierarchical product is the fit with the exact one", {
  skip_without_hier()
  cases <- list(
    list(name = "2-D GCV", n = 3000, d = 2, method = "GCV"),
    list(name = "2-D GML replicates", n = 3000, d = 2, method = "GML", reps = 400L),
    list(name = "3-D GCV", n = 2000, d = 3, method = "GCV"))
  for (cs in cases) {
    set.seed(4)
    x <- matrix(runif(cs$n * cs$d), cs$n, cs$d)
    if (!is.null(cs$reps)) x[seq_len(cs$reps), ] <- x[cs$reps + seq_len(cs$reps), ]
    y <- sin(3 * x[, 1]) + x[, 2]^2 + rnorm(cs$n, sd = 0.1)
    fit <- function(product)
      tps(x, y, engine = "krylov", method = cs$method, control = list(product = product))
    ex <- fit("exact")
    hm <- fit("hierarchical")
    expect_identical(c(ex$krylov$product, hm$krylov$product), c("exact", "hierarchical"),
                     label = cs$name)
    expect_lt(abs(hm$loglambda - ex$loglambda), 0.02, label = cs$name)
    expect_lt(abs(hm$edf / ex$edf - 1), 0.01, label = cs$name)
    expect_lt(max(abs(hm$fitted.values - ex$fitted.values)) / diff(range(ex$fitted.values)),
              1e-5, label = cs$name)
    expect_gte(hm$rss, 0, label = cs$name)
  }
})

test_that("the product control is checked, and refused where the library is absent", {
  set.seed(5)
  x <- matrix(runif(200), 100); y <- rnorm(100)
  expect_error(tps(x, y, engine = "krylov", control = list(product = "fast")),
               "'control\\$product' must be one of")
  expect_error(tps(x, y, engine = "krylov", control = list(product = c("exact", "auto"))),
               "'control\\$product' must be one of")
  for (bad in list(0, 0.5, NA_real_, "1e-8"))
    expect_error(tps(x, y, engine = "krylov", control = list(product.tol = bad)),
                 "'control\\$product.tol' must be a number in \\(0, 0.1\\)")
  expect_identical(tps(x, y, engine = "krylov")$krylov$product, "exact")
  if (hier_available()) {
    f <- tps(x, y, engine = "krylov", control = list(product = "hierarchical"))
    expect_identical(f$krylov$product, "hierarchical")
  } else {
    expect_error(tps(x, y, engine = "krylov", control = list(product = "hierarchical")),
                 "hierarchical kernel product is not available.*control\\$product = \"exact\"")
  }
})

test_that("forked R processes fit with the hierarchical product after the parent did", {
  skip_on_os("windows")
  skip_without_hier()
  set.seed(6)
  x <- matrix(runif(1200), 600); y <- sin(3 * x[, 1]) + rnorm(600, sd = 0.1)
  fit <- function() withr::with_options(list(vandrel.threads = 2L),
    tps(x, y, engine = "krylov", control = list(product = "hierarchical")))$loglambda
  f <- fit()
  r <- parallel::mclapply(1:2, function(i) fit(), mc.cores = 2)
  expect_identical(unlist(r), rep(f, 2))
})
