// decomposition_cache.cpp -- the cache's handle for the hosts.
#include "engine/decomposition_cache.h"

#include <new>

#include "decomp/cached_kernel.h"

namespace vd {

DecompositionCache *new_decomposition_cache() { return new (std::nothrow) DecompositionCache(); }

void clear_decomposition_cache(DecompositionCache *cache) {
    if (cache != nullptr) cache->clear();
}

void delete_decomposition_cache(DecompositionCache *cache) { delete cache; }

}  // namespace vd
