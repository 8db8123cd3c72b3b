// projected.h -- the projected kernel B = F2' S K S F2 of a thin-plate
// problem applied matrix-free.
//
// S = diag(s) holds the square roots of the group weights (1 without
// weights or replicates), F = [F1 F2] is the orthogonal factor of the QR
// factorisation S T = F [R ; 0] of the weighted monomials (u x nt), kept as
// its Householder reflectors: F2 v = F [0 ; v] and F2' w the last p = u - nt
// entries of F' w, each one application of the reflectors, O(u nt) per
// vector; F itself is never formed.
#ifndef VANDREL_KRYLOV_PROJECTED_H
#define VANDREL_KRYLOV_PROJECTED_H

#include <memory>
#include <vector>

#include "krylov/product.h"

namespace vd {

class ProjectedKernel {
public:
    // centres u x d (leading dimension u), s (u, positive) or null; cov
    // u x ncov (leading dimension u) the covariates of the centres, which
    // join the monomials in T; the kernel product as opt asks (product.h).
    // Status 0; 1 a monomial count or a product tolerance that is not
    // valid; 2 S T of lower rank than nt (a zero on R's diagonal); 3 a
    // LAPACK failure; 31, 32 as make_product's.
    int setup(int m, int d, const double *centres, int u, const double *s,
              int nthreads, const Host *host, const double *cov = nullptr, int ncov = 0,
              const ProductOptions &opt = ProductOptions());
    int p() const { return u_ - nt_; }
    int nt() const { return nt_; }
    int u() const { return u_; }
    // out = B v for the p x b block v (leading dimension p).
    void apply(const double *v, int b, double *out) const;
    // w (u x b) = F2 v, v p x b.
    void lift(const double *v, int b, double *w) const;
    // w (u x b) <- F' w in place.
    void rotate(double *w, int b) const;
    // y <- K y for y u x b (the kernel at the centres).
    void kernel(const double *x, int b, double *y) const { prod_->apply(x, b, y); }
    double weight(int g) const { return s_.empty() ? 1.0 : s_[g]; }
    const double *centres() const { return centres_; }  // u x d, leading dimension u
    int threads() const { return nthreads_; }
    const double *r_factor() const { return qr_.data(); }  // upper nt x nt, ld u
    const std::vector<double> &monomials() const { return tmat_; }  // T unweighted (covariates last), u x nt
    long long passes() const { return prod_ ? prod_->passes() : 0; }
    ProductKind product() const { return kind_; }  // the backend built
    // the kernel products on single-precision tiles (or back to double)
    void set_single(bool single) { prod_->set_single(single); }

private:
    void reflect(char trans, double *w, int b) const;
    int u_ = 0, nt_ = 0;
    const double *centres_ = nullptr;
    int nthreads_ = 1;
    std::vector<double> s_, qr_, tau_, tmat_;
    std::unique_ptr<KernelOperator> prod_;
    ProductKind kind_ = ProductKind::exact;
};

}  // namespace vd

#endif  // VANDREL_KRYLOV_PROJECTED_H
