# The generalized fit in the engine (src/engine/glm_engine.h): the
# penalised IRLS, the search of lambda and the summaries of the fit run in
# compiled code for the families the engine names -- gaussian, poisson,
# binomial, Gamma, inverse.gaussian, quasipoisson, quasibinomial with the
# links it takes -- on the held problem that .vd_glm_model() built.  A
# family R cannot hand to the engine (one made by the user, or a family of
# these names with changed functions), a target 'df' and control$trace =
# TRUE keep the IRLS written in R (family.R); so do the chunked fits.

# The engine's spelling of a family given by name ("gamma",
# "inverse_gaussian" for the stats package's Gamma, inverse.gaussian), or
# the name itself.
.vd_glm_name <- function(name) {
  switch(name, gamma = "Gamma", inverse_gaussian = "inverse.gaussian", name)
}

# TRUE when the engine fits the family object: a family of the stats
# package of a name and link the engine takes, with its functions as
# that package makes them.
.vd_glm_engine_family <- function(fam) {
  if (!is.character(fam$family) || !is.character(fam$link) ||
      .Call(C_vdr_glm_check, fam$family, fam$link, NULL, NULL) != 0L) return(FALSE)
  ref <- tryCatch(get(fam$family, envir = asNamespace("stats"), mode = "function")(link = fam$link),
                  error = function(e) NULL)
  if (is.null(ref)) return(FALSE)
  same <- function(f) identical(body(fam[[f]]), body(ref[[f]])) &&
    identical(formals(fam[[f]]), formals(ref[[f]]))
  all(vapply(c("linkfun", "linkinv", "mu.eta", "variance", "dev.resids", "validmu", "valideta"),
             same, logical(1))) && identical(fam$initialize, ref$initialize)
}

# The engine's check of a response (a vector) and the prior weights
# against a family it fits: its sentence as an error.
.vd_glm_engine_check <- function(fam, y, pw) {
  st <- .Call(C_vdr_glm_check, fam$family, fam$link, as.double(y), as.double(pw))
  if (st != 0L) stop(.vd_lookup("vdr_glm", st), call. = FALSE)
  invisible()
}

# TRUE when the fit of the state st goes to the engine.
.vd_glm_use_engine <- function(st, args) {
  is.null(args$df) && !isTRUE(st$ctl$trace) && !is.null(st$sol$form) &&
    .vd_glm_engine_family(st$fam)
}

# The sentence of a warning of the engine's fit, with R's names in it.
.vd_glm_engine_warning <- function(code, r, method) {
  if (code == -4L) return(.vd_interior_message(method))
  msg <- .vd_lookup("vdr_glm", code, method = method)
  if (code == -11L)
    msg <- sub("the iterations allowed (maxit)", sprintf("%d iterations (control$maxit)", r$iter),
               msg, fixed = TRUE)
  msg
}

# The generalized fit of the state st (see .vd_glm) in the engine, turned
# into the fit object of .vd_glm_result().
.vd_glm_engine_fit <- function(skel, st, args, call, method, lamf, wbar, resp) {
  sol <- st$sol
  req <- list(family = st$fam$family, link = st$fam$link, y = resp$y, pw = resp$pw,
              offset = st$offset, criterion = as.integer(method == "GML"),
              lambda = if (!is.null(args$lambda)) as.double(args$lambda), lamf = lamf,
              cost = as.double(st$cost), epsilon = st$ctl$epsilon, maxit = st$ctl$maxit,
              hat = isTRUE(args$hat))
  r <- .Call(C_vdr_glm_fit, sol$form, if (isTRUE(sol$full)) as.integer(sol$idx), sol$g2,
             as.integer(c(sol$q, sol$r)), req)
  if (r$status != 0L) stop(.vd_lookup("vdr_glm", r$status, method = method), call. = FALSE)
  for (k in r$warnings) warning(.vd_glm_engine_warning(k, r, method), call. = FALSE)
  fit <- list(beta = r$beta, eta = r$eta, mu = r$mu, w = r$w, dev = r$deviance, edf = r$edf,
              iter = r$iter, converged = r$converged, a = r$a, hat = r$hat, chosen = r$chosen,
              pearson = r$pearson, scale = r$scale, null.deviance = r$null.deviance)
  tab <- if (length(r$crit.loglambda))
    data.frame(loglambda = r$crit.loglambda - log10(lamf / wbar), score = r$crit.score)
  .vd_glm_result(skel, st, fit, list(score = r$score, phi = r$phi), call, method, tab, lamf,
                 wbar, resp)
}
