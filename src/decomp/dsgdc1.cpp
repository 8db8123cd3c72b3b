// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dsgdc1_(double *, int *, int *, double *, int *, double *, int *, int *) { }
