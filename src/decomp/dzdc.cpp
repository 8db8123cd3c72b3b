// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dzdc_(double *, int *, int *, int *, int *, double *, double *, double *, int *, double *, int *, double *, double *, int *, int *, int *, int *, int *) { }
