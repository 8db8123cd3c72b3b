// dsgdc.cpp -- factor a semi-norm penalty S (ncol x ncol, symmetric,
// non-negative definite) for the change of coefficients that turns the
// penalty into a plain sum of squares.
//
// Pivoted Cholesky gives P'SP ~ L L' with L = R_c(1:r, :)' (ncol x r, lower
// trapezoidal), r the numerical rank; L is then QR-factored, L = Q [R; 0].
// With D = diag(R^-T, I) and beta = P Q D theta, beta' S beta is the sum of
// squares of theta(1..r) and the last ncol - r coordinates are free.
//
// On return (status 0 or -3) the first npen = ncol - nnull columns of s hold
// the dqrdc factorisation of L, qraux(1..npen) its auxiliary vector and ipvt
// the pivot order (ipvt(k) = input row/column moved to position k).
//
// Status: 0 success; -3 the numerical rank r is below ncol - nnull, nnull is
// raised to ncol - r and the factorisation completed for the smaller npen;
// 1 the rank exceeds ncol - nnull (s holds the pivoted Cholesky factor,
// nnull unchanged); 2 ncol < 1 or lds < ncol (nothing touched).
#include "util/internal.h"

extern "C" void dsgdc_(double *s, int *lds, int *ncol, int *nnull,
                       double *qraux, int *ipvt, int *info) {
    *info = 0;
    const int n = *ncol;
    const int ld = *lds;
    if (n < 1 || ld < n) {
        *info = 2;
        return;
    }
    const double eps = vd::machine_eps();

    // every column free to be pivoted
    for (int k = 0; k < n; ++k) ipvt[k] = 0;
    int kpos = 0;
    la::dchdc(s, ld, n, qraux, ipvt, 1, &kpos);

    // Numerical rank: the last pivot whose squared ratio to the first one
    // (the largest after pivoting) clears the rounding level of the
    // factorisation.  The squared pivots are the diagonals of the Schur
    // complements, each formed with an error of order ncol eps times the
    // largest diagonal element of S (eps the unit roundoff); in the null
    // space of an exactly singular penalty they come out anywhere up to
    // about 3 ncol eps, so a direction counts as penalised only above
    // 20 ncol eps.  Every pivot is looked at.
    const double floor_q2 = 20.0 * n * eps;
    int r = 0;
    for (int i = 1; i <= kpos; ++i) {
        const double q = s[(i - 1) + static_cast<long>(i - 1) * ld] / s[0];
        if (q * q > floor_q2) r = i;
    }
    // ncol - nnull in 64 bits: nnull is the caller's claim and may be any int
    const long long npen = static_cast<long long>(n) - *nnull;
    if (r > npen) {
        *info = 1;
        return;
    }
    if (r < npen) {
        *info = -3;
        *nnull = n - r;
    }

    // L = leading r rows of the factor, transposed in place: row j goes to
    // column j (only the diagonal element is shared), above it zeros
    double zero = 0.0;
    int one = 1;
    for (int j = 1; j <= r; ++j) {
        double *col = s + static_cast<long>(j - 1) * ld;
        la::dcopy(n, s + (j - 1), ld, col, 1);
        int above = j - 1;
        dset_(&above, &zero, col, &one);
    }

    // Householder QR of the ncol x r matrix L, no pivoting
    int jdum = 0;
    double wdum = 0.0;
    la::dqrdc(s, ld, n, r, qraux, &jdum, &wdum, 0);
}
