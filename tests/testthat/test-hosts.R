# The cross-host table (helper-hosts.R) run in R: each fit succeeds with
# the residual variance RSS / (n - edf) and fitted values that include the
# offset; each bad input gives the engine's sentence (R's hint may follow);
# Python runs the same table and compares its numbers with these
# (python/tests/test_hosts.py).
tab <- hosts_table()

test_that("every row of the cross-host table gives its fit or the engine's sentence", {
  for (i in seq_len(nrow(tab$cases))) {
    row <- tab$cases[i, ]
    got <- hosts_run(row, tab$data)
    if (row$kind == "error") {
      expect_null(got$fit, label = row$case)
    } else {
      expect_false(is.null(got$fit), label = row$case)
      # a sum of squares is never negative; the trace lies within (nnull, n]
      num <- hosts_numbers(got$fit)
      expect_true(all(is.finite(num$fitted)) && all(num$sigma2 > 0) &&
                    all(num$edf > 3 & num$edf <= 40), label = row$case)
    }
    if (nzchar(row$sentence)) {
      expect_true(startsWith(got$message, row$sentence), label = paste(row$case, got$message))
    } else {
      expect_identical(got$message, "", label = row$case)
    }
  }
})

test_that("a fit with an offset is the fit of y - o with o added back", {
  d <- tab$data[tab$data$set == "main", ]
  x <- cbind(d$x1, d$x2)
  # (the default engine on more distinct points than 10: the matrix-free one)
  op <- options(vandrel.krylov.above = 10)
  on.exit(options(op))
  for (a in list(list(engine = "tridiagonal"), list(weights = d$w, engine = "tridiagonal"),
                 list(engine = "linpack", lambda = 1e-4),
                 list(weights = replace(d$w, 1:3, 0), engine = "tridiagonal"),
                 list(covariates = d$z, engine = "tridiagonal"), list(engine = "krylov"),
                 list())) {
    label <- paste(names(a), collapse = " ")
    f <- suppressMessages(do.call(tps, c(list(x, d$y1, offset = d$o), a)))
    g <- suppressMessages(do.call(tps, c(list(x, d$y1 - d$o), a)))
    expect_equal(f$lambda, g$lambda, tolerance = 1e-10, label = label)
    expect_equal(unname(coef(f)), unname(coef(g)), tolerance = 1e-9, label = label)
    expect_equal(fitted(f), fitted(g) + d$o, tolerance = 1e-12, label = label)
    expect_equal(residuals(f), residuals(g), tolerance = 1e-9, label = label)
    cv <- if (!is.null(a$covariates)) a$covariates[1:4]
    expect_equal(predict(f, x[1:4, ], covariates = cv, offset = d$o[1:4]),
                 predict(g, x[1:4, ], covariates = cv) + d$o[1:4], tolerance = 1e-12,
                 label = label)
  }
})

test_that("the engine's coordinate transform is colMeans and a power of two, to the bit", {
  set.seed(8)
  far <- cbind(1e6 + runif(30), 2e6 + runif(30))
  cases <- list(line = list(matrix(runif(25))), far = list(far),
                axis = list(matrix(runif(60), 20), c(1, 1e-3, 7)),
                constant = list(cbind(runif(10), 3)), one = list(matrix(c(2, 5), 1)),
                tiny = list(matrix(runif(40) * 1e-200, 20)))
  for (nm in names(cases)) {
    x <- cases[[nm]][[1]]; axis <- cases[[nm]][2][[1]]
    xa <- if (is.null(axis)) x else x * rep(axis, each = nrow(x))
    ext <- max(apply(xa, 2, function(v) diff(range(v))))
    s <- if (ext > 0) 2^ceiling(log2(ext / 2)) else 1
    tr <- vandrel:::.vd_coord_transform(x, axis)
    expect_identical(unname(tr$centre), unname(colMeans(xa)), label = nm)
    expect_identical(tr$scale, s, label = nm)
    expect_identical(tr$x, (xa - rep(colMeans(xa), each = nrow(x))) / s, label = nm)
  }
})
