# Generalized fits: a response from an exponential family (or a quasi
# family) and a link, fitted by penalised iteratively reweighted least
# squares (Fisher scoring with step halving).
#
# Every fit of the package has, in its own parametrisation,
#   eta = N theta + M gamma,   penalty gamma' P gamma   (P positive definite),
# (se.R describes N, M and P for each kind of fit).  With P = U'U and
# v = U gamma the design is [N | G], G = M U^-1, and the penalty a |v|^2.
# At fixed a the fit minimises the penalised deviance D(beta) + a |v|^2;
# a = n lambda wbar in the fit's centred and scaled coordinates, where n
# counts the observations of positive prior weight and wbar is their mean
# weight, so that for the Gaussian family with the identity link the fit at
# a given lambda is the Gaussian fit at that lambda.
#
# Each IRLS step is a weighted penalised least-squares fit to the working
# response z = eta + (y - mu) / mu'(eta) with the working weights
# w = prior weight * mu'(eta)^2 / V(mu).  It eliminates theta by the QR
# factorisation of W^1/2 N: with the rest H of Q' W^1/2 G below the first
# q rows, v solves (H'H + a I) v = H' (Q' W^1/2 z)_2 through the Cholesky
# factor C of H'H + a I; theta follows from the triangle R1.  At the
# converged fit
#   edf = q + r - a |C^-1|_F^2          (trace of the influence matrix)
#   log |X'WX + S_a| = log |R1|^2 + log |C|^2.
# The iteration stops when the penalised deviance changes by less than
# epsilon (1e-8 relative, plus 0.1 absolute in the denominator, as glm()
# does) between steps; a step that raises the penalised deviance, or leaves
# the valid range of eta or mu, is halved (at most 30 times).  A fit that
# has not converged after maxit steps (100) is returned with a warning
# giving the count.
#
# Smoothing parameter (an outer search over log10 a, each point a
# converged fit, warm-started from the previous one):
#   method = "GCV", scale estimated (Gamma, inverse Gaussian, Gaussian with
#     another link, quasi families): n D / (n - cost * edf)^2;
#   method = "GCV", scale known (binomial, Poisson): UBRE (Mallows' Cp)
#     D / n + 2 cost edf / n - 1;
#   method = "GML": the Laplace approximation to the restricted marginal
#     likelihood,
#       Dp / (2 phi) - ls(phi) + (log|X'WX + S_a| - log|S_a|_+) / 2
#         - (q / 2) log(2 pi phi),
#     Dp the penalised deviance, ls the saturated log likelihood, with phi
#     = 1 for binomial and Poisson and phi minimising the criterion at each
#     lambda otherwise (for the quasi families the extended
#     quasi-likelihood, whose saturated part depends on phi only through
#     -(n/2) log(2 pi phi)).
# The scale reported (and used for standard errors) when it is estimated is
# Fletcher's estimate from the Pearson statistic over n - edf; a GML fit
# keeps the phi that minimised its criterion as scale.gml.

# The family of a fit, as glm() takes it (an object, a family function, or
# its name); NULL for the Gaussian family with the identity link, which is
# the Gaussian fit of the package.
.vd_glm_family <- function(family) {
  if (is.character(family) && length(family) == 1L) {
    # a name the engine knows is the stats package's family of that name
    named <- !is.na(family) && .Call(C_vdr_glm_check, family, "", NULL, NULL) == 0L
    if (named) family <- get(.vd_glm_name(family), envir = asNamespace("stats"), mode = "function")
    else family <- tryCatch(get(family, mode = "function"), error = function(e)
      stop(sprintf("'family' = \"%s\" is not a family function: %s", family,
                   .vd_lookup("vdr_glm", 1L)), call. = FALSE))
  }
  if (is.function(family)) family <- family()
  if (!inherits(family, "family"))
    stop("'family' must be a family object such as poisson(), binomial() or Gamma(), a family function or its name",
         call. = FALSE)
  if (inherits(family, "extended.family"))
    stop(sprintf("'family' = %s cannot be fitted here: it is an extended family (parameters estimated with the smooth); use a family of the stats package, e.g. poisson() or quasipoisson()",
                 family$family), call. = FALSE)
  need <- c("linkfun", "linkinv", "mu.eta", "variance", "dev.resids", "initialize")
  miss <- need[vapply(need, function(f) is.null(family[[f]]), logical(1))]
  if (length(miss))
    stop(sprintf("'family' = %s cannot be fitted: it lacks %s; use a family made by stats::make.link() and the family functions of the stats package",
                 format(family$family), paste(miss, collapse = ", ")), call. = FALSE)
  if (identical(family$family, "gaussian") && identical(family$link, "identity")) return(NULL)
  family
}

# TRUE when y holds several responses: a matrix of more than one column,
# except the two columns (successes, failures) of a binomial response.
.vd_glm_several <- function(fam, y) {
  k <- NCOL(y)
  k > 1L && !(k == 2L && fam$family %in% c("binomial", "quasibinomial"))
}

# Families whose scale is known (1).
.vd_known_scale <- function(fam)
  fam$family %in% c("binomial", "poisson") || grepl("^Negative Binomial", fam$family)

# The saturated log likelihood as a function of the scale phi, for the
# families whose scale is estimated (pw: prior weights of the observations
# that take part).
.vd_glm_ls <- function(fam, y, pw) {
  n <- length(y)
  switch(fam$family,
    Gamma = function(phi) {
      nu <- pw / phi
      sum(nu * log(nu) - log(y) - nu - lgamma(nu))
    },
    inverse.gaussian = function(phi) -0.5 * sum(log(2 * pi * phi * y^3 / pw)),
    gaussian = function(phi) -0.5 * sum(log(2 * pi * phi / pw)),
    # quasi families: the part of the extended quasi-likelihood that
    # depends on phi
    function(phi) -0.5 * n * log(2 * pi * phi))
}

.vd_glm_control <- function(control) {
  if (!is.list(control)) stop("'control' must be a list, e.g. list(epsilon = 1e-8, maxit = 100)",
                              call. = FALSE)
  bad <- setdiff(names(control), c("epsilon", "maxit", "trace"))
  if (length(bad))
    stop(sprintf("'control' has unknown element%s %s: it takes epsilon, maxit and trace",
                 if (length(bad) > 1L) "s" else "", paste(bad, collapse = ", ")), call. = FALSE)
  ctl <- list(epsilon = 1e-10, maxit = 100L, trace = FALSE)
  ctl[names(control)] <- control
  if (length(ctl$epsilon) != 1L || !is.numeric(ctl$epsilon) || !is.finite(ctl$epsilon) ||
      ctl$epsilon <= 0)
    stop("'control$epsilon' must be a positive number", call. = FALSE)
  ctl$maxit <- .vd_count(ctl$maxit, "control$maxit", 1L)
  ctl
}

