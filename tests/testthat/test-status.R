# The statuses of the compiled fits: one table in the engine, the sentence
# of each, and how R turns it into a condition.

codes <- vandrel:::.vd_status_codes()
sentence <- function(family, code, variant = "", method = "GCV")
  .Call(vandrel:::C_vdr_status_message, family, as.integer(code), variant, method)
condition <- function(code, family, variant)
  tryCatch(vandrel:::.vd_status(code, family, covariates = variant != "nocov"),
           error = function(e) list(kind = "error", msg = conditionMessage(e)),
           warning = function(w) list(kind = "warning", msg = conditionMessage(w)))

test_that("every status has the engine's sentence, failures as errors and warnings as warnings", {
  expect_gt(nrow(codes), 150)
  expect_false(anyDuplicated(codes[c("family", "code", "variant")]) > 0)
  expect_true(all(codes$stage %in% c("setup", "decomposition", "search", "evaluation",
                                     "memory", "interrupt")))
  for (i in seq_len(nrow(codes))) {
    r <- codes[i, ]
    label <- paste(r$family, r$code, r$variant)
    s <- sentence(r$family, r$code, r$variant)
    expect_true(nzchar(s) && !grepl("{criterion}", s, fixed = TRUE), label = label)
    got <- condition(r$code, r$family, r$variant)
    expect_identical(got$kind, if (r$code < 0) "warning" else "error", label = label)
    # R says the engine's sentence, then at most a hint of its own
    expect_true(startsWith(got$msg, s), label = label)
  }
})

test_that("the codes each routine has returned keep their sentences and the links between routines", {
  cases <- list(
    list("dtpss_", 102, "", "covariates collinear with the polynomial part"),
    list("vdr_tpss", 102, "nocov", "points too close together\\?\\)$"),
    list("vdr_tpss", 221, "nocov", "points in 'x' lie \\(nearly\\) on a curve"),
    list("vdr_tpss", 205, "", "failed to converge; try engine = \"linpack\"$"),
    list("dptpss_", 1221, "", "^the unpenalised columns of the design are numerically collinear$"),
    list("dptpss_", 1301, "", "^'df' lies outside the traces"),
    list("dptpss_", 2, "", "different values of 'covariates' \\(use 'linear'"),
    list("dtpkm_", 221, "", "^the unpenalised columns of the design are numerically collinear$"),
    list("dtpkm_", 101, "", "^more basis points than observations$"),
    list("dsnsm_", 900, "", "^the fit was interrupted$"))
  for (k in cases)
    expect_match(condition(k[[2]], k[[1]], k[[3]])$msg, k[[4]], label = paste(k[1:2]))
  # codes no routine returns keep the fallback that names them
  expect_error(vandrel:::.vd_status(999L, "dtpss_"), "status 999 of dtpss_")
  expect_silent(vandrel:::.vd_status(-7L, "dtpss_"))
  expect_identical(sentence("dptpss_", 221), "")
})

test_that("out of memory is one sentence whatever code carries it", {
  mem <- codes[codes$stage == "memory", ]
  expect_setequal(paste(mem$family, mem$code),
                  c("vdr_tpss 8", "vdr_tpss 108", "vdr_tpss 208", "dsnsm_ 8", "dptpss_ 8", "dptpss_ 1008",
                    "dtpkm_ 8", "vdr_tps_krylov 8", "vdr_krylov_cg 8"))
  expect_length(unique(mapply(sentence, mem$family, mem$code)), 1L)
  expect_match(condition(8L, "dtpkm_", "")$msg, "not enough memory.*tpsbasis_chunked\\(\\)")
})

test_that("the warnings of the search name the criterion that chose lambda", {
  for (meth in c("GCV", "GML")) {
    expect_warning(vandrel:::.vd_status(-1L, "dsnsm_", method = meth),
                   sprintf("^the %s minimum lies at the lower edge.*not minimise %s; to look further.*'lambda' = c\\(lower, upper\\)$",
                           meth, meth))
    expect_match(vandrel:::.vd_interior_message(meth),
                 sprintf("^the %s criterion is lower at the interpolating", meth))
  }
  expect_silent(vandrel:::.vd_status(-2L, "dtpkm_", fixed = TRUE))
  expect_warning(vandrel:::.vd_status(-3L, "dtpkm_", fixed = TRUE), "null space was enlarged")
})

test_that("the status entries refuse arguments of the wrong kind", {
  expect_error(.Call(vandrel:::C_vdr_status_message, 1, 2L, "", "GCV"), "'family' must be one string")
  expect_error(.Call(vandrel:::C_vdr_status_message, "dtpss_", 2, "", "GCV"), "'code' must be one integer")
  expect_error(.Call(vandrel:::C_vdr_status_message, "dtpss_", 2L, NA_character_, "GCV"),
               "'variant' must be one string")
})
