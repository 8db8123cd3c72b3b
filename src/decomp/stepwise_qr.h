// stepwise_qr.h -- LAPACK's blocked Householder QR (dgeqrf) and the forming
// of its Q (dorgqr) run from here block by block, the update of the
// columns right of each block in strips, with a poll between steps: the
// same algorithm and the same BLAS calls but for the strips, so the same
// results to rounding, where the LAPACK routines run as one call of many
// seconds on a large matrix.
#ifndef VANDREL_DECOMP_STEPWISE_QR_H
#define VANDREL_DECOMP_STEPWISE_QR_H

#include "util/host.h"

namespace vd {

// Columns of a block update of `rows` rows by a block of k reflectors
// between two polls: about 2^31 flops (4 rows k per column), at least 256:
// some hundredths of a second on OpenBLAS, up to 0.4 s on the reference
// BLAS (a narrower strip costs the threaded BLAS more in its calls than it
// gains in polls).
int update_strip_width(int rows, int k);

// dgeqrf of the m x n matrix a: R on and above the diagonal, the
// reflectors below it, tau min(m, n).  Status 0, or that of dgeqr2.
int qr_factor_stepwise(int m, int n, double *a, int lda, double *tau,
                       const StepPoll &poll);

// dorgqr: the first n columns of Q = H(1) ... H(k) (m x n) formed over
// the k reflectors in a.  Status 0, or that of dorg2r.
int qr_form_q_stepwise(int m, int n, int k, double *a, int lda,
                       const double *tau, const StepPoll &poll);

}  // namespace vd

#endif  // VANDREL_DECOMP_STEPWISE_QR_H
