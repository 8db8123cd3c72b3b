// design.h -- what every fit takes from a design before it starts: the
// observation weights scaled by the engine's rule, and the replicate
// groups of the points (plain C++; the hosts' doors are
// src/r/call_weights.cpp, src/r/call_replicates.cpp and the Python
// binding's relative_weights).  drivers/weights.h holds the rule's
// reasoning.
#ifndef VANDREL_ENGINE_DESIGN_H
#define VANDREL_ENGINE_DESIGN_H

#include <string>
#include <vector>

namespace vd {

// The observation weights as the hosts take them before a fit: w (n,
// finite) non-negative with at least one positive, more positive ones than
// the nnull unpenalised terms (nnull > 0), and no positive weight vanishing
// beside the largest (their ratio below the smallest double: the weighted
// fit would drop it and could find its design singular).  Returns "" and r
// (n) the weights scaled to mean 1 over the positive ones, through the
// largest first so that neither the sum nor the mean can overflow; else
// the message for the user, r untouched.
std::string relative_weights(int n, const double *w, int nnull, double *r);

// The n points x (n x d, leading dimension max(n, 1)) and their nc
// compared covariates covar (n x nc; null when nc = 0), grouped as every
// fit groups them (dreps_'s rule: rows sorted by coordinates then
// covariates, a row joining its predecessor when every key agrees or when
// their coordinates lie within 200 eps of the design's ranges).
struct ReplicatesRequest {
    int n = 0, d = 0;
    const double *x = nullptr;
    int nc = 0;
    const double *covar = nullptr;
};

// order: the sorted order (0-based rows); joins[i] 1 when sorted row i
// joins the group of row i - 1; nuniq the number of groups; info dreps_'s
// status (1: equal coordinates, different covariates).
struct ReplicatesResult {
    std::vector<int> order, joins;
    int nuniq = 0, info = 0;
};

// Status 0; 1 bad sizes (nothing allocated); 2 no memory for the copies
// the sort works on.
int replicate_groups(const ReplicatesRequest &req, ReplicatesResult &out);

}  // namespace vd

#endif  // VANDREL_ENGINE_DESIGN_H
