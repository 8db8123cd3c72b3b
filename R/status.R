# Turning the status codes of the compiled routines into conditions.
#
# Positive codes are failures (stop()); -1 and -2 say that the chosen
# smoothing parameter lies on the edge of the search range, -3 that the
# penalty's null space had to be enlarged and -4 that the default search
# took an interior local minimum over a lower criterion at the
# interpolating edge (warning()).

# The warning of status -4 (and of the generalized fits' search, which
# follows the same rule).
.vd_interior_message <- function(method)
  sprintf("the %s criterion is lower at the interpolating (small lambda) edge of the search range than at its interior local minimum, which was chosen (duplicated observations, or replicates with almost no pure error, pull the criterion down towards interpolation); for the minimum over a range that includes the edge, give the range in 'lambda' = c(lower, upper)",
          method)

.vd_messages <- list(
  dtpss_ = c(
    "1"   = "invalid arguments: need at least one observation, m >= 1, d >= 1, 2m > d and 0 <= ngrid",
    "2"   = "two observations have the same coordinates but different covariate values",
    "3"   = "internal error: the real workspace is too short",
    "4"   = "internal error: the integer workspace is too short",
    "5"   = "too few distinct design points: the polynomial part and covariates need more distinct points than there are",
    "11"  = "the polynomial part could not be built for this order and dimension",
    "12"  = "internal error: a leading dimension is shorter than the number of points",
    "101" = "internal error: the decomposition workspace is too short",
    "102" = "the design is degenerate: the projected kernel is numerically rank deficient (points too close together or covariates collinear with the polynomial part?)",
    "103" = "the singular value decomposition of the projected kernel failed to converge",
    "104" = "internal error: the leading dimension of the projected kernel is too small",
    "201" = "too few distinct design points for the polynomial part and covariates",
    "202" = "invalid number of grid points",
    "203" = "internal error: the fit workspace is too short",
    "204" = "the search range is empty: lower limit above upper limit",
    "211" = "the kernel has no positive singular value",
    "212" = "the singular values of the kernel are not in order or not positive",
    "213" = "the search range is empty: lower limit above upper limit",
    "214" = "invalid number of grid points: the criterion table is shorter than the grid",
    "221" = "the polynomial part is numerically singular: covariates collinear with the polynomial terms, or too few distinct points",
    # the same failures of a fit without covariates
    "102.nocov" = "the design is degenerate: the projected kernel is numerically rank deficient (points too close together?)",
    "221.nocov" = "the polynomial part is numerically singular: the points in 'x' lie (nearly) on a curve or surface on which the polynomial terms are dependent (e.g. all on one line); 'x' needs points spread over the region"
  ),
  vdr_tpss = c(
    "6"   = "'df' cannot be reached: the trace of the fit lies between the number of polynomial and covariate terms and that plus the number of penalised directions the data determine; give a smaller 'df'",
    "7"   = "'weights' must be finite and non-negative with at least one positive value, and 'df' a number",
    "8"   = "not enough memory for a full thin-plate fit of this many distinct points; use a reduced basis",
    "9"   = "the fit could not be evaluated at the observations of weight zero",
    "105" = "the symmetric eigensolver failed to converge on the projected kernel",
    "108" = "not enough memory for the eigenvectors of the projected kernel; use a reduced basis",
    "205" = "the eigenvalue iteration on the tridiagonal form of the projected kernel failed to converge; try engine = \"linpack\"",
    "208" = "not enough memory for a full thin-plate fit of this many distinct points; use a reduced basis",
    "900" = "the fit was interrupted"
  ),
  dsnsm_ = c(
    "1"   = "invalid dimensions: need observations, columns, and nnull below the number of columns and the number of observations",
    "2"   = "internal error: the real workspace is too short",
    "3"   = "internal error: the integer workspace is too short",
    "4"   = "invalid number of grid points or negative truncation tolerance",
    "101" = "internal error: the leading dimension of the design or of the penalty is too small",
    "102" = "internal error: the store of the decomposition is too short",
    "103" = "internal error: the workspace of the decomposition is too short",
    "104" = "internal error: the integer workspace of the decomposition is too short",
    "105" = "the penalty is numerically zero: nothing is penalised (give a penalty with at least one positive eigenvalue, or fit by least squares)",
    "106" = "the penalty has lower rank than declared, and the unpenalised directions it leaves are as many as the observations: nothing is left to estimate the error",
    "111" = "the penalty has higher rank than ncol - nnull: 'nnull' is too large for this penalty",
    "112" = "internal error: the penalty has no columns or its leading dimension is too small",
    "121" = "the penalty factor is singular",
    "122" = "internal error: the sizes passed to the transformation of the design are out of range",
    "131" = "internal error: the workspace is too short for a design with more columns than residual degrees of freedom",
    "132" = "the truncation tolerance 'tau' is negative",
    "133" = "internal error: the leading dimension is too small for a design with more columns than rows",
    "134" = "the singular value decomposition failed to converge",
    "135" = "the singular value decomposition failed to converge",
    "136" = "the singular value decomposition failed to converge",
    "137" = "the singular value decomposition failed to converge",
    "138" = "too few observations for the unpenalised directions, or internal sizes out of range",
    "201" = "internal error: the sizes passed to the fit are out of range",
    "202" = "invalid number of grid points",
    "203" = "internal error: the store of the decomposition is too short for the fit",
    "204" = "internal error: the fit workspace is too short",
    "205" = "the search range is empty: lower limit above upper limit",
    "211" = "the penalised design has no positive singular value",
    "212" = "the singular values of the penalised design are not in order or not positive",
    "213" = "the search range is empty: lower limit above upper limit",
    "214" = "invalid number of grid points: the criterion table is shorter than the grid",
    "221" = "the unpenalised columns of the design are numerically collinear",
    "222" = "the penalty factor is singular: the penalised part cannot be mapped back to coefficients",
    "7"   = "'weights' must be non-negative and finite",
    "8"   = "not enough memory for the workspace of this fit",
    "301" = "'df' lies outside the traces this fit can reach: above the unpenalised dimension and at most that plus the number of positive singular values; choose a smaller 'df'"
  ),
  dptpss_ = c(
    "1"   = "invalid arguments: need at least one observation, m >= 1, d >= 1, 2m > d and 0 <= ngrid",
    "2"   = "two observations have the same coordinates but different values of 'covariates' (use 'linear' for covariates that may differ between replicates)",
    "3"   = "internal error: the real workspace is too short",
    "4"   = "internal error: the integer workspace is too short",
    "5"   = "the polynomial part could not be built for this order and dimension",
    "6"   = "the penalty has lower rank than expected (design points nearly collinear?): the fit cannot be mapped back to kernel coefficients",
    "1001" = "too few distinct design points for the polynomial part and 'covariates'",
    "1003" = "internal error: the integer workspace is too short",
    "8"   = "not enough memory for the workspace of this fit: use fewer distinct points, or tpsbasis() with a reduced basis"
  ),
  dtpkm_ = c(
    "1"   = "invalid arguments: need more observations and more basis points than polynomial terms, and 2m > d",
    "2"   = "internal error: the real workspace is too short",
    "3"   = "internal error: the integer workspace is too short",
    "4"   = "invalid number of grid points or negative truncation tolerance",
    "101" = "more basis points than observations",
    "8"   = "not enough memory for the workspace of this fit: use fewer basis points, or a chunked fit (tpsbasis_chunked()) for many observations"
  )
)

