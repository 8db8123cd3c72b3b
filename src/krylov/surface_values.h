// surface_values.h -- a fitted thin-plate surface at many new points by the
// tiled kernel product (krylov/kernel_product.h): grid x centres in tiles on
// threads, never a matrix of either order.
#ifndef VANDREL_KRYLOV_SURFACE_VALUES_H
#define VANDREL_KRYLOV_SURFACE_VALUES_H

#include "util/host.h"

namespace vd {

// f(x) = sum_k coef[k] t_k(x) + sum_j coef[nt + j] E(|x - centre_j|) (t_k
// the nt monomials of degree < m in dmaketg_'s order) at the nnew rows of
// newpts (leading dimension ldnew) into out; centres nb x d (leading
// dimension nb).  The monomials are formed in blocks of rows.  Statuses: 0;
// 1 m, d, nnew, nb or a leading dimension not valid; 8 no storage.
// Interrupted is thrown when the host asks to stop.
int surface_values(int m, int d, int nnew, const double *newpts, int ldnew, int nb,
                   const double *centres, const double *coef, double *out, int nthreads,
                   const Host *host);

}  // namespace vd

#endif  // VANDREL_KRYLOV_SURFACE_VALUES_H
