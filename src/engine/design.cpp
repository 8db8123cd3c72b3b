// design.cpp -- the replicate groups of a design, on copies of its points
// (dreps_ sorts in place).
#include "engine/design.h"

#include <algorithm>
#include <new>

#include "vandrel.h"

namespace vd {

int replicate_groups(const ReplicatesRequest &req, ReplicatesResult &out) {
    if (req.n < 0 || req.d < 0 || req.nc < 0 || (req.n > 0 && req.d > 0 && req.x == nullptr) ||
        (req.n > 0 && req.nc > 0 && req.covar == nullptr))
        return 1;
    const std::size_t lx = static_cast<std::size_t>(req.n) * req.d,
                      lc = static_cast<std::size_t>(req.n) * req.nc;
    std::vector<double> px, pc;
    try {
        px.assign(std::max<std::size_t>(lx, 1), 0.0);
        pc.assign(std::max<std::size_t>(lc, 1), 0.0);
        out.order.assign(static_cast<std::size_t>(req.n), 0);
        out.joins.assign(static_cast<std::size_t>(req.n), 0);
    } catch (const std::bad_alloc &) {
        return 2;
    }
    if (lx > 0) std::copy(req.x, req.x + lx, px.begin());
    if (lc > 0) std::copy(req.covar, req.covar + lc, pc.begin());
    int n = req.n, d = req.d, nc = req.nc, ldp = std::max(n, 1), ldc = nc > 0 ? n : 1,
        ncov2 = 0, job = 0;
    double wts = 0.0;  // not read with job = 0
    dreps_(px.data(), &ldp, &n, &d, pc.data(), &ldc, &nc, &ncov2, &wts, out.order.data(),
           &out.nuniq, out.joins.data(), &job, &out.info);
    for (int &i : out.order) --i;  // dreps_'s order is 1-based
    return 0;
}

}  // namespace vd
