// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dsgdc_(double *, int *, int *, int *, double *, int *, int *) { }
