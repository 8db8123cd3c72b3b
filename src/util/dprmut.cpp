// dprmut_, prmut_ -- permute a real or an integer vector in place.
#include "util/internal.h"
#include "util/perm.h"

extern "C" void dprmut_(double *x, int *n, int *perm, int *job) {
    vd::apply_perm(perm, *n, *job, [x](int a, int b) {
        const double t = x[a];
        x[a] = x[b];
        x[b] = t;
    });
}

extern "C" void prmut_(int *ix, int *n, int *perm, int *job) {
    vd::apply_perm(perm, *n, *job, [ix](int a, int b) {
        const int t = ix[a];
        ix[a] = ix[b];
        ix[b] = t;
    });
}
