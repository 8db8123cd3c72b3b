# The .Call entries as a host sees them: threads that survive a fork,
# interrupts that stop the work and leave the session usable, and argument
# values that would overflow the engine's sizes refused by name.

# Runs the expressions in a fresh Rscript (the library paths of this
# session, the same preloaded BLAS and sanitizers through the inherited
# environment) and returns its output lines; the child is killed after
# `timeout` seconds.
run_child <- function(code, timeout = 60, wait = TRUE, out = tempfile()) {
  script <- tempfile(fileext = ".R")
  writeLines(c("suppressPackageStartupMessages(library(vandrel))",
               vapply(code, function(e) paste(deparse(e), collapse = "\n"), "")), script)
  rscript <- file.path(R.home("bin"), "Rscript")
  libs <- paste(.libPaths(), collapse = .Platform$path.sep)
  system2("timeout", c(timeout, shQuote(rscript), shQuote(script)),
          env = paste0("R_LIBS=", shQuote(libs)), stdout = out, stderr = out, wait = wait)
  if (wait) readLines(out) else out
}

wait_for <- function(cond, deadline) {
  while (!cond()) {
    if (Sys.time() > deadline) return(FALSE)
    Sys.sleep(0.02)
  }
  TRUE
}

test_that("forked R processes run threaded predictions after the parent did", {
  skip_on_os("windows")
  out <- run_child(expression(
    set.seed(1), X <- cbind(runif(200), runif(200)),
    f <- tps(X, sin(3 * X[, 1]) + rnorm(200, sd = 0.2)),
    g <- as.matrix(expand.grid(seq(0, 1, len = 50), seq(0, 1, len = 50))),
    p <- sum(predict(f, g, nthreads = 4)),
    r <- parallel::mclapply(1:4, function(i) sum(predict(f, g, nthreads = 4)), mc.cores = 2),
    cat("forked", identical(unlist(r), rep(p, 4)), "\n")))
  expect_identical(trimws(out), "forked TRUE")
})

test_that("an interrupt stops a long prediction and long fits, and the session goes on", {
  skip_on_os("windows")
  dir <- tempfile(); dir.create(dir)
  # Each long call is announced by a file holding the process id; the
  # child prints when each call came back and whether it was interrupted.
  child <- substitute(expression(
    ready <- function(k) writeLines(as.character(Sys.getpid()), file.path(DIR, paste0("ready", k))),
    stamp <- function(what, r) cat(what, r, format(as.numeric(Sys.time()), digits = 15), "\n"),
    set.seed(2), n <- 700, X <- cbind(runif(n), runif(n)), y <- sin(3 * X[, 1]) + rnorm(n, sd = 0.2),
    f <- tps(X, y, lambda = 1e-4), g <- matrix(runif(4e6), ncol = 2),
    ready(1),
    stamp("predict", tryCatch({predict(f, g, nthreads = 2); "finished"},
                              interrupt = function(e) "interrupted")),
    ready(2),
    stamp("fit", tryCatch({tps(X, y, ngrid = 1e6); "finished"},
                          interrupt = function(e) "interrupted")),
    ready(3),
    # several surfaces: their searches run on threads, the signal reaches all
    stamp("surfaces", tryCatch({tps(X, cbind(y, y^2, -y), ngrid = 1e6); "finished"},
                               interrupt = function(e) "interrupted")),
    f2 <- tps(X[1:40, ], y[1:40]), cat("after", f2$nobs, "\n")), list(DIR = dir))
  out <- run_child(eval(child), wait = FALSE)
  sent <- numeric(3)
  for (k in 1:3) {
    f <- file.path(dir, paste0("ready", k))
    expect_true(wait_for(function() file.exists(f) && length(readLines(f)) == 1L,
                         Sys.time() + 60), label = paste("child reached call", k))
    # into the search of the fit, past its decomposition (a quarter of a
    # second; the search takes 2 s)
    Sys.sleep(c(0.5, 0.7, 0.7)[k])
    sent[k] <- as.numeric(Sys.time())
    tools::pskill(as.integer(readLines(f)), tools::SIGINT)
  }
  expect_true(wait_for(function() any(grepl("^after", readLines(out))), Sys.time() + 60))
  lines <- strsplit(trimws(readLines(out)), " +")
  res <- do.call(rbind, lines[vapply(lines, `[`, "", 1) %in% c("predict", "fit", "surfaces")])
  expect_identical(res[, 2], rep("interrupted", 3))
  # each call came back soon after its signal: without the polls it would
  # have run on for a second or more (4 s of prediction, 2 s of search)
  lag <- as.numeric(res[, 3]) - sent
  expect_true(all(lag < 0.6), label = paste("lags", paste(format(lag, digits = 3), collapse = " ")))
  expect_identical(tail(lines, 1)[[1]], c("after", "40"))
})

