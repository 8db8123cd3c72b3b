// hmat_product.cpp -- the hierarchical-matrix kernel product (see the
// header); without VANDREL_HAVE_HMAT (no library found when the package
// was configured) only the refusal.
#include "krylov/hmat_product.h"

#ifdef VANDREL_HAVE_HMAT
#include <hmat/hmat.h>
#endif

#include <algorithm>
#include <thread>

#include "kernel/kernel.h"
#include "util/parallel.h"

namespace vd {

#ifdef VANDREL_HAVE_HMAT

struct HierarchicalProduct::State {
    hmat_interface_t hi{};
    std::vector<double> coord;  // the distinct points point by point, as the tree reads them
    hmat_cluster_tree_t *tree = nullptr;
    hmat_matrix_t *mat = nullptr;
    int nu = 0;             // distinct points
    std::vector<int> perm;  // perm[i]: the distinct point at position i of the tree's order
    std::vector<int> pos;   // pos[j]: the tree position of centre j's distinct point
    ~State() {
        if (mat) hi.destroy(mat);
        if (tree) hmat_delete_cluster_tree(tree);
    }
};

namespace {

// What the assembly's callbacks read: the centres in the tree's order (u x
// d, leading dimension u), so that every block is a range of consecutive
// rows against one of consecutive columns.
struct Assembly {
    int m, d, u;
    std::vector<double> pts;
    Poller poller;
    std::thread::id caller;  // the host is polled from this thread only
    bool stop;
};

struct Block {
    Assembly *a;
    int row0, col0;
};

void release_block(void *p) { delete static_cast<Block *>(p); }

void prepare_block(int row_start, int, int col_start, int, int *, int *, int *, int *,
                   void *ctx, hmat_block_info_t *info) {
    info->user_data = new Block{static_cast<Assembly *>(ctx), row_start, col_start};
    info->release_user_data = release_block;
    info->block_type = hmat_block_full;
}

// Rows r0.. (nr of them) against columns c0.. (nc) of a block, column-major
// with leading dimension nr.
void compute_block(void *data, int r0, int nr, int c0, int nc, void *out) {
    const Block *b = static_cast<const Block *>(data);
    Assembly *a = b->a;
    double *k = static_cast<double *>(out);
    if (!a->stop && std::this_thread::get_id() == a->caller && a->poller.stop_requested())
        a->stop = true;
    if (a->stop) {
        std::fill(k, k + static_cast<std::size_t>(nr) * nc, 0.0);
        return;
    }
    int m = a->m, n1 = nr, n2 = nc, d = a->d, ld = a->u, ldk = nr;
    double *p = a->pts.data();
    kernel_matrix(&m, &n1, &d, p + b->row0 + r0, &ld, &n2, p + b->col0 + c0, &ld, k, &ldk);
}

// Coincident centres have the same kernel rows: the matrix is built on the
// distinct points (a cluster of coincident points has diameter 0 and would
// pass as well separated from a cluster touching it), group[j] the
// distinct point of centre j, first[g] one centre of group g.
int distinct_points(const double *centres, int u, int d, std::vector<int> &group,
                    std::vector<int> &first) {
    const std::size_t uu = static_cast<std::size_t>(u);
    std::vector<int> order(uu);
    for (int j = 0; j < u; ++j) order[j] = j;
    auto less = [&](int a, int b) {
        for (int l = 0; l < d; ++l) {
            const double xa = centres[a + l * uu], xb = centres[b + l * uu];
            if (xa != xb) return xa < xb;
        }
        return a < b;
    };
    std::sort(order.begin(), order.end(), less);
    group.assign(uu, 0);
    first.clear();
    for (std::size_t k = 0; k < uu; ++k) {
        const int j = order[k];
        bool same = k > 0;
        for (int l = 0; same && l < d; ++l)
            same = centres[j + l * uu] == centres[order[k - 1] + l * uu];
        if (!same) first.push_back(j);
        group[j] = static_cast<int>(first.size()) - 1;
    }
    return static_cast<int>(first.size());
}

// The cluster tree of the distinct points and the empty block structure
// on it; pos and perm of s filled.
int structure(HierarchicalProduct::State &s, int d, const double *centres, int u) {
    hmat_settings_t set;
    hmat_get_parameters(&set);
    set.maxLeafSize = HierarchicalProduct::kLeaf;
    set.compressionMinLeafSize = 20;
    set.coarsening = 0;
    set.validateCompression = 0;
    hmat_set_parameters(&set);
    hmat_init_default_interface(&s.hi, HMAT_DOUBLE_PRECISION);
    if (s.hi.init() != 0) return 31;
    const std::size_t uu = static_cast<std::size_t>(u);
    std::vector<int> group, first;
    s.nu = distinct_points(centres, u, d, group, first);
    s.coord.resize(static_cast<std::size_t>(s.nu) * d);
    for (int g = 0; g < s.nu; ++g)
        for (int l = 0; l < d; ++l)
            s.coord[static_cast<std::size_t>(g) * d + l] = centres[first[g] + l * uu];
    hmat_clustering_algorithm_t *ca = hmat_create_clustering_median();
    s.tree = hmat_create_cluster_tree(s.coord.data(), d, s.nu, ca);
    hmat_delete_clustering(ca);
    if (!s.tree) return 31;
    const int *idx = hmat_cluster_get_indices(s.tree);
    std::vector<int> where(static_cast<std::size_t>(s.nu));
    s.perm.resize(where.size());
    for (int i = 0; i < s.nu; ++i) {
        s.perm[i] = first[idx[i]];  // a centre of the distinct point there
        where[idx[i]] = i;
    }
    s.pos.resize(uu);
    for (std::size_t j = 0; j < uu; ++j) s.pos[j] = where[group[j]];
    hmat_admissibility_t *ad = hmat_create_admissibility_standard(HierarchicalProduct::kEta);
    s.mat = s.hi.create_empty_hmatrix_admissibility(s.tree, s.tree, 1, ad);
    hmat_delete_admissibility(ad);
    return s.mat ? 0 : 4;
}

}  // namespace

int HierarchicalProduct::build(int m, int d, const double *centres, int u, double tol,
                               int nthreads, const Host *host,
                               std::unique_ptr<KernelOperator> *out) {
    std::unique_ptr<HierarchicalProduct> hp(new HierarchicalProduct());
    hp->st_.reset(new State());
    State &s = *hp->st_;
    if (int st = structure(s, d, centres, u)) return st;
    const std::size_t uu = static_cast<std::size_t>(u), nu = static_cast<std::size_t>(s.nu);
    Assembly a{m, d, s.nu, std::vector<double>(nu * d), Poller(host),
               std::this_thread::get_id(), false};
    for (int l = 0; l < d; ++l)
        for (std::size_t i = 0; i < nu; ++i) a.pts[i + l * nu] = centres[s.perm[i] + l * uu];
    const double eps = tol / 10.0;
    s.hi.set_low_rank_epsilon(s.mat, eps);
    hmat_assemble_context_t ac;
    hmat_assemble_context_init(&ac);
    ac.user_context = &a;
    ac.prepare = prepare_block;
    ac.block_compute = compute_block;
    ac.compression = hmat_create_compression_aca_plus(eps);
    ac.lower_symmetric = 1;
    ac.factorization = hmat_factorization_none;
    ac.progress = nullptr;
    const int st = s.hi.assemble_generic(s.mat, &ac);
    hmat_delete_compression(ac.compression);
    if (a.stop) throw Interrupted();
    if (st != 0) return 31;
    hmat_info_t info;
    s.hi.get_info(s.mat, &info);
    hp->stored_ = static_cast<double>(info.compressed_size);
    hp->u_ = u;
    hp->nthreads_ = nthreads;
    hp->host_ = host;
    out->reset(hp.release());
    return 0;
}

HierarchicalProduct::~HierarchicalProduct() = default;

void HierarchicalProduct::apply(const double *x, int b, double *y) const {
    ++passes_;
    if (u_ <= 0 || b <= 0) return;
    const std::size_t uu = static_cast<std::size_t>(u_), nu = static_cast<std::size_t>(st_->nu);
    const std::vector<int> &pos = st_->pos;
    // the sums of x over coincident centres, in the tree's order
    std::vector<double> xp(nu * b, 0.0), yp(nu * b, 0.0);
    for (int c = 0; c < b; ++c)
        for (std::size_t j = 0; j < uu; ++j) xp[c * nu + pos[j]] += x[c * uu + j];
    // one share of the columns per thread: each product reads the whole
    // matrix once, so fewer and wider shares move less memory
    const int nth = thread_count(nthreads_, b), w = (b + nth - 1) / nth;
    const long long shares = (b + w - 1) / w;
    parallel_for(shares, nth, host_, [&](long long it, int) {
        const int c0 = static_cast<int>(w * it), nc = std::min(w, b - c0);
        const double one = 1.0, zero = 0.0;
        st_->hi.gemm_dense('N', 'N', 'L', &one, st_->mat, xp.data() + c0 * nu, &zero,
                           yp.data() + c0 * nu, nc);
    });
    for (int c = 0; c < b; ++c)
        for (std::size_t j = 0; j < uu; ++j) y[c * uu + j] = yp[c * nu + pos[j]];
}

#else  // no library: the product is refused

struct HierarchicalProduct::State {};

int HierarchicalProduct::build(int, int, const double *, int, double, int, const Host *,
                               std::unique_ptr<KernelOperator> *) {
    return 32;
}

HierarchicalProduct::~HierarchicalProduct() = default;

void HierarchicalProduct::apply(const double *, int, double *) const {}

#endif

}  // namespace vd
