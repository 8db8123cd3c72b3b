// linpack.h -- the engine's own LINPACK routines as hosts reach them (to
// compare them with other implementations); declared in linalg/linpack.h.
#ifndef VANDREL_ENGINE_LINPACK_H
#define VANDREL_ENGINE_LINPACK_H

#include "linalg/linpack.h"

#endif  // VANDREL_ENGINE_LINPACK_H
