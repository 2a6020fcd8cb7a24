// An engine as its creator built it, with the settings it was built from; the component that
// receives it owns it.
#pragma once

#include <cstdint>

#include "framework/cache/CacheParameters.h"
#include "framework/cache/GCache.h"

namespace cache {

class engine_assembly {
  public:
    virtual ~engine_assembly() = default;
    virtual gcache_core& engine() = 0;
    virtual const construction_settings& settings() const = 0;
};

// What every engine takes from its settings: phantom entries, geometry, allocation masks,
// monitor options and hazard checking. A sized engine draws store-exclusive failures at the
// percentage `stex_failures` points to (which must outlive it); a zero-size one never does.
void configure_engine(gcache_core& e, const construction_settings& s,
                      const uint32_t* stex_failures);

}  // namespace cache
