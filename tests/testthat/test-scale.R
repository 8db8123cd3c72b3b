# Relative scales of the coordinates: a fixed scale is the fit of the
# rescaled coordinates, with new points taken in the user's units; "auto"
# does at least as well as a grid of fixed scales and passes over
# interpolants.

scale_data <- function(n = 90, seed = 8) {
  set.seed(seed)
  X <- cbind(lon = runif(n), lat = runif(n), elev = runif(n, 0, 2000))
  y <- sin(3 * X[, 1]) + cos(2 * X[, 2]) + sin(X[, 3] / 400) + rnorm(n, sd = 0.1)
  list(X = X, y = y, new = cbind(lon = c(0.2, 0.6, 0.9), lat = c(0.5, 0.1, 0.7),
                                 elev = c(100, 900, 1800)))
}

test_that("scale = c(1, 1, s) equals rescaling the coordinate by hand, in the user's units", {
  dd <- scale_data()
  s <- c(1, 1, 1e-3)
  sc <- function(x) x * rep(s, each = nrow(x))
  bas <- dd$X[seq(1, 90, by = 3), ]
  cases <- list(
    tps = function(x, ...) tps(x, dd$y, ...),
    tpsbasis = function(x, ...) tpsbasis(x, dd$y, basis = if (identical(x, dd$X)) bas else sc(bas), ...),
    ptps = function(x, ...) ptps(x, dd$y, linear = cos(7 * dd$X[, 1] * dd$X[, 2]), ...))
  for (nm in names(cases)) {
    a <- cases[[nm]](dd$X, scale = s)
    b <- cases[[nm]](sc(dd$X))
    expect_identical(a$scale, s, label = nm)
    expect_equal(a$lambda, b$lambda, tolerance = 1e-10, label = nm)
    expect_equal(fitted(a), fitted(b), tolerance = 1e-10, label = nm)
    lin <- if (nm == "ptps") list(linear = cos(7 * dd$new[, 1] * dd$new[, 2]))
    pa <- do.call(predict, c(list(a, dd$new, se.fit = TRUE), lin))
    pb <- do.call(predict, c(list(b, sc(dd$new), se.fit = TRUE), lin))
    expect_equal(pa$fit, pb$fit, tolerance = 1e-8, label = nm)
    expect_equal(pa$se.fit, pb$se.fit, tolerance = 1e-8, label = nm)
  }
  # derivatives by the chain rule: d/d elev = s3 d/d(s3 elev)
  a <- tps(dd$X, dd$y, scale = s); b <- tps(sc(dd$X), dd$y)
  g1 <- predict(a, dd$new, deriv = 1); h1 <- predict(b, sc(dd$new), deriv = 1)
  expect_equal(unname(g1), unname(h1 * rep(s, each = 3)), tolerance = 1e-8)
  g2 <- predict(a, dd$new, deriv = 2); h2 <- predict(b, sc(dd$new), deriv = 2)
  f2 <- c(1, 1, s[3], 1, s[3], s[3]^2)   # columns 1:1 1:2 1:3 2:2 2:3 3:3
  expect_equal(unname(g2), unname(h2 * rep(f2, each = 3)), tolerance = 1e-8)
  # the formula interface and a plot on the user's axes
  dat <- data.frame(dd$X, y = dd$y)
  fa <- tps(y ~ lon + lat + elev, dat, scale = s)
  expect_equal(unname(predict(fa, as.data.frame(dd$new))), predict(b, sc(dd$new)), tolerance = 1e-8)
  f2d <- tps(dd$X[, c(1, 3)], dd$y, scale = c(1, 1e-3))
  pdf(NULL); on.exit(grDevices::dev.off())
  expect_silent(plot(f2d, which = c("fit", "se")))
})

