// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dreps_(double *, int *, int *, int *, double *, int *, int *, int *, double *, int *, int *, int *, int *, int *) { }
