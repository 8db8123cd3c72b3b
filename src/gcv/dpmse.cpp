// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dpmse_(double *, int *, int *, int *, int *, double *, double *, int *, double *, int *, double *, double *, int *, double *, double *, int *, double *, double *) { }
