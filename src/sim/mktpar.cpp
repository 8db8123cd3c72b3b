// STUB: not yet implemented
#include "util/internal.h"

extern "C" void mktpar_(int *, int *, int *, double *, double *, double *, double *, double *, int *) { }
