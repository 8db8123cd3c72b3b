// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dmaketg_(int *, int *, int *, double *, int *, double *, int *, int *, int *, double *, int *, int *, int *) { }
