# Generalized fits of data read chunk by chunk (tpsbasis_chunked() and
# snsm_chunked() with a family).  Every IRLS step is one pass over the
# chunks: each chunk is read again, its design rows X_i built, and at the
# current coefficients its deviance, working weights w and working response
# z computed; the rows W^1/2 [X_i | z_i] fold into a running triangle
# (Householder QR, as for the Gaussian chunked fits).  The triangle gives
# the next coefficients for any lambda,
#   min |Rx beta - rz|^2 + a beta' S beta,
# by a QR of Rx stacked on sqrt(a) times a square root of S, together with
# log |X'WX + a S| and the trace of the influence matrix.  The pass at the
# new coefficients is also the first of the next step, so that a fit at
# fixed lambda costs one pass per IRLS step; the search over lambda runs a
# fit per value tried, as the in-memory search does.  The passes read the
# chunks in order in this session (the futures of the Gaussian chunked fits
# are not used).

# One chunk as list(x, y, pw, off) for the family: x the design
# coordinates (or design matrix), y a vector or a two-column (successes,
# failures) matrix, pw the prior weights (the element `weights`, 1 when
# absent), off the offset (the element or column named oname, 0 when NULL).
.vd_glm_chunk <- function(d, xname, ncol, fam, oname = NULL) {
  if (is.data.frame(d) && "y" %in% names(d) && ncol(d) > 1L) {
    w <- if ("weights" %in% names(d)) d$weights
    d <- c(list(x = d[!(names(d) %in% c("y", "weights", oname))], y = d$y, weights = w),
           if (!is.null(oname)) stats::setNames(list(d[[oname]]), oname))
  }
  x <- .vd_chunk_x(d, xname)
  if (is.character(x)) return(x)
  if (!is.null(ncol) && ncol(x) != ncol)
    return(sprintf("'%s' has %d columns, but %d were expected", xname, ncol(x), ncol))
  r <- tryCatch(.vd_glm_response(fam, d$y, d$weights, nrow(x)), error = conditionMessage)
  if (is.character(r)) return(r)
  off <- .vd_chunk_offset(d, oname, nrow(x))
  if (is.character(off)) return(off)
  c(list(x = x, off = off %||% 0), r)
}

# One pass over the chunks at beta (NULL: the family's starting values).
.vd_glm_pass <- function(cs, beta) {
  fam <- cs$fam
  R <- NULL
  acc <- list(dev = 0, nobs = 0, swy = 0, sw = 0, logy = 0, pearson = 0, nzero = 0,
              nonint = list(count = 0, first = NA_real_))
  for (i in seq_along(cs$chunks)) {
    d <- tryCatch(cs$reader(cs$chunks[[i]]), error = function(e) e)
    if (inherits(d, "error"))
      stop(sprintf("%s could not be read: %s", .vd_chunk_label(cs$chunks, i),
                   conditionMessage(d)), call. = FALSE)
    d <- .vd_glm_chunk(d, cs$xname, cs$ncol, fam, cs$offset)
    if (is.character(d))
      stop(sprintf("%s could not be read: %s", .vd_chunk_label(cs$chunks, i), d), call. = FALSE)
    X <- cs$design(d$x)
    pos <- d$pw > 0
    if (isTRUE(d$nonint$count > 0)) {
      if (!acc$nonint$count) acc$nonint$first <- d$nonint$first
      acc$nonint$count <- acc$nonint$count + d$nonint$count
    }
    if (is.null(beta)) {
      mu <- d$mustart; eta <- fam$linkfun(mu)
    } else {
      eta <- drop(X %*% beta) + d$off; mu <- fam$linkinv(eta)
    }
    if (!all(is.finite(mu)) || (!is.null(fam$validmu) && !fam$validmu(mu[pos])) ||
        (!is.null(fam$valideta) && !fam$valideta(eta[pos])))
      return(NULL)
    me <- fam$mu.eta(eta)
    w <- d$pw * me^2 / fam$variance(mu)
    z <- eta - d$off + (d$y - mu) / me   # the working response of f
    ok <- pos & is.finite(w) & w > 0 & is.finite(z)
    acc$dev <- acc$dev + sum(fam$dev.resids(d$y[pos], mu[pos], d$pw[pos]))
    acc$pearson <- acc$pearson + sum((d$pw * (d$y - mu)^2 / fam$variance(mu))[pos])
    acc$nobs <- acc$nobs + sum(pos)
    acc$swy <- acc$swy + sum((d$pw * d$y)[pos]); acc$sw <- acc$sw + sum(d$pw[pos])
    acc$nzero <- acc$nzero + sum(d$pw[pos] != 1)
    if (fam$family %in% c("Gamma", "inverse.gaussian")) acc$logy <- acc$logy + sum(log(d$y[pos]))
    if (any(ok)) {
      sw <- sqrt(w[ok])
      out <- .Call(C_vdr_qr_reduce, sw * X[ok, , drop = FALSE], sw * z[ok], R)
      if (out$info != 0L)
        stop(sprintf("%s: the reduction failed (status %d)", .vd_chunk_label(cs$chunks, i),
                     out$info), call. = FALSE)
      R <- out$R
    }
  }
  if (is.null(R)) stop("the chunks hold no observations of positive weight", call. = FALSE)
  p <- ncol(R) - 1L
  c(acc, list(Rx = R[seq_len(p), seq_len(p), drop = FALSE], rz = R[seq_len(p), p + 1L]))
}

