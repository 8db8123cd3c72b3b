// STUB: not yet implemented
#include "util/internal.h"

extern "C" void dcpmut_(double *, int *, int *, int *, int *, int *) { }
