// weights.cpp -- the checks and the relative scale of the observation
// weights that both hosts apply before a fit (design.h; the rule's
// reasoning is in drivers/weights.h).
#include "engine/design.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace vd {

std::string relative_weights(int n, const double *w, int nnull, double *r) {
    double wmax = 0.0;
    int npos = 0;
    for (int i = 0; i < n; ++i) {
        if (!std::isfinite(w[i])) return "'weights' contains missing or non-finite values";
        if (w[i] < 0.0) return "'weights' must be non-negative";
        if (w[i] > 0.0) ++npos;
        wmax = std::max(wmax, w[i]);
    }
    if (npos == 0) return "'weights' must have at least one positive value";
    if (nnull > 0 && npos <= nnull) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "only %d positive weights: more than %d are needed for the "
                      "unpenalised part",
                      npos, nnull);
        return buf;
    }
    for (int i = 0; i < n; ++i)
        if (w[i] > 0.0 && w[i] / wmax == 0.0)
            return "'weights' span more than the range of floating-point numbers: the "
                   "smallest positive ones vanish beside the largest; give weights within a "
                   "narrower range, or weight zero to the observations that should not count";
    // the mean of the positive ratios by a long double sum and one
    // correction pass, the way R's mean() forms it
    long double s = 0.0L;
    for (int i = 0; i < n; ++i)
        if (w[i] > 0.0) s += w[i] / wmax;
    s /= npos;
    long double t = 0.0L;
    for (int i = 0; i < n; ++i)
        if (w[i] > 0.0) t += w[i] / wmax - s;
    const double mean = static_cast<double>(s + t / npos);
    for (int i = 0; i < n; ++i) r[i] = w[i] / wmax / mean;
    return "";
}

}  // namespace vd
