// chunk_engine.h -- least-squares data reduced to a triangle chunk by chunk,
// and two triangles merged, as requests and results (plain C++; the hosts
// are src/r/call_chunked.cpp and the Python binding's qr_reduce, qr_merge
// and tps_reduce).  The mathematics is in chunked/tsqr.h: a triangle R
// (p1 x p1, column-major, zeros below the diagonal) of [X | y] holds all
// that a least-squares fit needs of those rows.
#ifndef VANDREL_ENGINE_CHUNK_ENGINE_H
#define VANDREL_ENGINE_CHUNK_ENGINE_H

#include <vector>

#include "chunked/tsqr.h"
#include "util/host.h"

namespace vd {

enum class ChunkKind {
    design,     // the triangle of [r0; x | y], x a design of p columns
    thinplate,  // the triangle of [r0; T(x) | K(x, basis) | y], each row times rowscale
    tps_rows    // the rows [T(x) | K(x, basis)] themselves
};

// n rows: x is n x p (design) or n points of d coordinates (n x d), with
// leading dimension max(n, 1).  A thin-plate chunk has order m and nb
// basis points (nb x d, leading dimension max(nb, 1)); T holds the npoly
// monomials of degree < m, K the semi-kernel.  r0 (p1 x p1; null: zeros)
// is the triangle the rows are folded into (p1 = p + 1, or npoly + nb + 1).
struct ChunkRequest {
    ChunkKind kind = ChunkKind::design;
    int n = 0;
    const double *x = nullptr;
    int p = 0;
    int d = 0, m = 0, nb = 0;
    const double *basis = nullptr;
    const double *y = nullptr;         // n (not read for tps_rows)
    const double *rowscale = nullptr;  // thinplate: n, or null for none
    const double *r0 = nullptr;
    const Host *host = nullptr;  // polled between blocks of rows
};

// values: nrow x ncol, column-major: the triangle (p1 x p1), or the rows
// (n x (npoly + nb)); empty unless the status is ok.
struct ChunkResult {
    std::vector<double> values;
    int nrow = 0, ncol = 0;
};

// The request is checked (bad_size, bad_basis) before anything is
// allocated.  When the host asks to stop, Interrupted is thrown.
int chunk_reduce(const ChunkRequest &req, ChunkResult &out);

// The triangle of [r1; r2], both p1 x p1.
int chunk_merge(int p1, const double *r1, const double *r2, ChunkResult &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_CHUNK_ENGINE_H
