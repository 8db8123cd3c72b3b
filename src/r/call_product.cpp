// vdr_square_product, vdr_hierarchical_available, vdr_product_choice -- R's
// doors to the kernel
// product at the centres as engine = "krylov" builds it (krylov/product.h),
// for comparisons of the backends and for the benchmarks.
// vdr_square_product(p, m, x, product, tol, nthreads, reps) builds the
// product at the rows of p (product 0 chosen by size, 1 exact, 2
// hierarchical), applies it reps times to x and returns list(y = K x,
// product, build = seconds to build, apply = seconds per product, stored =
// doubles kept by a hierarchical matrix, info = make_product's status).
#include <R.h>
#include <Rinternals.h>

#include <chrono>
#include <memory>

#include "engine/krylov_engine.h"
#include "r/call_args.h"
#include "r/call_guard.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

extern "C" SEXP vdr_hierarchical_available() {
    return Rf_ScalarLogical(vd::hierarchical_available() ? TRUE : FALSE);
}

// The backend that product (0 chosen by size, 1 exact, 2 hierarchical)
// resolves to for u centres in d dimensions.
extern "C" SEXP vdr_product_choice(SEXP product, SEXP d, SEXP u) {
    namespace c = vd::call;
    const auto kind = static_cast<vd::ProductKind>(c::arg_int(product, "product", 0, 2));
    const int dd = c::arg_int(d, "d", 1, c::kMaxCount), uu = c::arg_int(u, "u", 1, c::kMaxCount);
    const bool fast = vd::resolve_product(kind, dd, uu) == vd::ProductKind::hierarchical;
    return Rf_mkString(fast ? "hierarchical" : "exact");
}

extern "C" SEXP vdr_square_product(SEXP p, SEXP m, SEXP x, SEXP product, SEXP tol,
                                   SEXP nthreads, SEXP reps) {
    SEXP dp = Rf_getAttrib(p, R_DimSymbol), dx = Rf_getAttrib(x, R_DimSymbol);
    if (TYPEOF(p) != REALSXP || TYPEOF(x) != REALSXP || Rf_length(dp) != 2 ||
        Rf_length(dx) != 2 || INTEGER(dx)[0] != INTEGER(dp)[0])
        Rf_error("'p' and 'x' must be double matrices with nrow(x) == nrow(p)");
    namespace c = vd::call;
    c::arg_finite_all(p, "p");
    c::arg_finite_all(x, "x");
    const int mm = c::arg_int(m, "m", 1, c::kMaxCount);
    const int nt = c::arg_threads(nthreads);
    const int u = INTEGER(dp)[0], d = INTEGER(dp)[1], b = INTEGER(dx)[1];
    if (2LL * mm <= d) Rf_error("'m' must satisfy 2 m > ncol(p)");
    vd::ProductOptions opt;
    opt.kind = static_cast<vd::ProductKind>(c::arg_int(product, "product", 0, 2));
    opt.tol = c::arg_real(tol, "tol", 0.0);
    const int nrep = c::arg_int(reps, "reps", 1, 1000000);
    const char *nm[] = {"y", "product", "build", "apply", "stored", "info", ""};
    SEXP res = PROTECT(Rf_mkNamed(VECSXP, nm));
    SEXP y = PROTECT(Rf_allocMatrix(REALSXP, u, b));
    SET_VECTOR_ELT(res, 0, y);
    double tb = 0.0, ta = 0.0, stored = 0.0;
    vd::ProductKind kind = vd::ProductKind::exact;
    const int info = c::guarded(0, [&](c::Guard &g) {
        std::unique_ptr<vd::KernelOperator> op;
        auto t0 = std::chrono::steady_clock::now();
        const int st = vd::make_product(mm, d, REAL(p), u, opt, nt, g.host(), &op, &kind);
        tb = seconds_since(t0);
        if (st != 0) return st;
        t0 = std::chrono::steady_clock::now();
        for (int r = 0; r < nrep; ++r) op->apply(REAL(x), b, REAL(y));
        ta = seconds_since(t0) / nrep;
        if (auto *h = dynamic_cast<const vd::HierarchicalProduct *>(op.get())) stored = h->stored();
        return 0;
    });
    const bool fast = kind == vd::ProductKind::hierarchical;
    SET_VECTOR_ELT(res, 1, Rf_mkString(fast ? "hierarchical" : "exact"));
    SET_VECTOR_ELT(res, 2, Rf_ScalarReal(tb));
    SET_VECTOR_ELT(res, 3, Rf_ScalarReal(ta));
    SET_VECTOR_ELT(res, 4, Rf_ScalarReal(stored));
    SET_VECTOR_ELT(res, 5, Rf_ScalarInteger(info));
    UNPROTECT(2);
    return res;
}
