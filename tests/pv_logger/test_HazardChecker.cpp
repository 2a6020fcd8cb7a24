// The hazard checker on real SystemC threads of the scheduler mapping: arrival order on a
// record, the priorities between directions, busy entries, write-back waits, the modes and
// their error text, the dump and the record pool.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <systemc>
#include <vector>

#include "framework/pv/bus/HazardChecker.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "framework/tq/component/DeferredActions.h"
#include "framework/tq/component/SimulationContext.h"
#include "tests/support/ControllerDouble.h"
#include "tests/support/ExpectedReports.h"

namespace test_hazard_checker {

using R = tagged_range;
constexpr uint32_t kReadShared = ACE::ReadShared;
constexpr uint32_t kWriteBack = ACE::WriteBack;

// The end is inclusive, so line(0x1000) is 0x1000 to 0x103F. The address is not aligned down:
// line(0x1020) runs to 0x105F and therefore overlaps line(0x1000).
R line(uint64_t address) { return R{address, address + 63}; }

// Supplies the owner with the interface registry and no engine. The registry is borrowed and must
// outlive this object.
struct Context : tq::SimulationContext {
    explicit Context(ksnapi::CAInterface* global) : global_(global) {}
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return global_; }
    ksnapi::CAInterface* global_;
};

struct Owner : tq::ComponentWithSchedulerAccess {
    using tq::ComponentWithSchedulerAccess::ComponentWithSchedulerAccess;
    // The port passes text first and level second, but the pair is stored the other way round:
    // tests read the level in `first` and the text in `second`.
    void record(const std::string& text, int level) { messages.emplace_back(level, text); }
    std::vector<std::pair<int, std::string>> messages;
};

// Lets a lambda serve as a scheduler thread. The object has to outlive its thread, which is
// created from a plain pointer to it.
class Runnable : public tq::v1_scheduler::SchedulerRunnable {
  public:
    explicit Runnable(std::function<void()> body) : body_(std::move(body)) {}
    const char* getName() const override { return "hazard test thread"; }
    void threadProc() override { body_(); }
    void breakQuantum(uint64_t) override {}
    bool stopRequest() override { return false; }
    void clearStopRequest() override {}
    bool setThreadProperty(uint32_t, uint64_t) override { return false; }
    bool getThreadProperty(uint32_t id, uint64_t* value) override {
        // Property 1 is answered with 0x40000, that is 256 KiB. Any other id returns false and
        // leaves `*value` untouched.
        if (id != 1 /* stack size */) return false;
        *value = 0x40000;
        return true;
    }

  private:
    std::function<void()> body_;
};

// Target for a deferred member call, so that a test can count how often the action ran.
struct Counter {
    int runs = 0;
    void bump() { ++runs; }
};

// A cache component's view of the checker: the owner on a real scheduler, the engine's
// deferred-action list, and threads that log when they pass each step.
struct Bench {
    // The order matters. The scheduler is registered before the owner is built, because the owner
    // is asked for it a few lines later. The message port is bound and the deferred-action list
    // attached before the checker is initialised, so both are in place from its first use.
    explicit Bench(const std::string& mode = "on") {
        vov_set_report_handler(vov::vov_report_handler_instance());
        interfaces.RegisterInterface("tq.ComponentRegistry", 0, &components);
        components.registerComponent("scheduler", controller.get_scheduler());
        owner = std::make_unique<Owner>("top.cache", &context);
        owner->getControlPort().message.bindMember<&Owner::record>(owner.get());
        scheduler = owner->getScheduler();
        checker.deferred_actions = &deferred;
        checker.initialise(owner.get(), mode);
    }
    // Members are destroyed in reverse order, which would take `log` away before `threads`.
    // Clearing the threads here ends them while everything their lambdas refer to still exists.
    ~Bench() { threads.clear(); }

    // The runnable is stored before its thread is created, and through a unique_ptr, so the
    // pointer given to the scheduler stays valid when the vector grows.
    void spawn(std::function<void()> body) {
        runnables.push_back(std::make_unique<Runnable>(std::move(body)));
        threads.emplace_back(scheduler->createThread("t", runnables.back().get()));
        threads.back()->start();
    }
    // Suspends the calling thread in simulated time, so it belongs inside a spawned body, not in
    // the test body.
    void hold(uint64_t ticks) { scheduler->wait(ticks); }
    void note(const std::string& what) {
        // The stamp is absolute simulated time, not time since the bench was built, so the
        // expected logs rely on each test starting at zero.
        log.push_back(what + "@" + std::to_string(sc_core::sc_time_stamp().value()));
    }
    // One microsecond is a million ticks at SystemC's default picosecond resolution, far more than
    // the few hundred any test schedules. A thread that stays blocked does not hang the test; its
    // entry is simply absent from the log.
    void run() { sc_core::sc_start(1, sc_core::SC_US); }

