// kernel_builder.h -- the type of a semi-kernel matrix builder.
//
// dmakekg_'s argument list: k(i, j) = E(|p1(i,.) - p2(j,.)|) for the n1
// points p1 against the n2 points p2 (leading dimensions ld1, ld2, ldk).
// dmakekg_ and vd::kernel_matrix both have it; the thin-plate and
// semi-norm driver bodies and the design setup take one as an argument.
#ifndef VANDREL_UTIL_KERNEL_BUILDER_H
#define VANDREL_UTIL_KERNEL_BUILDER_H

namespace vd {

using KernelBuilder = void (*)(int *m, int *n1, int *ndim, double *p1,
                               int *ld1, int *n2, double *p2, int *ld2,
                               double *k, int *ldk);

}  // namespace vd

#endif  // VANDREL_UTIL_KERNEL_BUILDER_H
