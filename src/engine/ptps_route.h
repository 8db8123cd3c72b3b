// ptps_route.h -- whether a partial thin-plate model is the full model with
// its covariates in the null space, and so runs on the tridiagonal engine.
#ifndef VANDREL_ENGINE_PTPS_ROUTE_H
#define VANDREL_ENGINE_PTPS_ROUTE_H

#include <vector>

namespace vd {

// From the normal equations the residual r of the partial fit satisfies
// [T C1 C2]' W r = 0 and its kernel coefficients are c = W r / (n lambda)
// summed over each design point, so that c meets the larger constraint
// [T C1 C2]' c = 0 on its own when each design point holds one observation
// of positive weight, or when there is no C2 (nc2 = 0: C1 is constant on
// each design point, and the replicates collapse as the full fit collapses
// them).  Both models then have the residual a F2 (F2'KF2 + a I)^-1 F2'y
// (a = n lambda, F2 the complement of [T C1 C2]; with weights the same in
// the inner product of W), the same null dimension and the same fit,
// criterion and coefficients.  Linear terms (C2) at replicates stay on the
// semi-norm route.
//
// The design points are the replicate groups of all observations (dreps_'s
// rule, C1 compared); the engine forms them from the observations of
// positive weight alone.  The route is taken only when both give the same
// groups of those observations; the groups of weight zero alone are then
// centres with kernel coefficient zero.  xs n x d and c1 n x nc1 (null when
// nc1 = 0), both with leading dimension n; w n weights or null.  Returns
// true with extra the 0-based rows heading the groups of weight zero alone
// (in the order of the groups), false for the semi-norm route.
bool ptps_on_engine(int n, int d, const double *xs, const double *c1, int nc1, int nc2,
                    const double *w, std::vector<int> *extra);

}  // namespace vd

#endif  // VANDREL_ENGINE_PTPS_ROUTE_H
