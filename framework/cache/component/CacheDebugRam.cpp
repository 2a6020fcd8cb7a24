#include "framework/cache/component/CacheDebugRam.h"

#include <algorithm>
#include <cstring>

#include "framework/cache/component/CacheDebugView.h"
#include "framework/cache/engine/GCache.h"
#include "framework/pv/ace/AceOperation.h"
#include "framework/tq/component/DeferredActions.h"

namespace cache {

using namespace cache_line_tag;

namespace {

constexpr uint32_t kGranule = 16;

// Runs the engine's queued actions on the way out, also when the call ends by an exception.
class deferred_scope {
  public:
    explicit deferred_scope(tq_deferred_actions::deferred_actions_t& queue) : queue(queue) {}
    ~deferred_scope() {
        if (!queue.empty()) queue.run();
    }
    deferred_scope(const deferred_scope&) = delete;
    deferred_scope& operator=(const deferred_scope&) = delete;

  private:
    tq_deferred_actions::deferred_actions_t& queue;
};

void zero(pv::PVCache_DebugLine& line) {
    if (line.data && line.data_size) std::memset(line.data, 0, line.data_size);
}

}  // namespace

void debug_ram_server::bind(pv::PVCache_DebugRamPort& port) {
    port.getConfig.bindMember<&debug_ram_server::get_config>(this);
    port.peekLine.bindMember<&debug_ram_server::peek_line>(this);
    port.pokeLine.bindMember<&debug_ram_server::poke_line>(this);
    port.getDeferredActions.bindMember<&debug_ram_server::get_deferred_actions>(this);
    port.getAttribute.bindMember<&debug_ram_server::get_attribute>(this);
}

uint32_t debug_ram_server::inflight_count() const {
    uint32_t n = 0;
    engine.inflight_lists[0].for_each([&](const auto&) { ++n; });
    return n;
}

void debug_ram_server::get_config(pv::PVCache_DebugConfig& config) {
    deferred_scope scope(engine.deferred_actions);
    config.number_of_sets = engine.geometry.sets;
    config.number_of_ways = engine.geometry.ways;
    config.line_length_in_bytes = engine.geometry.line_length;
    config.line_count = engine.number_of_entries() + inflight_count();
}

tq_deferred_actions::deferred_actions_t* debug_ram_server::get_deferred_actions() {
    return &engine.deferred_actions;
}

uint64_t debug_ram_server::get_attribute(pv::PVCache_DebugRamPort::Attribute attribute, uint32_t) {
    switch (attribute) {
        case pv::PVCache_DebugRamPort::LinesInUse:
            return uint64_t(engine.phantom_entries_in_use_end()) + inflight_count();
        case pv::PVCache_DebugRamPort::EntriesInUse:
            return engine.phantom_entries_in_use_end();
        case pv::PVCache_DebugRamPort::InflightLines:
            return inflight_count();
    }
    return 0;
}

debug_ram_server::located debug_ram_server::locate(const pv::PVCache_DebugFilter& filter) const {
    const set_way_geometry& g = engine.geometry;
    switch (filter.selection) {
        case pv::PVCache_DebugFilter::ByAddress: {
            const uint64_t tagged =
                ((filter.first & 0xffu) == 1 ? NON_SECURE : 0) | (filter.address & ADDRESS_56);
            const auto [tag, set] = g.tag_and_entries(tagged, 0);
            const uint32_t entry = engine.find_entry(tag, set);
            if (entry != kNoEntry) return {entry, true};
            return {set.first, false};
        }
        case pv::PVCache_DebugFilter::ByIndex: {
            const uint64_t limit = uint64_t(engine.number_of_entries()) + inflight_count();
            if (filter.first < limit) return {filter.first, true};
            return {kNoIndex, false};
        }
        case pv::PVCache_DebugFilter::BySetWay:
            if (filter.first >= g.sets || filter.second >= g.ways) return {kNoIndex, false};
            return {filter.first * g.ways + filter.second, true};
        default:
            return {kNoIndex, false};
    }
}

bool debug_ram_server::deliver(const uint8_t* bytes, const uint8_t* tag_store, uint64_t size,
                               pv::PVCache_DebugLine& line) const {
    uint64_t n = line.data_size;
    if (n > size) {
        if (!line.size_mismatch_allowed) {
            zero(line);
            return false;
        }
        n = size;
        line.required_size = uint32_t(n);
        std::memset(line.data + n, 0, line.data_size - n);
    }
    if (n) std::memcpy(line.data, bytes, n);
    if (tag_store && line.tags) {
        std::memcpy(line.tags, tag_store, n / kGranule);
        line.tags_valid = true;
    }
    return true;
}

bool debug_ram_server::peek_line(const pv::PVCache_DebugFilter& filter,
                                 pv::PVCache_DebugLine& line) {
    deferred_scope scope(engine.deferred_actions);
    line.tags_valid = false;
    const located at = locate(filter);
    const set_way_geometry& g = engine.geometry;
    const uint64_t regular = uint64_t(g.sets) * g.ways;
    line.index = at.index == kNoIndex ? 0 : at.index;
    if (at.index < regular) {
        line.set = at.index / g.ways;
        line.way = at.index % g.ways;
    } else {
        line.set = line.way = kNoIndex;
    }
    line.valid = line.unique = line.dirty = false;
    line.inner_hittable = line.outer_hittable = false;
    line.shareability = 0;
    line.non_secure = false;
    line.address = 0;
    line.busy = line.write_back_busy = line.in_flight = false;
    if (!at.found || (line.data_size && !line.data)) {
        zero(line);
        return false;
    }

    if (at.index >= engine.phantom_entries_in_use_end()) {
        const line_view view = engine.inflight_view_of_index(at.index);
        if (!view.empty() && view.range.first <= view.range.last) {
            line.valid = line.dirty = line.in_flight = true;
            line.non_secure = (view.range.first & NON_SECURE) != 0;
            line.address = view.range.first & ADDRESS_56;
            const uint64_t size = (view.range.last & ADDRESS_56) - line.address + 1;
            return deliver(view.data, view.tag_store, size, line);
        }
        if (at.index >= engine.number_of_entries()) {
            zero(line);
            return false;
        }
    }

    TagAndDataRam& ram = engine.ram;
    const uint64_t tag = ram.tag(at.index);
    if (!(tag & VALID)) {
        zero(line);
        return true;
    }
    line.valid = true;
    line.unique = (tag & UNIQUE) != 0;
    line.dirty = (tag & DIRTY) != 0;
    line.inner_hittable = (tag & INNER_HITTABLE) != 0;
    line.outer_hittable = (tag & OUTER_HITTABLE) != 0;
    line.shareability = uint32_t((tag & SHAREABILITY) >> SHAREABILITY_SHIFT);
    if (engine.hazard_checker.enabled()) {
        line.busy = engine.hazard_checker.is_entry_busy(at.index, 0);
        line.write_back_busy = engine.hazard_checker.is_entry_busy(at.index, ACE::WriteBack);
    }
    const tagged_range range = ram.line_range(at.index);
    line.non_secure = (range.first & NON_SECURE) != 0;
    line.address = range.first & ADDRESS_56;
    return deliver(ram.data(at.index), ram.metadata(at.index), ram.line_length(), line);
}

bool debug_ram_server::poke_line(const pv::PVCache_DebugFilter& filter,
                                 const pv::PVCache_DebugLine& line) {
    deferred_scope scope(engine.deferred_actions);
    const located at = locate(filter);
    // In-flight elements and indices beyond the entries have no tag to write.
    if (!at.found || at.index >= engine.phantom_entries_in_use_end() ||
        at.index >= engine.number_of_entries())
        return false;
    TagAndDataRam& ram = engine.ram;
    if (!line.valid) {
        if (ram.valid(at.index)) engine.invalidate_entry(at.index);
        return true;
    }
    if (line.data_size && !line.data) return false;
    uint64_t tag = (line.non_secure ? NON_SECURE : 0) | (line.address & ADDRESS_56 & ~7ull) |
                   (line.inner_hittable ? INNER_HITTABLE : 0) |
                   (line.outer_hittable ? OUTER_HITTABLE : 0) |
                   (uint64_t(line.shareability & 3u) << SHAREABILITY_SHIFT);
    tag &= ~uint64_t(ram.line_length() - 1);
    // A line the poke replaces keeps the attributes it was installed with; a new one is
    // counted in the security state the record gives.
    pv::TransactionAttributes attributes{};
    if (ram.valid(at.index))
        attributes = ram.side(at.index).install_attributes;
    else if (line.non_secure)
        attributes.flags |= pv::TransactionAttributes::NON_SECURE;
    engine.install_entry(at.index, line.dirty, line.unique, tag, attributes);
    const uint64_t n = std::min<uint64_t>(ram.line_length(), line.data_size);
    if (n) std::memcpy(ram.data(at.index), line.data, n);
    if (line.tags_valid && line.tags)
        std::memcpy(ram.metadata(at.index), line.tags,
                    std::min<uint64_t>(ram.line_length(), line.data_size) / kGranule);
    return true;
}

}  // namespace cache