# Every status each routine can return (its header comment lists them):
# with the offsets below, each has a sentence in .vd_messages.
.vd_status_codes <- list(
  dtpss_ = c(1:5, 11:12, 101:104, 201:204, 211:214, 221),
  vdr_tpss = c(1:9, 11:12, 101:105, 108, 201:204, 211:214, 221),
  dsnsm_ = c(1:4, 101:106, 111:112, 121:122, 131:138, 201:205, 211:214, 221:222),
  dptpss_ = c(1:6, 1000 + c(1:4, 101:106, 111:112, 121:122, 131:138, 201:205, 211:214, 221:222)),
  dtpkm_ = c(1:4, 101:106, 111:112, 121:122, 131:138, 201:205, 211:214, 221:222)
)

# Drivers that hand a problem to the semi-norm driver report its failures
# with an offset: 1000 + k for the partial thin-plate driver.
.vd_offsets <- list(vdr_tpss = c(base = 0, of = "dtpss_"),
                    dptpss_ = c(base = 1000, of = "dsnsm_"),
                    dtpkm_ = c(base = 0, of = "dsnsm_"))

.vd_status <- function(info, routine, fixed = FALSE, covariates = TRUE, method = "GCV",
                       weights = NULL) {
  if (info == 0L) return(invisible(info))
  if (info == -1L || info == -2L) {
    # a fixed lambda sits on both limits of its search range by construction
    if (!fixed)
      warning(sprintf("the %s minimum lies at the %s edge of the search range; the chosen lambda may not minimise %s; to look further, give a wider search range in 'lambda' = c(lower, upper)",
                      method, if (info == -1L) "lower" else "upper", method), call. = FALSE)
    return(invisible(info))
  }
  if (info == -3L) {
    warning("the penalty has lower rank than declared: its null space was enlarged", call. = FALSE)
    return(invisible(info))
  }
  if (info == -4L) {
    warning(.vd_interior_message(method), call. = FALSE)
    return(invisible(info))
  }
  msg <- if (!covariates) .vd_lookup(routine, paste0(info, ".nocov"))
  if (is.null(msg)) msg <- .vd_lookup(routine, info)
  off <- .vd_offsets[[routine]]
  if (is.null(msg) && !is.null(off) && info > as.numeric(off[["base"]])) {
    k <- info - as.numeric(off[["base"]])
    if (!covariates) msg <- .vd_lookup(off[["of"]], paste0(k, ".nocov"))
    if (is.null(msg)) msg <- .vd_lookup(off[["of"]], k)
  }
  if (is.null(msg)) msg <- sprintf("the fit failed (status %d of %s)", info, routine)
  stop(.vd_weights_blame(msg, info, routine, weights), call. = FALSE)
}

# Weights far apart in size leave the observations of the largest weights
# to determine the fit alone: when those few cannot determine the
# unpenalised part, the rank test fails on the weighted design although the
# points themselves are sound.  The message then names the weights.
.vd_weight_spread <- 1e8
.vd_weights_blame <- function(msg, info, routine, weights) {
  off <- .vd_offsets[[routine]]
  k <- if (!is.null(off) && info > as.numeric(off[["base"]])) info - as.numeric(off[["base"]])
       else info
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

.vd_lookup <- function(routine, info) {
  msgs <- .vd_messages[[routine]]
  key <- as.character(info)
  if (is.null(msgs) || is.na(msgs[key])) NULL else msgs[[key]]
}