# The penalised fit on a pass's triangle at a.
.vd_glm_tri_solve <- function(cs, ps, a, edf = TRUE) {
  p <- ncol(ps$Rx)
  qa <- qr(rbind(ps$Rx, sqrt(a) * cs$sroot))
  if (qa$rank < p)
    stop("the penalised IRLS step is numerically singular: give a larger 'lambda'", call. = FALSE)
  b <- qr.coef(qa, c(ps$rz, numeric(nrow(cs$sroot))))
  Ra <- qr.R(qa)
  out <- list(b = b, logdet = 2 * sum(log(abs(diag(Ra)))))
  if (edf) {
    Ri <- backsolve(Ra, diag(p))[order(qa$pivot), , drop = FALSE]
    out$edf <- p - a * sum((cs$sroot %*% Ri)^2)
  }
  out
}

# Penalised IRLS at fixed a, one pass per step.
.vd_glm_chunked_irls <- function(cs, a, beta = NULL, edf = TRUE) {
  ctl <- cs$ctl
  pen <- function(b) sum(b * (cs$S %*% b))
  ps <- if (is.null(beta)) NULL else .vd_glm_pass(cs, beta)
  if (is.null(ps)) { beta <- NULL; ps <- .vd_glm_pass(cs, NULL); old <- Inf }
  else old <- ps$dev + a * pen(beta)
  conv <- FALSE
  for (iter in seq_len(ctl$maxit)) {
    s <- .vd_glm_tri_solve(cs, ps, a, edf = FALSE)
    bnew <- s$b
    pnew <- .vd_glm_pass(cs, bnew)
    new <- if (is.null(pnew)) Inf else pnew$dev + a * pen(bnew)
    if (!is.null(beta)) {
      k <- 0L
      while ((!is.finite(new) || new > old * (1 + 1e-12) + 1e-12) && k < 30L) {
        bnew <- (bnew + beta) / 2
        pnew <- .vd_glm_pass(cs, bnew)
        new <- if (is.null(pnew)) Inf else pnew$dev + a * pen(bnew)
        k <- k + 1L
      }
      if (!is.finite(new))
        stop("the penalised IRLS cannot find valid fitted values: step halving failed",
             call. = FALSE)
    }
    beta <- bnew; ps <- pnew
    if (is.finite(old) && abs(new - old) / (abs(new) + 0.1) < ctl$epsilon) {
      conv <- TRUE; old <- new; break
    }
    old <- new
  }
  # the trace and determinant at the weights of the last pass (those of
  # the converged coefficients)
  f <- .vd_glm_tri_solve(cs, ps, a, edf = edf)
  list(beta = beta, dev = ps$dev, pdev = old, logdet = f$logdet, edf = f$edf, iter = iter,
       converged = conv, a = a, pass = ps)
}