# The response and prior weights, checked against the family and turned
# into what the IRLS reads by the family's own initialisation (binomial:
# proportions with the trials as weights).
.vd_glm_response <- function(fam, y, weights, n) {
  if (is.data.frame(y)) y <- as.matrix(y)
  if (!is.null(dim(y)) && ncol(y) == 2L) {
    if (fam$family != "binomial" && fam$family != "quasibinomial")
      stop(sprintf("'y' has two columns, which only the binomial families take (successes, failures); the %s family needs a vector",
                   fam$family), call. = FALSE)
    y <- .vd_matrix(y, "y")
    if (nrow(y) != n)
      stop(sprintf("'y' has %d rows but there are %d observations", nrow(y), n), call. = FALSE)
    if (any(y < 0))
      stop("the columns of 'y' (successes, failures) must be non-negative counts", call. = FALSE)
  } else {
    y <- .vd_vector(y, "y", n)
  }
  pw <- if (is.null(weights)) rep(1, n) else .vd_vector(weights, "weights", n)
  if (any(pw < 0)) stop("'weights' must be non-negative", call. = FALSE)
  if (is.null(dim(y)) && .vd_glm_engine_family(fam)) .vd_glm_engine_check(fam, y, pw)
  # the family's own check asks for starting values, which no fit here takes
  if (fam$family == "gaussian" && fam$link %in% c("log", "inverse") &&
      any(if (fam$link == "log") y <= 0 else y == 0))
    stop(sprintf("'y' must be %s for the gaussian family with the %s link, whose IRLS starts from the responses themselves; use the identity link, or another family",
                 if (fam$link == "log") "positive" else "non-zero", fam$link), call. = FALSE)
  e <- new.env(parent = environment(fam$initialize) %||% baseenv())
  # the frame glm() evaluates it in: some families read `family` itself
  # (gaussian() checks its link against the data)
  e$y <- y; e$weights <- pw; e$nobs <- n; e$family <- fam
  e$etastart <- NULL; e$mustart <- NULL; e$start <- NULL
  # (the binomial family's warning of non-integer successes is given once
  # per fit, by .vd_glm_nonint_warn)
  withCallingHandlers(
    tryCatch(eval(fam$initialize, e), error = function(err)
      stop(sprintf("'y' does not suit the %s family: %s", fam$family, conditionMessage(err)),
           call. = FALSE)),
    warning = function(w)
      if (grepl("non-integer", conditionMessage(w))) invokeRestart("muffleWarning"))
  y <- as.vector(e$y); pw <- as.vector(e$weights)
  if (!any(pw > 0))
    stop("'weights' must have at least one positive value (binomial: some trials)", call. = FALSE)
  list(y = y, pw = pw, mustart = as.vector(e$mustart),
       nbin = if (is.null(e$n)) rep(1, n) else as.vector(e$n),
       nonint = .vd_glm_nonint(fam, y, pw))
}

# The responses a family of counts (binomial, Poisson) finds not to be
# whole numbers, by the tests of dpois() (relative 1e-7) and of the
# binomial family's initialisation (successes within 0.001 of an
# integer): list(count, first value); NULL for other families.
.vd_glm_nonint <- function(fam, y, pw) {
  use <- pw > 0
  v <- switch(fam$family,
    poisson = y[use],
    binomial = (pw * y)[use],
    NULL)
  if (is.null(v)) return(NULL)
  bad <- if (fam$family == "poisson") abs(v - round(v)) > 1e-7 * pmax(1, abs(v))
         else abs(v - round(v)) > 1e-3
  list(count = sum(bad), first = v[bad][1L])
}

# One warning for non-integer counts, with glm()'s wording in front.
.vd_glm_nonint_warn <- function(fam, nonint) {
  if (is.null(nonint) || nonint$count == 0) return(invisible())
  k <- nonint$count
  if (fam$family == "poisson")
    warning(sprintf("non-integer x = %f: 'y' has %d non-integer value%s, for which the Poisson likelihood (logLik, AIC) is zero; use quasipoisson() for a non-integer response",
                    nonint$first, k, if (k > 1L) "s" else ""), call. = FALSE)
  else
    warning(sprintf("non-integer #successes in a binomial fit (%d observation%s, e.g. %g successes): give proportions with the numbers of trials as 'weights', or use quasibinomial()",
                    k, if (k > 1L) "s" else "", nonint$first), call. = FALSE)
}

# The penalised least-squares problem of a fitted skeleton (a Gaussian fit
# of the same kind on the same design) as a solver: fit(w, z, a, edf)
# returns the parameter b minimising sum w (z - eta(b))^2 + a pen(b), with
# log |X'WX + S_a| up to a constant and, when asked, the trace of the
# influence matrix; edf(s, a) the trace at the factor of an earlier
# result s (read from the factor still held, so that an IRLS asks for it
# once, at its last step); coef(b) gives the coefficients predict() reads;
# q is the dimension of the unpenalised space, r that of the penalised one,
# and trace0(w) the trace of the penalised block of X'WX (which sets the
# scale of a).  The matrices of a step (the design, or Omega at the
# centres) are held in compiled code (vdr_glm_form), where each step forms
# and factors X'WX + a S in place: no copy of them is made in R.
.vd_glm_model <- function(skel) {
  skel$weights <- NULL
  full <- inherits(skel, "tps") && !inherits(skel, c("ptps", "tpsbasis")) &&
    !isTRUE(skel$partial) && (skel$ncov2 %||% 0L) == 0L
  if (full) return(.vd_glm_full(skel))
  if (inherits(skel, "snsm")) {
    mod <- .vd_snsm_model(skel)
    back <- function(theta, gamma) drop(mod$V0 %*% theta + mod$V1 %*% gamma)
  } else {
    mod <- if (is.null(skel$covariates) && is.null(skel$linear)) .vd_glm_tps_design(skel)
           else .vd_tps_model(skel)
    qc <- ncol(mod$qtc$qr)
    back <- function(theta, gamma) c(theta, qr.qy(mod$qtc, c(rep(0, qc), gamma)))
  }
  N <- mod$N; q <- ncol(N)
  U <- .vd_chol_jitter(mod$P)
  G <- if (is.null(mod$M)) mod$K %*% t(backsolve(U, t(mod$Z), transpose = TRUE))
       else t(backsolve(U, t(mod$M), transpose = TRUE))
  mod$K <- mod$M <- NULL
  # G less its projection on the columns of N (theta absorbs it: L maps
  # back), so that the cross-product below carries no large cancelling part
  qn <- qr(N)
  if (qn$rank < q)
    stop("the unpenalised columns (polynomial part, covariates, linear terms) are collinear at the observations: drop collinear covariates",
         call. = FALSE)
  L <- qr.coef(qn, G)
  G <- qr.resid(qn, G)
  p <- q + ncol(G); iv <- q + seq_len(ncol(G))
  g2 <- rowSums(G^2)
  # the design [N | G] is held (and X'WX formed) in compiled code
  form <- .Call(C_vdr_glm_form, 1L, cbind(N, G), q)
  rm(G)
  hold <- .vd_glm_hold(form)
  edf_of <- function(s, a) p - a * sum(hold$inverse(s$w, a, s$C)$diag[iv])
  list(q = q, r = p - q, mod = mod, form = form, g2 = g2,
       trace0 = function(w) sum(w * g2),
       eta = function(b) .Call(C_vdr_glm_apply, form, b),
       pen = function(b) sum(b[iv]^2),
       fit = function(w, z, a, edf = FALSE) {
         s <- hold$solve(w, z, a)
         s$w <- w
         if (edf) s$edf <- edf_of(s, a)
         s
       },
       edf = edf_of,
       # log |H|, the trace, the leverages h_i = x_i' H^-1 x_i and
       # d beta / d log a = -H^-1 a S beta at the weights w, H = X'WX + a S
       deriv = function(w, b, a, C = NULL) {
         sb <- numeric(p); sb[iv] <- a * b[iv]
         r <- hold$inverse(w, a, C, sb, TRUE)
         db <- -r$Av
         list(logdet = r$logdet, edf = p - a * sum(r$diag[iv]), h = r$h, db = db,
              deta = .Call(C_vdr_glm_apply, form, db))
       },
       coef = function(b) {
         v <- b[iv]
         back(b[seq_len(q)] - drop(L %*% v), backsolve(U, v))
       })
}

