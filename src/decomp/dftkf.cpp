// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dftkf_(double *, int *, int *, int *, double *, double *, int *, double *) { }
