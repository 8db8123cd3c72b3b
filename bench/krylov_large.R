# The Krylov engine's kernel product by a hierarchical matrix
# (control$product = "hierarchical") against the exact tiled product, and
# large 2-D fits with it.  Sections (VANDREL_BENCH_SECTIONS, default
# "products fit1e5"):
#   products    at n = 5000 ... 10^5 uniform points in 2-D and 3-D (m = 2;
#               sizes from VANDREL_BENCH_PRODUCT_N), each in a child:
#               the build of the hierarchical matrix, one product of 17
#               columns (16 probes and the response) by each backend, the
#               relative error |K X - Y| / |K X| and the doubles stored; the
#               break-even is the number of products after which the build
#               has paid for itself (a fit makes 60 to 200)
#   fit1e5      the n = 10^5 2-D GCV fit (y = a smooth surface plus noise of
#               sd 0.1) with each product, each in a child process under
#               /usr/bin/time -v: time, peak resident memory, the difference
#               of log10(n lambda-hat), the ratio of the traces and the
#               largest difference of the fitted values over their range
#   product1e6  the build and one 17-column product at n = 10^6 (a child
#               under /usr/bin/time -v)
#   fit1e6      the n = 10^6 2-D GCV fit with the hierarchical product, its
#               control from VANDREL_BENCH_1E6_CONTROL (an R list
#               expression, default "list()")
# Threads: vandrel.threads from VANDREL_THREADS (default 4); the BLAS's
# from the caller.  Product tolerance VANDREL_BENCH_PRODUCT_TOL (1e-8).
#
#   Rscript bench/krylov_large.R <library path>
args <- commandArgs(trailingOnly = TRUE)
libpath <- if (length(args)) normalizePath(args[[1]]) else ""
threads <- as.integer(Sys.getenv("VANDREL_THREADS", "4"))
sections <- strsplit(Sys.getenv("VANDREL_BENCH_SECTIONS", "products fit1e5"), "[ ,]+")[[1]]
ptol <- as.numeric(Sys.getenv("VANDREL_BENCH_PRODUCT_TOL", "1e-8"))
if (nzchar(libpath)) .libPaths(c(libpath, .libPaths()))
suppressPackageStartupMessages(library(vandrel))
if (!.Call(vandrel:::C_vdr_hierarchical_available))
  stop("this build of vandrel has no hierarchical product (install libhmat-oss-dev and reinstall)")
cat(sprintf("BLAS preload: %s, OPENBLAS_NUM_THREADS=%s, vandrel.threads=%d, product.tol=%g\n",
            basename(Sys.getenv("LD_PRELOAD", "none")), Sys.getenv("OPENBLAS_NUM_THREADS", "unset"),
            threads, ptol))
outdir <- file.path(Sys.getenv("VANDREL_BENCH_OUT", "build"), "bench-krylov-large")
dir.create(outdir, recursive = TRUE, showWarnings = FALSE)
outdir <- normalizePath(outdir)

# A child process under /usr/bin/time -v running code that saves its
# results to `out`; the results with the peak resident memory (MB).
child <- function(code, out) {
  log <- paste0(out, ".time")
  prelude <- sprintf('if (nzchar("%s")) .libPaths(c("%s", .libPaths()))
    suppressPackageStartupMessages(library(vandrel)); options(vandrel.threads = %dL)',
    libpath, libpath, threads)
  status <- system2("/usr/bin/time", c("-v", file.path(R.home("bin"), "Rscript"), "-e",
                                       shQuote(paste(prelude, code, sep = "\n"))),
                    stderr = log)
  if (status != 0) { cat(readLines(log), sep = "\n"); stop("the child failed") }
  rss <- grep("Maximum resident set size", readLines(log), value = TRUE)
  c(readRDS(out), peak = as.numeric(sub(".*: *", "", rss)) / 1024)
}

