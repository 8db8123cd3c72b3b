# Inference and the model methods of a fit: coefficient tables, the
# approximate test of the smooth, anova(), drop1(), extractAIC(),
# simulate(), model.matrix() and family().
#
# Every fit is linear in its coefficients, eta = N theta + M gamma: N the
# unpenalised columns (the polynomial part, covariates and linear terms of
# a thin-plate fit; the null space of S for snsm()), M the penalised ones
# (the kernels at the centres; the range of S), and the posterior
# covariance of the coefficients, V = phi (X'WX + S_a)^-1 (vcov()), gives
# Wald statistics for both (se.R).

# Whether the scale of a fit is known (binomial, Poisson): z and chi-square
# then, t and F with n - edf degrees of freedom otherwise.
.vd_scale_known <- function(object) isTRUE(object$scale.known)

.vd_resid_df <- function(object) .vd_nused(object) - object$edf

# ---- polynomial coefficients in the user's units ----
#
# A thin-plate fit works in the coordinates u = (a x - c) / s (a the
# relative scales of the axes, c the centre, s one power of two), its
# polynomial part p(u) = T(u)' b and kernels E(|u - v_i|) at its centres.
# In the user's coordinates the monomials of u are polynomials of x of no
# higher degree: u^e = prod_j sum_k choose(e_j, k_j) (a_j / s)^k_j
# (-c_j / s)^(e_j - k_j) x_j^k_j, a triangular map A of the coefficients.
# In even dimensions the kernel E(r) = theta r^(2m-d) log r is not
# homogeneous: E(r / s) = s^-(2m-d) (E(r) - theta log(s) r^(2m-d)), and on
# kernel coefficients c that annihilate the polynomials, sum c_i
# |u - v_i|^(2m-d) is itself a polynomial of degree below m.  The fit's
# polynomial part, as the model in the user's coordinates defines it
# (kernels E(|a (x - x_i)|)), is then A (b - theta log(s) G c), G the
# coefficients of that polynomial.  L maps coef() to those coefficients.
.vd_poly_map <- function(object) {
  p <- length(object$coefficients); np <- object$npoly
  L <- matrix(0, np, p)
  L[, seq_len(np)] <- diag(1, np)
  tr <- object$coord
  if (is.null(tr)) return(L)
  m <- object$m; d <- object$d
  ex <- .vd_exponents(m, d)
  ax <- (tr$axis %||% rep(1, d)) / tr$scale
  sh <- -tr$centre / tr$scale
  A <- matrix(0, np, np)
  for (e in seq_len(np)) for (k in seq_len(np)) {
    if (any(ex[k, ] > ex[e, ])) next
    A[k, e] <- prod(choose(ex[e, ], ex[k, ]) * ax^ex[k, ] * sh^(ex[e, ] - ex[k, ]))
  }
  kern <- (np + object$ncovar) + seq_len(p - np - object$ncovar)
  if (d %% 2L == 0L && tr$scale != 1 && length(kern)) {
    v <- object$centres.scaled
    k2 <- 2 * m - d
    theta <- .vd_kmat(m, matrix(0, 1L, d), matrix(c(exp(1), rep(0, d - 1L)), 1L)) / exp(k2)
    U <- as.matrix(expand.grid(rep(list(seq(-1, 1, length.out = m + 1L)), d)))
    D2 <- outer(rowSums(U^2), rowSums(v^2), "+") - 2 * tcrossprod(U, v)
    G <- qr.coef(qr(.vd_tmat(m, U)), pmax(D2, 0)^(k2 / 2))
    L[, kern] <- -drop(theta) * log(tr$scale) * G
  }
  A %*% L
}

# ---- the coefficient table ----