test_that("an interrupt stops a fit inside its decomposition or its Lanczos runs", {
  skip_on_os("windows")
  # Without hat values the decomposition is nearly all of these fits: the
  # reduction to tridiagonal form of a full fit, the QR of the design of a
  # reduced-basis one.  The child times one whole fit, announces the second
  # with that time, and reports how long the second ran; it is sent SIGINT
  # a third of the way in, so that a decomposition run to its end before
  # the next poll would take the second fit to its full length.
  # (the matrix-free fit: its Lanczos steps, with progress reported to a
  # progressr handler, which forwards the interrupt polls)
  cases <- list(
    full = quote(tps(X[1:3500, ], y[1:3500], hat = FALSE)),
    basis = quote(tpsbasis(X, y, nbasis = 600, hat = FALSE)),
    krylov = quote(progressr::with_progress(tps(X[1:3000, ], y[1:3000], engine = "krylov"),
                                            handlers = progressr::handler_void(),
                                            enable = TRUE)))
  if (!requireNamespace("progressr", quietly = TRUE)) cases$krylov <- NULL
  # the assembly of a hierarchical kernel product (engine = "krylov"), where
  # the library is present: its blocks are evaluated on the calling thread
  if (.Call(vandrel:::C_vdr_hierarchical_available))
    cases$hierarchical <- quote(.Call(vandrel:::C_vdr_square_product, X, 2L, matrix(1, n, 1),
                                      2L, 1e-10, 1L, 1L))
  for (what in names(cases)) {
    dir <- tempfile(); dir.create(dir)
    child <- substitute(expression(
      set.seed(5), n <- 20000, X <- cbind(runif(n), runif(n)),
      y <- sin(3 * X[, 1]) + rnorm(n, sd = 0.2),
      full <- system.time(FIT)[["elapsed"]],
      writeLines(c(as.character(Sys.getpid()), format(full)), file.path(DIR, "ready")),
      t0 <- Sys.time(),
      r <- tryCatch({FIT; "finished"}, interrupt = function(e) "interrupted"),
      cat(r, as.numeric(Sys.time() - t0, units = "secs"), full, "\n"),
      cat("after", tps(X[1:40, ], y[1:40])$nobs, "\n")), list(DIR = dir, FIT = cases[[what]]))
    out <- run_child(eval(child), timeout = 300, wait = FALSE)
    f <- file.path(dir, "ready")
    expect_true(wait_for(function() file.exists(f) && length(readLines(f)) == 2L,
                         Sys.time() + 240), label = paste(what, "child timed its fit"))
    info <- readLines(f)
    Sys.sleep(as.numeric(info[2]) / 3)
    tools::pskill(as.integer(info[1]), tools::SIGINT)
    expect_true(wait_for(function() any(grepl("^after", readLines(out))), Sys.time() + 240))
    lines <- strsplit(trimws(readLines(out)), " +")
    res <- lines[[1]]
    expect_identical(res[1], "interrupted", label = what)
    # stopped well before the fit would have ended (and within 20 s)
    ran <- as.numeric(res[2]); full <- as.numeric(res[3])
    expect_true(ran < 0.7 * full && ran < 20,
                label = sprintf("%s: stopped after %.2f s of a %.2f s fit", what, ran, full))
    expect_identical(lines[[2]], c("after", "40"))
  }
})

