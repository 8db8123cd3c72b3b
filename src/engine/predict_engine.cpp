// predict_engine.cpp -- the request of a prediction checked, its result
// sized, and the surface evaluated by eval_surface.
#include "engine/predict_engine.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <new>

#include "kernel/kernel.h"

namespace vd {

long long predict_columns(int d, int deriv) {
    return deriv >= 0 && deriv <= 2 ? surface_columns(d, deriv) : 1;
}

int predict_engine(const PredictRequest &req, PredictResult &out) {
    out.values.clear();
    out.nrow = req.nnew;
    out.ncol = predict_columns(req.d, req.deriv);
    // A leading dimension must be at least 1 even when there are no rows.
    const int ld = std::max(req.nnew, 1), ldc = std::max(req.nb, 1);
    // Covariate terms don't depend on x and vanish from the derivatives, so newcov is not needed
    // for deriv 1 and 2. ncov is still passed on, since the kernel coefficients start at npoly +
    // ncov.
    const bool zread = req.deriv == 0 && req.ncov > 0;
    if (zread && req.newcov == nullptr && req.nnew > 0) return 3;
    const int bad = eval_surface_check(req.m, req.d, req.nnew, ld, req.nb, ldc, req.ncov,
                                       zread ? ld : 1, req.ncoef, req.deriv, req.nthreads, ld);
    if (bad != 0) return bad;
    // eval_surface takes the count as an int, so a larger one has to stop before the cast.
    if (req.ncoef > std::numeric_limits<int>::max()) return 2;
    // Formed in 64 bits: 1,000,000 points in d = 3 with deriv = 2 give 6 columns and 6,000,000
    // values.
    const long long len = static_cast<long long>(req.nnew) * out.ncol;
    if (out.ncol > std::numeric_limits<int>::max() ||
        static_cast<unsigned long long>(len) > out.values.max_size())
        return 7;
    try {
        out.values.assign(static_cast<std::size_t>(len), 0.0);
    } catch (const std::bad_alloc &) {
        return 7;
    }
    const int st = eval_surface(req.m, req.d, req.nnew, req.newpts, ld, req.nb, req.centres,
                                ldc, req.ncov, zread ? req.newcov : nullptr, zread ? ld : 1,
                                req.coef, static_cast<int>(req.ncoef), req.deriv, req.nthreads,
                                out.values.data(), ld, req.host);
    // Only the values are dropped; nrow and ncol keep the sizes of the request.
    if (st != 0) out.values.clear();
    return st;
}

}  // namespace vd