    // A request through the incoming-downstream bracket, held for `ticks`.
    void request(const std::string& name, uint64_t start, R range, uint32_t op, uint64_t ticks) {
        // Captured by value because request() returns before the thread has finished with its
        // arguments.
        spawn([=] {
            hold(start);
            // This call blocks until the request may proceed, so the note after it gives the time
            // of passing, not of arrival. The removal must get the same record and the same
            // operation.
            auto* r = checker.addIncomingDownstream(range, op);
            note(name);
            hold(ticks);
            checker.removeIncomingDownstream(r, op);
        });
    }

    qntest::SchedulerControllerDouble controller;
    // The declaration order carries the dependencies: `components` and `context` point to
    // `interfaces`, and the owner points to `context`. Reordering them would break construction or
    // leave dangling pointers at destruction.
    ksnapi::CAInterfaceRegistry interfaces{"simulation", true};
    tq::SimpleComponentRegistry components{&interfaces};
    Context context{&interfaces};
    std::unique_ptr<Owner> owner;
    // Borrowed from the owner; null until the constructor body has run.
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr;
    tq_deferred_actions::deferred_actions_t deferred;
    simple_hazard_checker checker;
    std::vector<std::unique_ptr<Runnable>> runnables;
    std::vector<std::unique_ptr<tq::v1_scheduler::SchedulerThread>> threads;
    std::vector<std::string> log;
};

using Log = std::vector<std::string>;

// A holds the record from 0 to 100. B and C arrive at 10 and 20 and queue behind it, so B passes
// at 100, holds for 10 ticks, and C passes at 110.
TEST(HazardChecker, OverlappingRequestsPassOneRecordInArrivalOrder) {
    Bench b;
    b.request("A", 0, line(0x1000), kReadShared, 100);
    // B's range is larger but overlaps: it joins A's record, which keeps A's range.
    b.request("B", 10, R{0x1000, 0x10FF}, kReadShared, 10);
    b.request("C", 20, line(0x1000), ACE::ReadUnique, 10);
    b.request("D", 30, line(0x2000), kReadShared, 10);  // another line: never waits
    uint32_t lengthSeen = 0;
    R rangeSeen;
    b.spawn([&] {
        // At 50 A is still running with B and C behind it, hence the length of 3. The range is
        // copied out here because the record is gone from the list by the time the test body
        // checks it.
        b.hold(50);
        rangeSeen = b.checker.incomingOrdinary().find_overlapping(line(0x1000))->range;
        lengthSeen = b.checker.incomingOrdinary().find_overlapping(line(0x1000))->queue.length();
    });
    b.run();
    EXPECT_EQ(b.log, (Log{"A@0", "D@30", "B@100", "C@110"}));
    EXPECT_EQ(lengthSeen, 3u);
    EXPECT_EQ(rangeSeen, line(0x1000));
    EXPECT_TRUE(b.checker.incomingOrdinary().empty());
}

// The two requests are on unrelated lines. With checking per cache line B would pass at 10; here
// it waits until A leaves at 100.
TEST(HazardChecker, CacheGlobalSerialisesEveryRequestButKeepsSnoopRangesExact) {
    Bench b("cacheglobal");
    EXPECT_TRUE(b.checker.enabled());
    EXPECT_FALSE(b.checker.perCacheLine());
    b.request("A", 0, line(0x1000), kReadShared, 100);
    b.request("B", 10, line(0x9000), kReadShared, 10);
    R snoopRange;
    b.spawn([&] {
        // By 200 both requests have left (B at 110), so the snoop is not delayed and the range
        // read is its own line rather than one widened to the whole cache.
        b.hold(200);
        auto* u = b.checker.addIncomingUpstream(line(0x4000), ACE::CleanInvalid);
        snoopRange = b.checker.incomingUpstream().range;
        b.checker.removeIncomingUpstream(u);
    });
    b.run();
    EXPECT_EQ(b.log, (Log{"A@0", "B@100"}));
    EXPECT_EQ(snoopRange, line(0x4000));
}

