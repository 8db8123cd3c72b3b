// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dcfcr_(double *, int *, int *, double *, int *, int *, int *, double *, int *, double *, int *, double *, int *, double *, int *, double *, double *, double *, double *, double *, double *, int *) { }
