// STUB: not yet implemented
#include "util/internal.h"

extern "C" double f00_(double *, int *, double *) { return 0.0; }
extern "C" double k00_(double *, double *, double *) { return 0.0; }
