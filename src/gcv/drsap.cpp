// STUB: not yet implemented
#include "util/internal.h"

extern "C" void drsap_(double *, int *, int *, int *, double *, double *, int *, int *, int *, double *, double *, double *, double *) { }
