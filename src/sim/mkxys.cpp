// STUB: not yet implemented
#include "util/internal.h"

extern "C" void mkxys_(int *, int *, int *, int *, double *, double *, double *, int *, double *, double *, int *, double *, double *, int *) { }
