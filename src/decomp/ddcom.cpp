// STUB: not yet implemented
#include "util/internal.h"

extern "C" void ddcom_(double *, int *, double *, int *, int *, int *, int *, double *, int *, double *, int *, double *, int *, double *, double *, int *, int *, int *, int *, int *) { }