# Estimates, standard errors, t (or z) values and p-values of the
# unpenalised coefficients: the polynomial part in the user's units, the
# covariates and linear terms as they are (for snsm(), the columns of X
# that S leaves unpenalised).  attr "V": their covariance.
.vd_coef_table <- function(object, V = vcov(object)) {
  b <- unname(object$coefficients)
  if (inherits(object, "snsm")) {
    keep <- which(rowSums(abs(object$S)) == 0)
    L <- diag(1, length(b))[keep, , drop = FALSE]
    rn <- names(object$coefficients)[keep]
  } else {
    q <- object$npoly + object$ncovar
    L <- rbind(.vd_poly_map(object),
               diag(1, length(b))[object$npoly + seq_len(object$ncovar), , drop = FALSE])
    rn <- names(object$coefficients)[seq_len(q)]
  }
  est <- drop(L %*% b)
  Vb <- L %*% unname(V) %*% t(L)
  se <- sqrt(pmax(diag(Vb), 0))
  stat <- est / se
  known <- .vd_scale_known(object)
  p <- if (known) 2 * stats::pnorm(-abs(stat)) else 2 * stats::pt(-abs(stat), .vd_resid_df(object))
  tab <- cbind(est, se, stat, p)
  dimnames(tab) <- list(rn, c("Estimate", "Std. Error", if (known) c("z value", "Pr(>|z|)")
                                                         else c("t value", "Pr(>|t|)")))
  structure(tab, V = Vb)
}

# ---- the smooth ----

# The two blocks of the design at the observations that take part, each row
# scaled by the square root of its weight (the prior weights scaled to mean
# 1; the working weights of a generalized fit), and the penalised
# coefficients gamma = Tg beta (for thin-plate fits, the kernel
# coefficients: the indices pen).
.vd_design_blocks <- function(object) {
  X <- model.matrix(object)
  if (inherits(object, "vdglm")) {
    w <- object$weights * (object$prior.weights > 0)
  } else {
    w <- .vd_sqrt_weights(object)^2
  }
  pos <- w > 0
  X <- sqrt(w[pos]) * X[pos, , drop = FALSE]
  p <- ncol(X)
  if (inherits(object, "snsm")) {
    e <- .vd_snsm_model(object)   # the eigenvectors of S: null space V0, range V1
    return(list(N = X %*% e$V0, M = X %*% e$V1, Tg = t(e$V1)))
  }
  q <- object$npoly + object$ncovar
  list(N = X[, seq_len(q), drop = FALSE], M = X[, -seq_len(q), drop = FALSE],
       pen = seq_len(p)[-seq_len(q)])
}

# The approximate test of the smooth beyond the unpenalised part: the part
# of the fitted smooth at the data orthogonal to the unpenalised columns,
# f = (I - H_N) M gamma = Q R gamma, and the Wald statistic
# T = (R gamma)' Vr^(r-) (R gamma), Vr = R V_gamma R', on the rank-r
# pseudo-inverse, r the edf of the smooth rounded to a whole number (at
# least 1).  Reference: F(r, n - edf) for T / r when the scale is
# estimated, chi-square(r) when it is known.
.vd_smooth_test <- function(object, V = vcov(object)) {
  bl <- .vd_design_blocks(object)
  M2 <- if (ncol(bl$N)) qr.resid(qr(bl$N), bl$M) else bl$M
  qm <- qr(M2, LAPACK = TRUE)
  R <- qr.R(qm)[, order(qm$pivot), drop = FALSE]
  b <- unname(object$coefficients); V <- unname(V)
  if (is.null(bl$pen)) {
    g <- drop(R %*% (bl$Tg %*% b))
    Vr <- R %*% tcrossprod(bl$Tg %*% V, bl$Tg) %*% t(R)
  } else {
    g <- drop(R %*% b[bl$pen])
    Vr <- R %*% tcrossprod(V[bl$pen, bl$pen, drop = FALSE], R)
  }
  ev <- eigen((Vr + t(Vr)) / 2, symmetric = TRUE)
  edf <- object$edf - if (inherits(object, "snsm")) object$nnull
                      else object$npoly + object$ncovar
  ok <- sum(ev$values > max(ev$values) * 1e-10)
  r <- as.integer(min(max(1, round(edf)), ok))
  stat <- sum((crossprod(ev$vectors[, seq_len(r), drop = FALSE], g))^2 /
                ev$values[seq_len(r)])
  known <- .vd_scale_known(object)
  if (known) {
    out <- cbind(edf, r, stat, stats::pchisq(stat, r, lower.tail = FALSE))
    colnames(out) <- c("edf", "Ref.df", "Chi.sq", "p-value")
  } else {
    out <- cbind(edf, r, stat / r, stats::pf(stat / r, r, .vd_resid_df(object),
                                             lower.tail = FALSE))
    colnames(out) <- c("edf", "Ref.df", "F", "p-value")
  }
  rownames(out) <- if (inherits(object, "snsm")) "penalised part" else "smooth"
  out
}