# The solver over a held problem (vdr_glm_form): solve(w, v, a) factors it
# at the weights and solves; the factor stays held, so that the diagonal of
# H^-1 and the rest inverse() gives are read from it afterwards (C, the
# token of the solve, names the factor; inverse() factors again when
# another solve has replaced it).
.vd_glm_hold <- function(form) {
  solve <- function(w, v, a) {
    s <- .Call(C_vdr_glm_solve, form, w, v, a)
    if (s$info != 0L) .vd_glm_chol(NULL)
    list(b = s$b, logdet = s$logdet, C = c(s$generation, s$logdet))
  }
  list(solve = solve,
       inverse = function(w, a, C, v = NULL, lev = FALSE) {
         r <- if (!is.null(C)) .Call(C_vdr_glm_inverse, form, C[1L], v, lev)
         if (is.null(r)) {
           C <- solve(w, numeric(length(w)), a)$C
           r <- .Call(C_vdr_glm_inverse, form, C[1L], v, lev)
         }
         r$logdet <- C[2L]
         r
       })
}

# The pieces of .vd_tps_model() for a thin-plate fit without covariates or
# linear terms, with the kernel at the observations K (built by the
# threaded builder) and Z, the trailing columns of the orthogonal factor at
# the centres, kept apart: M = K Z, and M U^-1 = K (Z U^-1) is one product
# of K with a small matrix.
.vd_glm_tps_design <- function(skel) {
  m <- skel$m
  tr <- skel$coord
  centres <- skel$centres.scaled %||% skel$centres
  xs <- .vd_apply_coord(skel$x, tr)
  qtc <- qr(.vd_tmat(m, centres))
  q <- ncol(qtc$qr); nb <- nrow(centres)
  kmat <- function(p1) {
    k <- .Call(C_vdr_kernel_matrix, p1, centres, as.integer(m), nrow(p1), 0, .vd_glm_threads())
    k[, seq_len(nb), drop = FALSE]
  }
  list(m = m, centres = centres, qtc = qtc, coord = tr,
       P = .vd_zrot(qtc, t(.vd_zrot(qtc, kmat(centres)))),
       N = .vd_tmat(m, xs), K = kmat(xs),
       Z = qr.Q(qtc, complete = TRUE)[, -seq_len(q), drop = FALSE])
}

# Threads of the kernel builders of the generalized fits: those the BLAS
# may use (OMP_NUM_THREADS or OPENBLAS_NUM_THREADS), one when unset.
.vd_glm_threads <- function() {
  v <- suppressWarnings(as.integer(Sys.getenv("OMP_NUM_THREADS",
                                              Sys.getenv("OPENBLAS_NUM_THREADS", "1"))))
  if (length(v) != 1L || is.na(v) || v < 1L) 1L else v
}

.vd_glm_chol <- function(A) {
  C <- if (!is.null(A)) tryCatch(chol(A), error = function(e) NULL)
  if (is.null(C))
    stop("the penalised IRLS step is numerically singular: the working weights vanish where the unpenalised part needs data, or 'lambda' is too small; give a larger 'lambda'",
         call. = FALSE)
  C
}

# The full thin-plate fit, whose function space is every vector of values
# at the centres: the parameter is f, the fit at the centres, with the
# penalty f' Omega f, Omega = Z P^-1 Z' (Z the null-space complement at the
# centres, P = Z' K Z), and each step solves (W + a Omega) f = W z with the
# weights and working responses summed over the observations at a centre.
.vd_glm_full <- function(skel) {
  m <- skel$m
  tr <- skel$coord
  centres <- skel$centres.scaled %||% skel$centres
  xs <- .vd_apply_coord(skel$x, tr)
  nc <- skel$ncovar
  cc <- if (nc) skel$centre.covariates
  Nc <- cbind(.vd_tmat(m, centres), cc)
  qtc <- qr(Nc)
  qc <- ncol(Nc); nu <- nrow(centres)
  if (qtc$rank < qc)
    stop("the polynomial part and covariates are collinear at the design points: drop collinear covariates",
         call. = FALSE)
  # (the centres are the design points themselves when all are distinct)
  idx <- if (identical(unname(xs), unname(centres))) seq_len(nu) else .vd_nearest(xs, centres)
  # Omega (and the pieces below) built, held, and W + a Omega factored in
  # place, in compiled code
  cp <- .Call(C_vdr_glm_centres, centres, as.integer(m), qtc$qr, qtc$qraux, .vd_glm_threads())
  if (cp$info != 0L)
    stop("the thin-plate penalty at the design points is numerically singular: points that nearly coincide should be merged, or the coordinates rescaled",
         call. = FALSE)
  form <- cp$form; g2 <- cp$g2; B12 <- cp$b12
  R1 <- qr.R(qtc)
  agg <- if (identical(idx, seq_len(nu))) identity else
    function(v) { s <- numeric(nu); r <- rowsum(v, idx); s[as.integer(rownames(r))] <- r; s }
  hold <- .vd_glm_hold(form)
  edf_of <- function(s, a) sum(s$wc * hold$inverse(s$wc, a, s$C)$diag)
  list(q = qc, r = nu - qc, idx = idx, full = TRUE, form = form, g2 = g2,
       trace0 = function(w) sum(agg(w) * g2),
       eta = function(b) b[idx],
       pen = function(b) .Call(C_vdr_glm_apply, form, b)$pen,
       fit = function(w, z, a, edf = FALSE) {
         wc <- agg(w)
         s <- hold$solve(wc, agg(w * z), a)
         s$wc <- wc
         if (edf) s$edf <- edf_of(s, a)
         s
       },
       edf = edf_of,
       deriv = function(w, b, a, C = NULL) {
         wc <- agg(w)
         r <- hold$inverse(wc, a, C, a * .Call(C_vdr_glm_apply, form, b)$omb)
         hc <- r$diag
         db <- -r$Av
         list(logdet = r$logdet, edf = sum(wc * hc), h = hc[idx], db = db,
              deta = db[idx])
       },
       # the kernel coefficients c = Omega f (c = Z P^-1 Z' f), and those
       # of the polynomial part from Q1'(f - K c) = Q1'f - A12 gamma, c = Q2
       # gamma
       coef = function(b) {
         cf <- .Call(C_vdr_glm_apply, form, b)$omb
         gamma <- qr.qty(qtc, cf)[-seq_len(qc)]
         c(drop(backsolve(R1, qr.qty(qtc, b)[seq_len(qc)] - drop(B12 %*% gamma))), cf)
       })
}

