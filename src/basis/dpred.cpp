// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dpred_(double *, int *, int *, int *, int *, double *, int *, int *, double *, int *, int *, int *, double *, int *, double *, double *, int *, int *, int *) { }
