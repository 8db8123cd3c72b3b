// chunk_engine.cpp -- the requests of the chunked reductions checked, the
// result sized (a copy of the triangle folded into, or zeros) and the rows
// passed to tsqr.cpp in blocks of the engine's size.
#include "engine/chunk_engine.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

#include "chunked/tsqr.h"
#include "vandrel.h"

namespace vd {

namespace {

// Rows folded per factorisation: enough to keep dgeqrf's blocks busy,
// few enough that a block of rows stays small beside the triangle.
int block_rows(int p1) { return std::min(8192, std::max(256, 8 * p1)); }

// The columns of the rows of a request: p (design), npoly + nb (thin-plate);
// 0 with the status of an unusable request in *st.
int row_columns(const ChunkRequest &req, int *st) {
    *st = chunk::ok;
    if (req.n < 0 || (req.n > 0 && req.x == nullptr)) {
        *st = chunk::bad_size;
        return 0;
    }
    if (req.kind == ChunkKind::design) {
        if (req.p < 1 || req.p >= INT_MAX) *st = chunk::bad_size;
        return *st == chunk::ok ? req.p : 0;
    }
    if (req.d < 1 || req.m < 1 || req.nb < 1 || req.basis == nullptr) {
        *st = chunk::bad_size;
        return 0;
    }
    int m = req.m, d = req.d;
    const int npoly = 2LL * m > d ? mkpoly_(&m, &d) : 0;
    if (npoly <= 0 || req.nb <= npoly) {
        *st = chunk::bad_basis;
        return 0;
    }
    if (static_cast<long long>(npoly) + req.nb >= INT_MAX) {
        *st = chunk::bad_size;
        return 0;
    }
    return npoly + req.nb;
}

// out.values sized nrow x ncol (zeros, or a copy of r0); false when there
// is no memory for it.
bool size_result(ChunkResult &out, int nrow, int ncol, const double *r0) {
    const std::size_t len = static_cast<std::size_t>(nrow) * static_cast<std::size_t>(ncol);
    try {
        if (r0 != nullptr) out.values.assign(r0, r0 + len);
        else out.values.assign(len, 0.0);
    } catch (const std::bad_alloc &) {
        return false;
    }
    out.nrow = nrow;
    out.ncol = ncol;
    return true;
}

}  // namespace

int chunk_reduce(const ChunkRequest &req, ChunkResult &out) {
    out.values.clear();
    int st = chunk::ok;
    const int nc = row_columns(req, &st);
    if (st != chunk::ok) return st;
    const int ld = std::max(req.n, 1);
    if (req.kind == ChunkKind::tps_rows) {
        if (!size_result(out, req.n, nc, nullptr)) return chunk::no_memory;
        st = chunk::tps_rows(req.n, req.d, req.m, req.x, ld, req.nb, req.basis,
                             std::max(req.nb, 1), nullptr, nullptr, out.values.data(), ld,
                             block_rows(nc + 1), nullptr, req.host);
    } else {
        if (req.n > 0 && req.y == nullptr) return chunk::bad_size;
        const int p1 = nc + 1;
        if (!size_result(out, p1, p1, req.r0)) return chunk::no_memory;
        st = req.kind == ChunkKind::design
                 ? chunk::reduce_xy(req.n, req.p, req.x, ld, req.y, out.values.data(),
                                    block_rows(p1), req.host)
                 : chunk::tps_rows(req.n, req.d, req.m, req.x, ld, req.nb, req.basis,
                                   std::max(req.nb, 1), req.y, out.values.data(), nullptr, 0,
                                   block_rows(p1), req.rowscale, req.host);
    }
    if (st != chunk::ok) out.values.clear();
    return st;
}

int chunk_merge(int p1, const double *r1, const double *r2, ChunkResult &out) {
    out.values.clear();
    if (p1 < 1 || r1 == nullptr || r2 == nullptr) return chunk::bad_size;
    if (!size_result(out, p1, p1, nullptr)) return chunk::no_memory;
    const int st = chunk::merge(p1, r1, r2, out.values.data());
    if (st != chunk::ok) out.values.clear();
    return st;
}

}  // namespace vd
