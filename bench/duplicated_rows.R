# The equivalent degrees of freedom of the default search on data with and
# without duplicated rows: one copy of one row of 155 points (simulated,
# the first 155 earthquakes of `quakes`, 155 noisy `volcano` heights), five
# copies among 400 simulated points.  Each line: the fit without the
# duplicates, then with them, edf(status), by GCV and GML, on the
# tridiagonal, LINPACK and Krylov engines.  A build from before the
# interior-minimum rule gives edf near n with status -1 on the duplicated
# data; with it, status -4 and an edf near the fit without them.
#
#   Rscript bench/duplicated_rows.R <library path>
args <- commandArgs(TRUE)
if (length(args)) .libPaths(c(args[1], .libPaths()))
suppressMessages(library(vandrel))
edf <- function(x, y, ...) {
  f <- tryCatch(suppressWarnings(tps(x, y, ...)), error = function(e) NULL)
  if (is.null(f)) "-" else sprintf("%.1f(%d)", f$edf, f$status)
}
dup <- function(x, y, rows) list(x = rbind(x, x[rows, , drop = FALSE]), y = c(y, y[rows]))
set.seed(1); n <- 155
x <- cbind(runif(n), runif(n)); y <- sin(3 * x[, 1]) + cos(4 * x[, 2]) + rnorm(n, sd = 0.3)
q <- datasets::quakes[1:155, ]; xq <- cbind(q$long, q$lat); yq <- log(q$depth)
set.seed(2); iv <- sample(length(volcano), 155)
xv <- cbind(row(volcano)[iv], col(volcano)[iv]); yv <- volcano[iv] + rnorm(155, sd = 8)
set.seed(3); n4 <- 400
x4 <- cbind(runif(n4), runif(n4)); y4 <- sin(3 * x4[, 1]) * cos(4 * x4[, 2]) + rnorm(n4, sd = 0.3)
cases <- list(sim155 = list(x, y, 7), quakes155 = list(xq, yq, 7), volcano155 = list(xv, yv, 7),
              sim400x5 = list(x4, y4, c(10, 50, 100, 200, 300)))
for (nm in names(cases)) {
  cs <- cases[[nm]]; d <- dup(cs[[1]], cs[[2]], cs[[3]])
  for (eng in c("tridiagonal", "linpack", "krylov"))
    cat(sprintf("%-11s %-11s GCV edf %s -> duplicated %s   GML %s -> %s\n", nm, eng,
                edf(cs[[1]], cs[[2]], engine = eng), edf(d$x, d$y, engine = eng),
                edf(cs[[1]], cs[[2]], engine = eng, method = "GML"),
                edf(d$x, d$y, engine = eng, method = "GML")))
}
