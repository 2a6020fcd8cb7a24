// The factories of the plain caches: "PVCache" (48 upstream and 48 downstream ports, a 32-bit
// snoop-channel bitmap) and "PVCache64" (64 upstream and 16 downstream ports, a 64-bit one).
// Both describe the 22 "PVCache" parameters; the "PVCache64" description is made once per
// process, on first use, and shared by every factory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/tq/component/ComponentFactory.h"
#include "host/SKIVRecords.h"

namespace PVCache {

struct cache_type {
    const char* name;
    uint32_t upstream_ports;
    uint32_t downstream_ports;
    // The bitmap of downstream ports with a snoop channel is read in this many bits.
    uint32_t snoop_bitmap_bits;
};
extern const cache_type kPVCacheType;    // "PVCache"
extern const cache_type kPVCache64Type;  // "PVCache64"

// A description: the target record, its parameter list and the entry joining them.
struct FactoryDescription {
    ksnapi::SKIVTargetInfo_t target;
    std::vector<ksnapi::SKIVParameterInfo_t> parameters;
    tq::TargetInfoEntry entry;
};
const FactoryDescription& pvcache_description();
// "PVCache64": the "PVCache" list with the snoop-channel bitmap's maximum and default all ones.
const FactoryDescription& Factory64Description();

class FactoryBase : public tq::TVComponentFactory {
  public:
    // Reads the geometry, the modelling, the local-DVM choice and the snoop-channel bitmap
    // (text that is no number reads 0) and builds the cache. A refused setting throws out of
    // here and nothing is built.
    tq::ComponentBase* instantiate(const std::string& instanceName, tq::SimulationContext* context,
                                   const tq::Params& params) override;

  protected:
    FactoryBase(const cache_type& type, const FactoryDescription& description);

  private:
    const cache_type& type;
};

class Factory : public FactoryBase {
  public:
    Factory();
};

class Factory64 : public FactoryBase {
  public:
    Factory64();
};

}  // namespace PVCache

// New factories holding one reference each (the caller releases them).
PVCache::Factory* PVCache_GetFactory();
PVCache::Factory64* PVCache64_GetFactory();
