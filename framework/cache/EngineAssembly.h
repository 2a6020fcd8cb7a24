// An engine as its creator built it, with the settings it was built from; the component that
// receives it owns it.
#pragma once

#include "framework/cache/CacheParameters.h"
#include "framework/cache/GCache.h"

namespace cache {

class engine_assembly {
  public:
    virtual ~engine_assembly() = default;
    virtual gcache_core& engine() = 0;
    virtual const construction_settings& settings() const = 0;
};

}  // namespace cache
