// weights.h -- observation weights as every weighted fit uses them.
//
// Observations of weight zero take no part in a fit.  The others enter with
// their weights scaled to mean 1, so that the overall scale of the weights
// changes nothing and integer weights give, at the same lambda, the fit of
// the data with each observation repeated that many times.  The number of
// positive weights is the n of the fit: of lambda's scale n lambda, of the
// criterion and of the residual variance.  This is the one place where the
// scale is computed (the R layer mirrors it for its standard errors).
#ifndef VANDREL_DRIVERS_WEIGHTS_H
#define VANDREL_DRIVERS_WEIGHTS_H

#include <cmath>
#include <string>

namespace vd {

struct WeightScale {
    int npos = 0;        // observations of positive weight
    double scale = 1.0;  // npos / (sum of the weights): w_i scale has mean 1
};

// Status 0; 1 a weight negative or not finite; 2 no weight positive.
inline int weight_scale(int n, const double *w, WeightScale *out) {
    double wsum = 0.0;
    int npos = 0;
    for (int i = 0; i < n; ++i) {
        if (!(w[i] >= 0.0) || !std::isfinite(w[i])) return 1;
        if (w[i] > 0.0) {
            ++npos;
            wsum += w[i];
        }
    }
    if (npos == 0) return 2;
    out->npos = npos;
    out->scale = npos / wsum;
    return 0;
}

// relative_weights, the rule as the hosts apply it before a fit, belongs
// to the engine's interface (engine/design.h).

}  // namespace vd

#endif  // VANDREL_DRIVERS_WEIGHTS_H
