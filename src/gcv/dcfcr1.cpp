// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dcfcr1_(double *, int *, int *, double *, double *, int *, double *, int *, int *, double *, int *, double *, double *, double *, double *, double *, double *, int *) { }