test_that("scale = \"auto\" reaches a criterion no worse than a grid of fixed scales", {
  dd <- scale_data(120, 3)
  X2 <- dd$X[, c(1, 3)]
  s0 <- vandrel:::.vd_scale_start(X2)
  for (method in c("GCV", "GML")) {
    crit <- if (method == "GCV") "gcv" else "gml"
    fa <- tps(X2, dd$y, scale = "auto", method = method)
    grid <- sapply(seq(-3, 3, by = 0.5), function(p)
      suppressWarnings(tps(X2, dd$y, scale = s0 * c(1, 10^p), method = method, hat = FALSE))[[crit]])
    expect_lte(fa[[crit]], min(grid) * (1 + 1e-8), label = method)
    expect_equal(fa$scale[1], 1)
  }
  # 3-D, two free scales: the criterion falls along a valley that leaves
  # the search at the largest scale of elev, which the fit says
  expect_warning(fa <- tps(dd$X, dd$y, scale = "auto"), "'elev' at the largest scale")
  s0 <- vandrel:::.vd_scale_start(dd$X)
  g <- expand.grid(seq(-2, 2, by = 1), seq(-2, 2, by = 1))
  grid <- apply(g, 1, function(p)
    suppressWarnings(tps(dd$X, dd$y, scale = s0 * c(1, 10^p), hat = FALSE))$gcv)
  expect_lte(fa$gcv, min(grid) * (1 + 1e-8))
  # above 400 rows: grid and polish on 400 of them, at most 8 trials on all
  big <- scale_data(500, 4)
  fb <- suppressWarnings(tps(big$X, big$y, scale = "auto"))
  expect_setequal(unique(fb$scale_search$rows), c(400L, 500L))
  expect_lte(sum(fb$scale_search$rows == 500L), 8L)
  expect_lte(fb$gcv, suppressWarnings(tps(big$X, big$y, scale = s0, hat = FALSE))$gcv)
  # four coordinates: sweeps over each scale's decades, not the full grid
  set.seed(5)
  X4 <- cbind(a = runif(60), b = runif(60, 0, 10), c = runif(60, 0, 100), e = runif(60, 0, 1000))
  y4 <- sin(3 * X4[, 1]) + cos(X4[, 2] / 3) + X4[, 4] / 500 + rnorm(60, sd = 0.1)
  f4 <- tps(X4, y4, scale = "auto")
  s4 <- vandrel:::.vd_scale_start(X4)
  moves <- as.matrix(expand.grid(j = 1:3, t = setdiff(-3:3, 0)))
  one <- apply(moves, 1, function(mv) {
    p <- c(0, 0, 0); p[mv[1]] <- mv[2]
    h <- suppressWarnings(tps(X4, y4, scale = s4 * 10^c(0, p), hat = FALSE))
    if (vandrel:::.vd_interpolates(h)) Inf else h$gcv
  })
  expect_lte(f4$gcv, min(one) * (1 + 1e-8))
  expect_lt(nrow(f4$scale_search), 7^3)
})

# Elevation in metres beside coordinates in km, carrying no signal: at
# some scales the criterion's minimum over lambda is an interpolant (lambda
# at the lower edge of its search, edf at n), the smallest score of all.
km_elev_data <- function(n = 100, seed = 4) {
  set.seed(seed)
  X <- cbind(east = runif(n, 0, 5), north = runif(n, 0, 5), elev = runif(n, 0, 2000))
  list(X = X, y = sin(X[, 1]) + cos(0.8 * X[, 2]) + rnorm(n, sd = 0.3))
}

test_that("scale = \"auto\" returns no interpolant and beats a decade grid over the elevation scale", {
  dd <- km_elev_data()
  fa <- expect_silent(tps(dd$X, dd$y, scale = "auto"))
  expect_false(vandrel:::.vd_interpolates(fa))
  expect_lt(fa$edf, 0.8 * nrow(dd$X))
  # a grid of whole decades over the elevation scale alone, its smooth fits
  grid <- lapply(-6:0, function(p) suppressWarnings(tps(dd$X, dd$y, scale = c(1, 1, 10^p), hat = FALSE)))
  smooth <- !vapply(grid, vandrel:::.vd_interpolates, NA)
  # the interpolant the search must pass over is there: the global minimum
  # over lambda's whole range, edge included, at some scale of the grid
  edge <- vapply(seq_along(grid), function(k) {
    whole <- 10^range(grid[[k]]$crit$loglambda) / nrow(dd$X)
    vandrel:::.vd_interpolates(suppressWarnings(
      tps(dd$X, dd$y, scale = c(1, 1, 10^(k - 7)), hat = FALSE, lambda = whole)))
  }, NA)
  expect_true(any(edge))
  expect_lte(fa$gcv, min(vapply(grid[smooth], `[[`, 0, "gcv")) * 1.005)
  # the partial and reduced-basis fits search the same way
  for (f in list(ptps(dd$X, dd$y, linear = cos(dd$X[, 1] * dd$X[, 2]), scale = "auto"),
                 tpsbasis(dd$X, dd$y, nbasis = 40, scale = "auto"))) {
    expect_false(vandrel:::.vd_interpolates(f))
    expect_equal(f$scale, unlist(f$scale_search[which.min(ifelse(f$scale_search$interpolating, Inf,
                                                                f$scale_search$gcv)), 1:3]),
                 ignore_attr = TRUE)
  }
})

