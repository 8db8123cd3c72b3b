// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dctsx_(double *, int *, int *, double *, int *, int *, int *, double *, int *, int *, double *, int *, double *, int *, int *, double *, double *) { }