# Penalised IRLS at fixed a from the start b (NULL: the family's starting
# values).  The trace and log determinant are those of the last step's
# factorisation, at the working weights of the iterate before the last
# (equal to them to the convergence tolerance).
.vd_irls <- function(st, a, beta = NULL, edf = TRUE, exact = FALSE) {
  fam <- st$fam; y <- st$y; pw <- st$pw; ctl <- st$ctl; sol <- st$sol
  pos <- st$pos
  # the linear predictor offset + f; the solver fits f to the working
  # response less the offset
  off <- st$off %||% 0
  eta_of <- function(b) sol$eta(b) + off
  valid <- function(eta, mu)
    all(is.finite(eta)) && all(is.finite(mu)) &&
      (is.null(fam$valideta) || fam$valideta(eta)) && (is.null(fam$validmu) || fam$validmu(mu))
  pdev <- function(mu, b) sum(fam$dev.resids(y[pos], mu[pos], pw[pos])) + a * sol$pen(b)
  if (is.null(beta)) {
    mu <- st$mustart; eta <- fam$linkfun(mu); old <- Inf
  } else {
    eta <- eta_of(beta); mu <- fam$linkinv(eta); old <- pdev(mu, beta)
    if (!valid(eta, mu) || !is.finite(old)) {
      beta <- NULL; mu <- st$mustart; eta <- fam$linkfun(mu); old <- Inf
    }
  }
  conv <- FALSE
  for (iter in seq_len(ctl$maxit)) {
    me <- fam$mu.eta(eta)
    w <- pw * me^2 / fam$variance(mu)
    z <- eta - off + (y - mu) / me
    ok <- pos & is.finite(w) & w > 0 & is.finite(z)
    if (sum(ok) <= st$sol$q)
      stop("the working weights of the IRLS vanished at almost every observation: the fitted values have run to the edge of the family's range",
           call. = FALSE)
    w[!ok] <- 0; z[!ok] <- 0
    s <- sol$fit(w, z, a)
    s$w <- w
    bnew <- s$b
    enew <- eta_of(bnew); mnew <- fam$linkinv(enew)
    new <- if (valid(enew, mnew)) pdev(mnew, bnew) else Inf
    if (!is.null(beta)) {
      k <- 0L
      while ((!is.finite(new) || new > old * (1 + 1e-12) + 1e-12) && k < 30L) {
        bnew <- (bnew + beta) / 2
        enew <- eta_of(bnew); mnew <- fam$linkinv(enew)
        new <- if (valid(enew, mnew)) pdev(mnew, bnew) else Inf
        k <- k + 1L
      }
      if (!is.finite(new))
        stop("the penalised IRLS cannot find valid fitted values: step halving failed; check the response against the family's range",
             call. = FALSE)
    }
    if (isTRUE(ctl$trace)) message(sprintf("IRLS %d: penalised deviance %.10g", iter, new))
    beta <- bnew; eta <- enew; mu <- mnew
    if (is.finite(old) && abs(new - old) / (abs(new) + 0.1) < ctl$epsilon) {
      conv <- TRUE; old <- new; break
    }
    old <- new
  }
  # the trace from the last step's factorisation, which is still held
  if (edf && !exact) s$edf <- sol$edf(s, a)
  dev <- sum(fam$dev.resids(y[pos], mu[pos], pw[pos]))
  me <- fam$mu.eta(eta)
  if (exact) {
    # the trace and determinant at the weights of the converged fit
    w <- pw * me^2 / fam$variance(mu)
    ok <- pos & is.finite(w) & w > 0
    w[!ok] <- 0
    s <- sol$fit(w, ifelse(ok, eta - off + (y - mu) / me, 0), a, edf = edf)
  }
  list(beta = beta, eta = eta, mu = mu, w = pw * me^2 / fam$variance(mu), dev = dev,
       pdev = old, pen = sol$pen(beta), logdet = s$logdet, edf = s$edf, iter = iter,
       converged = conv, a = a, C = s$C, wfit = s$w)
}

# The criterion of a converged fit (and its scale).
.vd_glm_score <- function(st, fit) {
  n <- st$nobs; q <- st$sol$q; r <- st$sol$r
  if (st$method == "GML") {
    lsa <- r * log(fit$a)
    crit <- function(phi) fit$pdev / (2 * phi) - st$ls(phi) +
      (fit$logdet - lsa) / 2 - q / 2 * log(2 * pi * phi)
    if (st$known) {
      phi <- 1
    } else if (st$fam$family == "Gamma") {
      p0 <- max(fit$pdev / max(n - q, 1), 1e-300)
      phi <- exp(stats::optimize(function(l) crit(exp(l)), log(p0) + c(-5, 5),
                                 tol = 1e-10)$minimum)
    } else {
      # the saturated part is -(n/2) log(2 pi phi) + const
      phi <- fit$pdev / (n - q)
    }
    return(list(score = crit(phi), phi = phi))
  }
  if (is.null(fit$edf)) stop("internal error: the trace is needed for GCV", call. = FALSE)
  if (st$known)
    list(score = fit$dev / n + 2 * st$cost * fit$edf / n - 1, phi = 1)
  else
    list(score = n * fit$dev / (n - st$cost * fit$edf)^2, phi = NA_real_)
}

# The rule of the engine's default search (src/gcv/dvmin.cpp) over the
# table of a search (loglambda, score): when its smallest score lies at
# the rough end (the smallest lambda), or level with it there to a part in
# 1e6, the position in the sorted table of its lowest interior local
# minimum (below both neighbours, and below the highest score on either
# side by a part in 1e6; the later one on ties), else NA.  A criterion
# that falls again towards interpolation -- duplicated observations, whose
# deviance vanishes there with a residual degree of freedom left -- then
# gives the minimum that smooths.
.vd_glm_search_interior <- function(tab) {
  v <- tab$score[order(tab$loglambda)]
  ng <- length(v); dip <- 1e-6
  if (ng < 3L || !is.finite(v[1L]) || v[1L] - min(v) > dip * abs(min(v))) return(NA_integer_)
  j <- seq.int(2L, ng - 1L)
  left <- cummax(v)[j - 1L]; right <- rev(cummax(rev(v)))[j + 1L]
  ok <- v[j] < v[j - 1L] & v[j] < v[j + 1L] & left - v[j] > dip * abs(v[j]) &
    right - v[j] > dip * abs(v[j])
  if (!any(ok)) return(NA_integer_)
  cand <- j[ok]
  cand[max(which(v[cand] == min(v[cand])))]
}

# The outer search over log10 a: unit steps from the start (a near the
# trace of the penalised block of X'WX), downhill in whichever direction the
# criterion falls, until it has risen twice (towards rough fits; once towards
# smooth ones, or at hi), the trace nears the number of observations or 25
# decades are crossed; then Brent's method in the bracket of the best point,
# or, when the best lies at the rough end and an interior local minimum
# exists, of the lowest such (.vd_glm_search_interior; with a warning).
# The coarse steps converge the IRLS to a looser tolerance (1e-7); the
# refinement (to 5e-4 in log10 a) and the final fit to control$epsilon.
.vd_glm_search <- function(st, start, hi) {
  want <- st$method != "GML"
  beta <- NULL
  tab <- data.frame(loglambda = numeric(0), score = numeric(0))
  irls <- st$irls %||% .vd_irls
  coarse <- st; coarse$ctl$epsilon <- max(st$ctl$epsilon, 1e-7)
  ev <- function(la, s0 = st) {
    f <- suppressWarnings(irls(s0, 10^la, beta, edf = want))
    beta <<- f$beta
    sc <- .vd_glm_score(st, f)$score
    if (!is.finite(sc)) sc <- Inf
    tab[nrow(tab) + 1L, ] <<- c(la, sc)
    list(score = sc, edf = f$edf)
  }
  start <- min(start, hi)
  f0 <- ev(start, coarse)
  la <- start - 1
  f1 <- ev(la, coarse)
  rough <- FALSE
  if (f1$score <= f0$score) {
    rise <- 0L; best <- f1$score
    repeat {
      if ((!is.null(f1$edf) && f1$edf > 0.98 * st$nobs) || la < start - 25) {
        rough <- TRUE; break
      }
      la <- la - 1
      f1 <- ev(la, coarse)
      if (f1$score < best) { best <- f1$score; rise <- 0L }
      else if ((rise <- rise + 1L) >= 2L) break
    }
  } else {
    la <- start
    best <- f0$score
    while (la + 1 <= hi) {
      la <- la + 1
      f1 <- ev(la, coarse)
      if (f1$score < best) best <- f1$score else break
    }
  }
  tab <- tab[order(tab$loglambda), ]
  k <- if (rough) .vd_glm_search_interior(tab) else NA_integer_
  interior <- !is.na(k)
  if (interior) {
    lo <- tab$loglambda[k - 1L]; up <- tab$loglambda[k + 1L]
  } else {
    k <- which.min(tab$score)
    lo <- max(tab$loglambda[k] - 1, min(tab$loglambda))
    up <- min(tab$loglambda[k] + 1, max(tab$loglambda))
  }
  bl <- tab$loglambda[k]; vb <- tab$score[k]
  opt <- stats::optimize(function(l) ev(l)$score, c(lo, up), tol = 5e-4)
  la <- if (opt$objective <= vb) opt$minimum else bl
  if (interior) warning(.vd_interior_message(st$method), call. = FALSE)
  list(la = la, tab = tab[order(tab$loglambda), ], beta = beta,
       edge = !interior && rough && la <= min(tab$loglambda) + 1e-2)
}