# The inference summary() reports, or the reason it cannot be given.  The
# posterior covariance costs O(p^3) for p coefficients and p x p arrays: fits
# of more than options(vandrel.summary.max) (3000) are left without it.
.vd_inference <- function(object) {
  p <- length(object$coefficients)
  limit <- getOption("vandrel.summary.max", 3000L)
  if (p > limit)
    return(.vd_no_inference(object, sprintf("not computed for %d coefficients (above options(vandrel.summary.max = %d)); set that option higher to have them",
                                            p, limit)))
  tryCatch({
    V <- vcov(object)
    list(coef.table = .vd_coef_table(object, V), smooth.table = .vd_smooth_test(object, V),
         poly.units = .vd_poly_units(object))
  }, error = function(e) .vd_no_inference(object, conditionMessage(e)))
}

# Why there are no standard errors, and the estimates alone.
.vd_no_inference <- function(object, why)
  list(inference.note = why, null.user = tryCatch(.vd_null_user(object), error = function(e) NULL),
       poly.units = .vd_poly_units(object))

# The unpenalised coefficients in the user's units, without their errors.
.vd_null_user <- function(object) {
  q <- object$npoly + object$ncovar
  b <- object$coefficients
  stats::setNames(c(drop(.vd_poly_map(object) %*% unname(b)),
                    b[object$npoly + seq_len(object$ncovar)]), names(b)[seq_len(q)])
}

# How the polynomial coefficients of a table are expressed.
.vd_poly_units <- function(object) {
  if (inherits(object, "snsm") || is.null(object$coord)) return(NULL)
  "polynomial coefficients in the units of the coordinates"
}

.vd_print_inference <- function(x, digits) {
  head <- paste0("\nUnpenalised coefficients",
                 if (!is.null(x$poly.units)) paste0(" (", x$poly.units, ")"), ":\n")
  if (!is.null(x$inference.note)) {
    if (length(x$null.user)) { cat(head); print(signif(x$null.user, digits)) }
    cat("No standard errors: ", x$inference.note, "\n", sep = "")
    return(invisible())
  }
  if (nrow(x$coef.table)) { cat(head); stats::printCoefmat(x$coef.table, digits = digits) }
  cat("\nApproximate significance of the smooth:\n")
  stats::printCoefmat(x$smooth.table, digits = digits, has.Pvalue = TRUE, P.values = TRUE,
                      cs.ind = integer(0), tst.ind = 3L)
  invisible()
}

# ---- model.matrix, family, extractAIC ----

# The design whose product with coef() gives the fitted values (the linear
# predictor of a generalized fit) at the observations of the fit: the
# monomials in the fit's centred and scaled coordinates (those of coef()),
# the covariates and linear terms, and the kernels at the centres (the
# distinct design points; the basis points of a reduced-basis fit).
model.matrix.vdfit <- function(object, ...) {
  .vd_check_dots(..., .fun = "model.matrix")
  if (!is.null(object$chunked) || (is.null(object$x) && is.null(object$X)))
    stop("a chunked fit keeps no design: build it chunk by chunk from the data", call. = FALSE)
  if (inherits(object, "snsm")) {
    X <- object$X
  } else {
    xs <- .vd_apply_coord(object$x, object$coord)
    X <- cbind(.vd_tmat(object$m, xs), object$covariates, object[["linear"]],
               .vd_kmat(object$m, xs, object$centres.scaled %||% object$centres))
  }
  dimnames(X) <- list(names(.vd_row_named(object, seq_len(nrow(X)))),
                      names(object$coefficients))
  X
}

# Gaussian fits have the Gaussian family with the identity link; a
# generalized fit keeps its own.
family.vdfit <- function(object, ...) object$family %||% stats::gaussian()

