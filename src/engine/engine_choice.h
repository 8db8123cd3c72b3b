// engine_choice.h -- which engine fits a full thin-plate spline when the
// caller names none: the exact (tridiagonal) one, or the matrix-free one
// (krylov/krylov.h) for designs too large for the exact one.
//
// The exact engine holds a dense u x u kernel and its factors (u the
// distinct points): about 8 (u + nnull + 3) u bytes and O(u^3) time, some
// 3 GB and minutes at u = 20 000.  The matrix-free one needs O(u) storage
// per vector and kernel passes of O(u^2) time, but computes no hat values,
// takes no reference values of the true function and fits one response
// at a time with covariates of one value per distinct point.  The rule:
// the matrix-free engine runs when u is above a threshold or the exact
// engine's workspace is more than the memory available, unless the caller
// asked for something only the exact engine does; then the exact engine
// runs and the reason says why.
#ifndef VANDREL_ENGINE_ENGINE_CHOICE_H
#define VANDREL_ENGINE_ENGINE_CHOICE_H

#include <string>

namespace vd {

// What the caller asked that only the exact engine does (bits of
// EngineAsk::needs).
enum : unsigned {
    kNeedsHat = 1u,        // hat values asked for by name
    kNeedsFtrue = 2u,      // error estimates against reference values
    kNeedsResponses = 4u,  // several responses on one decomposition
    kNeedsPartial = 8u     // covariates that differ within a design point
};

struct EngineAsk {
    double nuniq = 0.0;      // distinct design points
    int nnull = 0;           // unpenalised terms (polynomial and covariates)
    double above = 20000.0;  // the matrix-free engine runs above this many points
    double memory = 0.0;     // bytes the exact engine may use; 0: what the system has free
    unsigned needs = 0u;
};

enum class EngineKind { exact = 0, krylov = 1 };

struct EngineChoice {
    EngineKind engine = EngineKind::exact;
    std::string reason;          // "" when the exact engine runs as usual
    double exact_bytes = 0.0;    // the exact engine's workspace
    double memory = 0.0;         // the memory the rule compared it with (0: unknown)
};

// Bytes of the exact engine's workspace for u distinct points.
double exact_workspace_bytes(double u, int nnull);

// The memory the system has available for a new allocation, in bytes (0
// when it cannot tell).
double available_memory();

// The engine for ask, and why (see the top).
EngineChoice choose_engine(const EngineAsk &ask);

}  // namespace vd

#endif  // VANDREL_ENGINE_ENGINE_CHOICE_H
