// The exclusive monitor of a cache that does not model its state, on the cache bench: the
// exclusive accesses it routes around itself succeed and fail as its monitor says, a store of
// another master clears the reservation, the clear is told upstream (a CleanInvalid snoop of the
// ports whose exclusive reads went around, or the exclusive_monitor_cleared output with the
// global monitor), and the monitor view shows the table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "framework/cache/exclusive/ModellingOffExclusiveMonitor.h"
#include "framework/pv/bus/FarAtomic.h"
#include "framework/tq/port/ValuePort.h"
#include "tests/cache_bench/CacheBench.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::TA;
using pv::Tx_Result;

constexpr uint32_t kOuterShareable = TA::OUTER_SHAREABLE << TA::SHAREABILITY_SHIFT;
constexpr uint64_t kAddress = 0x2048;
constexpr uint64_t kGranule = 0x2040;  // 64-byte lines, so 64-byte granules

// A bench whose cache routes everything around itself and whose coherency domain ends at the
// cache (both broadcast inputs low), so that every store leaving it is seen by the monitor.
struct Bypass {
    explicit Bypass(bool global, bool snooping_port0) : Bypass(options(global, snooping_port0)) {}
    explicit Bypass(const Options& o) : b(o) {
        b.drive_broadcast(0, tq::Signal::Clear);
        b.drive_broadcast(1, tq::Signal::Clear);
    }
    static Options options(bool global, bool snooping_port0) {
        Options o = cachebench::traffic(4, 2);
        o.cache_state_modelled = false;
        o.upstream_ports = 2;
        if (global) o.params["enable_global_monitor_registers_and_tracker"] = "true";
        if (snooping_port0) o.snooping_masters.set(0);
        return o;
    }
    Tx_Result load(uint32_t port, uint32_t master, uint64_t address, uint32_t flags,
                   uint32_t& value) {
        uint8_t d[4] = {};
        const Tx_Result r = cachebench::access(
            b, port, true, address, cachebench::with_flags(flags | TA::EXCLUSIVE, master), d, 2, 1);
        std::memcpy(&value, d, 4);
        return r;
    }
    Tx_Result store(uint32_t port, uint32_t master, uint64_t address, uint32_t flags,
                    uint32_t value, bool exclusive) {
        uint8_t d[4];
        std::memcpy(d, &value, 4);
        return cachebench::access(
            b, port, false, address,
            cachebench::with_flags(flags | (exclusive ? TA::EXCLUSIVE : 0), master), d, 2, 1);
    }
    // A far atomic add of 4 bytes, as a master sends one.
    Tx_Result atomic_add(uint32_t port, uint32_t master, uint64_t address, uint32_t flags) {
        const uint32_t operand = 1;
        pv::FarAtomicRequest q;
        q.init(far_atomic::atomic_add, false, true, &operand, 4);
        pv::UserPayloadBase payload;
        payload.kind = 2;
        payload.pointer = reinterpret_cast<uint64_t>(&q);
        TA a = cachebench::with_flags(flags, master);
        a.userFlags = uint64_t(TA::KIND_FAR_ATOMIC) << TA::KIND_SHIFT;
        pv::RequestHead head;
        pv::RandomContextParams p;
        p.userPayload = &payload;
        return b.upstream[port].random->read(&a, &head, address, &p);
    }
    CacheBench b;
};

// Every GLOBAL_MONITOR event, all fields (MASTER_ID, STATE, PADDR, NS, SIZE).
struct GlobalMonitorLog {
    template <class Source>
    explicit GlobalMonitorLog(Source& s) {
        s.ensureDescribed();
        event_class = s.MakeEventClass((1u << s.GetFieldCount()) - 1);
        event_class->AddCallback(&cachebench::Records::callback, &records);
    }
    uint64_t field(size_t e, int32_t n) const {
        const std::vector<uint8_t>& r = records.records.at(e);
        const size_t at = event_class->GetFieldOffset(n);
        const size_t size = std::min<size_t>(event_class->GetFieldAt(n)->GetSize(), 8);
        uint64_t v = 0;
        for (size_t k = 0; k < size; ++k) v |= uint64_t(r.at(at + k)) << (8 * k);
        return v;
    }
    cachebench::Records records;
    PXT::v1::EventClass* event_class = nullptr;
};