# The equivalent degrees of freedom and AIC as extractAIC() defines them for
# lm() (n log(RSS / n) + k edf, RSS weighted by the prior weights as given;
# RSS / scale - n + k edf for a known scale) and for glm() (the family's
# AIC with k edf in place of 2 edf).
extractAIC.vdfit <- function(fit, scale = 0, k = 2, ...) {
  edf <- fit$edf
  if (inherits(fit, "vdglm")) return(c(edf, fit$aic.family + k * edf))
  n <- .vd_nused(fit)
  rss <- .vd_raw_rss(fit)
  c(edf, if (scale > 0) rss / scale - n + k * edf else n * log(rss / n) + k * edf)
}

# The residual sum of squares weighted by the prior weights as given (those
# of lm()), where the fit's own rss has them scaled to mean 1.
.vd_raw_rss <- function(fit) fit$rss * .vd_weight_mean(fit)

# The mean of the positive weights as the user gave them (1 without weights):
# the fits keep their weights scaled to mean 1.
.vd_weight_mean <- function(fit) fit$weights.mean %||% 1
.vd_weights_mean <- function(w) if (!is.null(w)) mean(as.double(w)[w > 0])

# ---- simulate ----

# New responses from the fitted model, one column per simulation, as
# simulate.lm() gives them: Gaussian with mean the fitted values and
# standard deviation sigma / sqrt(w) (w the weights scaled to mean 1;
# observations of weight zero, which carry no information on their
# variance, give NA); a generalized fit by its family's simulate()
# (the Gamma family with shape 1 / scale).
simulate.vdfit <- function(object, nsim = 1, seed = NULL, ...) {
  nsim <- .vd_count(nsim, "nsim", 1L)
  .vd_no_chunked(object, "fitted values")
  if (!exists(".Random.seed", envir = globalenv(), inherits = FALSE)) stats::runif(1)
  if (is.null(seed)) {
    state <- get(".Random.seed", envir = globalenv())
  } else {
    old <- get(".Random.seed", envir = globalenv())
    on.exit(assign(".Random.seed", old, envir = globalenv()))
    set.seed(seed)
    state <- structure(seed, kind = as.list(RNGkind()))
  }
  ftd <- fitted(object)
  n <- length(ftd)
  val <- if (inherits(object, "vdglm")) .vd_glm_simulate(object, nsim, ftd) else {
    sd <- .vd_sigma(object) / sqrt(naresid(object$na.action, .vd_scaled_weights(object)))
    sd[!is.finite(sd)] <- NA_real_
    ftd + stats::rnorm(n * nsim) * sd
  }
  val <- as.data.frame(matrix(val, n, nsim))
  names(val) <- paste0("sim_", seq_len(nsim))
  rn <- names(ftd)
  if (!is.null(rn) && !anyDuplicated(rn)) row.names(val) <- rn
  attr(val, "seed") <- state
  val
}

.vd_glm_simulate <- function(object, nsim, ftd) {
  fam <- object$family
  if (identical(fam$family, "Gamma")) {
    shape <- object$prior.weights / object$scale
    return(stats::rgamma(nsim * length(ftd), shape = shape, rate = shape / ftd))
  }
  if (is.null(fam$simulate))
    stop(sprintf("the %s family has no simulate(): simulate the responses from fitted(fit) and the family's variance yourself",
                 fam$family), call. = FALSE)
  fam$simulate(object, nsim)
}

# ---- anova ----

