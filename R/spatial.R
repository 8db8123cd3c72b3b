# Spatial data as users hold it: points of the sf package.  An sf object as
# `data` of a formula fit contributes its point coordinates as variables,
# named as sf::st_coordinates() names them (X, Y and Z when present); a
# formula whose right-hand side is 1 (temp ~ 1) fits the surface over
# those coordinates, any other names the variables it lists (which may
# include X and Y).  predict() takes sf points as newdata.  sf is
# suggested, not required: it is loaded only when such an object is met.

.vd_is_sf <- function(x) inherits(x, "sf")

.vd_need_sf <- function() {
  if (!requireNamespace("sf", quietly = TRUE))
    stop("an sf object needs the sf package: install.packages(\"sf\")", call. = FALSE)
}

# The attributes of sf points with their coordinates as columns.
.vd_sf_frame <- function(x) {
  .vd_need_sf()
  gt <- unique(as.character(sf::st_geometry_type(x)))
  if (!all(gt == "POINT"))
    stop(sprintf("an sf object of points is needed, but its geometries are %s: take sf::st_centroid() or sf::st_cast(x, \"POINT\") first",
                 paste(gt, collapse = ", ")), call. = FALSE)
  xy <- sf::st_coordinates(x)
  df <- sf::st_drop_geometry(x)
  clash <- intersect(colnames(xy), names(df))
  if (length(clash))
    stop(sprintf("the sf object has attribute columns named like its coordinates (%s): rename them",
                 paste(clash, collapse = ", ")), call. = FALSE)
  out <- cbind(as.data.frame(df), as.data.frame(xy))
  row.names(out) <- row.names(df)
  out
}

# The call and formula of a formula fit whose data may be sf points: the
# data replaced by .vd_sf_frame(), a right-hand side of 1 by the
# coordinates.  Other data leave both as they are.
.vd_sf_call <- function(call, formula, env) {
  if (is.null(call$data)) return(list(call = call, formula = formula))
  data <- eval(call$data, env)
  if (!.vd_is_sf(data)) return(list(call = call, formula = formula))
  df <- .vd_sf_frame(data)
  if (is.null(call$scale) && isTRUE(sf::st_is_longlat(data)))
    warning("the sf points have geographic coordinates (longitude and latitude in degrees), which the isotropic thin-plate penalty cannot compare: a degree of longitude shrinks with latitude; project them to metres or km first (sf::st_transform() to a projected CRS), or give 'scale'",
            call. = FALSE)
  call$data <- df
  if (inherits(formula, "formula") && length(formula) == 3L &&
      (identical(formula[[3L]], 1) || identical(formula[[3L]], 1L))) {
    vars <- colnames(sf::st_coordinates(data))
    f <- stats::reformulate(vars, response = formula[[2L]])
    environment(f) <- environment(formula)
    formula <- f
  }
  call$formula <- formula
  list(call = call, formula = formula)
}

# New data given as sf points: a data frame of attributes and coordinates
# for a formula fit, the coordinate matrix for a matrix fit.
.vd_sf_newdata <- function(object, newdata) {
  if (!.vd_is_sf(newdata)) return(newdata)
  if (!is.null(object$terms)) .vd_sf_frame(newdata) else {
    .vd_sf_frame(newdata[seq_len(min(1L, nrow(newdata))), ])   # checks the geometry
    sf::st_coordinates(newdata)
  }
}

# The call with which a formula method builds its model frame, and the
# formula it fits: sf data (above), then a matrix response (multi.R).
.vd_frame_call <- function(call, formula, env) {
  sp <- .vd_sf_call(call, formula, env)
  list(call = .vd_multi_na(sp$call, sp$formula, env), formula = sp$formula)
}

# Coordinates that look like degrees beside others in metres: the penalty
# treats a unit of every coordinate alike, so longitude and latitude in
# degrees (values within [-180, 180]) beside, say, elevation in metres
# (values beyond 180) make the fit a function of the metres alone.  The
# rule asks for both kinds of column and ranges at least 100 times apart;
# coordinates of comparable ranges never warn.  names: one per column.
.vd_degree_check <- function(x, names) {
  # the rule and its sentence are the engine's (vdr_prep_units)
  msg <- .Call(C_vdr_prep_units, x, as.character(names), "x")
  if (is.null(msg)) return(invisible())
  # a class of its own, so that a fit handing x on to another says it once
  warning(structure(class = c("vd_units_warning", "warning", "condition"),
                    list(message = paste0(msg, " (\"auto\", or one multiplier per coordinate)"),
                         call = NULL)))
}
