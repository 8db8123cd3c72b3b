// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dgcv1_(double *, int *, double *, int *, int *, double *, int *, int *, double *, double *, double *, double *, double *, double *, int *, double *, double *, double *, int *, double *, double *, int *, int *, int *) { }
