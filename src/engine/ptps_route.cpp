// ptps_route.cpp -- the choice of route of the partial thin-plate fit
// (see ptps_route.h).
#include "engine/ptps_route.h"

#include <algorithm>
#include <set>
#include <utility>

#include "vandrel.h"

namespace vd {
namespace {

// The replicate groups of the rows `rows` of x (and c1): group[k] the
// 0-based group of row rows[k], head[g] the position in rows of the row
// heading group g; false when dreps_ refuses (c1 differs within a group).
struct Groups {
    std::vector<int> group, head;
};

bool replicate_groups(int n, int d, const double *xs, const double *c1, int nc1,
                      const std::vector<int> &rows, Groups *g) {
    int np = static_cast<int>(rows.size()), ldp = std::max(np, 1), ldc = ldp, nc = nc1,
        ncov2 = 0, job = 0, nuniq = 0, info = 0;
    const std::size_t sp = static_cast<std::size_t>(ldp);
    std::vector<double> px(sp * static_cast<std::size_t>(std::max(d, 1))),
        pc(sp * static_cast<std::size_t>(std::max(nc1, 1)));
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const std::size_t i = static_cast<std::size_t>(rows[k]);
        for (int j = 0; j < d; ++j)
            px[k + sp * j] = xs[i + static_cast<std::size_t>(n) * j];
        for (int j = 0; j < nc1; ++j)
            pc[k + sp * j] = c1[i + static_cast<std::size_t>(n) * j];
    }
    std::vector<int> perm(sp), flags(sp);
    double wts = 0.0;  // not read with job = 0
    dreps_(px.data(), &ldp, &np, &d, pc.data(), &ldc, &nc, &ncov2, &wts, perm.data(), &nuniq,
           flags.data(), &job, &info);
    if (info != 0) return false;
    g->group.assign(rows.size(), 0);
    g->head.clear();
    int cur = -1;
    for (int k = 0; k < np; ++k) {
        const int r = perm[static_cast<std::size_t>(k)] - 1;
        if (flags[static_cast<std::size_t>(k)] == 0) {
            ++cur;
            g->head.push_back(r);
        }
        g->group[static_cast<std::size_t>(r)] = cur;
    }
    return true;
}

}  // namespace

bool ptps_on_engine(int n, int d, const double *xs, const double *c1, int nc1, int nc2,
                    const double *w, std::vector<int> *extra) {
    extra->clear();
    std::vector<int> all(static_cast<std::size_t>(n)), pos;
    for (int i = 0; i < n; ++i) {
        all[static_cast<std::size_t>(i)] = i;
        if (!w || w[i] > 0.0) pos.push_back(i);
    }
    Groups ga, gp;
    if (!replicate_groups(n, d, xs, c1, nc1, all, &ga)) return false;
    const int na = static_cast<int>(ga.head.size());
    if (pos.size() == all.size()) return nc2 == 0 || na == n;
    if (!replicate_groups(n, d, xs, c1, nc1, pos, &gp)) return false;
    const std::size_t nup = gp.head.size();
    if (nc2 > 0 && nup < pos.size()) return false;
    // one-to-one between the two groupings of the positive observations
    std::set<std::pair<int, int>> pairs;
    std::set<int> used;
    for (std::size_t k = 0; k < pos.size(); ++k) {
        const int a = ga.group[static_cast<std::size_t>(pos[k])];
        pairs.insert({a, gp.group[k]});
        used.insert(a);
    }
    if (pairs.size() != nup || used.size() != nup) return false;
    for (int g = 0; g < na; ++g)
        if (!used.count(g)) extra->push_back(ga.head[static_cast<std::size_t>(g)]);
    return true;
}

}  // namespace vd
