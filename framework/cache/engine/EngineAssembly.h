// An engine as its creator built it, with the settings it was built from; the component that
// receives it owns it.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "framework/cache/engine/GCache.h"
#include "framework/cache/settings/CacheParameters.h"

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

// An assembly that owns its engine and the settings it was built from.
class owned_engine_assembly : public engine_assembly {
  public:
    gcache_core& engine() override { return *core; }
    const construction_settings& settings() const override { return settings_; }
    bool zero_size() const { return settings_.zero_size; }

  protected:
    // Configures the engine from the settings and keeps it.
    template <class Engine>
    Engine& install(std::unique_ptr<Engine> e) {
        configure_engine(*e, settings_, &percent_of_stexes_to_fail);
        Engine& engine = *e;
        core = std::move(e);
        return engine;
    }

    construction_settings settings_;
    // A sized engine draws its store-exclusive failures at this percentage.
    uint32_t percent_of_stexes_to_fail = 0;

  private:
    std::unique_ptr<gcache_core> core;
};

}  // namespace cache
