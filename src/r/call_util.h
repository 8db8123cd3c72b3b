// call_util.h -- reading .Call arguments and building the named result
// list.  Only R's host layer (src/r/call_*.cpp) includes this;
// every check that fails calls Rf_error before any C++ object with a
// destructor exists (the checks themselves are those of call_args.h; the
// C++ work runs inside call_guard.h's guarded()).
#ifndef VANDREL_ENGINE_CALL_UTIL_H
#define VANDREL_ENGINE_CALL_UTIL_H

#include "drivers/seminorm_body.h"
#include "r/call_args.h"
#include "r/call_guard.h"

#include <R.h>
#include <Rinternals.h>

#include <cstring>
#include <initializer_list>

namespace vd {
namespace call {

inline int nrows(SEXP a, const char *what) {
    if (!Rf_isReal(a) || !Rf_isMatrix(a))
        Rf_error("'%s' must be a double matrix", what);
    return Rf_nrows(a);
}

inline int ncols(SEXP a, const char *what) {
    if (!Rf_isReal(a) || !Rf_isMatrix(a))
        Rf_error("'%s' must be a double matrix", what);
    return Rf_ncols(a);
}

inline void check_real(SEXP a, const char *what, long long len) {
    if (!Rf_isReal(a) || static_cast<long long>(XLENGTH(a)) != len)
        Rf_error("'%s' must be a double vector of length %lld", what, len);
}


inline void copy_real(SEXP a, double *dst) {
    if (XLENGTH(a) > 0)
        std::memcpy(dst, REAL(a), sizeof(double) * XLENGTH(a));
}

// A named list whose components are allocated in the order of the names.
class Result {
public:
    explicit Result(std::initializer_list<const char *> names) {
        n_ = 0;
        for (const char *nm : names) names_[n_++] = nm;
        list_ = PROTECT(Rf_allocVector(VECSXP, n_));
        SEXP nms = PROTECT(Rf_allocVector(STRSXP, n_));
        for (int i = 0; i < n_; ++i)
            SET_STRING_ELT(nms, i, Rf_mkChar(names_[i]));
        Rf_setAttrib(list_, R_NamesSymbol, nms);
        UNPROTECT(1);
    }
    double *real(const char *name, R_xlen_t len) {
        return REAL(put(name, Rf_allocVector(REALSXP, len)));
    }
    int *integer(const char *name, R_xlen_t len) {
        return INTEGER(put(name, Rf_allocVector(INTSXP, len)));
    }
    double *matrix(const char *name, int nr, int nc) {
        return REAL(put(name, Rf_allocMatrix(REALSXP, nr, nc)));
    }
    SEXP finish() {
        UNPROTECT(1);
        return list_;
    }

private:
    SEXP put(const char *name, SEXP v) {
        for (int i = 0; i < n_; ++i)
            if (std::strcmp(names_[i], name) == 0) {
                SET_VECTOR_ELT(list_, i, v);
                std::memset(DATAPTR(v), 0,
                            XLENGTH(v) * (TYPEOF(v) == REALSXP ? sizeof(double) : sizeof(int)));
                return v;
            }
        Rf_error("internal: no result component '%s'", name);
        return v;
    }
    const char *names_[24];
    int n_;
    SEXP list_;
};

// The options every fit of the semi-norm family reads: the decomposition
// (0 LINPACK, 1 LAPACK), the criterion kind, kept with the caller's block,
// and the target trace (NULL: none).
inline SeminormOptions seminorm_options(SEXP sdecomp, SEXP scrit, SEXP sdf,
                                        gcvcom_block *block) {
    const int decomp = arg_int(sdecomp, "decomp", 0, 1);  // 0 LINPACK, 1 LAPACK
    SeminormOptions o;
    o.decomp = decomp == 0 ? kLinpack : kLapack;
    // the default search prefers an interior minimum to the interpolating limit
    o.crit = Criterion{block, arg_int(scrit, "criterion", 0, 1), nullptr, nullptr, true};
    o.df = Rf_isNull(sdf) ? 0.0 : arg_real(sdf, "df");
    return o;
}

// The components every fit returns, allocated in res (which must name
// them), with the response, the search limits and the reference values
// (sftrue, or NULL) copied in where the drivers read them.
struct FitOutputs {
    double *coef, *fit, *hat, *lam, *rsum, *sv, *crit, *critsum;
    int *isum, *info;
};

inline FitOutputs fit_outputs(Result &res, R_xlen_t ncoef, R_xlen_t n,
                              int nrsum, int nisum, R_xlen_t nsv, int ldcrit,
                              SEXP sy, SEXP slam, SEXP sftrue) {
    FitOutputs f;
    f.coef = res.real("coef", ncoef);
    f.fit = res.real("y", n);
    f.hat = res.real("hatdiag", n);
    f.lam = res.real("lamrange", 2);
    f.rsum = res.real("rsum", nrsum);
    f.isum = res.integer("isum", nisum);
    f.sv = res.real("sv", nsv);
    f.crit = res.matrix("crit", ldcrit, 3);
    f.critsum = res.matrix("critsum", 3, 3);
    f.info = res.integer("info", 1);
    copy_real(sy, f.fit);
    copy_real(slam, f.lam);
    if (!Rf_isNull(sftrue)) copy_real(sftrue, f.hat);
    return f;
}

}  // namespace call
}  // namespace vd

#endif  // VANDREL_ENGINE_CALL_UTIL_H