# Wald tests of the terms of one fit (the polynomial part beyond the
# constant, each covariate or linear term, the smooth), or the comparison
# of nested fits of one response.
anova.vdfit <- function(object, ...) {
  more <- list(...)
  if (length(more)) {
    if (!all(vapply(more, inherits, NA, "vdfit")))
      stop("anova() compares fits of this package: give every further argument as such a fit",
           call. = FALSE)
    fits <- c(list(object), more)
    return(.vd_anova_nested(fits, vapply(fits, function(f) deparse1(f$call), "")))
  }
  V <- vcov(object)
  ct <- .vd_coef_table(object, V)
  Vb <- attr(ct, "V")
  rows <- if (inherits(object, "snsm")) as.list(seq_len(nrow(ct))) else {
    cv <- object$npoly + seq_len(object$ncovar)
    c(if (object$npoly > 1L) list(2:object$npoly), as.list(cv))
  }
  names(rows) <- vapply(rows, function(i) if (length(i) > 1L) "polynomial" else rownames(ct)[i], "")
  wald <- t(vapply(rows, function(i) {
    b <- ct[i, 1L]
    c(length(i), sum(b * solve(Vb[i, i, drop = FALSE], b)))
  }, numeric(2)))
  sm <- .vd_smooth_test(object, V)
  known <- .vd_scale_known(object)
  stat <- c(if (known) wald[, 2L] else wald[, 2L] / wald[, 1L], sm[, 3L])
  df <- c(wald[, 1L], sm[, 2L])
  p <- if (known) stats::pchisq(stat, df, lower.tail = FALSE)
       else stats::pf(stat, df, .vd_resid_df(object), lower.tail = FALSE)
  tab <- data.frame(df, c(wald[, 1L], sm[, 1L]), stat, p,
                    row.names = c(rownames(wald), rownames(sm)))
  names(tab) <- c("Df", "edf", if (known) "Chisq" else "F", if (known) "Pr(>Chisq)" else "Pr(>F)")
  structure(tab, heading = c("Wald tests of the terms (the smooth: the approximate test of summary())\n",
                             paste("Response:", object$yname %||% "y")),
            class = c("anova", "data.frame"))
}

# Nested fits of one response, in the order given, with the edf as degrees
# of freedom: F tests on the residual sums of squares against the residual
# mean square of the largest fit (Gaussian; anova.lm()'s table), or on the
# deviances, as chi-square over the scale of the largest fit (generalized;
# anova.glm()'s table with test = "Chisq").
.vd_anova_nested <- function(fits, labels) {
  glm <- vapply(fits, inherits, NA, "vdglm")
  if (any(glm) && !all(glm))
    stop("anova() compares Gaussian fits with Gaussian fits and generalized fits with generalized fits of one family",
         call. = FALSE)
  fam <- unique(vapply(fits, function(f) paste(family(f)$family, family(f)$link), ""))
  if (length(fam) > 1L)
    stop(sprintf("the fits have the families %s: anova() compares fits of one family and link",
                 paste(fam, collapse = ", ")), call. = FALSE)
  n <- vapply(fits, .vd_nused, 0)
  if (any(n != n[1L]))
    stop(sprintf("the fits have %s observations: anova() compares fits of the same observations",
                 paste(unique(n), collapse = ", ")), call. = FALSE)
  if (!all(vapply(fits, function(f) isTRUE(all.equal(f$y, fits[[1L]]$y)), NA)))
    stop("the fits have different responses: anova() compares fits of one response",
         call. = FALSE)
  rdf <- n - vapply(fits, function(f) f$edf, 0)
  big <- which.min(rdf)
  dfs <- c(NA, -diff(rdf))
  heading <- c(if (all(glm)) "Analysis of Deviance Table\n" else "Analysis of Variance Table\n",
               paste0("Model ", seq_along(fits), ": ", labels, collapse = "\n"))
  if (all(glm)) {
    dev <- vapply(fits, function(f) f$deviance, 0)
    dd <- c(NA, -diff(dev))
    phi <- fits[[big]]$scale
    tab <- data.frame(rdf, dev, dfs, dd, .vd_p_edf(stats::pchisq, abs(dd) / phi, abs(dfs)))
    names(tab) <- c("Resid. Df", "Resid. Dev", "Df", "Deviance", "Pr(>Chi)")
  } else {
    rss <- vapply(fits, .vd_raw_rss, 0)
    ss <- c(NA, -diff(rss))
    f <- ss / dfs / (rss[big] / rdf[big])
    tab <- data.frame(rdf, rss, dfs, ss, f, .vd_p_edf(stats::pf, abs(f), abs(dfs), rdf[big]))
    names(tab) <- c("Res.Df", "RSS", "Df", "Sum of Sq", "F", "Pr(>F)")
  }
  row.names(tab) <- as.character(seq_along(fits))
  structure(tab, heading = heading, class = c("anova", "data.frame"))
}