struct Variant {
    const char* what;
    bool global;
    uint32_t flags;  // of the masters' accesses
};

const Variant kVariants[] = {
    {"monitor, non-shareable", false, cachebench::kWriteBack},
    {"monitor, outer shareable", false, cachebench::kWriteBack | kOuterShareable},
    {"global monitor, non-shareable", true, cachebench::kWriteBack},
    {"global monitor, outer shareable (load trackers)", true,
     cachebench::kWriteBack | kOuterShareable},
};

TEST(CacheExclusiveBypass, StoreExclusivesPassAndFailAsTheMonitorSays) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Bypass x(v.global, false);
        uint32_t value = 0;
        // A store-exclusive without a load-exclusive fails and writes nothing.
        EXPECT_EQ(x.store(0, 1, kAddress, v.flags, 0x11, true), Tx_Result::EXCLUSIVEABORT);
        EXPECT_EQ(x.b.memory->word(kAddress), 0u);
        // Load, store: passes and writes; the reservation is spent.
        ASSERT_EQ(x.load(0, 1, kAddress, v.flags, value), Tx_Result::OK);
        EXPECT_EQ(x.store(0, 1, kAddress, v.flags, 0x22, true), Tx_Result::OK);
        EXPECT_EQ(x.b.memory->word(kAddress), 0x22u);
        EXPECT_EQ(x.store(0, 1, kAddress, v.flags, 0x33, true), Tx_Result::EXCLUSIVEABORT);
        EXPECT_EQ(x.b.memory->word(kAddress), 0x22u);
        // Another master's plain store in the granule clears the reservation: the
        // store-exclusive fails and the other master's data stays.
        ASSERT_EQ(x.load(0, 1, kAddress, v.flags, value), Tx_Result::OK);
        EXPECT_EQ(value, 0x22u);
        EXPECT_EQ(x.store(1, 2, kGranule + 0x30, v.flags, 0x44, false), Tx_Result::OK);
        EXPECT_EQ(x.store(0, 1, kAddress, v.flags, 0x55, true), Tx_Result::EXCLUSIVEABORT);
        EXPECT_EQ(x.b.memory->word(kAddress), 0x22u);
        // A store of another master outside the granule leaves it.
        ASSERT_EQ(x.load(0, 1, kAddress, v.flags, value), Tx_Result::OK);
        EXPECT_EQ(x.store(1, 2, kGranule + 0x40, v.flags, 0x66, false), Tx_Result::OK);
        EXPECT_EQ(x.store(0, 1, kAddress, v.flags, 0x77, true), Tx_Result::OK);
        EXPECT_EQ(x.b.memory->word(kAddress), 0x77u);
    }
}

TEST(CacheExclusiveBypass, TheMonitorViewShowsTheTableUntilModellingIsSwitchedOn) {
    for (const Variant& v : kVariants) {
        SCOPED_TRACE(v.what);
        Bypass x(v.global, false);
        pv::cache_component& c = *x.b.cache;
        EXPECT_EQ(c.get_number_of_monitors(), 48u);
        EXPECT_FALSE(c.is_monitor_set(0));
        uint32_t value = 0;
        ASSERT_EQ(x.load(0, 7, kAddress | 0, v.flags | TA::NON_SECURE, value), Tx_Result::OK);
        EXPECT_TRUE(c.is_monitor_set(0));
        EXPECT_EQ(c.get_monitor_master_id(0), 7u);
        EXPECT_EQ(c.get_monitor_address(0), (uint64_t(1) << 63) | kGranule);
        EXPECT_FALSE(c.is_monitor_set(1));
        // Past the table: the monitor's defaults.
        EXPECT_FALSE(c.is_monitor_set(48));
        EXPECT_EQ(c.get_monitor_address(48), 0u);
        EXPECT_EQ(c.get_monitor_master_id(48), 0u);
        // Switched to modelling, the view is the engine's own (empty) tracker at once.
        ASSERT_TRUE(c.set_cache_state_modelled(true));
        EXPECT_EQ(c.get_number_of_monitors(), 48u);
        EXPECT_FALSE(c.is_monitor_set(0));
        EXPECT_EQ(c.get_monitor_address(0), 0u);
    }
}

