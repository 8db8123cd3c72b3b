// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dsetup_(double *, int *, double *, int *, int *, int *, int *, int *, double *, double *, int *, int *, double *, double *, int *, double *, int *, int *) { }
