// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dtpss_(double *, int *, int *, int *, int *, double *, int *, int *, double *, int *, double *, double *, double *, double *, int *, double *, double *, double *, int *, double *, double *, int *, int *, int *, int *, int *) { }
