// call_util.h -- reading .Call arguments and building the named result
// list.  Only R's host layer (src/r/call_*.cpp) includes this;
// every check that fails calls Rf_error before any C++ object with a
// destructor exists (the checks themselves are those of call_args.h; the
// C++ work runs inside call_guard.h's guarded()).
#ifndef VANDREL_ENGINE_CALL_UTIL_H
#define VANDREL_ENGINE_CALL_UTIL_H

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

}  // namespace call
}  // namespace vd

#endif  // VANDREL_ENGINE_CALL_UTIL_H