# The search for method = "GML" with a canonical link (where the working
# weights are the observed information): the derivative of the criterion
# in log a at a converged fit is, by the envelope theorem,
#   a pen / (2 phi) + (a tr(H^-1 S) + sum_i w'_i h_i) / 2 - r / 2,
# with a tr(H^-1 S) = p - edf, h_i the leverages x_i' H^-1 x_i and w'_i the
# change of the working weights along d eta / d log a = -X H^-1 a S beta.
# Steps from the start (two decades, then the secant's estimate) bracket a
# change of sign of the derivative (or reach an end), and the root is
# refined by regula falsi (to 1e-3 in log10 a); each
# fit starts from the previous one moved along d beta / d log a.
.vd_glm_search_grad <- function(st, start, hi) {
  fam <- st$fam; sol <- st$sol; pos <- st$pos
  beta <- NULL; db <- NULL; lprev <- NULL
  tab <- data.frame(loglambda = numeric(0), score = numeric(0))
  coarse <- st; coarse$ctl$epsilon <- max(st$ctl$epsilon, 1e-6)
  fine <- st; fine$ctl$epsilon <- max(st$ctl$epsilon, 1e-8)
  evg <- function(la, s0 = st) {
    b0 <- if (!is.null(beta) && !is.null(db)) beta + db * (la - lprev) * log(10) else beta
    f <- suppressWarnings(.vd_irls(s0, 10^la, b0, edf = FALSE))
    # the factor of the last step (at the weights of the iterate before the
    # converged one, equal to them to the tolerance)
    dv <- sol$deriv(f$wfit, f$beta, f$a, f$C)
    f$logdet <- dv$logdet; f$edf <- dv$edf
    sc <- .vd_glm_score(st, f)
    # d w / d eta, numerically, at the fit
    h <- 1e-5 * pmax(1, abs(f$eta))
    wf <- function(e) { mu <- fam$linkinv(e); st$pw * fam$mu.eta(e)^2 / fam$variance(mu) }
    dwde <- ifelse(pos, (wf(f$eta + h) - wf(f$eta - h)) / (2 * h), 0)
    g <- f$a * f$pen / (2 * sc$phi) +
      (sol$q + sol$r - dv$edf + sum(dwde * dv$deta * dv$h)) / 2 - sol$r / 2
    beta <<- f$beta; db <<- dv$db; lprev <<- la
    tab[nrow(tab) + 1L, ] <<- c(la, sc$score)
    list(g = g * log(10), score = sc$score, edf = dv$edf)
  }
  start <- min(start, hi)
  la <- start
  f0 <- evg(la, coarse)
  edge <- FALSE
  # the step to the next point: two decades, or the secant's estimate of
  # the root (one to four decades) once two derivatives are known
  step <- function(l1, g1, l0, g0) {
    if (is.null(l0) || !is.finite(g0) || !is.finite(g1) || g1 == g0) return(2)
    s <- abs(g1 * (l1 - l0) / (g1 - g0))
    if (!is.finite(s) || (g1 - g0) * (l1 - l0) <= 0) 2 else min(max(1.5 * s, 1), 4)
  }
  if (f0$g > 0) {
    lo <- la; glo <- f0$g; lp <- NULL; gp <- NULL
    repeat {
      up <- lo; gup <- glo
      lo <- lo - step(up, gup, lp, gp); lp <- up; gp <- gup
      fl <- evg(lo, coarse); glo <- fl$g
      if (glo < 0) break
      if (fl$edf > 0.98 * st$nobs || lo < start - 25) { edge <- TRUE; break }
    }
    if (edge) return(list(la = lo, tab = tab[order(tab$loglambda), ], edge = TRUE, beta = beta))
  } else {
    up <- la; gup <- f0$g; lp <- NULL; gp <- NULL
    repeat {
      lo <- up; glo <- gup
      if (up >= hi) return(list(la = lo, tab = tab[order(tab$loglambda), ], edge = FALSE,
                                beta = beta))
      up <- min(up + step(lo, glo, lp, gp), hi); lp <- lo; gp <- glo
      gup <- evg(up, coarse)$g
      if (gup > 0) break
    }
  }
  # the root by regula falsi with the Illinois modification, stopped when
  # two successive estimates agree to 1e-3 (the derivative is smooth in
  # log a, and the estimates converge superlinearly)
  a1 <- lo; g1 <- glo; a2 <- up; g2 <- gup; side <- 0L; prev <- Inf; cc <- (lo + up) / 2
  for (k in seq_len(40L)) {
    cc <- (a1 * g2 - a2 * g1) / (g2 - g1)
    if (!is.finite(cc)) cc <- (a1 + a2) / 2
    gc <- evg(cc, fine)$g
    if (abs(cc - prev) < 1e-3 || gc == 0 || a2 - a1 < 1e-3) break
    prev <- cc
    if (gc > 0) {
      a2 <- cc; g2 <- gc
      if (side == 1L) g1 <- g1 / 2
      side <- 1L
    } else {
      a1 <- cc; g1 <- gc
      if (side == -1L) g2 <- g2 / 2
      side <- -1L
    }
  }
  list(la = cc, tab = tab[order(tab$loglambda), ], edge = FALSE, beta = beta)
}

# TRUE when the working weights are the observed information (a canonical
# link: |d mu / d eta| = V(mu)), checked at the starting values.
.vd_canonical <- function(fam, mu) {
  eta <- fam$linkfun(mu)
  all(abs(abs(fam$mu.eta(eta)) - fam$variance(mu)) <= 1e-8 * fam$variance(mu) + 1e-300)
}

# The frame of a full thin-plate fit without covariates whose design
# points are distinct (none within the library's rounding distance of
# another) and all of positive weight: the centres are the design points,
# and nothing of the Gaussian fit is needed.  NULL otherwise (the Gaussian
# fit of the same design then supplies the frame).
.vd_glm_tps_skeleton <- function(args, pos, env) {
  if (!is.null(args$covariates) || !all(pos)) return(NULL)
  a <- .vd_common_checks(args$x, numeric(NROW(args$x)), args$m, args$ngrid, args$cost)
  x <- a$x
  if (any(.vd_close_neighbours(x)$close)) return(NULL)
  npoly <- .vd_npoly(a$m, a$d)
  if (a$n <= npoly) return(NULL)
  nm <- eval(quote(.vd_default_names(x, substitute(x), substitute(y), covariates, "covariates",
                                     substitute(covariates))), env)
  tr <- .vd_coord_transform(x)
  fit <- list(call = NULL, x = x, covariates = NULL, m = a$m, d = a$d, npoly = npoly,
              ncovar = 0L, centres = x, centre.covariates = NULL, pure.error = 0,
              nuniq = a$n, weights = NULL, engine = .vd_engine(args$engine),
              coefficients = numeric(npoly + a$n), y = numeric(a$n), ncov1 = 0L, ncov2 = 0L,
              coord = list(centre = tr$centre, scale = tr$scale), centres.scaled = tr$x)
  fit <- .vd_name_fit(fit, nm$vars, nm$covnames, nm$yname, nm$user)
  class(fit) <- c("tps", "vdfit")
  fit
}