test_that("an R allocation that fails after the engine ran frees the engine's storage", {
  skip_if_not(file.exists("/proc/self/status"))
  # With R's vector heap capped just above what is in use, the 24 MB table
  # of a 1e6-point search fails to allocate when the engine's results are
  # copied into R: each failing fit must give the R error and release the
  # engine's own copy (24 MB a time, had R's jump skipped its destructors).
  out <- run_child(expression(
    set.seed(4), x <- cbind(runif(50), runif(50)), y <- sin(3 * x[, 1]) + rnorm(50, sd = 0.1),
    rss <- function() as.numeric(gsub("[^0-9]", "", grep("^VmRSS", readLines("/proc/self/status"), value = TRUE))) / 1024,
    fit <- function() tryCatch({tps(x, y, ngrid = 1e6); "fitted"}, error = function(e) conditionMessage(e)),
    invisible(mem.maxVSize(170)), ballast <- numeric(150 * 2^17),
    r <- character(10), s <- numeric(10),
    for (i in 1:10) {r[i] <- fit(); s[i] <- rss()},
    rm(ballast), invisible(mem.maxVSize(Inf)),
    cat("errors", length(unique(r)), grepl("memory", r[1]), "\n"),
    cat("grown", s[10] - s[3], "\n"), cat("after", tps(x, y)$nobs, "\n")))
  lines <- strsplit(trimws(out), " +")
  expect_identical(lines[[1]], c("errors", "1", "TRUE"))
  if (!grepl("asan", Sys.getenv("LD_PRELOAD")))  # the sanitizer's allocator keeps freed memory
    expect_lt(as.numeric(lines[[2]][2]), 40)
  expect_identical(lines[[3]], c("after", "50"))
})

test_that("the .Call entries refuse values that would overflow their sizes, by name", {
  imax <- .Machine$integer.max
  set.seed(3)
  X <- cbind(runif(20), runif(20)); y <- sin(3 * X[, 1]) + rnorm(20, sd = 0.1)
  tpss <- function(m = 2L, ngrid = 10L, lamrange = NULL, cost = 1)
    .Call("vdr_tpss", X, y, m, NULL, NULL, ngrid, NULL, lamrange, cost, 1L, 1L, NULL, 0L,
          1L, NULL, PACKAGE = "vandrel")
  snsm <- function(nnull = 1L, cost = 1, tau = 1, lamrange = c(0, 0))
    .Call("vdr_snsm", X, y, diag(2), nnull, lamrange, 10L, cost, tau, 1L, NULL, NULL, NULL,
          0L, 1L, NULL, NULL, PACKAGE = "vandrel")
  ptpss <- function(m = 2L, ncov1 = 0L, ncov2 = 0L)
    .Call("vdr_ptpss", X, y, m, NULL, ncov1, ncov2, c(0, 0), 10L, 1, 1L, NULL, NULL,
          NULL, 0L, 1L, PACKAGE = "vandrel")
  tpkm <- function(m = 2L, cost = 1)
    .Call("vdr_tpkm", X, y, X[1:8, ], m, c(0, 0), 10L, cost, 1, 1L, NULL, NULL, NULL, 0L, 1L,
          PACKAGE = "vandrel")
  pred <- function(ncov1 = 0L, ncov2 = 0L, m = 2L)
    .Call("vdr_predict", X, X[1:5, ], rnorm(8), m, ncov1, ncov2, NULL, 0L, 1L,
          PACKAGE = "vandrel")
  cases <- list(
    list(quote(tpss(m = imax)), "'m' = 2147483647 is too high"),
    list(quote(tpss(m = NA_integer_)), "'m' must be a whole number"),
    list(quote(tpss(ngrid = imax)), "'ngrid'"),
    list(quote(tpss(lamrange = c(NaN, 1))), "'lamrange' must hold finite numbers"),
    list(quote(tpss(cost = NaN)), "'cost' must be a finite number"),
    list(quote(snsm(cost = NaN)), "'cost'"),
    list(quote(snsm(tau = NaN)), "'tau'"),
    list(quote(snsm(lamrange = c(0, NaN))), "'lamrange'"),
    list(quote(ptpss(ncov1 = imax, ncov2 = 1L)), "ncov1 \\+ ncov2"),
    list(quote(ptpss(m = imax)), "'m' = 2147483647 is too high"),
    list(quote(tpkm(m = imax)), "'m' = 2147483647 is too high"),
    list(quote(tpkm(cost = NaN)), "'cost'"),
    list(quote(pred(ncov1 = imax, ncov2 = 1L)), "ncov1 \\+ ncov2"),
    list(quote(pred(m = NA_integer_)), "'m'"),
    list(quote(.Call("vdr_tps_reduce", X, y, X[1:8, ], imax, NULL, NULL, PACKAGE = "vandrel")),
         "'m' = 2147483647 is too high"),
    list(quote(.Call("vdr_kernel_matrix", X, X, 2L, 20L, 0, NA_integer_, PACKAGE = "vandrel")),
         "'nthreads'"))
  for (cs in cases) expect_error(eval(cs[[1]]), cs[[2]], label = deparse(cs[[1]]))
  # in range but outside the engine's domain: statuses, as before
  expect_identical(snsm(nnull = -imax)$info, 1L)
  expect_identical(tpss(m = 1L)$info, 1L)
  # thread counts beyond the hardware are served with the hardware's threads
  k1 <- .Call("vdr_kernel_matrix", X, X, 2L, 20L, 0, 1L, PACKAGE = "vandrel")
  expect_identical(.Call("vdr_kernel_matrix", X, X, 2L, 20L, 0, imax, PACKAGE = "vandrel"), k1)
  f <- tps(X, y, lambda = 1e-3)
  expect_identical(predict(f, X, nthreads = 1e9), predict(f, X))
  # the R functions check the order before any arithmetic on it
  expect_error(tps(X, y, m = 1e9), "m = 1000000000 is too high for 2 dimensions")
  expect_error(tps(X, y, m = 1e10), "'m' = 1e\\+10 is too large")
  expect_error(tps(X, y, m = 1), "too low for 2 dimensions")
})

