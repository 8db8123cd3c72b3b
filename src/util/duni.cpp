// STUB: not yet implemented
#include "util/internal.h"

extern "C" void duni_(double *, int *, int *, int *, int *, double *, int *) { }
