// internal.h -- small helpers shared by the library's own code (not exported).
#ifndef VANDREL_INTERNAL_H
#define VANDREL_INTERNAL_H

#include "vandrel.h"
#include "linalg/linalg.h"

#include <cstddef>

namespace vd {

// Unit roundoff 2^-53, obtained by halving 1.0 fifty-three times, so that it
// is exact and independent of any library constant.
inline double machine_eps() {
    double e = 1.0;
    for (int i = 0; i < 53; ++i) e *= 0.5;
    return e;
}

// The sum of squares of the q columns of the m x q matrix a (leading
// dimension lda), column by column: the scale that a truncation tolerance
// is relative to.
inline double column_sum_of_squares(int m, int q, const double *a,
                                    std::ptrdiff_t lda) {
    double total = 0.0;
    for (int j = 0; j < q; ++j) {
        const double *c = a + j * lda;
        total += la::ddot(m, c, 1, c, 1);
    }
    return total;
}

}  // namespace vd

#endif  // VANDREL_INTERNAL_H