# The frame of a fit on basis points: the points chosen as tpsbasis()
# chooses them, in the coordinates it uses.
.vd_glm_basis_skeleton <- function(args, env) {
  a <- .vd_common_checks(args$x, numeric(NROW(args$x)), args$m, args$ngrid, args$cost)
  nm <- eval(quote(.vd_default_names(x, substitute(x), substitute(y))), env)
  npoly <- .vd_npoly(a$m, a$d)
  basis <- .vd_basis_points(args$basis, args$nbasis, a$x, npoly, a$d, nm)
  nb <- nrow(basis)
  if (nb > a$n)
    stop(sprintf("%d basis points but only %d observations: use at most as many basis points as observations",
                 nb, a$n), call. = FALSE)
  tr <- .vd_coord_transform(a$x)
  colnames(basis) <- colnames(a$x)
  fit <- list(call = NULL, x = a$x, covariates = NULL, m = a$m, d = a$d, npoly = npoly,
              ncovar = 0L, centres = basis, pure.error = NA_real_, nuniq = nb,
              truncated = FALSE, engine = .vd_engine(args$engine),
              coefficients = numeric(npoly + nb), y = numeric(a$n), ncov1 = 0L, ncov2 = 0L,
              coord = list(centre = tr$centre, scale = tr$scale),
              centres.scaled = .vd_apply_coord(basis, tr))
  fit <- .vd_name_fit(fit, nm$vars, NULL, nm$yname, nm$user)
  class(fit) <- c("tpsbasis", "tps", "vdfit")
  fit
}

# The generalized fit of kind (tps, ptps, tpsbasis, snsm) for the arguments
# in env (the frame of the default method).
.vd_glm <- function(kind, fam, call, env) {
  fun <- get(paste0(kind, ".default"), mode = "function")
  args <- mget(setdiff(names(formals(fun)), "..."), envir = env)
  if (kind != "snsm" && .vd_glm_several(fam, args$y))
    # several responses: one generalized fit per column (multi.R)
    return(.vd_multi_fit(fun, kind, call, args, eval(quote(substitute(x)), env),
                         eval(quote(substitute(y)), env)))
  ctl <- .vd_glm_control(args$control)
  if (!is.null(args$ftrue))
    stop("'ftrue' is for Gaussian fits with the identity link only: leave it out with a 'family'",
         call. = FALSE)
  if (isTRUE(args$truncate))
    stop("truncate = TRUE is for Gaussian fits with the identity link only", call. = FALSE)
  if (!is.null(args$df) && !is.null(args$lambda))
    stop("give either 'lambda' or 'df', not both", call. = FALSE)
  method <- .vd_method(args$method)
  xa <- if (kind == "snsm") args$X else args$x
  n <- NROW(if (is.data.frame(xa)) as.matrix(xa) else xa)
  resp <- .vd_glm_response(fam, args$y, args$weights, n)
  .vd_glm_nonint_warn(fam, resp$nonint)
  pos <- resp$pw > 0
  off <- .vd_offset_vector(args$offset, n)   # eta = offset + f (offset.R)
  # the Gaussian fit of the same design supplies the model
  sargs <- args[setdiff(names(args), c("family", "control", "df", "method", "ftrue", "offset"))]
  sargs$y <- ifelse(pos, fam$linkfun(resp$mustart), 0)
  sargs$weights <- if (all(pos)) NULL else as.numeric(pos)
  sargs$lambda <- 1; sargs$hat <- FALSE
  skel <- if (kind == "tps") .vd_glm_tps_skeleton(args, pos, env)
          else if (kind == "tpsbasis") .vd_glm_basis_skeleton(args, env)
  if (is.null(skel)) skel <- do.call(fun, sargs)
  sol <- .vd_glm_model(skel)
  tr <- skel$coord
  lamf <- if (is.null(tr)) 1 else tr$scale^(2 * skel$m - skel$d)
  np <- sum(pos); wbar <- mean(resp$pw[pos])
  st <- list(fam = fam, y = resp$y, pw = resp$pw, pos = pos, mustart = resp$mustart,
             offset = off, off = off %||% numeric(n), sol = sol, ctl = ctl, nobs = np,
             method = method,
             known = .vd_known_scale(fam), cost = args$cost %||% 1,
             ls = .vd_glm_ls(fam, resp$y[pos], resp$pw[pos]))
  lam <- args$lambda
  if (!is.null(lam) && (!is.numeric(lam) || !(length(lam) %in% 1:2) || any(!is.finite(lam)) ||
                        any(lam <= 0)))
    stop("'lambda' must be one positive number (fixed) or two (a search range)", call. = FALSE)
  if (.vd_glm_use_engine(st, args))
    return(.vd_glm_engine_fit(skel, st, args, call, method, lamf, wbar, resp))
  # a from lambda in the user's units
  to_a <- function(lam) np * lam * wbar / lamf
  # the smooth end of the search: a well above the trace of the penalised
  # block's cross-product at the starting weights
  w0 <- resp$pw * fam$mu.eta(fam$linkfun(resp$mustart))^2 / fam$variance(resp$mustart)
  hi <- log10(1e3 * sol$trace0(ifelse(pos, w0, 0)))
  tab <- NULL; edge <- FALSE
  if (!is.null(lam)) {
    if (length(lam) == 2L) {
      lr <- log10(to_a(sort(lam)))
      f1 <- function(l) .vd_glm_score(st, suppressWarnings(.vd_irls(st, 10^l, NULL,
                 edf = method != "GML")))$score
      o <- stats::optimize(f1, lr, tol = 1e-4)
      la <- o$minimum
      edge <- la - lr[1] < 1e-3 || lr[2] - la < 1e-3
    } else la <- log10(to_a(lam))
  } else if (!is.null(args$df)) {
    df <- args$df
    q <- sol$q
    if (length(df) != 1L || !is.numeric(df) || !is.finite(df) || df <= q ||
        df >= min(np, q + sol$r))
      stop(sprintf("'df' must be one number above %d (the unpenalised terms) and below %d",
                   q, min(np, q + sol$r)), call. = FALSE)
    beta <- NULL
    g <- function(l) {
      f <- suppressWarnings(.vd_irls(st, 10^l, beta)); beta <<- f$beta; f$edf - df
    }
    la <- stats::uniroot(g, c(hi - 14, hi), extendInt = "downX", tol = 1e-6)$root
  } else {
    s <- if (method == "GML" && .vd_canonical(fam, resp$mustart[pos]))
      .vd_glm_search_grad(st, hi - 3, hi) else .vd_glm_search(st, hi - 3, hi)
    la <- s$la; tab <- s$tab; edge <- s$edge
  }
  # the final fit starts from the family's starting values, as glm() does,
  # so that its iterations are counted and control$maxit bounds them
  fit <- .vd_irls(st, 10^la, NULL, edf = TRUE, exact = TRUE)
  if (isTRUE(args$hat)) fit$hat <- .vd_glm_hat(st, fit)
  fit$chosen <- if (!is.null(args$df)) "df" else if (length(lam) == 1L) "given" else "criterion"
  sc <- .vd_glm_score(st, fit)
  if (!fit$converged)
    warning(sprintf("the penalised IRLS did not converge in %d iterations (control$maxit); the fit is the last iterate",
                    fit$iter), call. = FALSE)
  eps <- 10 * .Machine$double.eps
  if (fam$family %in% c("binomial", "quasibinomial") &&
      any(fit$mu[pos] < eps | fit$mu[pos] > 1 - eps))
    warning("fitted probabilities numerically 0 or 1 occurred: the data are (nearly) separated there; a larger 'lambda' keeps the fit away from the edge",
            call. = FALSE)
  if (fam$family %in% c("poisson", "quasipoisson") && any(fit$mu[pos] < eps))
    warning("fitted rates numerically 0 occurred", call. = FALSE)
  if (edge && is.null(args$df))
    warning(sprintf("the %s criterion is smallest at the edge of the search range of lambda",
                    method), call. = FALSE)
  .vd_glm_result(skel, st, fit, sc, call, method, tab, lamf, wbar, resp)
}

