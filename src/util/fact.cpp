// STUB: not yet implemented
#include "util/internal.h"

extern "C" int fact_(int *) { return 0; }