# The chunked generalized fit: `kind` "tps" (basis points bs in the fit's
# coordinates tr, penalty S, null-space basis q2 of the kernel
# coefficients) or "snsm".
.vd_glm_chunked <- function(kind, fam, call, chunks, reader, lambda, method, cost, ctl,
                            S, nnull, design, xname, ncol, lamf = 1, finish, offset = NULL) {
  method <- .vd_method(method)
  e <- eigen((S + t(S)) / 2, symmetric = TRUE)
  r <- ncol(S) - nnull
  sroot <- sqrt(pmax(e$values[seq_len(r)], 0)) * t(e$vectors[, seq_len(r), drop = FALSE])
  cs <- list(fam = fam, chunks = chunks, reader = reader, design = design, xname = xname,
             ncol = ncol, S = S, sroot = sroot, ctl = ctl, offset = offset)
  p0 <- .vd_glm_pass(cs, NULL)
  .vd_glm_nonint_warn(fam, p0$nonint)
  np <- p0$nobs; wbar <- p0$sw / np
  known <- .vd_known_scale(fam)
  ls <- switch(fam$family,
    Gamma = {
      if (p0$nzero > 0 && method == "GML")
        stop("a chunked Gamma fit with method = \"GML\" takes no prior weights: use method = \"GCV\"",
             call. = FALSE)
      function(phi) { nu <- 1 / phi; np * (nu * log(nu) - nu - lgamma(nu)) - p0$logy }
    },
    inverse.gaussian = function(phi) -0.5 * (np * log(2 * pi * phi) + 3 * p0$logy),
    function(phi) -0.5 * np * log(2 * pi * phi))
  st <- list(fam = fam, sol = list(q = nnull, r = r), nobs = np, method = method,
             known = known, cost = cost, ls = ls)
  st$irls <- function(st, a, beta = NULL, edf = TRUE) .vd_glm_chunked_irls(cs, a, beta, edf)
  to_a <- function(lam) np * lam * wbar / lamf
  # the smooth end: a well above the trace of the penalised part of X'WX
  hi <- log10(1e3 * sum((p0$Rx %*% .vd_pen_root(S, nnull))^2))
  tab <- NULL
  if (!is.null(lambda)) {
    if (!is.numeric(lambda) || length(lambda) != 1L || !is.finite(lambda) || lambda <= 0)
      stop("'lambda' must be one positive number for a chunked fit with a family", call. = FALSE)
    la <- log10(to_a(lambda))
  } else {
    s <- .vd_glm_search(st, hi - 3, hi)
    la <- s$la; tab <- s$tab
  }
  # from the starting values, as the in-memory fit: its passes counted and
  # bounded by control$maxit
  fit <- .vd_glm_chunked_irls(cs, 10^la, NULL, edf = TRUE)
  sc <- .vd_glm_score(st, fit)
  if (!fit$converged)
    warning(sprintf("the penalised IRLS did not converge in %d iterations (control$maxit); the fit is the last iterate",
                    fit$iter), call. = FALSE)
  ps <- fit$pass
  lam <- fit$a * lamf / (np * wbar)
  phi <- if (known) 1 else ps$pearson / (np - fit$edf)
  wtdmu <- ps$swy / ps$sw
  out <- finish(fit$beta, lam)
  out$call <- call
  out$offset.argument <- !is.null(offset)   # predict() needs it at new points
  out$chunked$offset <- offset               # the column the second pass reads
  out$family <- fam
  out$deviance <- fit$dev
  out$edf <- fit$edf
  out$df.residual <- np - fit$edf
  out$scale <- phi; out$sigma2 <- phi; out$scale.known <- known
  out$lambda <- lam; out$loglambda <- log10(np * lam)
  out$criterion <- if (method == "GML") "GML" else if (known) "UBRE" else "GCV"
  out$score <- sc$score
  out$method <- method
  out$iter <- fit$iter; out$converged <- fit$converged
  out$nobs <- np
  out$null.wtdmu <- wtdmu
  out$crit <- if (is.null(tab)) data.frame(loglambda = numeric(0), score = numeric(0)) else {
    tab$loglambda <- tab$loglambda + log10(lamf / wbar); tab }
  names(out$crit)[2L] <- tolower(out$criterion)
  out$rss <- NULL; out$penalty <- NULL; out$sv <- NULL; out$critsum <- NULL
  out$gcv <- NULL; out$hat <- NULL
  out$chunked$glm <- TRUE
  class(out) <- c("vdglm_chunked", class(out))
  out
}

# A matrix whose columns span the penalised directions of S scaled by the
# inverse square roots of its eigenvalues (so that |Rx V|_F^2 is the trace
# of the penalised block of X'WX in the whitened parametrisation).
.vd_pen_root <- function(S, nnull) {
  e <- eigen((S + t(S)) / 2, symmetric = TRUE)
  r <- ncol(S) - nnull
  v <- e$values[seq_len(r)]
  e$vectors[, seq_len(r), drop = FALSE] %*% diag(1 / sqrt(pmax(v, max(v) * 1e-14)), r)
}

print.vdglm_chunked <- function(x, digits = max(3L, getOption("digits") - 3L), ...) {
  cat(.vd_model_title(x), " (chunked)\n", sep = "")
  cat("Family: ", x$family$family, "   link: ", x$family$link, "\n", sep = "")
  f <- function(v) format(signif(v, digits))
  cat("  lambda              ", f(x$lambda), "\n", sep = "")
  cat("  equivalent df       ", f(x$edf), "\n", sep = "")
  cat("  ", formatC(paste(x$criterion, "score"), width = -20), f(x$score), "\n", sep = "")
  cat("  deviance            ", f(x$deviance), "\n", sep = "")
  cat("\n", x$nobs, " observations in ", x$chunked$nchunks, " chunks; IRLS ",
      if (x$converged) "converged" else "NOT converged", " in ", x$iter, " passes\n", sep = "")
  invisible(x)
}