// Another master's far atomic on the granule clears the reservation: routed around the cache,
// and also through it once the cache models its state.
TEST(CacheExclusiveBypass, FarAtomicsClearTheReservations) {
    for (const bool modelled_later : {false, true}) {
        SCOPED_TRACE(modelled_later ? "through the cache" : "around the cache");
        Bypass x(false, false);
        uint32_t value = 0;
        ASSERT_EQ(x.load(0, 1, kAddress, cachebench::kWriteBack, value), Tx_Result::OK);
        if (modelled_later) {
            ASSERT_TRUE(x.b.cache->set_cache_state_modelled(true));
        }
        // Outside the granule: kept.
        x.atomic_add(1, 2, kGranule + 0x40, cachebench::kWriteBack);
        EXPECT_TRUE(x.b.cache->exclusive_monitor().isExclusive(0));
        x.atomic_add(1, 2, kAddress, cachebench::kWriteBack);
        EXPECT_FALSE(x.b.cache->exclusive_monitor().isExclusive(0));
    }
}

TEST(CacheExclusiveBypass, ResetClearsTheReservations) {
    Bypass x(false, false);
    uint32_t value = 0;
    ASSERT_EQ(x.load(0, 1, kAddress, cachebench::kWriteBack, value), Tx_Result::OK);
    ASSERT_TRUE(x.b.cache->is_monitor_set(0));
    x.b.drive_reset_in(tq::Signal::Set);
    EXPECT_FALSE(x.b.cache->is_monitor_set(0));
    x.b.drive_reset_in(tq::Signal::Clear);
    EXPECT_EQ(x.store(0, 1, kAddress, cachebench::kWriteBack, 0x11, true),
              Tx_Result::EXCLUSIVEABORT);
}

// Without the global monitor, a clear is told to the ports with a snoop path whose exclusive
// reads went around the cache: one CleanInvalid over the granule, in the granule's world.
TEST(CacheExclusiveBypass, AClearSnoopsTheBypassPortsCleanInvalid) {
    Bypass x(false, true);
    uint32_t value = 0;
    const uint32_t flags = cachebench::kWriteBack | kOuterShareable;
    // A plain read marks nothing.
    uint8_t d[4] = {};
    ASSERT_EQ(cachebench::access(x.b, 0, true, kAddress, cachebench::with_flags(flags, 1), d, 2, 1),
              Tx_Result::OK);
    EXPECT_EQ(x.b.cache->exclusive_bypass_ports, 0u);
    ASSERT_EQ(x.load(0, 1, kAddress, flags, value), Tx_Result::OK);
    EXPECT_EQ(x.b.cache->exclusive_bypass_ports, 1u);
    EXPECT_TRUE(x.b.peer_snoops.empty());
    ASSERT_EQ(x.store(1, 2, kAddress, flags, 0x44, false), Tx_Result::OK);
    ASSERT_EQ(x.b.peer_snoops.size(), 1u);
    const CacheBench::PeerSnoop& s = x.b.peer_snoops[0];
    EXPECT_EQ(s.port, 0u);
    EXPECT_EQ(s.operation, uint32_t(ACE::CleanInvalid));
    EXPECT_EQ(s.range.first, kGranule);
    EXPECT_EQ(s.range.last, kGranule + 63);
    EXPECT_EQ(s.shareability, 3u);
    EXPECT_EQ(s.originating_operation, uint32_t(ACE::CleanInvalid));
    // No reservation left: the next store clears nothing and snoops nobody.
    ASSERT_EQ(x.store(1, 2, kAddress, flags, 0x45, false), Tx_Result::OK);
    EXPECT_EQ(x.b.peer_snoops.size(), 1u);
    EXPECT_TRUE(x.b.cleared_seen.empty());
}

