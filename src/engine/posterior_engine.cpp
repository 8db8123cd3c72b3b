// posterior_engine.cpp -- the named parts of a posterior factor, their
// sizes and binding, and the requests passed on to posterior_tridiag.
#include "engine/posterior_engine.h"

#include <cstring>
#include <new>

#include "vandrel.h"

namespace vd {

namespace {

// A double part: where the factor is written (PosteriorOut) and where it
// is read back (PosteriorTridiag).
struct Slot {
    const char *name;
    double *PosteriorOut::*out;
    const double *PosteriorTridiag::*view;
};

// Both binders and both bound checks walk this table, so a part added to double_parts needs a row
// here, or a branch of its own in the binders as shift has. Shift and near stand outside it: shift
// is a plain value in the view, and near holds integers and is not among the parts of a view.
const Slot kSlots[] = {
    {"sd", &PosteriorOut::sd, &PosteriorTridiag::sd},
    {"qr", &PosteriorOut::qr, &PosteriorTridiag::qr},
    {"qtau", &PosteriorOut::qtau, &PosteriorTridiag::qtau},
    {"k", &PosteriorOut::k, &PosteriorTridiag::k},
    {"b", &PosteriorOut::b, &PosteriorTridiag::b},
    {"diag", &PosteriorOut::diag, &PosteriorTridiag::diag},
    {"sub", &PosteriorOut::sub, &PosteriorTridiag::sub},
    {"ttau", &PosteriorOut::ttau, &PosteriorTridiag::ttau},
    {"s12", &PosteriorOut::s12, &PosteriorTridiag::s12},
    {"rg", &PosteriorOut::rg, &PosteriorTridiag::rg},
    {"gq", &PosteriorOut::gq, &PosteriorTridiag::gq},
    {"tg", &PosteriorOut::tg, &PosteriorTridiag::tg},
};

int npoly_of(int m, int d) {
    // 2LL keeps 2m from overflowing an int. Callers take 0 as sizes to refuse: m = 1 with d = 2
    // gives 2 <= 2 and so 0.
    if (m < 1 || d < 1 || 2LL * m <= d) return 0;
    return mkpoly_(&m, &d);
}

// The double parts of a factor with p centres, nq null-space columns, pk =
// p - nq and nlin linear terms, then shift.
void double_parts(int p, int nq, int nlin, FactorParts &parts) {
    // Both callers have made sure that nq < p, so pk is at least 1 and the length pk - 1 of sub
    // and ttau can't go negative. With p = 10, nq = 3 and nlin = 1, b is 3 x 7, sub has 6 values
    // and gq is 7 x 1.
    const int pk = p - nq;
    const FactorPart list[] = {{"sd", p, 1, false, false},      {"qr", p, nq, true, false},
             {"qtau", nq, 1, false, false},   {"k", p, p, true, false},
             {"b", nq, pk, true, false},      {"diag", pk, 1, false, false},
             {"sub", pk - 1, 1, false, false}, {"ttau", pk - 1, 1, false, false},
             {"s12", nq, nlin, true, false},  {"rg", nlin, nlin, true, false},
             {"gq", pk, nlin, true, false},   {"tg", pk, nlin, true, false},
             {"shift", 1, 1, false, false}};
    // These 13 entries and near fill the kMax = 14 slots exactly, so a further part needs a larger
    // kMax.
    parts.count = 0;
    for (const FactorPart &fp : list) parts.part[parts.count++] = fp;
}

bool out_bound(const PosteriorOut &out) {
    for (const Slot &s : kSlots)
        if (out.*s.out == nullptr) return false;
    return out.shift != nullptr && out.near != nullptr;
}

bool view_bound(const PosteriorTridiag &f) {
    for (const Slot &s : kSlots)
        if (f.*s.view == nullptr) return false;
    return f.centres != nullptr;
}

}  // namespace

int posterior_parts(const PosteriorRequest &req, FactorParts &parts) {
    parts.count = 0;
    const int npoly = npoly_of(req.m, req.d);
    if (npoly <= 0 || req.ncov < 0 || req.nlin < 0 || req.nobs < 0) return 1;
    // The sum is formed in 64 bits; the test nq < p then proves that it fits the int double_parts
    // takes.
    const long long nq = static_cast<long long>(npoly) + req.ncov;
    if (nq >= req.p || req.nlin > req.p - nq) return 1;
    double_parts(req.p, static_cast<int>(nq), req.nlin, parts);
    parts.part[parts.count++] = {"near", req.nobs, 1, false, true};
    return 0;
}

bool posterior_bind(PosteriorOut &out, const char *name, void *data) {
    for (const Slot &s : kSlots)
        if (std::strcmp(s.name, name) == 0) {
            out.*s.out = static_cast<double *>(data);
            return true;
        }
    if (std::strcmp(name, "shift") == 0) out.shift = static_cast<double *>(data);
    else if (std::strcmp(name, "near") == 0) out.near = static_cast<int *>(data);
    else return false;
    return true;
}

int posterior_factor(const PosteriorRequest &req, PosteriorOut &out) {
    FactorParts parts;
    // A part of length 0, such as sub when pk = 1 or rg when nlin = 0, must still be bound to a
    // non-null pointer, or out_bound refuses the request.
    if (posterior_parts(req, parts) != 0 || !out_bound(out)) return 1;
    out.formq = req.formq;
    return posterior_tridiag_factor(req.m, req.d, req.p, req.centres, req.nobs, req.obs,
                                    req.w, req.ncov, req.nlin, req.cov, out, req.nthreads,
                                    req.host);
}

int posterior_view_parts(PosteriorTridiag &f, FactorParts &parts) {
    parts.count = 0;
    const int npoly = npoly_of(f.m, f.d);
    if (npoly <= 0 || f.nq < npoly || f.nq >= f.p || f.nlin < 0 || f.nlin > f.p - f.nq)
        return 1;
    // The covariates are what the null space holds beyond the polynomials: m = 2, d = 2 gives 3
    // polynomial terms, so nq = 5 means ncov = 2. The test of nq against npoly above keeps this
    // from going negative.
    f.ncov = f.nq - npoly;
    double_parts(f.p, f.nq, f.nlin, parts);
    return 0;
}

bool posterior_view_bind(PosteriorTridiag &f, const char *name, const double *data) {
    for (const Slot &s : kSlots)
        if (std::strcmp(s.name, name) == 0) {
            f.*s.view = data;
            return true;
        }
    if (std::strcmp(name, "shift") != 0) return false;
    // The value is copied here, while the other parts keep the host's pointer, whose storage must
    // last until posterior_var has run.
    f.shift = *data;
    return true;
}

int posterior_var(const PosteriorVarRequest &req, PosteriorVarResult &out) {
    out.var.clear();
    const PosteriorTridiag &f = req.factor;
    // nnew = 0 is a valid request, and newcov may then be null whatever the model holds.
    if (!view_bound(f) || req.nnew < 0 || f.d < 1 || f.ncov < 0 || f.nlin < 0 ||
        f.p - f.nq < 1 || f.nlin > f.p - f.nq ||
        (f.ncov + f.nlin > 0 && req.nnew > 0 && req.newcov == nullptr))
        return 1;
    try {
        out.var.assign(static_cast<std::size_t>(req.nnew), 0.0);
    } catch (const std::bad_alloc &) {
        return 8;
    }
    const int st = posterior_tridiag_var(f, req.nnew, req.newpts, req.newcov,
                                         out.var.data(), req.nthreads, req.host);
    if (st != 0) out.var.clear();
    return st;
}

}  // namespace vd
