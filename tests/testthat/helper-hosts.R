# The table of fits and bad inputs that every host runs alike
# (tests/testthat/fixtures/hosts.tsv on the data of hosts_data.csv): each row
# names a data set, its coordinates and responses, the arguments of the fit
# as key=value pairs (R's names) and what must come of it: a fit, a fit with
# a warning, or an error whose message begins with the engine's sentence.

hosts_dir <- function(root = NULL) {
  if (is.null(root)) return(testthat::test_path("fixtures"))
  file.path(root, "tests", "testthat", "fixtures")
}

hosts_table <- function(root = NULL) {
  dir <- hosts_dir(root)
  list(cases = utils::read.delim(file.path(dir, "hosts.tsv"), colClasses = "character",
                                 quote = "", na.strings = character()),
       data = utils::read.csv(file.path(dir, "hosts_data.csv"), stringsAsFactors = FALSE))
}

# The arguments of a row as a named list of character strings.
hosts_args <- function(s) {
  if (!nzchar(s)) return(list())
  kv <- strsplit(strsplit(s, ";", fixed = TRUE)[[1L]], "=", fixed = TRUE)
  stats::setNames(lapply(kv, `[[`, 2L), vapply(kv, `[[`, "", 1L))
}

hosts_num <- function(v) as.numeric(strsplit(v, ",", fixed = TRUE)[[1L]])

# The data of a row with its edits (na=col:row, negate=col:row,
# zero=col:row, big=col:row:value, times=col:factor), then the call of
# tps().
hosts_fit <- function(row, data) {
  d <- data[data$set == row$set, , drop = FALSE]
  a <- hosts_args(row$args)
  edit <- function(key, f) if (!is.null(a[[key]])) {
    p <- strsplit(a[[key]], ":", fixed = TRUE)[[1L]]
    d[[p[1L]]][as.integer(p[2L])] <<- f(d[[p[1L]]][as.integer(p[2L])], p)
  }
  edit("na", function(v, p) NA)
  edit("negate", function(v, p) -v)
  edit("zero", function(v, p) 0)
  edit("big", function(v, p) as.numeric(p[3L]))
  if (!is.null(a[["times"]])) {
    p <- strsplit(a[["times"]], ":", fixed = TRUE)[[1L]]
    d[[p[1L]]] <- d[[p[1L]]] * as.numeric(p[2L])
  }
  cols <- function(s) as.matrix(d[strsplit(s, ",", fixed = TRUE)[[1L]]])
  x <- unname(cols(row$coords))
  y <- cols(row$y)
  y <- if (ncol(y) == 1L) as.vector(y) else unname(y)
  args <- list(x = x, y = y)
  if (!is.null(a[["m"]])) args$m <- hosts_num(a[["m"]])
  if (!is.null(a[["lambda"]])) args$lambda <- hosts_num(a[["lambda"]])
  if (!is.null(a[["df"]])) args$df <- hosts_num(a[["df"]])
  if (!is.null(a[["method"]])) args$method <- a[["method"]]
  if (!is.null(a[["scale"]])) args$scale <- hosts_num(a[["scale"]])
  if (!is.null(a[["weights"]])) args$weights <- d[[a[["weights"]]]]
  if (!is.null(a[["offset"]])) args$offset <- d[[a[["offset"]]]]
  if (!is.null(a[["covariates"]])) args$covariates <- d[[a[["covariates"]]]]
  do.call(tps, args)
}

# A row run: list(fit, message) with the message of its error or warning
# ("" for none; the first warning that is not about the search's edges).
hosts_run <- function(row, data) {
  msg <- ""
  fit <- withCallingHandlers(
    tryCatch(hosts_fit(row, data), error = function(e) { msg <<- conditionMessage(e); NULL }),
    warning = function(w) {
      if (!nzchar(msg) && !grepl("edge of the search range", conditionMessage(w)))
        msg <<- conditionMessage(w)
      invokeRestart("muffleWarning")
    })
  list(fit = fit, message = msg)
}

# The numbers every host reports of a fit, one entry per response.
hosts_numbers <- function(fit) {
  list(lambda = fit$lambda, edf = fit$edf, gcv = fit$gcv, sigma2 = fit$sigma2,
       fitted = as.vector(fitted(fit)))
}