if ("products" %in% sections) {
  # each size in a child, so that the peak memory is that of one build
  sizes <- as.integer(strsplit(Sys.getenv("VANDREL_BENCH_PRODUCT_N", "5000 10000 20000 50000 100000"),
                              "[ ,]+")[[1]])
  for (d in 2:3) for (n in sizes) {
    out <- file.path(outdir, sprintf("product-%d-%d.rds", d, n))
    r <- child(sprintf('
      set.seed(1); p <- matrix(runif(%dL * %dL), ncol = %dL); x <- matrix(rnorm(nrow(p) * 17), ncol = 17)
      sp <- function(k) .Call(vandrel:::C_vdr_square_product, p, 2L, x, k, %g, %dL, 1L)
      h <- sp(2L); e <- sp(1L)
      saveRDS(list(h = h[c("build", "apply", "stored")], e = e$apply,
                   err = sqrt(sum((h$y - e$y)^2) / sum(e$y^2))), "%s")',
      n, d, d, ptol, threads, out), out)
    h <- r$h
    cat(sprintf("d = %d n = %6d: hierarchical build %.2f s, product %.3f s (%.0f MB stored, peak %.0f MB); exact product %.3f s; relative error %.1e; break-even %s products\n",
                d, n, h$build, h$apply, h$stored * 8 / 2^20, r$peak, r$e, r$err,
                if (r$e > h$apply) format(round(h$build / (r$e - h$apply), 1)) else "no"))
  }
}

fit_code <- function(n, product, control, out) sprintf('
    set.seed(42); n <- %dL; x <- matrix(runif(2 * n), n)
    y <- sin(3 * x[, 1]) * cos(2 * x[, 2]) + x[, 2]^2 + rnorm(n, sd = 0.1)
    ctl <- modifyList(%s, list(product = "%s", product.tol = %g))
    t <- system.time(f <- tps(x, y, engine = "krylov", hat = FALSE, control = ctl))[["elapsed"]]
    saveRDS(list(time = t, loglambda = f$loglambda, edf = f$edf, fitted = f$fitted.values,
                 krylov = f$krylov), "%s")', n, control, product, ptol, out)

fit_line <- function(n, r)
  sprintf("n = %d GCV %s product: %.1f s, peak %.0f MB; log10 lambda %.4f (MC se %.4f), edf %.2f; probes %d, steps %d, cg steps %d, kernel passes %g",
          n, r$krylov$product, r$time, r$peak, r$loglambda, r$krylov$se.loglambda, r$edf,
          r$krylov$probes, r$krylov$steps, r$krylov$cg.steps, r$krylov$products)

if ("fit1e5" %in% sections) {
  res <- lapply(c("hierarchical", "exact"), function(pr) {
    out <- file.path(outdir, sprintf("fit-1e5-%s.rds", pr))
    r <- child(fit_code(100000L, pr, "list()", out), out)
    cat(fit_line(100000L, r), "\n")
    r
  })
  h <- res[[1]]; e <- res[[2]]
  cat(sprintf("n = 100000: hierarchical / exact time %.3f, memory %.2f; d log10 lambda %+.4f, edf ratio %.4f, max |fitted diff| / range %.2e\n",
              h$time / e$time, h$peak / e$peak, h$loglambda - e$loglambda, h$edf / e$edf,
              max(abs(h$fitted - e$fitted)) / diff(range(e$fitted))))
}

if ("product1e6" %in% sections) {
  out <- file.path(outdir, "product-1e6.rds")
  r <- child(sprintf('
    set.seed(1); n <- 1000000L; p <- matrix(runif(2 * n), n); x <- matrix(rnorm(n * 17), n)
    h <- .Call(vandrel:::C_vdr_square_product, p, 2L, x, 2L, %g, %dL, 1L)
    saveRDS(list(build = h$build, apply = h$apply, stored = h$stored), "%s")',
    ptol, threads, out), out)
  cat(sprintf("n = 10^6 hierarchical product: build %.1f s, one 17-column product %.2f s, stored %.0f MB, peak %.0f MB\n",
              r$build, r$apply, r$stored * 8 / 2^20, r$peak))
}

if ("fit1e6" %in% sections) {
  out <- file.path(outdir, "fit-1e6.rds")
  ctl <- Sys.getenv("VANDREL_BENCH_1E6_CONTROL", "list()")
  r <- child(fit_code(1000000L, "hierarchical", ctl, out), out)
  cat(fit_line(1000000L, r), sprintf("(control %s)\n", ctl))
}