test_that("fit$scale_search holds every trial, the chosen scales among them", {
  dd <- km_elev_data()
  fa <- tps(dd$X, dd$y, scale = "auto")
  tab <- fa$scale_search
  expect_s3_class(tab, "data.frame")
  expect_named(tab, c("east", "north", "elev", "gcv", "edf", "interpolating", "rows"))
  s0 <- vandrel:::.vd_scale_start(dd$X)
  # the grid of whole decades first, equal ranges at its head
  p <- round(log10(as.matrix(tab[1:49, 1:3]) / rep(s0, each = 49)), 10)
  expect_true(all(p[, 1] == 0))
  expect_setequal(paste(p[, 2], p[, 3]), paste(rep(-3:3, 7), rep(-3:3, each = 7)))
  expect_true(all(tab$rows == 100L))
  # each row is the fit at its scales; the chosen one is the best smooth row
  for (i in c(1L, 20L, nrow(tab))) {
    h <- suppressWarnings(tps(dd$X, dd$y, scale = unlist(tab[i, 1:3]), hat = FALSE))
    expect_equal(c(tab$gcv[i], tab$edf[i]), c(h$gcv, h$edf), tolerance = 1e-8)
    expect_identical(tab$interpolating[i], vandrel:::.vd_interpolates(h))
  }
  best <- which.min(ifelse(tab$interpolating, Inf, tab$gcv))
  expect_equal(fa$scale, unlist(tab[best, 1:3]), ignore_attr = TRUE)
  expect_equal(fa$gcv, tab$gcv[best], tolerance = 1e-8)
  expect_lt(fa$gcv, min(tab$gcv[1:49][!tab$interpolating[1:49]]))   # the polish helped
  g <- tps(dd$X[, c(1, 3)], dd$y, scale = "auto", method = "GML")$scale_search
  expect_named(g, c("east", "elev", "gml", "edf", "interpolating", "rows"))
})

test_that("scale = \"auto\" warns when a scale ends on its bound or every fit interpolates", {
  # elevation without signal, its scale driven to the smallest searched
  dd <- km_elev_data(seed = 2)
  expect_warning(fa <- tps(dd$X, dd$y, scale = "auto"),
                 "'elev' at the smallest scale searched.*give 'scale' explicitly")
  expect_equal(log10(fa$scale[3] / vandrel:::.vd_scale_start(dd$X)[3]), -3, tolerance = 0.1 / 3)
  expect_false(vandrel:::.vd_interpolates(fa))
  # a search range of lambda that only holds interpolants: one warning, no
  # more (the per-fit warnings of lambda on its edge give way to it)
  set.seed(1)
  X <- cbind(east = runif(20, 0, 5), elev = runif(20, 0, 2000))
  y <- sin(X[, 1]) * cos(X[, 2] / 300)
  w <- character(0)
  fi <- withCallingHandlers(tps(X, y, scale = "auto", lambda = c(1e-12, 1e-11)),
                            warning = function(c) { w <<- c(w, conditionMessage(c)); invokeRestart("muffleWarning") })
  expect_length(w, 1L)
  expect_match(w, "every scale tried gives an interpolating fit")
  expect_true(all(fi$scale_search$interpolating))
})

test_that("scale arguments are checked", {
  dd <- scale_data(30)
  cases <- list(list(c(1, 1), "length 3"), list(c(1, 0, 1), "positive and finite"),
                list(c(1, -1, 1), "positive and finite"), list(c(1, NA, 1), "positive and finite"),
                list(c(1, Inf, 1), "positive and finite"), list("metres", "length 3"))
  for (cs in cases) expect_error(tps(dd$X, dd$y, scale = cs[[1]]), cs[[2]])
  expect_error(tpsbasis(dd$X, dd$y, nbasis = 15, scale = 1:2), "length 3")
  expect_error(tps(dd$X[, 1], dd$y, scale = "auto"), "at least two coordinates")
  # scale = 1 everywhere is no scale at all: the fit is as without it
  # (without a scale, lon and lat in [0, 1] beside elev in [0, 2000] warn)
  expect_warning(f0 <- tps(dd$X, dd$y), "'lon', 'lat' of 'x' lie within")
  expect_identical(fitted(tps(dd$X, dd$y, scale = c(1, 1, 1))), fitted(f0))
})