# Upper tail probabilities on edf differences as degrees of freedom; NA
# where two fits differ by less than 0.01 in edf (they are then the same
# model to that accuracy, and a chi-square or F law on almost no degrees of
# freedom puts nearly any statistic in its far tail).
.vd_p_edf <- function(dist, stat, df, ...) {
  ok <- is.finite(df) & df >= 0.01 & is.finite(stat)
  p <- rep(NA_real_, length(stat))
  p[ok] <- dist(stat[ok], df[ok], ..., lower.tail = FALSE)
  p
}

# ---- drop1 ----

# Each covariate or linear term dropped in turn (the fit refitted without
# it at the smoothing parameter of the full fit, so that the smooth does
# not take over the term's part) and the smooth dropped (the
# unpenalised least-squares or glm() fit of the polynomial part and the
# covariates, the limit lambda -> infinity), with the edf as degrees of
# freedom, as drop1() gives them for lm() and glm() fits.
drop1.vdfit <- function(object, scope, scale = 0, test = c("none", "Chisq", "F"), k = 2, ...) {
  test <- match.arg(test)
  if (inherits(object, "snsm"))
    stop("drop1() drops covariates and the smooth of a thin-plate fit; compare snsm() fits with anova()",
         call. = FALSE)
  .vd_no_chunked(object, "fitted values")
  terms <- .vd_drop_terms(object)
  if (!missing(scope)) {
    scope <- if (inherits(scope, "formula")) attr(stats::terms(scope), "term.labels") else scope
    bad <- setdiff(scope, c(names(terms), "smooth"))
    if (length(bad))
      stop(sprintf("'scope' names %s, not terms of the fit: choose among %s", paste(bad, collapse = ", "),
                   paste(c(names(terms), "smooth"), collapse = ", ")), call. = FALSE)
    terms <- terms[intersect(names(terms), scope)]
  } else scope <- c(names(terms), "smooth")
  env <- parent.frame()
  fits <- lapply(names(terms), function(t) .vd_refit_without(object, terms[[t]], t, env))
  stats <- rbind(.vd_drop_stats(object, object, k, scale),
                 do.call(rbind, lapply(fits, .vd_drop_stats, full = object, k = k, scale = scale)),
                 if ("smooth" %in% scope) .vd_drop_smooth(object, k, scale))
  rownames(stats) <- c("<none>", names(terms), if ("smooth" %in% scope) "smooth")
  .vd_drop_table(object, stats, test, scale)
}

# The covariate and linear terms a fit can drop: for a formula fit the
# terms of its covariate formulas, otherwise the columns by name; each
# with the argument it belongs to.
.vd_drop_terms <- function(object) {
  ex <- object$extra.formulas
  if (!is.null(ex)) {
    out <- list()
    for (what in names(ex)) if (!is.null(ex[[what]]))
      for (t in attr(stats::terms(ex[[what]]), "term.labels")) out[[t]] <- what
    return(out)
  }
  k1 <- if (isTRUE(object$partial)) object$ncovar else object$ncov1 %||% object$ncovar
  nm <- object$covnames
  stats::setNames(as.list(rep(c("covariates", "linear"), c(k1, length(nm) - k1))), nm)
}

# The fit refitted without one term: the call with that argument changed
# (its formula without the term, or its matrix without the column), the
# data of a matrix fit taken from the fit.
.vd_refit_without <- function(object, what, term, env) {
  cl <- object$call
  cl$lambda <- object$lambda
  cl$df <- NULL
  ex <- object$extra.formulas
  if (!is.null(ex)) {
    labs <- setdiff(attr(stats::terms(ex[[what]]), "term.labels"), term)
    cl[[what]] <- if (length(labs)) stats::reformulate(labs, env = environment(ex[[what]]))
  } else {
    mat <- if (what == "covariates") object$covariates else object[["linear"]]
    before <- if (what == "covariates") 0L else NCOL(object$covariates)
    mat <- mat[, object$covnames[before + seq_len(ncol(mat))] != term, drop = FALSE]
    cl$x <- object$x; cl$y <- object$y
    # the weights as given: the prior weights of a generalized fit; those
    # of a Gaussian fit back at their own mean
    cl$weights <- if (inherits(object, "vdglm")) object$prior.weights
                  else if (!is.null(object$weights)) object$weights * .vd_weight_mean(object)
    cl[[what]] <- if (ncol(mat)) mat
  }
  cl[[1L]] <- get(as.character(cl[[1L]]), envir = asNamespace("vandrel"))
  suppressWarnings(eval(cl, env))
}