predict.vdglm_chunked <- function(object, newdata, type = c("link", "response"), ...) {
  type <- match.arg(type)
  if (missing(newdata) || is.null(newdata))
    stop("a chunked fit keeps no fitted values: give 'newdata'", call. = FALSE)
  obj <- object
  class(obj) <- setdiff(class(object), "vdglm_chunked")
  eta <- predict(obj, newdata, ...)
  if (type == "link") eta else object$family$linkinv(eta)
}

# The hooks of the chunked fits.
.vd_glm_chunked_tps <- function(call, fam, control, method, chunks, reader, basis, bs, tr, m,
                                d, npoly, st, lambda, cost, nm, oname = NULL) {
  q2 <- st$q2
  design <- function(x) {
    out <- .Call(C_vdr_tps_design, .vd_apply_coord(x, tr), unname(bs), m)
    if (out$info != 0L) stop(sprintf("the design could not be built (status %d)", out$info),
                             call. = FALSE)
    cbind(out$R[, seq_len(npoly), drop = FALSE], out$R[, -seq_len(npoly), drop = FALSE] %*% q2)
  }
  finish <- function(beta, lam) {
    fit <- list(x = NULL, covariates = NULL, m = m, d = d, npoly = npoly, ncovar = 0L,
                centres = basis, pure.error = NA_real_, nuniq = nrow(basis),
                coefficients = c(beta[seq_len(npoly)], drop(q2 %*% beta[-seq_len(npoly)])),
                ncov1 = 0L, ncov2 = 0L, coord = tr, centres.scaled = bs,
                chunked = list(nchunks = length(chunks)), fitted.values = NULL,
                residuals = NULL, y = NULL)
    fit$vars <- nm$vars; fit$yname <- "y"; fit$user.names <- nm$user
    colnames(fit$centres) <- nm$vars
    names(fit$coefficients) <- .vd_coef_names(fit)
    class(fit) <- c("tpsbasis", "tps", "vdfit")
    fit
  }
  .vd_glm_chunked("tps", fam, call, chunks, reader, lambda, method, cost,
                  .vd_glm_control(control), st$S, npoly, design, "x", d,
                  lamf = tr$scale^(2 * m - d), finish = finish, offset = oname)
}

.vd_glm_chunked_snsm <- function(call, fam, control, method, chunks, reader, S, nnull, lambda,
                                 cost, oname = NULL) {
  finish <- function(beta, lam) {
    fit <- list(coefficients = beta, nnull = nnull, chunked = list(nchunks = length(chunks)),
                fitted.values = NULL, residuals = NULL, y = NULL, yname = "y")
    names(fit$coefficients) <- colnames(S)
    class(fit) <- c("snsm", "vdfit")
    fit
  }
  .vd_glm_chunked("snsm", fam, call, chunks, reader, lambda, method, cost,
                  .vd_glm_control(control), S, nnull, function(x) x, "X", ncol(S),
                  finish = finish, offset = oname)
}

# residuals_chunked() of a chunked generalized fit: each chunk asked for
# read as the fit reads it, its linear predictor from the coefficients, and
# the residuals of the type asked for (as residuals() of an in-memory fit)
# beside the means.
.vd_glm_residuals_chunked <- function(fit, chunks, reader, which, hat, type) {
  if (hat)
    stop("hat values are not available for a chunked fit with a family: fit the chunks of interest in memory",
         call. = FALSE)
  type <- .vd_match_type(type %||% "deviance", c("deviance", "pearson", "working", "response"))
  snsm <- inherits(fit, "snsm")
  out <- lapply(which, function(i) {
    d <- tryCatch(.vd_glm_chunk(reader(chunks[[i]]), if (snsm) "X" else "x",
                                if (snsm) length(fit$coefficients) else fit$d, fit$family,
                                fit$chunked$offset),
                  error = conditionMessage)
    if (is.character(d))
      stop(sprintf("%s could not be read: %s", .vd_chunk_label(chunks, i), d), call. = FALSE)
    eta <- if (is.null(fit$chunked$offset)) predict(fit, d$x, type = "link")
           else predict(fit, d$x, type = "link", offset = d$off)
    part <- list(y = d$y, fitted.values = fit$family$linkinv(eta), prior.weights = d$pw,
                 family = fit$family)
    part$residuals <- (d$y - part$fitted.values) / fit$family$mu.eta(eta)
    data.frame(fitted = part$fitted.values, residuals = .vd_glm_resid(part, type))
  })
  names(out) <- names(chunks)[which]
  out
}
