// tsqr.h -- least-squares data reduced to a triangle, chunk by chunk.
//
// A design X (n x p) and response y enter a least-squares fit only through
// the upper triangle R (p1 x p1, p1 = p + 1) of a QR factorisation of
// [X | y]: with X = Q Rx and z = Q' y,
//   ||y - X b||^2 = ||z - Rx b||^2 + rho^2,
// where Rx, z and rho = R(p1, p1) are the blocks of R.  Rows can be folded
// into R a block at a time (R <- triangle of qr([R; rows])), and two
// triangles of disjoint row sets merge into the triangle of their union by
// a QR of the two stacked.  Every factorisation is a Householder QR
// (LAPACK dgeqrf); the cross-product X'X is never formed.
//
// A triangle is stored column-major, leading dimension p1, with zeros
// below the diagonal.  A set of fewer than p1 rows gives an upper
// trapezoid padded with zero rows, which is again such a triangle.
//
// Plain C++: failures are integer statuses, workspace comes from the
// caller or from std::vector.  The reductions poll host (may be null)
// between blocks of rows and throw Interrupted when it asks to stop.
#ifndef VANDREL_CHUNKED_TSQR_H
#define VANDREL_CHUNKED_TSQR_H

#include <cstddef>
#include <vector>

#include "util/host.h"

namespace vd {
namespace chunk {

// Status codes of the reductions.
enum Status {
    ok = 0,
    bad_size = 1,     // a dimension is negative or does not match
    no_memory = 2,    // the result or the workspace could not be allocated
    lapack_fail = 3,  // dgeqrf refused its arguments
    bad_basis = 4     // the order, dimension or basis size is unusable
};

// Rows of a reduction are stacked below the running triangle in a buffer of
// p1 + block rows; folding stops after each block.
struct Folder {
    int p1;                   // columns, the response last
    int block;                // rows added per factorisation
    std::vector<double> buf;  // (p1 + block) x p1, leading dimension ld()
    std::vector<double> tau;
    std::vector<double> work;
    Folder(int p1_, int block_);
    int ld() const { return p1 + block; }
    // Rows to fill for the next fold: row i of the new block at
    // rows()[i + j * ld()] for column j.
    double *rows() { return buf.data() + p1; }
    // Fold the first nrows (<= block) rows at rows() into the triangle r
    // (p1 x p1, ld p1).  Status 0, or the LAPACK status of dgeqrf.
    int fold(double *r, int nrows);
};

// r <- triangle of [r; X | y] for the n x p design x (ld ldx) and the
// response y; r is p1 x p1 with p1 = p + 1 and may start as zero.
int reduce_xy(int n, int p, const double *x, std::ptrdiff_t ldx,
              const double *y, double *r, int block, const Host *host = nullptr);

// out <- triangle of [r1; r2], both p1 x p1 (out may alias neither).
int merge(int p1, const double *r1, const double *r2, double *out);

// The rows of a reduced-basis thin-plate problem at the n points pts (ld
// ldpts, d coordinates) for order m and the nb basis points bas (ld ldbas):
//   [T(pts) | K(pts, bas)]    (npoly + nb columns)
// with T the npoly monomials of degree < m and K the semi-kernel.  With y
// given, r <- triangle of [r; T | K | y] (p1 = npoly + nb + 1); with y null
// the rows themselves are written to out (n x (npoly + nb), ld ldout).
// The constraint T(bas)' c = 0 on the kernel coefficients is applied to the
// final triangle (c = q2 w, a product with q2 of its kernel columns).
// rowscale (n, or null for none): each row, response included, is
// multiplied by its entry before it is folded or written -- the square
// roots of observation weights, for a weighted least-squares problem.
int tps_rows(int n, int d, int m, const double *pts, std::ptrdiff_t ldpts,
             int nb, const double *bas, std::ptrdiff_t ldbas, const double *y,
             double *r, double *out, std::ptrdiff_t ldout, int block,
             const double *rowscale = nullptr, const Host *host = nullptr);

}  // namespace chunk
}  // namespace vd

#endif  // VANDREL_CHUNKED_TSQR_H