# Degrees of freedom, deviance (RSS for Gaussian fits) and AIC of a fit.
.vd_drop_stats <- function(fit, full, k, scale) {
  dev <- if (inherits(fit, "vdglm")) fit$deviance else .vd_raw_rss(fit)
  cbind(edf = fit$edf, dev = dev, aic = extractAIC(fit, scale = scale, k = k)[2L])
}

# The fit without its smooth: least squares (glm.fit) on the unpenalised
# columns at the observations of positive weight.
.vd_drop_smooth <- function(object, k, scale) {
  X <- model.matrix(object)[, seq_len(object$npoly + object$ncovar), drop = FALSE]
  if (inherits(object, "vdglm")) {
    g <- stats::glm.fit(X, object$y, weights = object$prior.weights, family = object$family)
    aic <- g$aic + (k - 2) * g$rank
    return(cbind(edf = g$rank, dev = g$deviance, aic = aic))
  }
  w <- object$weights %||% rep(1, nrow(X))
  pos <- w > 0
  l <- stats::lm.wfit(X[pos, , drop = FALSE], object$y[pos], w[pos])
  rss <- sum(w[pos] * l$residuals^2)
  n <- sum(pos)
  cbind(edf = l$rank, dev = rss,
        aic = if (scale > 0) rss / scale - n + k * l$rank else n * log(rss / n) + k * l$rank)
}

.vd_drop_table <- function(object, st, test, scale) {
  glm <- inherits(object, "vdglm")
  df <- st[1L, "edf"] - st[, "edf"]
  dd <- st[, "dev"] - st[1L, "dev"]
  tab <- if (glm) data.frame(Df = df, Deviance = st[, "dev"], AIC = st[, "aic"])
         else data.frame(Df = df, "Sum of Sq" = dd, RSS = st[, "dev"], AIC = st[, "aic"],
                         check.names = FALSE)
  row.names(tab) <- rownames(st)
  tab$Df[1L] <- NA
  if (!glm) tab[1L, 2L] <- NA
  rdf <- .vd_resid_df(object)
  phi <- if (glm) object$scale else if (scale > 0) scale else st[1L, "dev"] / rdf
  if (test == "Chisq") {
    stat <- if (glm || scale > 0) dd / phi
            else .vd_nused(object) * log(st[, "dev"] / st[1L, "dev"])
    if (glm) tab$LRT <- c(NA, stat[-1L])
    tab[["Pr(>Chi)"]] <- c(NA, .vd_p_edf(stats::pchisq, stat[-1L], df[-1L]))
  } else if (test == "F") {
    f <- dd / df / (st[1L, "dev"] / rdf)
    tab[["F value"]] <- c(NA, f[-1L])
    tab[["Pr(>F)"]] <- c(NA, .vd_p_edf(stats::pf, f[-1L], df[-1L], rdf))
  }
  structure(tab, heading = c("Single term deletions (degrees of freedom: edf)\n",
                             paste0("Model: ", deparse1(object$call))),
            class = c("anova", "data.frame"))
}

# ---- summary of a semi-norm fit ----

summary.snsm <- function(object, ...) {
  out <- c(list(call = object$call, title = .vd_model_title(object), nobs = object$nobs,
                ncoef = length(object$coefficients), nnull = object$nnull,
                lambda = object$lambda, loglambda = object$loglambda, edf = object$edf,
                gcv = object$gcv, sigma2 = object$sigma2),
           .vd_inference(object))
  class(out) <- "summary.snsm"
  out
}

print.summary.snsm <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(x$title, "\n\nCall:\n", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  .vd_print_inference(x, digits)
  cat("\n", x$nobs, " observations, ", x$ncoef, " coefficients, ", x$nnull, " unpenalised\n",
      sep = "")
  .vd_print_summary(x, digits)
  invisible(x)
}