// With the global monitor, every clear drives exclusive_monitor_cleared with the master, and the
// monitor counts what it reported. (A non-shareable exclusive from a port with a snoop path is
// left to the masters above: such a port is given a snoop path only with shareable traffic.)
TEST(CacheExclusiveBypass, AClearDrivesTheClearedOutputWithTheGlobalMonitor) {
    for (const Variant& v : kVariants) {
        if (!v.global) continue;
        SCOPED_TRACE(v.what);
        const bool shareable = (v.flags & TA::SHAREABILITY_MASK) != 0;
        Bypass x(true, shareable);
        auto& m = dynamic_cast<cache::L1CacheModellingOffExclusiveMonitor&>(
            x.b.cache->exclusive_monitor());
        GlobalMonitorLog log(x.b.cache->trace_sources().global_monitor);
        uint32_t value = 0;
        ASSERT_EQ(x.load(0, 5, kAddress, v.flags | TA::NON_SECURE, value), Tx_Result::OK);
        EXPECT_EQ(m.counters().sets, 1u);
        EXPECT_TRUE(x.b.cleared_seen.empty());
        ASSERT_EQ(x.store(1, 2, kAddress, v.flags | TA::NON_SECURE, 0x44, false), Tx_Result::OK);
        ASSERT_EQ(x.b.cleared_seen.size(), 1u);
        EXPECT_EQ(x.b.cleared_seen[0], 5u);
        EXPECT_EQ(m.counters().clears, 1u);
        // GLOBAL_MONITOR: Exclusive, then Open, for master 5 on the non-secure granule.
        ASSERT_EQ(log.records.records.size(), 2u);
        for (size_t e = 0; e < 2; ++e) {
            EXPECT_EQ(log.field(e, 0), 5u);
            EXPECT_EQ(log.field(e, 1), e == 0 ? 1u : 0u);
            EXPECT_EQ(log.field(e, 2), kGranule);
            EXPECT_EQ(log.field(e, 3), 1u);
            EXPECT_EQ(log.field(e, 4), 64u);
        }
        // The global monitor does not snoop the ports.
        EXPECT_EQ(x.b.cache->exclusive_bypass_ports, 0u);
        EXPECT_TRUE(x.b.peer_snoops.empty());
    }
}

// Lines leaving the cache clear the shareable reservations the load trackers hold in their
// world and granule, and only those.
TEST(CacheExclusiveBypass, LineInvalidationClearsTrackedReservations) {
    Bypass x(true, false);
    auto& m =
        dynamic_cast<cache::L1CacheModellingOffExclusiveMonitor&>(x.b.cache->exclusive_monitor());
    const uint32_t flags = cachebench::kWriteBack | kOuterShareable;
    uint32_t value = 0;
    ASSERT_EQ(x.load(0, 3, kAddress, flags | TA::NON_SECURE, value), Tx_Result::OK);
    ASSERT_TRUE(x.b.cache->is_monitor_set(0));
    const uint64_t ns = uint64_t(1) << 63;
    m.lines_invalidated(tagged_range{kGranule, kGranule + 63});  // secure: not it
    m.lines_invalidated(tagged_range{ns | (kGranule + 64), ns | (kGranule + 127)});
    EXPECT_TRUE(x.b.cache->is_monitor_set(0));
    m.lines_invalidated(tagged_range{ns | kGranule, ns | (kGranule + 63)});
    EXPECT_FALSE(x.b.cache->is_monitor_set(0));
    ASSERT_EQ(x.b.cleared_seen.size(), 1u);
    EXPECT_EQ(x.b.cleared_seen[0], 3u);
    EXPECT_EQ(x.store(0, 3, kAddress, flags | TA::NON_SECURE, 0x11, true),
              Tx_Result::EXCLUSIVEABORT);
}

// exclusive_monitor_cleared while the cache does not model its state is driven as a monitor
// closes; while it does, once the access that closed it is done: two monitors closed by one
// store are both traced before either is signalled. Either way before the store returns.
TEST(CacheExclusiveMonitorCleared, AtOnceUnmodelledAfterTheLineWorkModelled) {
    for (bool modelled : {false, true}) {
        SCOPED_TRACE(modelled ? "modelled" : "not modelled");
        Options o = Bypass::options(true, false);
        o.cache_state_modelled = modelled;
        Bypass x(o);
        GlobalMonitorLog log(x.b.cache->trace_sources().global_monitor);
        const uint32_t flags = cachebench::kWriteBack | kOuterShareable;
        uint32_t value = 0;
        ASSERT_EQ(x.load(0, 5, kAddress, flags, value), Tx_Result::OK);
        ASSERT_EQ(x.load(1, 6, kAddress, flags, value), Tx_Result::OK);
        ASSERT_EQ(log.records.records.size(), 2u);  // both Exclusive
        struct Seen {
            uint32_t master;
            size_t traced;  // GLOBAL_MONITOR events by then
            bool in_store;
        };
        std::vector<Seen> seen;
        bool in_store = false;
        x.b.cleared_hook = [&](uint32_t id) {
            seen.push_back({id, log.records.records.size(), in_store});
        };
        in_store = true;
        ASSERT_EQ(x.store(0, 7, kAddress, flags, 0x44, false), Tx_Result::OK);
        in_store = false;
        ASSERT_EQ(log.records.records.size(), 4u);
        ASSERT_EQ(seen.size(), 2u);
        for (size_t k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(log.field(2 + k, 1), 0u);  // Open
            EXPECT_EQ(seen[k].master, log.field(2 + k, 0));
            EXPECT_EQ(seen[k].traced, modelled ? 4u : 3u + k);
            EXPECT_TRUE(seen[k].in_store);
        }
    }
}

