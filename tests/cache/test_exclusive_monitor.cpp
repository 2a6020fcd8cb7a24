// The engine's 48-slot exclusive monitor, on a real tag RAM so that the monitor bits and the
// grant revocations it causes are visible.
#include <gtest/gtest.h>

#include <vector>

#include "framework/cache/engine/GCache.h"

namespace {

using namespace cache;
using Monitor = engine_exclusive_monitor;

// One global_monitor call: state 1 when a monitor opens, 0 when it closes, with the granule
// address and its world separate. The size is left out because the listener already checks that it
// is 64.
struct Event {
    uint32_t master, state;
    uint64_t address;
    bool ns;
    bool operator==(const Event& o) const {
        return master == o.master && state == o.state && address == o.address && ns == o.ns;
    }
};

// A real engine with sixteen installed lines, listening to its own monitor and logging both
// callbacks. The monitor keeps a pointer to the bench, so a bench must not be copied or moved.
struct MonitorBench : exclusive_monitor_listener_if {
    gcache_core engine{"l3"};
    // Has no effect until a test points the monitor's failure_percentage at it.
    uint32_t percentage = 0;
    std::vector<Event> events;
    std::vector<uint32_t> cleared;

    MonitorBench() {
        engine.configure_geometry(64, 4, 4);
        engine.monitor.listener = this;
        // Entry i holds the line at address i * 64. at() builds its addresses by the same rule, so
        // entry number and address have to stay in step.
        for (uint32_t i = 0; i < 16; ++i)
            engine.install_entry(i, false, true, uint64_t(i) << 6, pv::TransactionAttributes{});
    }
    void global_monitor(uint32_t master, uint32_t state, uint64_t address, bool ns,
                        uint32_t size) override {
        EXPECT_EQ(size, 64u);
        events.push_back({master, state, address, ns});
    }
    void monitor_cleared(uint32_t master) override { cleared.push_back(master); }