TEST(HazardChecker, OrdinaryRequestsGiveWayToWriteBacksButNotTheReverse) {
    Bench b;
    // A write-back in the cache holds every ordinary request, whatever its line.
    b.request("WB", 0, line(0x1000), kWriteBack, 100);
    b.request("RS", 10, line(0x8000), kReadShared, 10);
    // A write-back arriving while an ordinary request runs does not wait for it.
    b.request("RS2", 200, line(0x3000), kReadShared, 100);
    b.request("WB2", 210, line(0x3000), kWriteBack, 10);
    b.run();
    EXPECT_EQ(b.log, (Log{"WB@0", "RS@100", "RS2@200", "WB2@210"}));
}

TEST(HazardChecker, SnoopsWaitForOverlappingOutgoingWriteBacksAndHoldOrdinaryRequests) {
    Bench b;
    bool contended = false;
    b.spawn([&] {
        auto* other = b.checker.addOutgoingDownstream(line(0x1000), kReadShared);
        // Both outgoing records cover the same line and neither add waits for the other, which is
        // why "out" is logged at 0.
        auto* wb = b.checker.addOutgoingDownstream(line(0x1000), kWriteBack);
        b.note("out");
        b.hold(100);
        // Read before the removal, since the record must not be touched once it has been handed
        // back.
        contended = wb->contended;
        EXPECT_FALSE(other->contended);  // only the write-back class holds a snoop
        b.checker.removeOutgoingDownstream(wb);
        // The read stays outstanding until 150, so the snoop passing at 100 shows that it waited
        // for the write-back alone.
        b.hold(50);
        b.checker.removeOutgoingDownstream(other);
    });
    b.spawn([&] {
        b.hold(10);
        auto* u = b.checker.addIncomingUpstream(line(0x1000), ACE::CleanInvalid);
        b.note("snoop");
        // The snoop passes at 100 and stays until 120, which is when RS, waiting since 20, gets
        // through.
        b.hold(20);
        b.checker.removeIncomingUpstream(u);
    });
    // A queued snoop holds an ordinary request on another line until it has left.
    b.request("RS", 20, line(0x5000), kReadShared, 10);
    b.spawn([&] {
        b.hold(30);
        // Nothing outgoing overlaps this line, so the call returns false without letting time pass
        // and the note carries 30.
        EXPECT_FALSE(b.checker.wait_for_overlapping_writebacks(line(0x7000)));
        b.note("no-wait");
        // A partial overlap is enough: 0x1020 to 0x105F shares 0x1020 to 0x103F with the
        // write-back. The call blocks until the removal at 100 and returns true because it had to
        // wait.
        EXPECT_TRUE(b.checker.wait_for_overlapping_writebacks(line(0x1020)));
        b.note("written-back");
    });
    b.run();
    EXPECT_TRUE(contended);
    std::sort(b.log.begin(), b.log.end());  // two threads pass at 100
    EXPECT_EQ(b.log, (Log{"RS@120", "no-wait@30", "out@0", "snoop@100", "written-back@100"}));
}

// The incoming snoop arrives at 20, when out1 is running and out2 is already queued. It waits for
// both: out1 leaves at 100, out2 at 110, and only then does it pass.
TEST(HazardChecker, OutgoingSnoopsQueueAndHoldIncomingSnoops) {
    Bench b;
    b.spawn([&] {
        auto* r = b.checker.addOutgoingUpstream(line(0x1000), ACE::CleanInvalid);
        b.note("out1");
        b.hold(100);
        b.checker.removeOutgoingUpstream(r);
    });
    b.spawn([&] {
        b.hold(10);
        auto* r = b.checker.addOutgoingUpstream(line(0x1000), ACE::CleanShared);
        b.note("out2");
        b.hold(10);
        b.checker.removeOutgoingUpstream(r);
    });
    b.spawn([&] {
        b.hold(20);
        auto* u = b.checker.addIncomingUpstream(line(0x1000), ACE::ReadShared);
        b.note("in");
        b.checker.removeIncomingUpstream(u);
    });
    b.run();
    EXPECT_EQ(b.log, (Log{"out1@0", "out2@100", "in@110"}));
    EXPECT_TRUE(b.checker.outgoingUpstream().empty());
}

