// diag_steps.h -- the steps that the diagonal-form fits (fit_snsm_diag,
// fit_tps_diag) make alike once their decomposition is read: the response
// brought near one, the remainders with the pure error, the search for
// lambda and, last, the fitted values and the hat diagonal.
#ifndef VANDREL_GCV_DIAG_STEPS_H
#define VANDREL_GCV_DIAG_STEPS_H

#include "gcv/criterion.h"
#include "gcv/diag_ops.h"
#include "gcv/response_scale.h"

#include <cmath>

namespace vd {
namespace gcv {

// The effective rank of the leading n singular values sv: the position of
// the last whose square is positive (0 when none is).
inline int effective_rank(const double *sv, int n) {
    int r = 0;
    for (int i = 1; i <= n; ++i)
        if (sv[i - 1] * sv[i - 1] > 0.0) r = i;
    return r;
}

// The response y (n values) fitted as y 2^-e (response_scale.h), the pure
// error pesse and, with error estimates (errest), the reference values in
// hatdiag with it.  all2 = ||y||^2 + pe in those units.
class ScaledResponse {
public:
    ScaledResponse(double *y, int n, double *hatdiag, bool errest, double pesse)
        : y_(y), hatdiag_(hatdiag), n_(n), errest_(errest),
          e_(response_exponent(y, n, pesse)) {
        scale_by(y_, n_, -e_);
        if (errest_) scale_by(hatdiag_, n_, -e_);
        pe_ = std::ldexp(pesse, -2 * e_);
        all2_ = dot(n_, y_, y_) + pe_;
    }
    int e() const { return e_; }
    double all2() const { return all2_; }

    // A stage that failed (*info > 0) leaves y and the reference values in
    // their own units, its status raised by offset; true then.
    bool failed(int *info, int offset) const {
        if (*info <= 0) return false;
        scale_by(y_, n_, e_);
        if (errest_) scale_by(hatdiag_, n_, e_);
        *info += offset;
        return true;
    }

    // Nothing to smooth (flat): the penalised components z(1..nsv) and the
    // remainder are rounding noise, set to zero.  The pure error adds to
    // every residual sum of squares.
    void remainders(bool flat, double *z, int nsv, double *rssrem,
                    double *rssnul) const {
        if (flat) {
            for (int i = 0; i < nsv; ++i) z[i] = 0.0;
            *rssrem = 0.0;
        }
        *rssrem = *rssrem + pe_;
        *rssnul = pe_ + *rssnul;
    }

    // After the search: lambda-hat at the upper limit when flat, rsum(1)
    // = lambda-hat / nobs and the criterion outputs back in the units of
    // y.  The status of the search (a warning) is returned.
    int searched(const Criterion &c, bool flat, const double *sv, const double *z,
                 int nsv, const double *cost, const double *lamrange,
                 const int *ngrid, const int *ldcrit, double *crit,
                 double *critsum, double *rsum, double *lamhat, int nobs,
                 int *info) const {
        if (flat) upper_limit(c, sv, z, nsv, *cost, lamrange, critsum, rsum + 2,
                              lamhat, info);
        rsum[0] = *lamhat / static_cast<double>(nobs);
        const int warn = *info;
        unscale_criterion(c, e_, *ngrid, *ldcrit, crit, critsum, rsum);
        return warn;
    }

    // Fitted values into y (in its units) and, when job asks, the hat
    // diagonal into hatdiag; else the reference values back to their units.
    void fitted(double *t, int *ldt, int *nrow, int *nnull, double *qraux,
                double *sv, int *nsv, double *u, int *ldu, double *lamhat,
                double *z, double *work, int job) const {
        dpdcr_(t, ldt, nrow, nnull, qraux, sv, nsv, u, ldu, lamhat, y_, z, y_,
               work);
        scale_by(y_, n_, e_);
        if (job % 10 != 0)
            ddiag_(t, ldt, nrow, nnull, qraux, sv, nsv, u, ldu, lamhat,
                   hatdiag_, work);
        else if (errest_)
            scale_by(hatdiag_, n_, e_);
    }

private:
    double *y_, *hatdiag_;
    int n_;
    bool errest_;
    int e_;
    double pe_ = 0.0, all2_ = 0.0;
};

}  // namespace gcv
}  // namespace vd

#endif  // VANDREL_GCV_DIAG_STEPS_H
