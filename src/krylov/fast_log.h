// fast_log.h -- a branch-free natural logarithm of positive finite doubles
// for the kernel tiles, written so that a loop over it vectorises.
//
// x = 2^k (1 + f) with 1 + f in [sqrt(2)/2, sqrt(2)) (subnormal x scaled by
// 2^54 first); with s = f / (2 + f), ln(1 + f) = 2 atanh(s) =
// f - f^2/2 + s (f^2/2 + R(s^2)), R a minimax polynomial of degree 7 in
// s^2 (|s| < 0.1716) good to about 2^-58 of ln(1 + f); k ln 2 is added in
// two pieces (ln2_hi has zeros in its low bits, so k ln2_hi is exact).  The
// result is within about 1 ulp of ln x.  The exponent is read as a double
// by the 2^52 trick, the tests are on the bits as integers and the
// selections choose between values already formed, so no step branches.  Zero, negative, infinite or NaN arguments are not
// handled.
//
// The single-precision form (for tiles of float, krylov/kernel_product.cpp)
// takes normal positive floats only (the caller maps smaller ones to 1):
// the same reduction with 2 atanh(s) = 2s + 2s (s^2/3 + s^4/5 + s^6/7 +
// s^8/9), whose truncation, below 2s s^10/11 < 1e-9 of the result, is far
// under the rounding of a float.
#ifndef VANDREL_KRYLOV_FAST_LOG_H
#define VANDREL_KRYLOV_FAST_LOG_H

#include <cstdint>
#include <cstring>

namespace vd {

inline double fast_log(double x) {
    const double ln2_hi = 6.93147180369123816490e-01, ln2_lo = 1.90821492927058770002e-10;
    // a subnormal x is read from 2^54 x (both are formed, the bits chosen)
    const double x54 = x * 18014398509481984.0;
    std::int64_t u, u54;
    std::memcpy(&u, &x, sizeof u);
    std::memcpy(&u54, &x54, sizeof u54);
    const bool tiny = (u >> 52) == 0;
    const std::int64_t keep = static_cast<std::int64_t>(tiny) - 1;  // all ones unless tiny
    u = (u & keep) | (u54 & ~keep);
    // the biased exponent as a double: 2^52 + e - 2^52
    const std::int64_t eb = (u >> 52) | 0x4330000000000000LL;
    double k;
    std::memcpy(&k, &eb, sizeof k);
    k -= 4503599627370496.0 + 1023.0 + (tiny ? 54.0 : 0.0);
    // 1 + f from the mantissa, halved (exponent -1) when above sqrt(2)
    const std::int64_t mant = u & 0x000FFFFFFFFFFFFFLL;
    const bool big = mant > 0x6A09E667F3BCDLL;
    const std::int64_t mb = mant | (big ? 0x3FE0000000000000LL : 0x3FF0000000000000LL);
    double m;
    std::memcpy(&m, &mb, sizeof m);
    k += big ? 1.0 : 0.0;
    const double f = m - 1.0;
    const double s = f / (2.0 + f), z = s * s, w = z * z;
    const double t1 = w * (3.999999999940941908e-01 +
                           w * (2.222219843214978396e-01 + w * 1.531383769920937332e-01));
    const double t2 = z * (6.666666666666735130e-01 +
                           w * (2.857142874366239149e-01 +
                                w * (1.818357216161805012e-01 + w * 1.479819860511658591e-01)));
    const double r = t1 + t2, hfsq = 0.5 * f * f;
    return k * ln2_hi - ((hfsq - (s * (hfsq + r) + k * ln2_lo)) - f);
}

inline float fast_log(float x) {
    std::int32_t u;
    std::memcpy(&u, &x, sizeof u);
    const std::int32_t mant = u & 0x007FFFFF;
    // 1 if 1 + f is above sqrt(2) (then halved), else 0: integer arithmetic
    const std::int32_t big = static_cast<std::int32_t>(mant > 0x3504F3);
    const std::int32_t mb = mant | (0x3F800000 - (big << 23));
    float m;
    std::memcpy(&m, &mb, sizeof m);
    const float k = static_cast<float>((u >> 23) - 127 + big);
    const float f = m - 1.0f, s = f / (2.0f + f), z = s * s;
    const float r = z * (0.6666666667f + z * (0.4f + z * (0.2857142857f + z * 0.2222222222f)));
    const float hfsq = 0.5f * f * f;
    return k * 0.693145752f + ((f - hfsq) + (s * (hfsq + r) + k * 1.42860677e-6f));
}

}  // namespace vd

#endif  // VANDREL_KRYLOV_FAST_LOG_H