// A snoop from below on a line ends the reservations that the load trackers hold on it in the
// snooped world, as the store-exclusive after it finds; a snoop of another line or world leaves
// the reservation alone.
TEST(CacheExclusiveBypass, ASnoopFromBelowEndsTheReservationsOnItsLine) {
    const uint64_t ns = uint64_t(1) << 63;
    struct Case {
        const char* what;
        uint64_t first;
        bool clears;
    };
    const Case cases[] = {
        {"the line, non-secure", ns | kGranule, true},
        {"a piece of the line", ns | (kGranule + 8), true},
        {"the line, secure", kGranule, false},
        {"the next line", ns | (kGranule + 64), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o = Bypass::options(true, false);
        o.traffic_memory = false;
        o.snoop_injector = true;
        Bypass x(o);
        const uint32_t flags = cachebench::kWriteBack | kOuterShareable | TA::NON_SECURE;
        uint32_t value = 0;
        ASSERT_EQ(x.load(0, 3, kAddress, flags, value), Tx_Result::OK);
        ASSERT_TRUE(x.b.cache->is_monitor_set(0));
        std::vector<uint8_t> line(64);
        ACE::SnoopRequest s;
        s.operation = ACE::CleanInvalid;
        s.originating_operation = ACE::CleanInvalid;
        s.data = line.data();
        s.range = tagged_range{c.first, (c.first | 63) - (c.first & 63 ? 32 : 0)};
        s.shareability = 2;
        x.b.inject_snoop(s);
        EXPECT_EQ(s.response_flags, 0u);
        EXPECT_EQ(x.b.cleared_seen, c.clears ? std::vector<uint32_t>{3} : std::vector<uint32_t>{});
        EXPECT_EQ(x.store(0, 3, kAddress, flags, 0x11, true),
                  c.clears ? Tx_Result::EXCLUSIVEABORT : Tx_Result::OK);
    }
}

// An exclusive_monitor_cleared found unconnected at its first value is switched off: a peer
// connected later hears nothing until the cache's enables or modelling change and the output
// is looked at again.
TEST(CacheExclusiveMonitorCleared, AnOutputFoundUnconnectedStaysOffUntilTheStateChanges) {
    Bypass x(true, false);
    tq::Port* output = x.b.cache->findPort("exclusive_monitor_cleared");
    ASSERT_NE(output, nullptr);
    output->disconnectAll();
    std::vector<uint32_t> heard;
    struct Peer {
        std::vector<uint32_t>* heard;
        void value(uint32_t id) { heard->push_back(id); }
    } peer{&heard};
    tq::ValuePort listener;
    listener.setValue.bindMember<&Peer::value>(&peer);
    const uint32_t flags = cachebench::kWriteBack | kOuterShareable;
    const auto clear_one = [&] {
        uint32_t value = 0;
        ASSERT_EQ(x.load(0, 5, kAddress, flags, value), Tx_Result::OK);
        ASSERT_EQ(x.store(1, 7, kAddress, flags, 0x44, false), Tx_Result::OK);
    };
    clear_one();
    EXPECT_TRUE(x.b.cleared_seen.empty());
    ASSERT_TRUE(output->connectTo(&listener));
    clear_one();
    EXPECT_TRUE(heard.empty());
    x.b.cache->set_enabled(false, false);
    x.b.cache->set_enabled(true, false);
    clear_one();
    EXPECT_EQ(heard, std::vector<uint32_t>{5});
    EXPECT_TRUE(x.b.cleared_seen.empty());
}

}  // namespace
