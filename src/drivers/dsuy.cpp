// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dsuy_(double *, int *, int *, double *, double *, int *, int *, double *, int *) { }
