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
# Measured (reference BLAS, OPENBLAS_NUM_THREADS=1, vandrel.threads = 4, on
# a shared 15-core machine; tolerance 1e-8 unless said):
#   products, 2-D: n = 5000 build 0.19 s, product 0.026 s (exact 0.020 s);
#     10^4 0.48 s, 0.045 s (exact 0.071 s; break-even 18 products);
#     2 x 10^4 1.08 s, 0.130 s (0.298 s; 6); 5 x 10^4 3.1 s, 0.27 s (1.67 s;
#     2); 10^5 6.5 s, 0.85 s (5.6 s; 1.3), 1.0 GB stored; relative errors
#     1e-9 to 1.6e-9
#   products, 3-D (far higher ranks): 5000 0.98 s, 0.041 s (exact 0.021 s);
#     10^4 3.3 s, 0.092 s (0.048 s); 2 x 10^4 10 s, 0.285 s (0.285 s);
#     5 x 10^4 32 s, 0.88 s (1.29 s; 80); 10^5 81 s, 2.1 s (5.0 s; 28),
#     4.5 GB stored; relative errors 2.2e-9 to 3.5e-9
#   fit1e5: hierarchical 71.4 s, peak 2716 MB; exact 703.2 s, peak 1627 MB
#     (0.10 of the time); d log10 lambda 0.0000, edf ratio 1.0000, fitted
#     values within 2.8e-8 of their range; 32 probes, 50 steps, 122 passes
#   product1e6 at product.tol 1e-6: build 91 s (on one thread: the
#     assembly is the library's, sequential), one 17-column product 8.8 s,
#     9.6 GB stored, peak 10.4 GB (at 1e-8 about 13.6 GB stored)
#   fit1e6 with product.tol 1e-6 and list(probes = 4L, max.probes = 4L):
#     317 s, peak 13.4 GB; 70 steps, 92 passes, Monte-Carlo se of log10
#     lambda-hat 0.03.  The Lanczos bases take 8 MB per vector and run at
#     n = 10^6 (5 runs x 71 steps: 2.8 GB here); the default 16 probes
#     (17 runs) would need about 10 GB for them on top of the matrix.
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
