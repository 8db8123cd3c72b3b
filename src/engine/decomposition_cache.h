// decomposition_cache.h -- the handle of a decomposition of the projected
// kernel kept between fits of several responses at the same points with the
// same weights (TpsInput::cache, tps_engine.h); what it holds is the
// engine's (decomp/cached_kernel.h).  A host owns the handle and releases
// it with delete_decomposition_cache.
#ifndef VANDREL_ENGINE_DECOMPOSITION_CACHE_H
#define VANDREL_ENGINE_DECOMPOSITION_CACHE_H

namespace vd {

class DecompositionCache;

// An empty cache, or null when it cannot be allocated.
DecompositionCache *new_decomposition_cache();
// Forgets the decomposition held (the next fit decomposes afresh).
void clear_decomposition_cache(DecompositionCache *cache);
void delete_decomposition_cache(DecompositionCache *cache);

}  // namespace vd

#endif  // VANDREL_ENGINE_DECOMPOSITION_CACHE_H