TEST(HazardChecker, BusyEntriesWaitAndWakeAndRunDeferredActionsBeforeEachWait) {
    Bench b;
    Counter counter;
    // Marked with an ordinary operation, so the igw bit stays clear. That is what lets the
    // write-back below pass at 0 while the other two waits block.
    b.checker.mark_entry_busy(3, kReadShared);
    b.spawn([&] {
        // Queued before the wait by the same thread; the action has to run before that thread goes
        // to sleep.
        b.deferred.push_member_call(&Counter::bump, &counter);
        b.checker.waitForNoHazard(3, kReadShared);
        b.note("ordinary");
    });
    b.spawn([&] {
        b.checker.waitForNoHazard(3, kWriteBack);  // the igw bit alone counts for a write-back
        b.note("writeback");
        b.checker.waitWhileHazard(3, ACE::Evict);  // Evict is tested against both bits
        b.note("evict");
    });
    // Starting at -1 keeps "the releasing thread never ran" distinct from "the action did not
    // run", which would give 0.
    int runsAtRelease = -1;
    b.spawn([&] {
        b.hold(50);
        // Sampled before the release, so a count of 1 shows that the action ran on the way into
        // the wait and was not repeated when a second thread waited too.
        runsAtRelease = counter.runs;
        b.checker.clear_entry_busy(3, kReadShared);
    });
    b.run();
    EXPECT_EQ(runsAtRelease, 1);
    std::sort(b.log.begin(), b.log.end());  // two threads pass at 50
    EXPECT_EQ(b.log, (Log{"evict@50", "ordinary@50", "writeback@0"}));
}

// Each entry takes two bits. Entry 5 needs 2 * (5 + 1) = 12, the first size; entry 6 needs 14, so
// the vector doubles from 12 to 24.
TEST(HazardChecker, BusyBitsGrowGeometricallyAndToleratePastTheEnd) {
    Bench b;
    EXPECT_FALSE(b.checker.is_entry_busy(100, kReadShared));
    b.checker.clear_entry_busy(100, kReadShared);  // beyond the vector: nothing
    b.checker.mark_entry_busy(5, kReadShared);
    EXPECT_EQ(b.checker.busyBitCount(), 12u);
    b.checker.mark_entry_busy(6, kWriteBack);
    EXPECT_EQ(b.checker.busyBitCount(), 24u);
    // The "no entry" index is ignored; treating it as an ordinary index would have changed the
    // size.
    b.checker.mark_entry_busy(simple_hazard_checker::kNoEntry, kReadShared);
    EXPECT_EQ(b.checker.busyBitCount(), 24u);
    EXPECT_TRUE(b.checker.is_entry_busy(5, kReadShared));
    EXPECT_FALSE(b.checker.is_entry_busy(5, kWriteBack));
    // A write-back mark makes the entry busy for ordinary operations too, whereas the ordinary
    // mark on entry 5 does not make it busy for write-backs.
    EXPECT_TRUE(b.checker.is_entry_busy(6, kReadShared));
    EXPECT_TRUE(b.checker.is_entry_busy(6, ACE::WriteClean));

    // Clearing an entry that was never marked still wakes the busy-entry waiters.
    b.spawn([&] {
        b.checker.waitForFewerBusyEntries();
        b.note("woken");
    });
    b.spawn([&] {
        b.hold(40);
        // Entry 2 lies inside the 24 bits, and entries 5 and 6 are still busy. The wake-up
        // therefore comes from the clear call itself, not from a drop in the number of busy
        // entries.
        b.checker.clear_entry_busy(2, kReadShared);
    });
    b.run();
    EXPECT_EQ(b.log, (Log{"woken@40"}));
}

// The calls are made from the test body, not from a scheduler thread, so they must return without
// waiting.
TEST(HazardChecker, DebugAccessesGetNoRecord) {
    Bench on;
    for (uint32_t op : {uint32_t(ACE::DebugRead), uint32_t(ACE::DebugWrite)}) {
        EXPECT_EQ(on.checker.addIncomingDownstream(line(0), op), nullptr);
        EXPECT_EQ(on.checker.addIncomingUpstream(line(0), op), nullptr);
        EXPECT_EQ(on.checker.addOutgoingDownstream(line(0), op), nullptr);
        EXPECT_EQ(on.checker.addOutgoingUpstream(line(0), op), nullptr);
    }
    // Removal accepts null, so a caller can pass back whatever the add returned without testing
    // it.
    on.checker.removeIncomingDownstream(nullptr, kReadShared);
    on.checker.removeIncomingUpstream(nullptr);
    on.checker.removeOutgoingDownstream(nullptr);
    on.checker.removeOutgoingUpstream(nullptr);
}

