// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dpdcr_(double *, int *, int *, int *, double *, double *, int *, double *, int *, double *, double *, double *, double *, double *) { }
