// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dtsvdc_(double *, int *, int *, int *, double *, int *, double *, double *, int *, double *, int *, double *, double *, int *, int *, int *, int *, int *) { }
