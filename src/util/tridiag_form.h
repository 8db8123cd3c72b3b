// tridiag_form.h -- a symmetric matrix held as its reduction to tridiagonal
// form, A = Q T Q', as LAPACK's dsytrd (lower triangle) leaves it, and the
// eigenvalues of T with the rotation of a few vectors into its eigenvector
// coordinates (the eigenvectors never stored).
#ifndef VANDREL_UTIL_TRIDIAG_FORM_H
#define VANDREL_UTIL_TRIDIAG_FORM_H

#include <functional>

namespace vd {

// p: the order; d (p) and e (p - 1): the diagonal and subdiagonal of T;
// a (leading dimension lda): the reflectors of Q below the subdiagonal,
// their scalars in tau (p - 1).  The upper triangle of a is untouched.
struct TridiagonalForm {
    int p = 0;
    const double *d = nullptr, *e = nullptr, *tau = nullptr;
    double *a = nullptr;
    int lda = 0;
};

// Square roots of the eigenvalues lam (any order, p of them) into sv in
// decreasing order, those at or below p eps max(lam) (negative ones
// included) set to 0; order[i] the position in lam of sv[i] (may be null).
void eigen_sqrt_sorted(const double *lam, int p, double *sv, int *order);

// Eigenvalues of the symmetric tridiagonal T (diagonal d, p; subdiagonal
// e, p - 1; both destroyed, the eigenvalues over d in no particular order)
// by the implicit QL iteration with Wilkinson shifts, and x <- V' x for the
// p x ncol block x (leading dimension ldx), V the eigenvectors of T in the
// order of d.  Each plane rotation of the iteration is applied to the rows
// of x as it is made: O(p) memory, O(p^2 (1 + ncol)) work.  A subdiagonal
// entry splits T when it is below eps (|d_m| + |d_m+1|) or below eps |T|
// (the rounding level of a reduction backward stable in norm).  Returns 0,
// or the 1-based index of the eigenvalue at which 30 p sweeps in all were
// spent.  poll, when not empty, is called before every sweep (O(p (1 +
// ncol)) work); it throws to stop the iteration, leaving d, e and x
// part-way.
int tridiag_eigen_rotate(int p, double *d, double *e, double *x, int ldx,
                         int ncol, const std::function<void()> &poll = {});

// The same with x held by rows: entry (i, k) at x[i ncol + k], so that each
// rotation runs along two contiguous rows (the layout for many columns).
int tridiag_eigen_rotate_rows(int p, double *d, double *e, double *x,
                              int ncol, const std::function<void()> &poll = {});

}  // namespace vd

#endif  // VANDREL_UTIL_TRIDIAG_FORM_H