TEST(HazardChecker, TheOffModeKeepsNoRecordsAndNeverWaits) {
    Bench off("off");
    EXPECT_FALSE(off.checker.enabled());
    EXPECT_EQ(off.checker.addIncomingDownstream(line(0), kReadShared), nullptr);
    EXPECT_EQ(off.checker.addIncomingUpstream(line(0), kReadShared), nullptr);
    EXPECT_EQ(off.checker.addOutgoingDownstream(line(0), kWriteBack), nullptr);
    EXPECT_EQ(off.checker.addOutgoingUpstream(line(0), kReadShared), nullptr);
    off.checker.mark_entry_busy(9, kReadShared);
    EXPECT_EQ(off.checker.busyBitCount(), 0u);
    off.spawn([&] {
        // No thread here ever clears an entry, so a real wait would leave the log empty.
        off.checker.waitForFewerBusyEntries();  // returns at once
        off.note("passed");
    });
    off.run();
    EXPECT_EQ(off.log, (Log{"passed@0"}));
}

TEST(HazardChecker, ModesFromTheParameterAndTheEnvironment) {
    qntest::ExpectReports reports("top.cache: unknown value");
    // One row: the two inputs, the expected flags and, for a rejected value, the source and text
    // that the error must quote.
    struct Case {
        const char* parameter;
        const char* environment;  // null: unset
        bool en, pcl;
        const char* errorSource;  // null: accepted
        const char* rejected;
    };
    // The parameter wins unless it is "env" or empty; only then is the environment read, and unset
    // means "on". Matching is case-sensitive, so "On" and "OFF" are rejected, and "env" is
    // meaningful only as the parameter, not as the variable's value.
    const Case cases[] = {
        {"on", "off", true, true, nullptr, nullptr},
        {"off", "on", false, false, nullptr, nullptr},
        {"cacheglobal", nullptr, true, false, nullptr, nullptr},
        {"env", nullptr, true, true, nullptr, nullptr},
        {"", "", true, true, nullptr, nullptr},
        {"env", "off", false, false, nullptr, nullptr},
        {"", "cacheglobal", true, false, nullptr, nullptr},
        {"env", "env", true, true, "QN_REENTRANCY_SUPPORT env var", "env"},
        {"On", nullptr, true, true, "reentrancy_support parameter", "On"},
        {"env", "OFF", true, true, "QN_REENTRANCY_SUPPORT env var", "OFF"},
    };
    Bench b;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.parameter) + " / " + (c.environment ? c.environment : "-"));
        // Every row sets or unsets the variable, so no row sees the value of the one before.
        if (c.environment)
            setenv("QN_REENTRANCY_SUPPORT", c.environment, 1);
        else
            unsetenv("QN_REENTRANCY_SUPPORT");
        b.owner->messages.clear();
        // Returns the flags to "on" first, so that the "off" and "cacheglobal" rows do not leak
        // into the next one.
        b.checker.parseReentrancySupport("on", false);
        b.checker.parseReentrancySupport(c.parameter, false);
        EXPECT_EQ(b.checker.enabled(), c.en);
        EXPECT_EQ(b.checker.perCacheLine(), c.pcl);
        if (!c.errorSource) {
            EXPECT_EQ(b.checker.pendingError(), "");
            continue;
        }
        // The whole text is compared, so a change to the checker's wording has to be repeated
        // here.
        const std::string expected =
            std::string("top.cache: unknown value '") + c.rejected + "' for " + c.errorSource +
            ". Possible values:\n"
            "    'on': hazard checking per cache line (normal mode)\n"
            "    'off': no hazard checking (use only for single master systems)\n"
            "    'cacheglobal': hazard checking globally for cache (not per cache line, testing "
            "feature, provokes more hazards than necessary)\n"
            "    default when env var is not set or empty is 'on'\n";
        EXPECT_EQ(b.checker.pendingError(), expected);
        // Reported once, as a fatal message, when the owner initialises.
        b.checker.reportPendingError();
        // The first call empties the pending text, so this one has nothing to send and the message
        // count stays at 1.
        b.checker.reportPendingError();
        ASSERT_EQ(b.owner->messages.size(), 1u);
        EXPECT_EQ(b.owner->messages[0].first, -2);
        EXPECT_EQ(b.owner->messages[0].second, expected);
        EXPECT_EQ(b.checker.pendingError(), "");
    }
    // The environment belongs to the whole process, so it is cleaned up for tests that run later.
    unsetenv("QN_REENTRANCY_SUPPORT");
}

