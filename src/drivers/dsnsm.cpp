// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dsnsm_(double *, int *, double *, double *, int *, int *, int *, int *, double *, double *, double *, double *, int *, double *, int *, double *, double *, double *, int *, double *, int *, int *, double *, int *, int *, int *) { }
