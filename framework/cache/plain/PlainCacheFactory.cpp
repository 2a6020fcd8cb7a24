/*
 * Describes the two plain cache types to the framework and turns run-time parameters into cache
 * components. Each factory pairs a constant cache_type with a description that is built on first
 * use and then kept. The second description starts from a copy of the first, so a change to the
 * shared parameter table reaches both. At instantiation the geometry and the snoop bitmap are read
 * from the parameters, the port counts come from the cache_type, and create_cache_worker does the
 * rest.
 */
#include "framework/cache/plain/PlainCacheFactory.h"

#include <bitset>
#include <cstring>

#include "framework/cache/plain/PlainCache.h"
#include "framework/cache/settings/CacheParameters.h"

namespace PVCache {

const cache_type kPVCacheType = {"PVCache", 48, 48, 32};
const cache_type kPVCache64Type = {"PVCache64", 64, 16, 64};

namespace {

// Used both to find the entry that the 64-bit description alters and to read the value at
// instantiation, so it must match the name in the parameter table exactly.
constexpr const char* kSnoopBitmap = "bitmap_of_downstream_ports_with_a_snoop_channel";

// Returns a heap object that is deliberately never copied: its entry points into its own target
// and parameter list, and a copy's entry would still point at the source.
FactoryDescription* describe(const char* target_name, const char* description,
                             std::vector<ksnapi::SKIVParameterInfo_t> parameters) {
    // Braced initialisers are evaluated left to right, so parameters.size() is read before the
    // vector is moved from.
    auto* d = new FactoryDescription{
        ksnapi::SKIVTargetInfo_t(0, target_name, "", cache::kMpamCacheVersion, description,
                                 cache::kMpamCacheCategory, uint32_t(parameters.size())),
        std::move(parameters),
        {}};
    // The entry can be joined up only now, when target and parameters have their final addresses.
    // Growing the vector later could leave entry.parameters dangling.
    d->entry.targetInfo = &d->target;
    d->entry.parameterCount = uint32_t(d->parameters.size());
    d->entry.parameters = d->parameters.data();
    return d;
}

}  // namespace

// Both live for the whole process; the function-local statics make the first use safe from any
// thread.
const FactoryDescription& pvcache_description() {
    static const FactoryDescription* d =
        describe("PVCache", "PV Cache", cache::pvcache_parameter_table());
    return *d;
}

const FactoryDescription& Factory64Description() {
    static const FactoryDescription* d = [] {
        // A copy, so the edit below leaves the "PVCache" description untouched.
        std::vector<ksnapi::SKIVParameterInfo_t> parameters = pvcache_description().parameters;
        for (ksnapi::SKIVParameterInfo_t& p : parameters)
            if (std::strcmp(p.name, kSnoopBitmap) == 0) p.maxValue = p.defaultValue = -1;
        return describe("PVCache64", "PV Cache 64", std::move(parameters));
    }();
    return *d;
}

// The type is held by reference and must outlive the factory; the two namespace-scope constants
// do.
FactoryBase::FactoryBase(const cache_type& type, const FactoryDescription& description)
    : type(type) {
    addParameter(description.entry, pvcache_description().entry.instanceName);
}

tq::ComponentBase* FactoryBase::instantiate(const std::string& instanceName,
                                            tq::SimulationContext* context,
                                            const tq::Params& params) {
    unsigned int sets = 2, ways = 2, line_length = 8;
    bool modelled = true, ignore_local_dvm_messages = false;
    params["number_of_sets"].get(sets);
    params["number_of_ways"].get(ways);
    params["cache_line_length_in_bytes"].get(line_length);
    params["cache_state_modelled"].get(modelled);
    params["ignore_local_dvm_messages"].get(ignore_local_dvm_messages);
    unsigned long long bitmap = ~0ull;
    // The narrow form is read into a 32-bit variable and widened with zeros: 0xFFFFFFFF sets bits
    // 0 to 31 of snoop_channels and leaves 32 to 255 clear. The wide form can set bits 0 to 63.
    if (type.snoop_bitmap_bits == 32) {
        unsigned int narrow = 0xFFFFFFFFu;
        params[kSnoopBitmap].get(narrow);
        bitmap = narrow;
    } else {
        params[kSnoopBitmap].get(bitmap);
    }
    const std::bitset<256> snoop_channels(bitmap);
    // No debug interface is requested here, and release() passes ownership of the component to the
    // caller as a raw pointer.
    return create_cache_worker(instanceName, type.name, context, sets, ways, line_length, modelled,
                               ignore_local_dvm_messages, snoop_channels, type.upstream_ports,
                               type.downstream_ports, params, nullptr)
        .release();
}

Factory::Factory() : FactoryBase(kPVCacheType, pvcache_description()) {}
Factory64::Factory64() : FactoryBase(kPVCache64Type, Factory64Description()) {}

}  // namespace PVCache

PVCache::Factory* PVCache_GetFactory() { return new PVCache::Factory(); }
PVCache::Factory64* PVCache64_GetFactory() { return new PVCache::Factory64(); }
