// krylov_engine.h -- what a host sees of the matrix-free engine: the fit's
// request and result and its option table (krylov.h, krylov_options.h),
// the automatic choice between it and the exact engine (engine_choice.h),
// the hat values and posterior variances by conjugate gradients
// (posterior_cg.h), values at new points by tiled products
// (surface_values.h), and the kernel products at the centres with their
// backends (product.h, hmat_product.h).  Hosts include this header, not
// the pieces beneath it.
#ifndef VANDREL_ENGINE_KRYLOV_ENGINE_H
#define VANDREL_ENGINE_KRYLOV_ENGINE_H

#include "engine/engine_choice.h"
#include "krylov/hmat_product.h"
#include "krylov/krylov.h"
#include "krylov/krylov_options.h"
#include "krylov/posterior_cg.h"
#include "krylov/product.h"
#include "krylov/surface_values.h"

#endif  // VANDREL_ENGINE_KRYLOV_ENGINE_H
