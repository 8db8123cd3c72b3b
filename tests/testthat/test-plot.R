# What plot() draws: the graphical arguments the user gives reach the
# device, and the grids of the fit and standard-error panels span the data.

# The display list of what expr draws on a null device: one entry per
# graphics call, its routine name and its arguments.
drawn <- function(expr) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  grDevices::dev.control("enable")
  force(expr)
  lapply(grDevices::recordPlot()[[1]], function(e) {
    a <- as.list(e[[2]])
    list(name = a[[1]]$name, args = a[-1])
  })
}
calls <- function(dl, name) Filter(function(e) e$name == name, dl)
has_arg <- function(dl, name, value)
  any(vapply(calls(dl, name), function(e) any(vapply(e$args, identical, TRUE, value)), TRUE))

set.seed(31)
p1 <- data.frame(x = runif(40))
p1$y <- sin(3 * p1$x) + rnorm(40, sd = 0.1)
p2 <- data.frame(u = runif(50), v = runif(50))
p2$y <- p2$u * p2$v + rnorm(50, sd = 0.05)

test_that("main, axis labels and colour reach every panel and plot.snsm", {
  f1 <- tps(y ~ x, data = p1)
  f2 <- tps(y ~ u + v, data = p2)
  z <- rnorm(40)
  fp <- suppressWarnings(ptps(p1$x, p1$y + z, linear = z))
  fs <- suppressWarnings(snsm(cbind(1, p1$x, p1$x^2), p1$y, S = diag(c(0, 0, 1)), nnull = 2))
  cases <- list(list(f1, "gcv"), list(f1, "fit"), list(f1, "se"), list(f2, "fit"),
                list(f2, "se"), list(fp, "gcv"), list(fp, "fit"), list(fp, "se"))
  for (cs in cases) {
    dl <- drawn(plot(cs[[1]], which = cs[[2]], main = "MAIN", xlab = "XLAB", ylab = "YLAB"))
    info <- paste(class(cs[[1]])[1], cs[[2]])
    expect_true(has_arg(dl, "C_title", "MAIN"), info = info)
    expect_true(has_arg(dl, "C_title", "XLAB"), info = info)
    expect_true(has_arg(dl, "C_title", "YLAB"), info = info)
  }
  expect_true(has_arg(drawn(plot(fs, main = "MAIN")), "C_title", "MAIN"))
  # colour: of the points in one dimension (kept when the band is drawn over
  # them), of the palette of a map, of the curve of the criterion
  dl <- drawn(plot(f1, which = "fit", col = "orchid"))
  expect_gte(sum(vapply(calls(dl, "C_plotXY"), function(e) "orchid" %in% unlist(e$args), TRUE)), 2L)
  pal <- grDevices::gray.colors(7)
  expect_true(has_arg(drawn(plot(f2, which = "fit", col = pal)), "C_image", pal))
  expect_true(has_arg(drawn(plot(f2, which = "se", col = pal)), "C_image", pal))
  expect_true(has_arg(drawn(plot(fs, col = "orchid")), "C_plotXY", "orchid"))
  # both panels of which = c("gcv", "fit") get the title; unnamed extras are refused
  dl <- drawn(plot(f1, which = c("gcv", "fit"), main = "BOTH"))
  expect_identical(sum(vapply(calls(dl, "C_title"), function(e) "BOTH" %in% unlist(e$args), TRUE)), 2L)
  expect_error(plot(f1, which = "fit", band = TRUE, level = 0.9, ngrid = 50, "red"),
               "must be named")
})

test_that("the grids of the fit and standard-error panels span the data, ngrid points a side", {
  # coordinates far from the unit box: the fit works in scaled ones, the
  # plot must not
  q2 <- transform(p2, u = 5 + 1e-3 * u, v = -300 + 40 * v)
  f1 <- tps(y ~ x, data = transform(p1, x = 7 + 3 * x))
  # (u spans 1e-3 within [-180, 180] beside v beyond: said so)
  expect_warning(f2 <- tps(y ~ u + v, data = q2), "'u' of 'x' lies within \\[-180, 180\\]")
  g1 <- seq(7 + 3 * min(p1$x), 7 + 3 * max(p1$x), length.out = 25)
  for (band in c(TRUE, FALSE)) {
    xy <- calls(drawn(plot(f1, which = "fit", ngrid = 25, band = band)), "C_plotXY")
    curve <- xy[[length(xy)]]$args[[1]]
    expect_equal(curve$x, g1, tolerance = 1e-12)
    expect_equal(curve$y, unname(predict(f1, data.frame(x = g1))), tolerance = 1e-10)
  }
  for (w in c("fit", "se")) {
    ct <- calls(drawn(plot(f2, which = w, ngrid = 9)), "C_contour")[[1]]$args
    expect_equal(ct[[1]], seq(min(q2$u), max(q2$u), length.out = 9), tolerance = 1e-12)
    expect_equal(ct[[2]], seq(min(q2$v), max(q2$v), length.out = 9), tolerance = 1e-12)
  }
  expect_length(calls(drawn(plot(f2, which = "fit")), "C_contour")[[1]]$args[[1]], 80L)
  # a partial fit is drawn at its data, in the range of its coordinate
  z <- rnorm(40)
  fp <- tps(p1$x, p1$y + z, covariates = z, replicates = FALSE)
  fq <- tps(rep(p1$x[1:20], 2), p1$y + z, covariates = z)
  for (f in list(fp, fq)) {
    dl <- drawn(plot(f, which = "fit"))
    win <- calls(dl, "C_plot_window")[[1]]$args[[1]]
    expect_equal(win, range(f$x))
    xy <- calls(dl, "C_plotXY")
    expect_equal(range(xy[[length(xy)]]$args[[1]]$x), range(f$x))
  }
  expect_error(plot(f1, which = "fit", ngrid = 1), "'ngrid'")
})

test_that("chunked fits take the same graphical arguments and grid size", {
  pieces <- split(p2, rep(1:2, length.out = nrow(p2)))
  fc <- tpsbasis_chunked(pieces, basis = as.matrix(p2[1:20, c("u", "v")]))
  for (w in c("gcv", "fit", "se")) {
    dl <- drawn(plot(fc, which = w, main = "MAIN", xlab = "XLAB"))
    expect_true(has_arg(dl, "C_title", "MAIN"), info = w)
    expect_true(has_arg(dl, "C_title", "XLAB"), info = w)
  }
  ct <- calls(drawn(plot(fc, which = "fit", ngrid = 9)), "C_contour")[[1]]$args
  expect_length(ct[[1]], 9L)
})
