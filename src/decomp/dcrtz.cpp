// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dcrtz_(double *, int *, int *, int *, int *, double *, int *, double *, int *, double *, int *) { }
