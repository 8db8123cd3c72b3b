# sf points as data and as new data; a raster of predictions and SEs.

spatial_data <- function(n = 80, seed = 1) {
  set.seed(seed)
  df <- data.frame(lon = runif(n), lat = runif(n), elev = runif(n, 0, 1000))
  df$temp <- sin(3 * df$lon) + cos(3 * df$lat) - df$elev / 1000 + rnorm(n, sd = 0.1)
  df
}

test_that("sf points as data: their coordinates are the variables, predict() takes sf points", {
  skip_if_not_installed("sf")
  df <- spatial_data()
  pts <- sf::st_as_sf(df, coords = c("lon", "lat"))
  new <- data.frame(lon = c(0.2, 0.5, 0.8), lat = c(0.3, 0.6, 0.1), elev = c(10, 500, 900))
  newp <- sf::st_as_sf(new, coords = c("lon", "lat"))
  f <- tps(temp ~ 1, pts)
  g <- tps(cbind(df$lon, df$lat), df$temp)
  expect_identical(f$vars, c("X", "Y"))
  expect_equal(unname(fitted(f)), fitted(g), tolerance = 1e-12)
  expect_equal(unname(predict(f, newp, se.fit = TRUE)$se.fit),
               predict(g, as.matrix(new[, 1:2]), se.fit = TRUE)$se.fit, tolerance = 1e-10)
  # the formula names other variables beside the coordinates; a matrix
  # fit takes sf points by their coordinates
  f3 <- tps(temp ~ X + Y + elev, pts, scale = c(1, 1, 1e-3))
  g3 <- tps(cbind(df$lon, df$lat, df$elev), df$temp, scale = c(1, 1, 1e-3))
  expect_equal(unname(predict(f3, newp)), predict(g3, as.matrix(new)), tolerance = 1e-10)
  expect_equal(predict(g, newp), predict(g, as.matrix(new[, 1:2])), tolerance = 1e-12)
  m <- tps(cbind(temp, temp^2) ~ 1, pts)
  expect_identical(dim(predict(m, newp)), c(3L, 2L))
  lines <- sf::st_sf(a = 1, geometry = sf::st_sfc(sf::st_linestring(rbind(c(0, 0), c(1, 1)))))
  expect_error(predict(f, lines), "sf object of points")
})

test_that("terra::interpolate() maps a fit's values and standard errors", {
  skip_if_not_installed("terra")
  df <- spatial_data()
  f <- tps(cbind(X = df$lon, Y = df$lat), df$temp)
  r <- terra::rast(nrows = 8, ncols = 8, xmin = 0, xmax = 1, ymin = 0, ymax = 1)
  v <- terra::interpolate(r, f, xyNames = c("X", "Y"))
  se <- terra::interpolate(r, f, xyNames = c("X", "Y"),
                           fun = function(model, x, ...) predict(model, x, se.fit = TRUE)$se.fit)
  xy <- terra::xyFromCell(r, seq_len(terra::ncell(r)))
  colnames(xy) <- c("X", "Y")
  expect_equal(terra::values(v)[, 1], predict(f, xy), tolerance = 1e-10)
  expect_equal(terra::values(se)[, 1], predict(f, xy, se.fit = TRUE)$se.fit, tolerance = 1e-10)
})

# Degrees beside metres: the isotropic penalty compares a degree with a
# metre.  The rule: a coordinate within [-180, 180], another beyond, ranges
# at least 100 apart; a scale given (or "auto") says the user has chosen.
test_that("coordinates that look like degrees beside metres warn; comparable ones do not", {
  set.seed(3)
  n <- 60
  lon <- runif(n, 5, 7); lat <- runif(n, 45, 47); elev <- runif(n, 200, 3000)
  east <- 5e5 + 1e5 * runif(n); north <- 4.5e6 + 1e6 * runif(n)
  y <- sin(lon) + cos(lat) + rnorm(n, sd = 0.1)
  msg <- "within \\[-180, 180\\].*project .* to metres or km.*give 'scale'"
  cases <- list(
    list("degrees beside metres", cbind(lon, lat, elev), "'lon', 'lat' of 'x' lie within"),
    list("one degree coordinate beside km", cbind(lat, north = north / 1e3), "'lat' of 'x' lies within"),
    list("degrees alone", cbind(lon, lat), NULL),
    list("projected metres beside elevation", cbind(east, north, elev), NULL),
    list("unit box beside [0, 50]", cbind(runif(n), 50 * runif(n)), NULL),
    list("degrees beside an elevation in km", cbind(lon, lat, elev / 1000), NULL))
  for (cs in cases) {
    if (is.null(cs[[3]])) expect_silent(tps(cs[[2]], y, df = 15))
    else {
      expect_warning(tps(cs[[2]], y, df = 15), cs[[3]], label = cs[[1]])
      expect_warning(tps(cs[[2]], y, df = 15), msg, label = cs[[1]])
    }
  }
  X <- cbind(lon, lat, elev)
  expect_warning(ptps(X, y, linear = sin(3 * lon), df = 15), "'lon', 'lat' of 'x' lie within")
  expect_warning(tpsbasis(X, y, nbasis = 20, df = 15), "'lon', 'lat' of 'x' lie within")
  # covariates that differ between replicates: tps() hands x on to the
  # partial fit, and the warning comes once
  Xr <- rbind(X, X[1:5, ]); yr <- c(y, y[1:5] + 0.1)
  w <- character(0)
  fr <- withCallingHandlers(tps(Xr, yr, covariates = cos(seq_len(n + 5)), df = 15),
                            warning = function(c) { w <<- c(w, conditionMessage(c)); invokeRestart("muffleWarning") })
  expect_true(fr$partial)
  expect_identical(sum(grepl("[-180, 180]", w, fixed = TRUE)), 1L)
  expect_warning(tps(y ~ lon + lat + elev, data.frame(lon, lat, elev, y), df = 15),
                 "'lon', 'lat' of 'x' lie within")
  # with a scale given the user has chosen the units
  expect_silent(tps(X, y, df = 15, scale = c(1, 1, 1e-3)))
  w <- character(0)
  withCallingHandlers(tps(X, y, scale = "auto"), warning = function(c) {
    w <<- c(w, conditionMessage(c)); invokeRestart("muffleWarning") })
  expect_false(any(grepl("[-180, 180]", w, fixed = TRUE)))
})
