// A composite target shows its children's register groups, registers and memory spaces after
// its own, and hands requests for them to the child that owns them; debuggers on several
// threads share one merge, and memory access to a merged space from a debugger thread runs
// on the simulation thread.
// ctest-labels: threads
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "SKIVTestBench.h"
#include "framework/skiv/SKIVAllUnsupported.h"

using namespace skivtest;

namespace {

// Only the register number is set here. The answer to a read arrives in the same record, so the
// tests check regNumber again afterwards to see that the merged number was kept.
SKIVReg_t record(uint32_t number) {
    SKIVReg_t r;
    r.regNumber = number;
    return r;
}
// Copies the first four bytes in the host's byte order, the same way the tests fill a record
// before a write.
uint32_t value32(const SKIVReg_t& r) {
    uint32_t v = 0;
    std::memcpy(&v, r.bytes, 4);
    return v;
}

// A target with registers in one group (their values first + 0, first + 1 ...) and one
// 16-byte memory space "ram" whose bytes are first + offset.
struct Target {
    std::unique_ptr<SKIVBase> base;
    // Sized once in the constructor and not grown later, because each register entry holds the
    // address of its element.
    std::vector<uint32_t> values;
    uint8_t ram[16];
    SKIVBase::MemoryBlock* block;

    Target(const std::string& name, const char* group, uint32_t count, uint8_t first)
        : base(new SKIVBase(name, nullptr)), values(count) {
        // Starting values differ between targets in a test, so a value read through the parent
        // shows which child answered.
        for (uint32_t i = 0; i < count; ++i) values[i] = first + i;
        for (uint32_t i = 0; i < 16; ++i) ram[i] = static_cast<uint8_t>(first + i);
        for (uint32_t i = 0; i < count; ++i) {
            SKIVBase::RegisterEntry e;
            names.push_back("R" + std::to_string(i));
            e.name = names.back().c_str();
            e.groups = group;
            // The ids stay clear of 0x200, which a test uses for a further compound register on
            // the same target. Requests do not use these ids but the register's number, which
            // follows the order of adding.
            e.registerId = 0x100 + i;
            e.bitsWide = 32;
            e.storage = &values[i];
            base->AddRegister(e);
        }
        // The id 9 only ties the block below to this space. Debugger requests name a space by its
        // position, 0 for this one, and spaceNames() checks that.
        base->AddMemorySpace("ram", "ram", 9, 8, 15, false, 0, 0, 0, 0);
        const uint32_t widths[32] = {1};
        block = base->AddMemoryBlock(9, "block", "", 0, 0, 16, 0, SKIV_MEM_ReadWrite, widths,
                                     nullptr, 0, 0, 0);
        // Each access is a pair of context pointer and function. The context is this object's own
        // ram array, so a Target must stay at its address once it is built.
        block->readBytes = {ram, &readRam};
        block->writeBytes = {ram, &writeRam};
        block->virtualToPhysical = {nullptr, &translate};
    }
    // Offset and size are used as given, so the caller has to keep them within the 16 bytes of
    // ram.
    static SKIVReturn_t readRam(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                uint32_t size, bool) {
        std::memcpy(data, static_cast<uint8_t*>(o) + offset, size);
        return 0;
    }
    static SKIVReturn_t writeRam(void* o, uint64_t, uint32_t offset, uint64_t, const uint8_t* data,
                                 uint32_t size, bool) {
        std::memcpy(static_cast<uint8_t*>(o) + offset, data, size);
        return 0;
    }
    // The fixed shift makes a translation visible: address 4 becomes 0x1004, which could not come
    // from an address passed through unchanged.
    static AccessFuncResult translate(void*, uint64_t vaddr, uint32_t, uint64_t* paddr, bool,
                                      void*) {
        *paddr = vaddr + 0x1000;
        return 0;
    }
    // The entries hold c_str() pointers into these strings. A deque leaves its elements in place
    // on push_back, whereas a growing vector would move them and leave earlier pointers dangling.
    std::deque<std::string> names;
};

// Fetches up to 16 groups in one request and checks that group ids equal positions, so merged
// groups are numbered without gaps. It uses EXPECT rather than ASSERT because a function that
// returns a value cannot contain the fatal form.
std::vector<std::string> groupNames(SKIVBase& t) {
    SKIVRegGroup_t groups[16];
    uint32_t n = 0;
    EXPECT_EQ(t.SKIVRegGetGroups(0, 16, &n, groups), SKIV_STATUS_OK);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(groups[i].groupID, i);
        EXPECT_STREQ(groups[i].name, groups[i].description);
        out.push_back(groups[i].name);
    }
    return out;
}

