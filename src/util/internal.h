// internal.h -- small helpers shared by the library's own code (not exported).
#ifndef VANDREL_INTERNAL_H
#define VANDREL_INTERNAL_H

#include "vandrel.h"
#include "linalg/linalg.h"

namespace vd {

// Unit roundoff 2^-53, obtained by halving 1.0 fifty-three times, so that it
// is exact and independent of any library constant.
inline double machine_eps() {
    double e = 1.0;
    for (int i = 0; i < 53; ++i) e *= 0.5;
    return e;
}

}  // namespace vd

#endif  // VANDREL_INTERNAL_H
