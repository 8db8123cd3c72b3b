// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dmakekg_(int *, int *, int *, double *, int *, int *, double *, int *, double *, int *) { }
