# Turning the status codes of the compiled routines into conditions.
#
# The engine holds every status with its sentence (src/engine/status.h):
# positive codes are failures (stop()); -1 and -2 say that the chosen
# smoothing parameter lies on the edge of the search range, -3 that the
# penalty's null space had to be enlarged and -4 that the default search
# took an interior local minimum over a lower criterion at the
# interpolating edge (warning()).  Here only what R adds: the names of
# this package's arguments and functions, after the engine's sentence.

.vd_hints <- list(
  shared = c(
    "-1" = "; to look further, give a wider search range in 'lambda' = c(lower, upper)",
    "-2" = "; to look further, give a wider search range in 'lambda' = c(lower, upper)",
    "-4" = "; for the minimum over a range that includes the edge, give the range in 'lambda' = c(lower, upper)"),
  vdr_tpss = c(
    "8"   = "; use a reduced basis (tpsbasis())",
    "108" = "; use a reduced basis (tpsbasis())",
    "205" = "; try engine = \"linpack\"",
    "208" = "; use a reduced basis (tpsbasis())"),
  dptpss_ = c(
    "2" = " (use 'linear' for covariates that may differ between replicates)",
    "8" = "; use fewer distinct points, or tpsbasis() with a reduced basis",
    "1008" = "; use fewer distinct points, or tpsbasis() with a reduced basis"),
  dtpkm_ = c(
    "8" = "; use fewer basis points, or a chunked fit (tpsbasis_chunked()) for many observations"),
  vdr_tps_krylov = c(
    "3" = "; try another control$seed, or engine = \"tridiagonal\"",
    "31" = "; use control$product = \"exact\"",
    "32" = "; use control$product = \"exact\" (or \"auto\"), or install the library and reinstall vandrel",
    "8" = "; lower control$max.probes or control$max.steps")
)

# The sentence of a status with R's hint, NULL when the engine has none
# (variant "nocov": the wording for a fit without covariates; method: the
# criterion that chose lambda).
.vd_lookup <- function(routine, info, variant = "", method = "GCV") {
  msg <- .Call(C_vdr_status_message, routine, as.integer(info), variant, method)
  if (!nzchar(msg)) return(NULL)
  hint <- function(h) if (!is.null(h) && !is.na(h[as.character(info)])) h[[as.character(info)]]
  paste0(msg, hint(.vd_hints[[routine]]) %||% hint(.vd_hints$shared))
}

# The warning of status -4 (and of the generalized fits' search, which
# follows the same rule).
.vd_interior_message <- function(method) .vd_lookup("", -4L, method = method)

# Every status that has a sentence: family (the routine), code, variant
# and the stage of the fit it comes from.
.vd_status_codes <- function() as.data.frame(.Call(C_vdr_status_codes))

# Drivers that hand a problem to the semi-norm driver report its failures
# with an offset: 1000 + k for the partial thin-plate driver.
.vd_offsets <- c(dptpss_ = 1000)

.vd_status <- function(info, routine, fixed = FALSE, covariates = TRUE, method = "GCV",
                       weights = NULL) {
  if (info == 0L) return(invisible(info))
  if (info < 0L) {
    # a fixed lambda sits on both limits of its search range by construction
    msg <- if (!(fixed && info %in% c(-1L, -2L))) .vd_lookup(routine, info, method = method)
    if (!is.null(msg)) warning(msg, call. = FALSE)
    return(invisible(info))
  }
  msg <- .vd_lookup(routine, info, if (covariates) "" else "nocov", method)
  if (is.null(msg)) msg <- sprintf("the fit failed (status %d of %s)", info, routine)
  stop(.vd_weights_blame(msg, info, routine, weights), call. = FALSE)
}

# Weights far apart in size leave the observations of the largest weights
# to determine the fit alone: when those few cannot determine the
# unpenalised part, the rank test fails on the weighted design although the
# points themselves are sound.  The message then names the weights.
.vd_weight_spread <- 1e8
.vd_weights_blame <- function(msg, info, routine, weights) {
  off <- if (routine %in% names(.vd_offsets)) .vd_offsets[[routine]] else 0
  k <- if (info > off) info - off else info
  rank <- k %in% c(102, 211, 221)
  if (is.null(weights) || !rank) return(msg)
  w <- weights[weights > 0]
  spread <- max(w) / min(w)
  if (!(spread > .vd_weight_spread)) return(msg)
  sprintf("the weighted fit is numerically singular: 'weights' span a factor of %s (largest over smallest positive weight), so the observations of the largest weights alone decide it, and they do not determine the polynomial or unpenalised part; give 'weights' within a narrower range (relative weights matter, not their scale)",
          format(signif(spread, 3)))
}

# The partial fit factors the penalty of its kernel part, Q2' Kuu Q2, by
# pivoted Cholesky and takes as penalised only the pivots above the rounding
# level of that factorisation.  The kernel's eigenvalues spread with the
# order m, the number of distinct points and how close they lie (in 1-D
# with m = 3 and 90 points on [0, 1] they span 1e15): the smallest pivots
# then fall below that level and the semi-norm driver moves their
# directions to the unpenalised part (isum(3) comes back above nnull).
# Their design columns K Q2 v are of the same rounding size, so those
# directions are determined neither by the penalty nor by the data: the
# unpenalised part is singular (1221), or, when its rank test passes, the
# fit cannot be mapped back to kernel coefficients (6).
# engine_ok: the model would run on the tridiagonal engine, which never
# factors the penalty.
.vd_ptps_rank_loss <- function(out, nnull, m, nuniq, engine_ok = FALSE) {
  lost <- out$isum[3] - nnull
  if (!(out$info %in% c(6L, 1221L)) || !(lost > 0)) return(invisible(NULL))
  stop(sprintf(paste0(
    "the kernel penalty of order 'm' = %d on these %d distinct points is numerically ",
    "singular: its eigenvalues span more than double precision resolves, so %d of its ",
    "directions fall to rounding level in the penalty and in the design alike and the ",
    "partial fit, which factors that penalty, cannot determine them; %s"), m, nuniq, lost,
    if (engine_ok) "use the default engine (engine = \"tridiagonal\"), which does not factor the penalty, a smaller 'm', or fewer or less closely spaced points in 'x'"
    else "use a smaller 'm' or fewer or less closely spaced points in 'x'"), call. = FALSE)
}
