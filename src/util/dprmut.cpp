// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dprmut_(double *, int *, int *, int *) { }
extern "C" void prmut_(int *, int *, int *, int *) { }