test_that("the fitting .Call entries refuse non-finite data by name, not fit it to NaN", {
  set.seed(4)
  X <- cbind(runif(20), runif(20)); y <- sin(3 * X[, 1]) + rnorm(20, sd = 0.1)
  Z <- cbind(X[, 1] * X[, 2]); S <- diag(c(0, 1))
  fits <- list(
    tpss = function(X, y, Z, ft) .Call("vdr_tpss", X, y, 2L, Z, NULL, 10L, ft, NULL, 1, 1L, 1L,
                                       NULL, 0L, 1L, NULL, PACKAGE = "vandrel"),
    multi = function(X, y, Z, ft) .Call("vdr_tpss_multi", X, cbind(y, y), 2L, Z, NULL, 10L, NULL,
                                        1, 1L, 1L, NULL, 0L, 1L, NULL, PACKAGE = "vandrel"),
    snsm = function(X, y, Z, ft) .Call("vdr_snsm", X, y, S, 1L, c(0, 0), 10L, 1, 1, 1L, ft, NULL,
                                       NULL, 0L, 1L, NULL, NULL, PACKAGE = "vandrel"),
    cols = function(X, y, Z, ft) .Call("vdr_snsm_columns", X, cbind(y, y), S, 1L, rep(0, 4), 10L,
                                       1, 1, 1L, NULL, 0L, 1L, 20L, c(0, 0), PACKAGE = "vandrel"),
    ptpss = function(X, y, Z, ft) .Call("vdr_ptpss", X, y, 2L, Z, 1L, 0L, c(0, 0), 10L, 1,
                                        1L, ft, NULL, NULL, 0L, 1L, PACKAGE = "vandrel"),
    tpkm = function(X, y, Z, ft) .Call("vdr_tpkm", X, y, X[1:8, ], 2L, c(0, 0), 10L, 1, 1, 1L,
                                       ft, NULL, NULL, 0L, 1L, PACKAGE = "vandrel"))
  spoil <- function(v, bad) { v[3] <- bad; v }
  for (nm in names(fits)) {
    f <- fits[[nm]]
    ok <- f(X, y, Z, NULL)
    expect_lte(if (is.null(ok$info)) ok[[1]]$info else ok$info[1], 0L, label = nm)
    for (bad in c(NaN, Inf, NA)) {
      expect_error(f(spoil(X, bad), y, Z, NULL), "'(x|X)' must hold finite", label = nm)
      expect_error(f(X, spoil(y, bad), Z, NULL), "'(y|Y)' must hold finite", label = nm)
    }
    if (nm %in% c("tpss", "multi", "ptpss"))
      expect_error(f(X, y, spoil(Z, NaN), NULL), "'covar' must hold finite", label = nm)
    if (nm %in% c("tpss", "snsm", "ptpss", "tpkm"))
      expect_error(f(X, y, Z, spoil(y, Inf)), "'ftrue' must hold finite", label = nm)
  }
})
