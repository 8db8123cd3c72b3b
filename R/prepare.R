# The preparation of a full thin-plate fit whose rules and sentences are
# the engine's (src/engine/prepare.h, through the vdr_prep_ entries):
# here only the marshalling and R's names.

# lambda and df both given.
.vd_lambda_df <- function(lambda, df)
  invisible(.vd_prep_value(.Call(C_vdr_prep_lambda_df, as.integer(!is.null(lambda)),
                                 as.integer(!is.null(df)), "lambda")))

# The distinct points of a full fit against its nt unpenalised terms (npoly
# of them polynomial), then df (NULL: none) within (nt, ndistinct].
.vd_full_df <- function(df, npoly, nt, ndistinct, covariates)
  invisible(.vd_prep_value(.Call(C_vdr_prep_full_df, df, as.integer(npoly), as.integer(nt),
                                 as.integer(ndistinct), as.integer(covariates))))
