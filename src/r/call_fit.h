// call_fit.h -- R's side of the requests and results of the partial,
// reduced-basis and semi-norm engines (engine/smooth_fit.h): the options
// from the .Call arguments, and a result as the list the R functions read
// (named like the arguments of the routines' .C calls: rsum and isum
// gathered from the named results).  R layer only.
#ifndef VANDREL_R_CALL_FIT_H
#define VANDREL_R_CALL_FIT_H

#include <R.h>
#include <Rinternals.h>

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "engine/smooth_fit.h"
#include "r/call_args.h"
#include "r/call_guard.h"

namespace vd {
namespace call {

// The options of a fit: decomp 0 LINPACK / 1 LAPACK, criterion 0 GCV / 1
// GML, df NULL or a target trace, lamrange NULL or the log10(n lambda)
// limits, and
// the routines' job digits (ones: hat values; tens: the limits are given;
// hundreds: reference values; thousands: truncation, returned in
// *truncate).  The search keeps the exported routines' global minimum when
// global is set.
inline SmoothOptions smooth_options(SEXP sdecomp, SEXP scrit, SEXP sdf, SEXP slam, SEXP sngrid,
                                    SEXP scost, SEXP sjob, bool *truncate) {
    SmoothOptions o;
    o.factorization = arg_int(sdecomp, "decomp", 0, 1) == 0 ? Factorization::linpack
                                                            : Factorization::lapack;
    o.lambda.criterion = arg_int(scrit, "criterion", 0, 1) == 1 ? SmoothingCriterion::gml
                                                               : SmoothingCriterion::gcv;
    o.lambda.df = Rf_isNull(sdf) ? 0.0 : arg_real(sdf, "df");
    if (!Rf_isNull(slam)) {
        const double *lr = arg_finite(slam, "lamrange", 2);
        o.lambda.limits[0] = lr[0];
        o.lambda.limits[1] = lr[1];
    }
    o.lambda.ngrid = arg_int(sngrid, "ngrid", -kMaxCount, kMaxGrid);
    o.lambda.cost = arg_real(scost, "cost", 0.0);
    const int job = arg_int(sjob, "job", 0, 9999);
    o.hat = job % 10 != 0;
    o.lambda.limits_given = job / 10 % 10 != 0;
    *truncate = job / 1000 != 0;
    return o;
}

// The reference values (NULL, or n finite values) when the job asks for
// error estimates.
inline const double *ftrue_of(SEXP sftrue, int n) {
    return Rf_isNull(sftrue) ? nullptr : arg_finite(sftrue, "ftrue", n);
}

inline SEXP real_of(const double *p, std::size_t len) {
    SEXP r = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(len)));
    std::copy(p, p + len, REAL(r));
    UNPROTECT(1);
    return r;
}

inline SEXP real_of(const std::vector<double> &v) { return real_of(v.data(), v.size()); }

inline SEXP matrix_of(const double *p, int nr, int nc) {
    SEXP r = PROTECT(Rf_allocMatrix(REALSXP, nr, nc));
    std::copy(p, p + static_cast<std::size_t>(nr) * nc, REAL(r));
    UNPROTECT(1);
    return r;
}

inline SEXP int_of(const std::vector<int> &v) {
    SEXP r = PROTECT(Rf_allocVector(INTSXP, static_cast<R_xlen_t>(v.size())));
    std::copy(v.begin(), v.end(), INTEGER(r));
    UNPROTECT(1);
    return r;
}

// A list with the names the R code reads, the components every fit has
// first (coef, y, hatdiag, lamrange, rsum, isum, sv, crit, critsum, info)
// and then extra ones, each set by put().
class FitList {
public:
    // (trivially destructible: it may live across R's errors)
    explicit FitList(std::initializer_list<const char *> extra) {
        const char *common[] = {"coef", "y", "hatdiag", "lamrange", "rsum",
                                "isum", "sv", "crit", "critsum", "info"};
        for (const char *nm : common) names_[n_++] = nm;
        for (const char *nm : extra)
            if (n_ < kMax - 1) names_[n_++] = nm;
        names_[n_] = "";
        list_ = PROTECT(Rf_mkNamed(VECSXP, names_));
    }
    void put(const char *name, SEXP v) {
        for (int i = 0; i < n_; ++i)
            if (std::strcmp(names_[i], name) == 0) SET_VECTOR_ELT(list_, i, v);
    }
    // The components of r: rsum (lambda, penalty, RSS, trace of I - A and,
    // with nrsum 5, the truncation share), isum as given.
    void put_fit(Guard &g, const SmoothResult &r, int nrsum, const std::vector<int> &isum) {
        const int ldcrit = static_cast<int>(r.crit.size() / 3);
        const double rsum[5] = {r.lambda, r.penalty, r.rss, r.residual_df, r.truncation};
        put("coef", g.r([&] { return real_of(r.coef); }));
        put("y", g.r([&] { return real_of(r.fitted); }));
        put("hatdiag", g.r([&] { return real_of(r.hat); }));
        put("lamrange", g.r([&] { return real_of(r.lamrange, 2); }));
        put("rsum", g.r([&] { return real_of(rsum, static_cast<std::size_t>(nrsum)); }));
        put("isum", g.r([&] { return int_of(isum); }));
        put("sv", g.r([&] { return real_of(r.sv); }));
        put("crit", g.r([&] { return matrix_of(r.crit.data(), ldcrit, ldcrit > 0 ? 3 : 0); }));
        put("critsum", g.r([&] { return matrix_of(r.critsum, 3, 3); }));
    }
    // The list with its status.
    SEXP finish(int status) {
        put("info", Rf_ScalarInteger(status));
        UNPROTECT(1);
        return list_;
    }

private:
    static constexpr int kMax = 16;
    const char *names_[kMax] = {};
    int n_ = 0;
    SEXP list_;
};

}  // namespace call
}  // namespace vd

#endif  // VANDREL_R_CALL_FIT_H
