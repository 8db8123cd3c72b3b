// STUB: not yet implemented
#include "util/internal.h"

extern "C" double dvmin_(double *, double *, double *, double *, int *, double *, int *, double *, int *, double *, int *) { return 0.0; }
