// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dvlop_(double *, double *, int *, int *, int *, double *, double *, double *, double *, int *, double *, double *, int *, double *, double *, int *, int *) { }
