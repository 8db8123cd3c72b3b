# Run the testthat suite against the vandrel installed in the library given
# as the first argument, print "N passed, N failed" as the last line and exit
# non-zero when anything failed.
args <- commandArgs(trailingOnly = TRUE)
lib <- if (length(args)) normalizePath(args[[1]]) else NULL
if (!is.null(lib)) .libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages({
  library(testthat)
  library(vandrel)
})
# every failure is listed, not only the first ten
options(testthat.summary.max_reports = Inf)
Sys.setenv(TESTTHAT_MAX_FAILS = Inf)
res <- testthat::test_dir("tests/testthat", reporter = "summary",
                          stop_on_failure = FALSE, load_package = "none")
df <- as.data.frame(res)
failed <- sum(df$failed) + sum(df$error)
# expectations that held (testthat's nb also counts warnings and skips)
passed <- sum(df$passed)
cat(sprintf("%d passed, %d failed\n", passed, failed))
quit(status = if (failed > 0) 1 else 0)
