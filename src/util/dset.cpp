// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dset_(int *, double *, double *, int *) { }