    Monitor& m() { return engine.monitor; }
    // A 4-byte access at offset 8 of the entry's line: entry 3 gives 0xC0 | 8 = 0xC8. The offset
    // lets a test see that events carry the line address, 0xC0, and not the accessed one.
    static Monitor::access_t at(uint32_t entry, uint32_t master, bool exclusive = true) {
        return {entry, master, range_from_start_and_size(uint64_t(entry) << 6 | 8, 4), exclusive,
                false};
    }
    bool write_monitored(uint32_t entry) const {
        return (engine.ram.tag(entry) & cache_line_tag::WRITE_MONITORED) != 0;
    }
    // What the RAM's write path does after changing a monitored line.
    uint64_t store(const Monitor::access_t& w) {
        // Returns a mask with one bit per closed slot. The slots have to be closed before
        // update_monitor, which recomputes the line's bits from the slots still open. The counter
        // is raised here because clear_on_store leaves it to its caller.
        const uint64_t closed = m().clear_on_store(w);
        if (closed) {
            ++m().counters.stores_that_closed_slots;
            engine.ram.update_monitor(w.entry);
        }
        return closed;
    }
};

// Follows one reservation through its life: opened by the load, used up by the first passing
// store, and absent for the second store.
TEST(CacheExclusiveMonitor, LoadAndStoreExclusive) {
    MonitorBench b;
    EXPECT_EQ(b.m().load_exclusive(b.at(3, 1)), Monitor::result_t(true, pv::Tx_Result::OK));
    EXPECT_TRUE(b.write_monitored(3));
    EXPECT_EQ(b.events.back(), (Event{1, 1, 3u << 6, false}));
    EXPECT_EQ(b.m().store_exclusive_passes(b.at(3, 1)).first, true);
    EXPECT_EQ(b.m().counters.store_exclusives_passed_same_range, 1u);
    // The slot closed on success and the line's monitor bits were recomputed.
    EXPECT_EQ(b.m().slots_in_use(), 0u);
    EXPECT_FALSE(b.write_monitored(3));
    // The same access again, now without a load before it: the earlier success closed the slot, so
    // this one aborts.
    EXPECT_EQ(b.m().store_exclusive_passes(b.at(3, 1)),
              Monitor::result_t(false, pv::Tx_Result::EXCLUSIVEABORT));
    EXPECT_EQ(b.m().counters.store_exclusives_without_slot, 1u);
    EXPECT_EQ(b.cleared, (std::vector<uint32_t>{1}));

    // Another line: fails, closes the slot (state 0 event, cleared signal).
    b.m().load_exclusive(b.at(5, 2));
    EXPECT_FALSE(b.m().store_exclusive_passes(b.at(6, 2)).first);
    // The closing event names the line that was reserved, entry 5 at 0x140, and not the line the
    // failed store went to.
    EXPECT_EQ(b.events.back(), (Event{2, 0, 5u << 6, false}));
    EXPECT_EQ(b.cleared.back(), 2u);
    // Two stores have failed by now but the count is 1: a store without a slot goes to
    // store_exclusives_without_slot instead.
    EXPECT_EQ(b.m().counters.store_exclusives_failed, 1u);
}

// The generator gives a fixed sequence and reset() starts it again, so injected failures are
// repeatable. The numbers below are part of the tested behaviour.
TEST(CacheExclusiveMonitor, FailureInjectionDraws) {
    {
        MonitorBench b;
        EXPECT_EQ(b.m().draw(), 18u);
        EXPECT_EQ(b.m().draw(), 91u);
        EXPECT_EQ(b.m().draw(), 65u);
        EXPECT_EQ(b.m().draw(), 62u);
        b.m().reset();
        EXPECT_EQ(b.m().draw(), 18u);
    }
    MonitorBench b;
    b.percentage = 50;
    // The monitor holds a pointer and not a value, so changing b.percentage later takes effect
    // without attaching it again.
    b.m().failure_percentage = &b.percentage;
    const auto four_checks = [&b] {
        std::vector<bool> passed;
        for (int i = 0; i < 4; ++i) {
            // Opens the reservation again in each round, so that a refusal can come from the
            // injected failure alone and not from a missing slot.
            b.m().load_exclusive(b.at(2, 9));
            passed.push_back(b.m().store_exclusive_passes(b.at(2, 9)).first);
        }
        return passed;
    };
    // The draws are 18, 91, 65 and 62. With a percentage of 50 a draw below it fails the store, so
    // the first check fails and the other three pass.
    EXPECT_EQ(four_checks(), (std::vector<bool>{false, true, true, true}));
    b.m().reset();
    EXPECT_EQ(four_checks(), (std::vector<bool>{false, true, true, true}));
    // Percentage 0: the generator still advances two steps per check.
    b.percentage = 0;
    b.m().reset();
    b.m().load_exclusive(b.at(2, 9));
    EXPECT_TRUE(b.m().store_exclusive_passes(b.at(2, 9)).first);
    // The check used up the first draw, 18, although no failure was possible, so the next is 91.
    // The sequence therefore doesn't depend on the percentage.
    EXPECT_EQ(b.m().draw(), 91u);
}

// A victim is chosen just when all 48 slots are taken; the replacement index moves then and stays
// still while a free slot can be used.
TEST(CacheExclusiveMonitor, FreeSlotIsTakenWheneverOneExists) {
    MonitorBench b;
    for (uint32_t master = 0; master < 48; ++master)
        b.m().load_exclusive(b.at(master % 16, master));
    // All 48 low bits set. Sixteen lines shared by 48 masters put three masters on each line, each
    // with a slot of its own.
    EXPECT_EQ(b.m().slots_in_use(), (uint64_t(1) << 48) - 1);
    // A 49th master takes the replacement slot and closes its owner's monitor.
    b.cleared.clear();
    b.m().load_exclusive(b.at(1, 100));
    // Slot 0 belonged to master 0, who loses the monitor and is signalled; the index then moves on
    // to slot 1.
    EXPECT_EQ(b.cleared, (std::vector<uint32_t>{0}));
    EXPECT_EQ(b.m().slot(0).master_id, 100u);
    EXPECT_EQ(b.m().replacement_index(), 1u);
    // With slots 40-47 free, a new master gets a free one and nobody loses a monitor.
    for (uint32_t master = 40; master < 48; ++master)
        b.m().store_exclusive_passes(b.at(master % 16, master));
    // The stores above closed eight monitors and logged them, so the log is emptied to see what
    // the next load causes.
    b.cleared.clear();
    b.m().load_exclusive(b.at(4, 200));
    EXPECT_TRUE(b.cleared.empty());
    // Of the free slots 40 to 47 the lowest is taken.
    EXPECT_EQ(b.m().slot(40).master_id, 200u);
    EXPECT_EQ(b.m().replacement_index(), 1u);
    // A master's second load-exclusive reuses its slot; the old line loses its monitor bit.
    b.m().load_exclusive(b.at(7, 200));
    // The slot moves from entry 4 to entry 7 under the same master, who still holds a monitor, so
    // no cleared signal is sent.
    EXPECT_EQ(b.m().slot(40).entry, 7u);
    EXPECT_TRUE(b.cleared.empty());
}

// Another master's write to the monitored line closes the slot whatever the flags say. Writes by
// the slot's own master depend on one flag for each kind of access, except for a plain store
// elsewhere, which closes nothing.
TEST(CacheExclusiveMonitor, ClearOnStoreRules) {
    struct Case {
        const char* name;
        uint32_t slot_entry, slot_master, write_entry, writer;
        bool exclusive, far_atomic;
        uint8_t Monitor::*flag;  // cleared for the second run, null: no flag applies
        bool closes_with_flag, closes_without;
    } cases[] = {
        {"other master, same line", 3, 1, 3, 2, false, false, nullptr, true, true},
        {"writer's exclusive", 3, 1, 3, 1, true, false, &Monitor::clear_on_stex_success, true,
         false},
        {"writer's far atomic", 3, 1, 3, 1, false, true, &Monitor::clear_on_atomic_from_same_master,
         true, false},
        {"writer's store", 3, 1, 3, 1, false, false, &Monitor::clear_on_store_from_same_master,
         true, false},
        {"writer's exclusive elsewhere", 3, 1, 4, 1, true, false,
         &Monitor::clear_on_stex_address_mismatch, true, false},
        {"writer's store elsewhere", 3, 1, 4, 1, false, false, nullptr, false, false},
        {"other master elsewhere", 3, 1, 4, 2, true, false, nullptr, false, false},
    };
    for (const Case& c : cases)
        for (bool flag_set : {true, false}) {
            // A row without a flag has one outcome, so it runs once, in the pass where flag_set is
            // true.
            if (!c.flag && !flag_set) continue;
            MonitorBench b;
            // Written in both passes, so the outcome doesn't rest on the flag's default value.
            if (c.flag) b.m().*(c.flag) = flag_set;
            b.m().load_exclusive(b.at(c.slot_entry, c.slot_master));
            Monitor::access_t w = b.at(c.write_entry, c.writer, c.exclusive);
            w.far_atomic = c.far_atomic;
            // Calls the monitor directly and not through store(): the returned mask is all this
            // test needs, and the tag bits are left out of it.
            const uint64_t closed = b.m().clear_on_store(w);
            EXPECT_EQ(closed != 0, flag_set ? c.closes_with_flag : c.closes_without)
                << c.name << " flag " << flag_set;
        }
}

TEST(CacheExclusiveMonitor, StoreByThirdMasterClosesBothSlots) {
    MonitorBench b;
    b.m().load_exclusive(b.at(3, 1));
    b.m().load_exclusive(b.at(3, 2));
    b.events.clear();
    // The mask 3 is 0b11: slots 0 and 1, taken by masters 1 and 2 in that order. The events below
    // come in slot order too.
    EXPECT_EQ(b.store(b.at(3, 7, false)), 3u);
    EXPECT_EQ(b.events, (std::vector<Event>{{1, 0, 3u << 6, false}, {2, 0, 3u << 6, false}}));
    // One store closed two slots, so the first counter goes up by 1 and the second by 2.
    EXPECT_EQ(b.m().counters.stores_that_closed_slots, 1u);
    EXPECT_EQ(b.m().counters.slots_closed, 2u);
    EXPECT_FALSE(b.write_monitored(3));
    // A mismatch flag keeps the bit.
    b.m().load_exclusive(b.at(3, 1));
    // Gives the line a second reason to be write-monitored. The store still closes the slot, but
    // the recomputation must then keep the bit.
    b.engine.ram.side(3).mismatch_flags = 1;
    b.store(b.at(3, 7, false));
    EXPECT_TRUE(b.write_monitored(3));
}

TEST(CacheExclusiveMonitor, InvalidationClosesTheLinesSlots) {
    MonitorBench b;
    b.m().load_exclusive(b.at(3, 1));
    b.m().load_exclusive(b.at(3, 2));
    b.m().load_exclusive(b.at(4, 3));
    // Goes through the engine and not through store(), so closing the slots, counting them and
    // clearing the tag bits all have to follow from the invalidation itself.
    b.engine.invalidate_entry(3);
    EXPECT_EQ(b.m().counters.invalidations_that_closed_slots, 1u);
    EXPECT_EQ(b.m().counters.slots_closed, 2u);
    EXPECT_EQ(b.cleared, (std::vector<uint32_t>{1, 2}));
    // Master 3 watches another line and keeps its slot.
    EXPECT_TRUE(b.m().holds_entry(4));
    EXPECT_EQ(b.engine.ram.tag(3) & cache_line_tag::MONITOR_BITS, 0u);
}

TEST(CacheExclusiveMonitor, NonSecureSlotReportsItsWorld) {
    MonitorBench b;
    Monitor::access_t a = b.at(3, 1);
    // The world travels as a bit inside the address. The event must split it off: 0xC8 with the
    // bit set is reported as address 0xC0 with ns true.
    a.byte_range = range_from_start_and_size(cache_line_tag::NON_SECURE | 0xc8, 4);
    b.m().load_exclusive(a);
    EXPECT_EQ(b.events.back(), (Event{1, 1, 0xc0, true}));
}

}  // namespace
