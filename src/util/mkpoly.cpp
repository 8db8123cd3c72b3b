// STUB: not yet implemented
#include "util/internal.h"

extern "C" int mkpoly_(int *, int *) { return 0; }