std::vector<std::string> spaceNames(SKIVBase& t) {
    SKIVMemSpaceInfo_t spaces[16];
    uint32_t n = 0;
    EXPECT_EQ(t.SKIVMemGetSpaces(0, 16, &n, spaces), SKIV_STATUS_OK);
    std::vector<std::string> out;
    for (uint32_t i = 0; i < n; ++i) {
        EXPECT_EQ(spaces[i].memSpaceId, i);
        out.push_back(spaces[i].memSpaceName);
    }
    return out;
}

TEST(SKIVChildMerge, OneChildAfterTheOwnItems) {
    // The parent's registers take numbers 0 and 1, so a child register appears at its own number
    // plus 2. The child's R0 to R2, CTRL and EN, 0 to 4 in the child, become 2 to 6.
    Target top("top", "Ctl", 2, 0x50), sub("top.sub", "Core", 3, 10);
    // A compound register in the child: CTRL (child number 3) with one field.
    SKIVBase::RegisterEntry ctrl;
    ctrl.name = "CTRL";
    ctrl.groups = "Core";
    ctrl.registerId = 0x200;
    ctrl.bitsWide = 32;
    uint32_t ctrlValue = 0;
    ctrl.storage = &ctrlValue;
    sub.base->AddRegister(ctrl);
    // EN finds its compound register through the id 0x200, so CTRL has to be added first. It names
    // no group and is still listed in Core, the group of CTRL.
    sub.base->AddRegister("EN", 0x200, 1, SKIV_REGTYPE_BOOL, "", 0, false, nullptr, 0, nullptr);
    top.base->addChildTarget("sub", sub.base.get());
    top.base->requestChildMerge();

    SKIVTargetFeatures_t f;
    ASSERT_EQ(top.base->SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
    EXPECT_EQ(f.nrRegisterGroups, 2u);
    EXPECT_EQ(f.nrMemSpaces, 2u);
    // The single child's prefix is common to all merged groups and removed.
    EXPECT_EQ(groupNames(*top.base), (std::vector<std::string>{"Ctl", "Core"}));
    EXPECT_EQ(spaceNames(*top.base), (std::vector<std::string>{"ram", "sub.ram"}));

    SKIVRegInfo_t map[8];
    uint32_t n = 0;
    ASSERT_EQ(top.base->SKIVRegGetMap(1, 0, 8, &n, map), SKIV_STATUS_OK);
    ASSERT_EQ(n, 5u);  // R0-R2, CTRL, EN
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(map[i].regNumber, 2 + i);
    EXPECT_STREQ(map[0].name, "R0");
    // Start and count apply within the group: skipping one entry of 2 to 6 and taking two gives
    // the merged registers 3 and 4, which are R1 and R2 of the child.
    ASSERT_EQ(top.base->SKIVRegGetMap(1, 1, 2, &n, map), SKIV_STATUS_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_EQ(map[0].regNumber, 3u);
    EXPECT_STREQ(map[1].name, "R2");
    ASSERT_EQ(top.base->SKIVRegGetMap(SKIV_REG_ALLGROUPS, 0, 8, &n, map), SKIV_STATUS_OK);
    EXPECT_EQ(n, 7u);

    uint32_t parts[4];
    ASSERT_EQ(top.base->SKIVRegGetCompound(5, 0, 4, &n, parts), SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(parts[0], 6u);  // EN: child number 4, shifted by 5 - 3

    // These go to the child as 0, 1 and 2 and deliver 10, 11 and 12. The records must carry the
    // merged numbers again when the call returns.
    SKIVReg_t r[3] = {record(2), record(3), record(4)};
    ASSERT_EQ(top.base->SKIVRegRead(3, r, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(n, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(r[i].regNumber, 2 + i);
        EXPECT_EQ(value32(r[i]), 10 + i);
    }
    SKIVReg_t w = record(3);
    const uint32_t v = 77;
    std::memcpy(w.bytes, &v, 4);
    ASSERT_EQ(top.base->SKIVRegWrite(1, &w, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(sub.values[1], 77u);
    EXPECT_EQ(w.regNumber, 3u);

    // Space 0 is the parent's ram and space 1 the child's. Offset 4 in the child holds 10 + 4 =
    // 14, followed by 15.
    SKIVAddrComplete_t a;
    a.location.spaceId = 1;
    a.location.addr = 4;
    uint8_t data[2] = {};
    ASSERT_EQ(top.base->SKIVMemRead(a, 2, 1, data, &n, 0), SKIV_STATUS_OK);
    EXPECT_EQ(data[0], 14);
    EXPECT_EQ(data[1], 15);
    SKIVMemBlockInfo_t block;
    ASSERT_EQ(top.base->SKIVMemGetBlocks(1, 0, 4, &n, &block), SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(block.name, "block");  // blocks keep their names
    const SKIVAddrComplete_t p = top.base->SKIVVirtualToPhysical(a);
    EXPECT_EQ(p.location.spaceId, 0u);  // the child's own numbering
    EXPECT_EQ(p.location.addr, 0x1004u);
    // Merged numbers that hold nothing.
    a.location.spaceId = 2;
    // Only spaces 0 and 1 exist here, and the translation reports the unknown one through an
    // all-ones space id, as it returns an address and no status.
    EXPECT_EQ(top.base->SKIVVirtualToPhysical(a).location.spaceId, 0xFFFFFFFFu);
    // Seven is the first number past the merged registers 0 to 6.
    SKIVReg_t none = record(7);
    EXPECT_EQ(top.base->SKIVRegRead(1, &none, &n, false), SKIV_STATUS_ArgNotSupported);
}

TEST(SKIVChildMerge, RequestsSpanningChildrenReachEachChild) {
    Target top("top", "Ctl", 1, 0x50), one("one", "Core", 2, 10), two("two", "Core", 2, 20);
    top.base->addChildTarget("sub1", one.base.get());
    top.base->addChildTarget("sub2", two.base.get());
    top.base->requestChildMerge();
    // sub1 and sub2 share "sub", which ends in no dot: nothing is removed.
    EXPECT_EQ(groupNames(*top.base), (std::vector<std::string>{"Ctl", "sub1.Core", "sub2.Core"}));

    // Registers: 0 own, 1-2 of sub1, 3-4 of sub2; records in any order.
    SKIVReg_t r[5] = {record(4), record(1), record(3), record(0), record(2)};
    uint32_t n = 0;
    ASSERT_EQ(top.base->SKIVRegRead(5, r, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(n, 5u);
    // Merged number 4 is register 1 of the second child, hence 20 + 1 = 21. Number 2 is register 1
    // of the first child, hence 11. The order 4, 1, 3, 0, 2 makes the owner change from record to
    // record.
    const uint32_t numbers[5] = {4, 1, 3, 0, 2}, values[5] = {21, 10, 20, 0x50, 11};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(r[i].regNumber, numbers[i]) << i;
        EXPECT_EQ(value32(r[i]), values[i]) << i;
    }
    // Four equal bytes give the same value in either byte order. The byte tells the record: record
    // 0 addresses register 4, so the second child's last value becomes 0x40404040.
    for (int i = 0; i < 5; ++i) std::memset(r[i].bytes, 0x40 + i, 4);
    ASSERT_EQ(top.base->SKIVRegWrite(5, r, &n, false), SKIV_STATUS_OK);
    EXPECT_EQ(two.values, (std::vector<uint32_t>{0x42424242, 0x40404040}));
    EXPECT_EQ(one.values, (std::vector<uint32_t>{0x41414141, 0x44444444}));
    EXPECT_EQ(top.values[0], 0x43434343u);
}

TEST(SKIVChildMerge, GroupPrefixesLoseTheirCommonPart) {
    struct Case {
        std::vector<std::string> children;
        std::vector<std::string> groups, spaces;
    };
    // The common part is cut only up to a dot. a.x.Core and a.y.Core lose "a.", while sub1 and
    // sub2 share just "sub" and keep it. A single child shares its whole prefix with itself and
    // loses all of it. Memory spaces keep the full child name in each case.
    const Case cases[] = {
        {{"a.x", "a.y"}, {"x.Core", "y.Core"}, {"a.x.ram", "a.y.ram"}},
        {{"sub1", "sub2"}, {"sub1.Core", "sub2.Core"}, {"sub1.ram", "sub2.ram"}},
        {{"cluster.cpu1"}, {"Core"}, {"cluster.cpu1.ram"}},
    };
    for (const Case& k : cases) {
        SKIVBase top("top", nullptr);
        // Held by pointer because the callbacks of a Target refer to its ram array, and a growing
        // vector of Target objects would move them.
        std::vector<std::unique_ptr<Target>> children;
        for (const std::string& c : k.children) {
            children.emplace_back(new Target(c, "Core", 1, 1));
            top.addChildTarget(c, children.back()->base.get());
        }
        top.requestChildMerge();
        EXPECT_EQ(groupNames(top), k.groups) << k.children[0];
        EXPECT_EQ(spaceNames(top), k.spaces) << k.children[0];
    }
}

TEST(SKIVChildMerge, WhatIsNotMerged) {
    // No merge requested: children stay out.
    Target top("top", "Ctl", 1, 1), sub("sub", "Core", 1, 1);
    top.base->addChildTarget("sub", sub.base.get());
    EXPECT_EQ(groupNames(*top.base), std::vector<std::string>{"Ctl"});
    // Requested without children, or with a null one or one that cannot tell its features.
    SKIVBase lone("lone", nullptr);
    SKIVAllUnsupported mute;
    lone.addChildTarget("none", nullptr);
    lone.addChildTarget("mute", &mute);
    lone.requestChildMerge();
    SKIVTargetFeatures_t f;
    // Children that cannot be merged do not make the parent's own request fail; it reports zero
    // groups and spaces.
    ASSERT_EQ(lone.SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
    EXPECT_EQ(f.nrRegisterGroups, 0u);
    EXPECT_EQ(f.nrMemSpaces, 0u);
    // A child recorded after the merge ran is not merged.
    lone.addChildTarget("late", sub.base.get());
    ASSERT_EQ(lone.SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
    // The earlier feature query has already run the merge, so the count stays at zero although
    // this child has a group to offer.
    EXPECT_EQ(f.nrRegisterGroups, 0u);
}

// A child that answers at the merge and fails afterwards.
class FailingChild : public SKIVBase {
  public:
    FailingChild() : SKIVBase("flaky", nullptr) {
        AddMemorySpace("m", "", 0, 8, 0xFF, false, 0, 0, 0, 0);
        AddMemorySpace("n", "", 1, 8, 0xFF, false, 0, 0, 0, 0);
        RegisterEntry e;
        e.name = "R";
        e.groups = "G";
        e.bitsWide = 32;
        e.storage = &value;
        AddRegister(e);
        // The same entry is added twice under different ids, giving registers 0 and 1 that both
        // read the one value.
        e.registerId = 1;
        AddRegister(e);
    }
    SKIVReturn_t SKIVMemGetSpaces(uint32_t start, uint32_t desired, uint32_t* actual,
                                  SKIVMemSpaceInfo_t* spaces) override {
        // Counted before the failure check, so refused queries count too and a parent that kept
        // asking would show up as a number above 1.
        ++spaceQueries;
        if (failing) return SKIV_STATUS_GeneralError;
        return SKIVBase::SKIVMemGetSpaces(start, desired, actual, spaces);
    }
    // While failing, it serves one record and still returns the status of that read. The caller
    // sees success with a short count, which would repeat endlessly if it simply asked again for
    // the rest.
    SKIVReturn_t SKIVRegRead(uint32_t count, SKIVReg_t* reg, uint32_t* read, bool se) override {
        if (!failing) return SKIVBase::SKIVRegRead(count, reg, read, se);
        *read = count > 0 ? 1 : 0;  // gives up after the first
        return count > 0 ? SKIVBase::SKIVRegRead(1, reg, read, se) : SKIV_STATUS_OK;
    }
    bool failing = false;
    int spaceQueries = 0;
    uint32_t value = 9;
};

TEST(SKIVChildMerge, FailingChildrenEndRequestsInsteadOfLooping) {
    SKIVBase top("top", nullptr);
    FailingChild child;
    top.addChildTarget("c", &child);
    top.requestChildMerge();
    // Listing the spaces while the child still answers makes sure the merge is complete before the
    // failure is switched on.
    EXPECT_EQ(spaceNames(top), (std::vector<std::string>{"c.m", "c.n"}));
    child.failing = true;
    child.spaceQueries = 0;
    SKIVMemSpaceInfo_t spaces[4];
    // A starting value other than zero shows that the call itself writes the count.
    uint32_t n = 7;
    EXPECT_EQ(top.SKIVMemGetSpaces(0, 4, &n, spaces), SKIV_STATUS_OK);
    EXPECT_EQ(n, 0u);
    EXPECT_EQ(child.spaceQueries, 1);

    SKIVReg_t r[2] = {record(0), record(1)};
    // The child delivers one of two records with an OK status. The parent turns this into an
    // error, but keeps the count and the value of the record that was served.
    EXPECT_EQ(top.SKIVRegRead(2, r, &n, false), SKIV_STATUS_GeneralError);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(value32(r[0]), 9u);
    EXPECT_EQ(r[0].regNumber, 0u);
    EXPECT_EQ(r[1].regNumber, 1u);
}

TEST(SKIVChildMerge, DebuggersOnSeveralThreadsShareOneMerge) {
    Target top("top", "Ctl", 2, 1), sub("sub", "Core", 3, 10);
    top.base->addChildTarget("sub", sub.base.get());
    top.base->requestChildMerge();
    // Holds the threads back until all four exist, so that their first queries are likely to
    // overlap.
    std::atomic<bool> go{false};
    std::vector<std::thread> debuggers;
    // Given its full size before the threads start, so each thread writes only its own element and
    // the vector does not move under them. It is read after the joins.
    std::vector<std::vector<std::string>> seen(4);
    for (int i = 0; i < 4; ++i)
        debuggers.emplace_back([&, i] {
            while (!go) std::this_thread::yield();
            seen[i] = groupNames(*top.base);
        });
    go = true;
    for (std::thread& t : debuggers) t.join();
    for (const auto& names : seen) EXPECT_EQ(names, (std::vector<std::string>{"Ctl", "Core"}));
    SKIVTargetFeatures_t f;
    ASSERT_EQ(top.base->SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
    // A merge done more than once would add the child's group and space again and raise these
    // counts above 2.
    EXPECT_EQ(f.nrRegisterGroups, 2u);
    EXPECT_EQ(f.nrMemSpaces, 2u);
}

// A stand-in simulation thread that runs the runnables handed to it, for parent and child.
struct SimulationThread {
    EngineDouble engine;
    std::mutex mutex;
    std::condition_variable wake, done;
    std::deque<Runnable*> queue;
    // Tickets count the runnables handed over. One thread serves the queue in order, so finished
    // reaching a caller's ticket means that caller's runnable has run.
    size_t finished = 0, queued = 0;
    bool stopping = false;
    std::thread thread;
    std::thread::id id;

    SimulationThread() {
        // False on the simulation thread itself. A runnable handed over from there would wait
        // forever, since only serve() raises finished. Reading id needs no lock, because it is set
        // before the constructor returns and does not change afterwards.
        engine.proxyingOK = [this] { return std::this_thread::get_id() != id; };
        engine.runRunnable = [this](Runnable& r) {
            std::unique_lock<std::mutex> lock(mutex);
            queue.push_back(&r);
            const size_t ticket = ++queued;
            wake.notify_all();
            // The wait releases the mutex so serve() can take the runnable. The caller stays
            // blocked until it has run, which keeps the queued pointer valid.
            done.wait(lock, [&] { return finished >= ticket; });
            return SKIVReturn_t(SKIV_STATUS_OK);
        };
        // Started in the constructor body, when the members declared after thread, such as id, are
        // already built.
        thread = std::thread([this] { serve(); });
        std::unique_lock<std::mutex> lock(mutex);
        wake.wait(lock, [&] { return id != std::thread::id(); });
    }
    ~SimulationThread() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the mutex, so serve() cannot miss the wake-up between testing its
            // condition and going to sleep.
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    void serve() {
        std::unique_lock<std::mutex> lock(mutex);
        id = std::this_thread::get_id();
        wake.notify_all();
        while (true) {
            wake.wait(lock, [&] { return stopping || !queue.empty(); });
            // Stopping takes effect only when the queue is empty, so runnables already queued are
            // still run and their callers released.
            if (queue.empty()) return;
            Runnable* r = queue.front();
            queue.pop_front();
            // Runs without the mutex, so other threads can queue their work meanwhile and a
            // running access may call proxyingOK or wait on nothing held here.
            lock.unlock();
            r->run();
            lock.lock();
            ++finished;
            done.notify_all();
        }
    }
};

TEST(SKIVChildMerge, MergedMemoryFromADebuggerThreadRunsOnTheSimulationThread) {
    SimulationThread sim;
    Target top("top", "Ctl", 1, 1), sub("sub", "Core", 1, 0x30);
    sim.engine.attach(*top.base);
    // The child uses the same engine as the parent, so a call to it from a debugger thread would
    // ask for a hand-over of its own.
    sim.engine.attach(*sub.base);
    std::thread::id accessedOn;
    struct Watch {
        static SKIVReturn_t read(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                 uint32_t size, bool) {
            auto* self = static_cast<std::pair<Target*, std::thread::id*>*>(o);
            *self->second = std::this_thread::get_id();
            std::memcpy(data, self->first->ram + offset, size);
            return 0;
        }
    };
    std::pair<Target*, std::thread::id*> context(&sub, &accessedOn);
    // Replaces only the read access of the child's block. The context pairs the target with the
    // place for the thread id and must live as long as reads can happen.
    sub.block->readBytes = {&context, &Watch::read};
    top.base->addChildTarget("sub", sub.base.get());
    top.base->requestChildMerge();
    EXPECT_EQ(spaceNames(*top.base), (std::vector<std::string>{"ram", "sub.ram"}));

    SKIVAddrComplete_t a;
    a.location.spaceId = 1;
    a.location.addr = 2;
    uint8_t data[3] = {};
    uint32_t n = 0;
    ASSERT_EQ(top.base->SKIVMemRead(a, 3, 1, data, &n, 0), SKIV_STATUS_OK);
    EXPECT_EQ(n, 3u);
    EXPECT_EQ(data[0], 0x32);
    EXPECT_EQ(data[2], 0x34);
    EXPECT_EQ(accessedOn, sim.id);
    // Zero would mean access on the debugger's thread, two a second hand-over by the child.
    // Listing the spaces above was not handed over either, or it would be counted here.
    EXPECT_EQ(sim.finished, 1u);  // one hand-over: the child is called on the simulation thread
}

}  // namespace