.vd_glm_result <- function(skel, st, fit, sc, call, method, tab, lamf, wbar, resp) {
  fam <- st$fam; np <- st$nobs; pos <- st$pos
  y <- resp$y; pw <- resp$pw
  coef <- st$sol$coef(fit$beta)
  names(coef) <- names(skel$coefficients)
  # (the engine's fit brings these three)
  pearson <- fit$pearson %||% sum((pw * (y - fit$mu)^2 / fam$variance(fit$mu))[pos])
  phi <- fit$scale %||% if (st$known) 1 else
    .vd_fletcher(fam, y[pos], fit$mu[pos], pw[pos], pearson / (np - fit$edf))
  nulldev <- fit$null.deviance %||% .vd_null_deviance(fam, y[pos], pw[pos], st$off[pos])
  aicv <- if (is.null(fam$aic)) NA_real_ else
    tryCatch(suppressWarnings(fam$aic(y[pos], resp$nbin[pos], fit$mu[pos], pw[pos], fit$dev)),
             error = function(e) NA_real_)
  lambda <- fit$a * lamf / (np * wbar)
  out <- skel
  out$call <- call
  out$coefficients <- coef
  out$family <- fam
  out$y <- y
  out$prior.weights <- pw
  out$weights <- fit$w
  if (isTRUE(st$sol$full) && !all(pos)) {
    # observations of weight zero are not centres: the surface there
    out$coefficients <- coef
    k <- which(!pos)
    fit$eta[k] <- .vd_eval_fit(out, out$x[k, , drop = FALSE],
                               if (out$ncovar) out$covariates[k, , drop = FALSE],
                               out$ncovar, 0L, 0, 1) + st$off[k]
    fit$mu[k] <- fam$linkinv(fit$eta[k])
  }
  out$linear.predictors <- fit$eta
  out$fitted.values <- fit$mu
  if (!is.null(st$offset)) { out$offset <- st$offset; out$offset.argument <- TRUE }
  me <- fam$mu.eta(fit$eta)
  out$residuals <- (y - fit$mu) / me
  out$hat <- fit$hat
  out$deviance <- fit$dev
  out$null.deviance <- nulldev
  out$dev.expl <- if (isTRUE(nulldev > 0)) (nulldev - fit$dev) / nulldev else NA_real_
  out$pearson <- pearson
  out$edf <- fit$edf
  out$df.residual <- np - fit$edf
  out$scale <- phi
  out$sigma2 <- phi
  out$scale.known <- st$known
  if (method == "GML" && !st$known) out$scale.gml <- sc$phi
  out$lambda <- lambda
  out$loglambda <- log10(np * lambda)
  out$criterion <- if (method == "GML") "GML" else if (st$known) "UBRE" else "GCV"
  out$score <- sc$score
  out$gcv <- if (method == "GCV") sc$score else NA_real_
  out$gml <- if (method == "GML") sc$score else NULL
  out$method <- method
  out$lambda.chosen <- fit$chosen
  out$aic.family <- aicv
  out$iter <- fit$iter
  out$converged <- fit$converged
  out$nobs <- np
  out$rss <- NULL; out$penalty <- NULL; out$sv <- NULL; out$critsum <- NULL
  out$crit <- if (is.null(tab)) data.frame(loglambda = numeric(0), score = numeric(0)) else {
    tab$loglambda <- tab$loglambda + log10(lamf / wbar); tab }
  names(out$crit)[2L] <- tolower(out$criterion)
  # the posterior of the coefficients, phi (X'WX + S_a)^-1 at the converged
  # working weights, is factored when standard errors are first asked for
  out$a.scaled <- fit$a
  out$posterior <- new.env(parent = emptyenv())
  class(out) <- c("vdglm", class(skel))
  out
}

# Fletcher's scale estimate: the Pearson estimate over 1 + the mean of
# V'(mu) (y - mu) / V(mu), which corrects its bias when counts are small or
# the variance grows with the mean (the Pearson estimate for a constant
# variance function).
.vd_fletcher <- function(fam, y, mu, pw, pearson) {
  h <- 1e-6 * pmax(abs(mu), 1e-8)
  dv <- (fam$variance(mu + h) - fam$variance(mu - h)) / (2 * h)
  s <- mean(dv * (y - mu) / fam$variance(mu))
  if (is.finite(s) && s > -1) pearson / (1 + s) else pearson
}

# The factors se.R reads, at the working weights of the fit.
.vd_glm_posterior <- function(object) {
  env <- object$posterior
  if (!is.null(env$factor)) return(invisible(env))
  sk <- object
  class(sk) <- setdiff(class(object), "vdglm")
  sk$weights <- NULL
  sk$linear.predictors <- NULL  # not to be taken for the linear terms
  mod <- if (inherits(sk, "snsm")) .vd_snsm_model(sk) else .vd_tps_model(sk)
  ok <- object$prior.weights > 0 & object$weights > 0
  sw <- sqrt(object$weights[ok])
  env$factor <- .vd_post_factor(sw * mod$N[ok, , drop = FALSE], sw * mod$M[ok, , drop = FALSE],
                                mod$P, object$a.scaled)
  mod$N <- mod$M <- NULL
  env$model <- mod
  invisible(env)
}

# ---- methods ----

.vd_glm_link_object <- function(object) {
  obj <- object
  class(obj) <- setdiff(class(object), "vdglm")
  obj$fitted.values <- object$linear.predictors
  obj$weights <- NULL
  obj$linear.predictors <- NULL  # not to be taken for the linear terms
  obj$hat <- NULL  # (the Gaussian fit's shortcut to the standard errors at
                   # the observations reads them with the prior weights)
  obj
}

predict.vdglm <- function(object, newdata = NULL, type = c("link", "response"),
                          se.fit = FALSE, ...) {
  type <- match.arg(type)
  if (isTRUE(se.fit) || !identical(list(...)$interval %||% "none", "none"))
    .vd_glm_posterior(object)
  obj <- .vd_glm_link_object(object)
  p <- predict(obj, newdata = newdata, se.fit = se.fit, ...)
  if (type == "link") return(p)
  inv <- object$family$linkinv
  if (!isTRUE(se.fit)) return(inv(p))
  # the delta method: se(mu) = |d mu / d eta| se(eta)
  list(fit = inv(p$fit), se.fit = abs(object$family$mu.eta(p$fit)) * p$se.fit,
       residual.scale = p$residual.scale)
}

