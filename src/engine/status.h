// status.h -- the statuses the compiled fits return and their sentences,
// defined once for every host (plain C++, no host API).
//
// A status is keyed as the routines return it: the routine family (the
// name of the .C routine, or of the engine entry that shares its codes),
// the integer code and a variant ("" or "nocov": the wording for a fit
// without covariates).  Zero is success; a negative code is a warning (the
// fit stands), a positive one a failure.  Families that hand their problem
// to another driver report its statuses with an offset (dptpss_: 1000 + k
// for status k of dsnsm_); the lookup follows those links, and codes that
// every routine shares (the warnings of the search, an interrupt) sit in
// the family "" that every lookup reaches last.
//
// A sentence may hold the placeholder {criterion}, replaced by the name of
// the criterion that chose lambda (GCV or GML).  The hosts add only their
// own hints to it (the names of their arguments and functions).
//
// To add a status: one line in the table of status.cpp (family, code,
// variant, stage, sentence); a new family that reports another's statuses
// with an offset: one line in its table of links.
#ifndef VANDREL_ENGINE_STATUS_H
#define VANDREL_ENGINE_STATUS_H

#include <cstddef>
#include <string>
#include <vector>

namespace vd {

// Where in a fit a status arises.
enum class Stage {
    setup,          // arguments, workspaces, replicates, the polynomial part
    decomposition,  // the factorisation of the (projected) kernel or penalty
    search,         // the criterion over lambda, the target trace
    evaluation,     // coefficients, fitted values, the map back to them
    memory,         // storage the engine could not allocate
    interrupt       // the host asked the fit to stop
};

const char *stage_name(Stage stage);

struct StatusEntry {
    const char *family;   // "dtpss_", "vdr_tpss", "dsnsm_", "dptpss_", "dtpkm_"; "" every family
    int code;
    const char *variant;  // "" or "nocov"
    Stage stage;
    const char *message;  // may hold {criterion}
};

// The entry of (family, code, variant): the family's own entry (its
// variant, then the plain one), then those of the families it reports with
// an offset, then the shared ones; nullptr when there is none.
const StatusEntry *status_entry(const std::string &family, int code,
                                const std::string &variant = "");

// Its sentence, {criterion} replaced by criterion; "" when there is none.
std::string status_message(const std::string &family, int code,
                           const std::string &variant = "",
                           const std::string &criterion = "GCV");

// Its sentence with the placeholders {1}, {2}, ... replaced by values
// (the findings of prepare.h); "" when there is none.
std::string status_format(const std::string &family, int code, const std::string &variant,
                          const std::vector<std::string> &values);

// Every (family, code, variant) that has a sentence: each family's own
// entries, the statuses it reports for another family with their offset,
// and the shared entries (family ""), each once.
struct StatusCode {
    std::string family;
    int code;
    std::string variant;
    Stage stage;
};
std::vector<StatusCode> status_codes();

}  // namespace vd

#endif  // VANDREL_ENGINE_STATUS_H
