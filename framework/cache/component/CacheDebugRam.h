// The cache's "debug_ram" behaviours: the geometry, every line the cache holds by line index
// (entries, phantom entries up to the high-water mark, then the transactions of in-flight list
// 0), peeking a line's state, bytes and memory tags, and poking them back.
//
// A poke installs and invalidates through the engine, so page references, storage-usage
// monitors and entry traces stay balanced with the engine's own installs.
//
// Called on the simulation thread from debugger-side components.
#pragma once

#include <cstdint>

#include "framework/cache/ports/CachePorts.h"

namespace cache {

class gcache_core;

class debug_ram_server {
  public:
    explicit debug_ram_server(gcache_core& engine) : engine(engine) {}

    // Binds the port's five behaviours to this server.
    void bind(pv::PVCache_DebugRamPort& port);

    void get_config(pv::PVCache_DebugConfig& config);
    bool peek_line(const pv::PVCache_DebugFilter& filter, pv::PVCache_DebugLine& line);
    bool poke_line(const pv::PVCache_DebugFilter& filter, const pv::PVCache_DebugLine& line);
    tq_deferred_actions::deferred_actions_t* get_deferred_actions();
    uint64_t get_attribute(pv::PVCache_DebugRamPort::Attribute attribute, uint32_t argument);

    // The line a filter selects: {index, found}. An address not held reports the first entry
    // of its set; any other failure kNoIndex.
    struct located {
        uint32_t index;
        bool found;
    };
    located locate(const pv::PVCache_DebugFilter& filter) const;

  private:
    uint32_t inflight_count() const;
    // Copies up to the line's `size` bytes (and their tags) into the caller's buffers; false
    // (buffer zeroed) when the buffer is larger and a size mismatch is not allowed.
    bool deliver(const uint8_t* bytes, const uint8_t* tag_store, uint64_t size,
                 pv::PVCache_DebugLine& line) const;

    gcache_core& engine;
};

}  // namespace cache
