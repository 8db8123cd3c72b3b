// dsgdc1_ -- eigen-decomposition of a symmetric positive definite matrix
// through its pivoted Cholesky factor.
//
// With complete pivoting, R'R = P'AP.  The singular values of L = R' are
// the square roots of the eigenvalues of A and its left singular vectors
// are the eigenvectors of P'AP; scattering their rows back through the
// pivot order gives the eigenvectors of A.  Working with the factor rather
// than with A squares nothing: the singular values come out to the
// accuracy of R.
//
// A pivot whose square falls below 2 eps of the first one marks the matrix
// as numerically singular (status 2); the rank is the last pivot that
// passes, and since complete pivoting orders the pivots this is also the
// first that fails minus one.
//
// Status: 0 success; 1 lwork < 2n; 2 numerical rank below n (sv left at
// zero, a holds the partial factor); 3 the SVD did not converge (n then
// holds dsvdc's status); 4 lda < n, the columns would overlap and the last
// one run past a (nothing written).  n <= 0 is an empty problem: nothing is
// written.
//
// vd::CholeskySvd (decomp/kernel_decomposition.h) is dsgdc1_ behind the
// interface the thin-plate driver body takes.
#include "decomp/kernel_decomposition.h"

extern "C" void dsgdc1_(double *a, int *lda, int *n, double *sv, int *ipvt,
                        double *work, int *lwork, int *info) {
    *info = 0;
    const int p = *n;
    if (*lwork < 2 * static_cast<long long>(p)) {
        *info = 1;
        return;
    }
    if (p <= 0) return;
    const int ld = *lda;
    if (ld < p) {
        *info = 4;
        return;
    }
    const std::ptrdiff_t ldp = ld;

    for (int i = 0; i < p; ++i) sv[i] = 0.0;
    const double eps = vd::machine_eps();

    for (int i = 0; i < p; ++i) ipvt[i] = 0;
    int npos = 0;
    la::dchdc(a, ld, p, work, ipvt, 1, &npos);

    // Numerical rank: the last pivot whose squared ratio to the first
    // clears 2 eps.  The matrix is positive definite in exact arithmetic
    // (a projected kernel at distinct points), and its eigenvalue ratio
    // genuinely falls to this level: below 1e-16 for a hundred uniform
    // points in one dimension at m = 3.  A rank test at the rounding level
    // of the factorisation (of order n eps, as for a penalty that may be
    // exactly singular) would refuse such designs, so it stays at 2 eps.
    int rank = 0;
    const double r11 = a[0];
    for (int i = 0; i < npos; ++i) {
        const double ratio = a[i + i * ldp] / r11;
        if (ratio * ratio > eps + eps) rank = i + 1;
    }
    if (rank < p) {
        *info = 2;
        return;
    }

    // L = R': row i of the upper triangle becomes column i of the lower one.
    for (int i = 0; i < p; ++i) {
        double *diag = a + i + i * ldp;
        la::dcopy(p - i, diag, ld, diag, 1);
        for (int r = 0; r < i; ++r) a[r + i * ldp] = 0.0;
    }

    // Singular values and left singular vectors of L, written over L.
    double vdummy = 0.0;
    int status = 0;
    la::dsvdc(a, ld, p, p, sv, work, a, ld, &vdummy, 1, work + p, 20, &status);
    if (status != 0) {
        *n = status;
        *info = 3;
        return;
    }

    // Undo the pivoting: row k of the vectors belongs to column ipvt(k) of A.
    int scatter = 1;
    for (int j = 0; j < p; ++j) dprmut_(a + j * ldp, n, ipvt, &scatter);
}

int vd::CholeskySvd::decompose(double *a, int lda, int p, double *sv,
                               int *ipvt, double *work, int lwork,
                               int *order) {
    *order = p;
    int status = 0;
    dsgdc1_(a, &lda, order, sv, ipvt, work, &lwork, &status);
    return status;
}