TEST(HazardChecker, DumpShowsEveryListAndTheBusyEntries) {
    Bench b;
    // Before any traffic the pools own no blocks, which is why even the free counts are 0.
    std::ostringstream fresh;
    b.checker.dump(fresh);
    EXPECT_EQ(fresh.str(),
              "H:top.cache: simple_hazard_checker: (en=1, pcl=1)\n"
              "H:in_digw: (used=0,free=0)\n"
              "H:in_dnon: (used=0,free=0)\n"
              "H:in_u   :POS[empty]:queue:length:0\n"
              "H:out_d  : (used=0,free=0)\n"
              "H:out_u  : (used=0,free=0)\n"
              "H:busy entries:\n");

    std::string during;
    b.spawn([&] {
        auto* in = b.checker.addIncomingDownstream(line(0x40), kReadShared);
        // NS_BIT is set on both ends of the range. The dump shows it as the prefix "n" instead of
        // "s" and leaves it out of the printed address.
        auto* wb = b.checker.addOutgoingDownstream(
            R{tagged_range::NS_BIT | 0x1000, tagged_range::NS_BIT | 0x103F}, kWriteBack);
        b.checker.mark_entry_busy(2, kReadShared);
        b.checker.mark_entry_busy(5, kWriteBack);
        b.hold(10);
        b.checker.removeOutgoingDownstream(wb);
        b.checker.removeIncomingDownstream(in, kReadShared);
    });
    b.spawn([&] {
        // Arrives after the write-back on the same range and is held until 10. At 5 it is
        // therefore queued but not running: length 1, no "head-is-running", and no range yet.
        b.hold(1);
        auto* u = b.checker.addIncomingUpstream(
            R{tagged_range::NS_BIT | 0x1000, tagged_range::NS_BIT | 0x103F}, ACE::ReadShared);
        b.checker.removeIncomingUpstream(u);
    });
    b.spawn([&] {
        b.hold(5);
        std::ostringstream os;
        // Set to differ from what the dump prints, lower-case addresses and decimal counts. The
        // trailing 255 then appears as "FF" only if dump() restored the flags.
        os << std::uppercase << std::hex;
        b.checker.dump(os, "now");
        os << 255;  // the stream's format is left as it was
        during = os.str();
    });
    b.run();
    EXPECT_EQ(during,
              "H:top.cache: simple_hazard_checker: (en=1, pcl=1) now\n"
              "H:in_digw: (used=0,free=0)\n"
              "H:in_dnon: POS[s40-7f]:queue:length:1-head-is-running (used=1,free=15)\n"
              "H:in_u   :POS[empty]:queue:length:1\n"
              "H:out_d  : WriteBack[n1000-103f]CR (used=1,free=15)\n"
              "H:out_u  : (used=0,free=0)\n"
              "H:busy entries: 2 5-because-igw\n"
              "FF");
}

// Records come in blocks of 16. Twenty held at once need two blocks, 32 records, and all 32 are
// free at the end. The outgoing list never holds more than one, so it stays at one block.
TEST(HazardChecker, SteadyTrafficReusesItsRecords) {
    Bench b;
    size_t blocksAfterWarmUp = 0;
    b.spawn([&] {
        for (int round = 0; round < 50; ++round) {
            std::vector<simple_hazard_checker::hazard_record_t*> held;
            // The lines must differ: a second request on the same line would wait for the first,
            // which this same thread still holds.
            for (uint64_t i = 0; i < 20; ++i)
                held.push_back(b.checker.addIncomingDownstream(line(0x1000 + 64 * i), kReadShared));
            auto* d = b.checker.addOutgoingDownstream(line(0), kWriteBack);
            b.checker.removeOutgoingDownstream(d);
            for (auto* r : held) b.checker.removeIncomingDownstream(r, kReadShared);
            // Taken after the first round's removals; they return records to the free list but
            // keep the blocks.
            if (round == 0) blocksAfterWarmUp = b.checker.incomingOrdinary().blocks.size();
        }
    });
    b.run();
    EXPECT_EQ(blocksAfterWarmUp, 2u);
    EXPECT_EQ(b.checker.incomingOrdinary().blocks.size(), 2u);
    EXPECT_EQ(b.checker.incomingOrdinary().freeCount(), 32u);
    EXPECT_EQ(b.checker.outgoingDownstream().blocks.size(), 1u);
}

}  // namespace test_hazard_checker
