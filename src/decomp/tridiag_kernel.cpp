// tridiag_kernel.cpp -- the projected kernel by its tridiagonal form.
#include "decomp/tridiag_kernel.h"

#include <algorithm>
#include <cmath>
#include <new>

int vd::TridiagonalKernel::decompose(double *a, int lda, int p, double *sv,
                                     int * /*ipvt*/, double * /*work*/,
                                     int /*lwork*/, int *order) {
    *order = p;
    form_ = TridiagonalForm{};
    if (p <= 0) return 0;
    if (lda < p) return 4;
    try {
        const std::size_t pp = static_cast<std::size_t>(p);
        d_.assign(pp, 0.0);
        e_.assign(pp, 0.0);
        tau_.assign(pp, 0.0);
        double wq = 0.0;
        int info = 0;
        la::dsytrd('L', p, a, lda, d_.data(), e_.data(), tau_.data(), &wq, -1,
                   &info);
        if (info != 0 || !(wq <= 2147483647.0)) return 5;
        std::vector<double> wk(static_cast<std::size_t>(std::max(1.0, wq)));
        la::dsytrd('L', p, a, lda, d_.data(), e_.data(), tau_.data(), wk.data(),
                   static_cast<int>(wk.size()), &info);
        if (info != 0) return 5;
    } catch (const std::bad_alloc &) {
        return 8;
    }
    for (int i = 0; i < p; ++i) sv[i] = 0.0;
    form_.p = p;
    form_.d = d_.data();
    form_.e = e_.data();
    form_.tau = tau_.data();
    form_.a = a;
    form_.lda = lda;
    return 0;
}

int vd::TridiagonalKernel::eigenvalues(double *sv) {
    return tridiag_eigenvalues(form_, sv);
}

int vd::tridiag_eigenvalues(const TridiagonalForm &form, double *sv) {
    const int p = form.p;
    if (p <= 0) return 0;
    try {
        std::vector<double> d(form.d, form.d + p), e(p, 0.0);
        std::copy(form.e, form.e + (p - 1), e.begin());
        int info = 0;
        la::dsterf(p, d.data(), e.data(), &info);
        if (info != 0) return 5;
        eigen_sqrt_sorted(d.data(), p, sv, nullptr);
    } catch (const std::bad_alloc &) {
        return 8;
    }
    return 0;
}
