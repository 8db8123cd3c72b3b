// krylov_options.cpp -- the rules of the matrix-free fit's options.
#include "krylov/krylov_options.h"

#include <cmath>

namespace vd {

namespace {

// Largest 32-bit signed int, 2^31 - 1: a count that passes whole() with this upper bound fits the
// int that assign() casts it to.
constexpr double kMaxCount = 2147483647.0;
constexpr double kMaxSeed = 9007199254740992.0;  // 2^53: every seed a double holds exactly

// The position in this table is the option's identity: the case labels of allowed() and assign()
// and the slots of current() use the same index, so a row added or moved here must be added or
// moved in all three.
constexpr KrylovOption kOptions[kKrylovOptions] = {
    {"probes", 16, 41, nullptr},
    {"max_probes", 128, 42, nullptr},
    {"steps", 30, 43, nullptr},
    {"max_steps", 300, 44, nullptr},
    {"tol", 0.01, 45, nullptr},
    {"cg_tol", 1e-10, 46, nullptr},
    {"cg_maxit", 2000, 47, nullptr},
    {"seed", 20240601, 48, nullptr},
    {"hat_probes", 32, 49, nullptr},
    {"product", 0, 50, "auto|exact|hierarchical"},  // ProductKind's codes
    {"product_tol", 1e-8, 51, nullptr},
    {"precision", 1, 52, "double|single"},
    {"precondition", 0, 53, nullptr}};

// the request's own defaults are the table's
constexpr KrylovRequest kDefault{};
// Compares only the default values, at compile time; a swapped name, status or case label still
// builds.
static_assert(kOptions[0].value == kDefault.probes && kOptions[1].value == kDefault.max_probes &&
                  kOptions[2].value == kDefault.steps && kOptions[3].value == kDefault.max_steps &&
                  kOptions[4].value == kDefault.tol && kOptions[5].value == kDefault.cg_tol &&
                  kOptions[6].value == kDefault.cg_max && kOptions[7].value == kDefault.seed &&
                  kOptions[8].value == kDefault.hat_probes &&
                  kOptions[9].value == static_cast<double>(kDefault.product.kind) &&
                  kOptions[10].value == kDefault.product.tol &&
                  kOptions[11].value == (kDefault.single ? 1.0 : 0.0) &&
                  kOptions[12].value == kDefault.precond,
              "the defaults of KrylovRequest and of the option table differ");

// Both bounds are inclusive. NaN fails the first comparison and an infinity fails one of the
// bounds, so neither needs a test of its own.
bool whole(double v, double lo, double hi) { return v >= lo && v <= hi && v == std::floor(v); }

// Whether option i may take v, given the options before it in in.
bool allowed(int i, double v, const KrylovRequest &in) {
    // Cases 1 and 3 take their lower bound from in, so probes and steps must already be there:
    // with probes = 200, a max_probes of 128 gives status 42.
    switch (i) {
    case 0: return whole(v, 2.0, kMaxCount);
    case 1: return whole(v, in.probes, kMaxCount);
    case 2: return whole(v, 10.0, kMaxCount);
    case 3: return whole(v, in.steps, kMaxCount);
    case 4:
    case 5: return v > 0.0 && std::isfinite(v);
    case 6: return whole(v, 1.0, kMaxCount);
    // 2^53 itself is refused because 2^53 + 1 rounds to it as a double, so a larger seed could
    // otherwise pass as a different one.
    case 7: return whole(v, 0.0, kMaxSeed - 1.0);
    case 8: return whole(v, 2.0, kMaxCount);
    case 9: return whole(v, 0.0, 2.0);
    case 10: return v > 0.0 && v < 0.1;
    case 11: return whole(v, 0.0, 1.0);
    default: return whole(v, 0.0, kMaxCount);
    }
}

// Call only after allowed() has accepted v: casting NaN or an out-of-range double to an integer is
// undefined behaviour.
void assign(int i, double v, KrylovRequest &in) {
    switch (i) {
    case 0: in.probes = static_cast<int>(v); break;
    case 1: in.max_probes = static_cast<int>(v); break;
    case 2: in.steps = static_cast<int>(v); break;
    case 3: in.max_steps = static_cast<int>(v); break;
    case 4: in.tol = v; break;
    case 5: in.cg_tol = v; break;
    case 6: in.cg_max = static_cast<int>(v); break;
    case 7: in.seed = static_cast<std::uint64_t>(v); break;
    case 8: in.hat_probes = static_cast<int>(v); break;
    case 9: in.product.kind = static_cast<ProductKind>(static_cast<int>(v)); break;
    case 10: in.product.tol = v; break;
    case 11: in.single = v != 0.0; break;
    default: in.precond = static_cast<int>(v); break;
    }
}

// The inverse of assign(): turns the fields back into doubles in table order, so that a request
// filled in directly meets the same rules as values from a host.
double current(int i, const KrylovRequest &in) {
    const double v[kKrylovOptions] = {double(in.probes), double(in.max_probes),
                                      double(in.steps),  double(in.max_steps),
                                      in.tol,            in.cg_tol,
                                      double(in.cg_max), double(in.seed),
                                      double(in.hat_probes),
                                      double(static_cast<int>(in.product.kind)),
                                      in.product.tol,
                                      in.single ? 1.0 : 0.0,
                                      double(in.precond)};
    return v[i];
}

}  // namespace

const KrylovOption *krylov_options() { return kOptions; }

int set_krylov_options(const double *values, KrylovRequest &in) {
    // Each value is stored before the next is tested, which is what lets max_probes be held
    // against the new probes rather than the old one.
    for (int i = 0; i < kKrylovOptions; ++i) {
        if (!allowed(i, values[i], in)) return kOptions[i].status;
        assign(i, values[i], in);
    }
    return 0;
}

int check_krylov_options(const KrylovRequest &in) {
    for (int i = 0; i < kKrylovOptions; ++i)
        if (!allowed(i, current(i, in), in)) return kOptions[i].status;
    return 0;
}

}  // namespace vd