residuals.vdglm <- function(object, type = c("deviance", "pearson", "working", "response"),
                            ...) {
  type <- .vd_match_type(type, c("deviance", "pearson", "working", "response"))
  naresid(object$na.action, .vd_glm_resid(object, type))
}

logLik.vdglm <- function(object, ...) {
  sc <- as.numeric(!object$scale.known && object$family$family %in%
                     c("gaussian", "Gamma", "inverse.gaussian"))
  val <- sc - object$aic.family / 2
  structure(val, df = object$edf + sc, nobs = object$nobs, class = "logLik")
}

nobs.vdglm <- function(object, ...) object$nobs

print.vdglm <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(.vd_model_title(x), "\n", sep = "")
  cat("Family: ", x$family$family, "   link: ", x$family$link, "\n", sep = "")
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  f <- function(v) format(signif(v, digits))
  cat("  lambda              ", f(x$lambda), "   (log10(n*lambda) = ",
      format(round(x$loglambda, 3)), ")\n", sep = "")
  cat("  equivalent df       ", f(x$edf), "\n", sep = "")
  cat("  ", formatC(paste(x$criterion, "score"), width = -20), f(x$score), "\n", sep = "")
  cat("  deviance            ", f(x$deviance), "   (null ", f(x$null.deviance), ", ",
      format(round(100 * x$dev.expl, 1)), "% explained)\n", sep = "")
  cat("  scale               ", f(x$scale), if (x$scale.known) "   (known)", "\n", sep = "")
  cat("\n", x$nobs, " observations; IRLS ", if (x$converged) "converged" else "NOT converged",
      " in ", x$iter, " iterations\n", sep = "")
  invisible(x)
}

summary.vdglm <- function(object, ...) {
  ll <- logLik(object)
  out <- list(call = object$call, title = .vd_model_title(object), family = object$family,
              nobs = object$nobs, lambda = object$lambda, loglambda = object$loglambda,
              edf = object$edf, criterion = object$criterion, score = object$score,
              deviance = object$deviance, null.deviance = object$null.deviance,
              dev.expl = object$dev.expl, scale = object$scale,
              scale.known = object$scale.known, df.residual = object$df.residual,
              logLik = ll, aic = stats::AIC(ll), iter = object$iter,
              converged = object$converged, lambda.chosen = object$lambda.chosen,
              deviance.resid = summary(residuals(object, "deviance")),
              null.coefficients = object$coefficients[seq_len(
                if (inherits(object, "snsm")) object$nnull else object$npoly + object$ncovar)])
  out <- c(out, .vd_inference(object))
  class(out) <- "summary.vdglm"
  out
}

print.summary.vdglm <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(x$title, "\n", sep = "")
  cat("Family: ", x$family$family, "   link: ", x$family$link, "\n", sep = "")
  cat("\nCall:\n", paste(deparse(x$call), sep = "\n", collapse = "\n"), "\n\n", sep = "")
  cat("Deviance residuals:\n"); print(signif(x$deviance.resid, digits))
  .vd_print_inference(x, digits)
  f <- function(v) format(signif(v, digits))
  cat("\nSmoothing parameter lambda: ", f(x$lambda), "   log10(n*lambda): ",
      f(x$loglambda), "   ", switch(x$lambda.chosen %||% "criterion",
        given = "given", df = "set by the target df", paste("chosen by", x$criterion)),
      " (", x$criterion, " score ", f(x$score), ")\n", sep = "")
  cat("Equivalent degrees of freedom: ", f(x$edf), "   residual df: ", f(x$df.residual),
      "\n", sep = "")
  cat("Deviance: ", f(x$deviance), " on ", f(x$df.residual), " df   null deviance: ",
      f(x$null.deviance), "   explained: ", format(round(100 * x$dev.expl, 1)), "%\n", sep = "")
  cat("Scale: ", f(x$scale), if (x$scale.known) " (known)" else " (estimated)",
      "   log-likelihood: ", f(as.numeric(x$logLik)), "   AIC: ", f(x$aic), "\n", sep = "")
  cat("Observations: ", x$nobs, "   IRLS iterations: ", x$iter,
      if (!x$converged) " (NOT converged)", "\n", sep = "")
  invisible(x)
}

plot.vdglm <- function(x, which = c("fit", "criterion"), type = c("link", "response"),
                       ngrid = 60L, ...) {
  which <- match.arg(which)
  type <- match.arg(type)
  if (which == "criterion") {
    cr <- x$crit
    if (!nrow(cr)) stop("the fit made no search of lambda (fixed 'lambda' or 'df'): nothing to plot",
                        call. = FALSE)
    graphics::plot(cr[[1L]], cr[[2L]], type = "b", xlab = expression(log[10](n * lambda)),
                   ylab = x$criterion, main = paste(x$criterion, "criterion"), ...)
    graphics::abline(v = x$loglambda, lty = 2, col = "red")
    return(invisible(x))
  }
  x <- .vd_drop_offset(x)   # the surface f (the link-scale predictor less the offset)
  if (is.null(x$x) || inherits(x, "snsm")) {
    graphics::plot(if (type == "link") x$linear.predictors else x$fitted.values, x$y,
                   xlab = paste("fitted,", type, "scale"), ylab = "observed",
                   main = "Observed against fitted", ...)
    return(invisible(x))
  }
  lab <- .vd_axis_labels(x)
  ylab <- if (type == "link") paste0(x$family$link, "(", lab$y, ")") else lab$y
  if (x$d == 1L && x$ncovar == 0L) {
    g <- seq(min(x$x), max(x$x), length.out = 400)
    p <- predict(x, unname(g), type = type)
    yy <- if (type == "link") x$linear.predictors else x$y
    graphics::plot(x$x[, 1], yy, xlab = lab$vars[1], ylab = ylab, col = "grey40",
                   main = paste("Fitted spline,", type, "scale"), ...)
    graphics::lines(g, p, col = "blue", lwd = 2)
  } else if (x$d == 2L && x$ncovar == 0L) {
    g1 <- seq(min(x$x[, 1]), max(x$x[, 1]), length.out = ngrid)
    g2 <- seq(min(x$x[, 2]), max(x$x[, 2]), length.out = ngrid)
    z <- matrix(predict(x, unname(as.matrix(expand.grid(g1, g2))), type = type), ngrid, ngrid)
    graphics::image(g1, g2, z, col = grDevices::hcl.colors(40, "YlOrRd", rev = TRUE),
                    xlab = lab$vars[1], ylab = lab$vars[2], main = paste("Fitted", ylab), ...)
    graphics::contour(g1, g2, z, add = TRUE, col = "grey20")
    graphics::points(x$x[, 1], x$x[, 2], pch = ".", cex = 2)
  } else {
    graphics::plot(if (type == "link") x$linear.predictors else x$fitted.values, x$y,
                   xlab = paste("fitted,", type, "scale"), ylab = "observed",
                   main = "Observed against fitted", ...)
  }
  invisible(x)
}

# Arguments of the Gaussian fits that a generalized fit does not take (yet).
.vd_glm_no_scale <- function(scale) {
  if (!is.null(scale))
    stop("'scale' is not available with a family other than the Gaussian with the identity link: rescale the coordinates before the fit",
         call. = FALSE)
}

.vd_glm_chunked_args <- function(weights, df) {
  if (!is.null(weights))
    stop("a chunked fit with a family takes its weights from the element 'weights' of what the reader returns, not from the argument 'weights'",
         call. = FALSE)
  if (!is.null(df))
    stop("'df' is not available in a chunked fit with a family: give 'lambda', or let the criterion choose it",
         call. = FALSE)
}
