// krylov_options.h -- the control of the matrix-free fit: its options, their
// defaults and their rules, the same for every host.
//
// Each option has the engine's name (hosts may respell it: R writes
// max.probes for max_probes), a default and a status of its own (one line
// of the status table, family "vdr_tps_krylov", whose sentence starts with
// the placeholder {option}: the host puts its spelling of the option
// there).  Hosts pass the values as doubles in the order of the table (NaN
// for a value that is not one number) and give no rule of their own.
#ifndef VANDREL_KRYLOV_KRYLOV_OPTIONS_H
#define VANDREL_KRYLOV_KRYLOV_OPTIONS_H

#include "krylov/krylov.h"

namespace vd {

struct KrylovOption {
    const char *name;
    double value;  // the default
    int status;    // of a value this option may not take
    // an option taken by name: its names separated by '|', the value being
    // the place of the name (from 0); nullptr for an option taken as a number
    const char *choices;
};

constexpr int kKrylovOptions = 13;

// The options in the order the hosts pass them: probes, max_probes, steps,
// max_steps, tol, cg_tol, cg_maxit, seed, hat_probes, product (the code of
// its ProductKind: 0 chosen by size, 1 exact, 2 hierarchical; hosts name
// them "auto", "exact", "hierarchical"), product_tol, precision (0 double,
// 1 single: hosts name them "double", "single"), precondition.
const KrylovOption *krylov_options();

// Sets the options of in from values[0..kKrylovOptions): 0, or the status
// of the first value at fault (in is then left part-way).
int set_krylov_options(const double *values, KrylovRequest &in);

// The status of the first option of in at fault; 0 when all are valid.
int check_krylov_options(const KrylovRequest &in);

}  // namespace vd

#endif  // VANDREL_KRYLOV_KRYLOV_OPTIONS_H
