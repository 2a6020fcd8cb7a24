// The random-context generator on the bus: per-access attributes and parameter records, the
// request head going in and coming back, the two flag forms, direct-access and tag-grant
// reports, user payloads and caller-made requests.
#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_random/ScriptedSlave.h"

namespace random_context_test {

using busbench::BusBench;
using pv::RandomContextParams;
using pv::RequestHead;
using pv::TransactionAttributes;
using pv::Tx_Result;
using pvrandom::ScriptedSlave;

// Parameters for an access with 4-byte beats. Only the address of value is stored, so value must
// outlive the result; a test that wants a burst sets beats itself and passes an array.
RandomContextParams word(uint32_t* value) {
    RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(value);
    return p;
}

// Everything but the flags stays as constructed, so two results with different flags are two
// different contexts to the master.
TransactionAttributes withFlags(uint32_t flags) {
    TransactionAttributes a;
    a.flags = flags;
    return a;
}

class OnBench : public ::testing::Test {
  protected:
    OnBench() : generator(bench.master->control().createRandomContextTransactionGenerator()) {}

    // Must stay declared before generator, whose initialiser already uses the bench.
    BusBench bench;
    // The fixture does not delete it: the master deletes the generators still on its list. A test
    // may delete it earlier, which takes it off that list.
    pv::RandomContextTransactionGenerator* generator;
};

TEST_F(OnBench, EachAccessCarriesItsOwnContext) {
    const TransactionAttributes secure = withFlags(0);
    const TransactionAttributes nonSecure = withFlags(TransactionAttributes::NON_SECURE);
    RequestHead head;
    uint32_t value = 0xCAFEF00D;
    RandomContextParams p = word(&value);
    EXPECT_EQ(generator->write(&secure, &head, 0x100, &p), Tx_Result::OK);
    EXPECT_EQ(bench.read32(0x100), 0xCAFEF00Du);

    bench.write32(0x10000104, 0x12345678);
    uint32_t back = 0;
    RandomContextParams q = word(&back);
    EXPECT_EQ(generator->read(&nonSecure, &head, 0x10000104, &q), Tx_Result::OK);
    EXPECT_EQ(back, 0x12345678u);
    EXPECT_EQ(generator->read(&secure, &head, 0x100, &q), Tx_Result::OK);
    EXPECT_EQ(back, 0xCAFEF00Du);

    // One channel map per attribute set in each direction.
    const pv::ChannelBusMaster& channels = bench.master->channels();
    EXPECT_EQ(channels.readCache.maps().count(secure), 1u);
    EXPECT_EQ(channels.readCache.maps().count(nonSecure), 1u);
    EXPECT_EQ(channels.writeCache.maps().count(secure), 1u);
    // nonSecure was only used for a read. Maps are made per direction when an access needs one, so
    // no write map exists for it.
    EXPECT_EQ(channels.writeCache.maps().count(nonSecure), 0u);
}

// Four beats of 4 bytes from 0x200 put the last word, 4, at 0x20C.
TEST_F(OnBench, BurstsReportEveryBeat) {
    const TransactionAttributes a;
    RequestHead head;
    uint32_t out[4] = {1, 2, 3, 4};
    uint8_t responses[4] = {};
    RandomContextParams p = word(out);
    p.beats = 4;
    p.beatResponses = responses;
    EXPECT_EQ(generator->write(&a, &head, 0x200, &p), Tx_Result::OK);
    for (uint8_t r : responses) EXPECT_EQ(r, uint8_t(Tx_Result::OK));
    EXPECT_EQ(bench.read32(0x20C), 4u);

    // Nothing is mapped at 0x20000000: the decoder answers every beat.
    uint32_t in[4] = {};
    // The parameters are reused with beats and beatResponses as they were. The responses still
    // hold OK from the write, so finding ABORT in all four shows that each was written anew.
    p.data = reinterpret_cast<uint8_t*>(in);
    EXPECT_EQ(generator->read(&a, &head, 0x20000000, &p), Tx_Result::ABORT);
    for (uint8_t r : responses) EXPECT_EQ(r, uint8_t(Tx_Result::ABORT));
}

TEST_F(OnBench, DirectAccessInfoReportsTheGrant) {
    const TransactionAttributes a;
    bench.write32(0x3010, 0xA5A5A5A5);
    RequestHead head;
    uint32_t value = 0;
    pv::DirectAccessInfo info;
    RandomContextParams p = word(&value);
    p.directAccessInfo = &info;
    EXPECT_EQ(generator->read(&a, &head, 0x3010, &p), Tx_Result::OK);
    EXPECT_EQ(value, 0xA5A5A5A5u);
    EXPECT_EQ(p.grantValid, 1);
    ASSERT_NE(info.pointer, nullptr);
    // first and last are both inclusive, and the grant has to cover the whole word, 0x3010 to
    // 0x3013.
    EXPECT_LE(info.first, 0x3010u);
    EXPECT_GE(info.last, 0x3013u);
    uint32_t direct;
    // pointer is the host address of info.first, not of the address accessed. With a grant
    // starting at 0x3000, say, the word would be at pointer + 0x10.
    std::memcpy(&direct, info.pointer + (0x3010 - info.first), 4);
    EXPECT_EQ(direct, 0xA5A5A5A5u);

    // The same through the query slots.
    pv::DirectAccessInfo queried;
    // The query passes no data buffer but must lead to the same host memory as the read's grant.
    // Where nothing is mapped, it answers false.
    EXPECT_TRUE(generator->getDirectAccess(true, &a, &head, 0x3010, &queried));
    EXPECT_EQ(queried.pointer, info.pointer);
    EXPECT_FALSE(generator->getDirectAccess(true, &a, &head, 0x20000000, &queried));
}

TEST_F(OnBench, ReadRequestSendsTheCallersTransaction) {
    // Checked first because the interface's own defaults refuse requests with ABORT, which would
    // make the results below hard to interpret.
    ASSERT_TRUE(generator->supportsRequests());
    const TransactionAttributes a;
    bench.write32(0x400, 77);
    uint32_t value = 0;
    pv::TransactionRecord t;
    t.log2Width = 2;
    t.data = reinterpret_cast<uint8_t*>(&value);
    EXPECT_EQ(generator->readRequest(&a, 0x400, &t), Tx_Result::OK);
    EXPECT_EQ(value, 77u);
    value = 99;
    // The record belongs to the caller and is not reset between requests, so the count of finished
    // beats has to be cleared before it is sent again. Width and data pointer carry over.
    t.beatsDone = 0;
    EXPECT_EQ(generator->writeRequest(&a, 0x404, &t), Tx_Result::OK);
    EXPECT_EQ(bench.read32(0x404), 99u);
    t.beatsDone = 0;
    EXPECT_EQ(generator->readRequest(&a, 0x20000000, &t), Tx_Result::ABORT);
}

// Resets seen during an access land in the observer and on the master's deadlock source.
TEST_F(OnBench, ObserverAndResetReportsReachTheMaster) {
    busbench::MasterLog log;
    generator->setObserver(&log);
    const TransactionAttributes a;
    RequestHead head;
    uint32_t value = 0;
    RandomContextParams p = word(&value);
    // An ordinary access first, so that the master has been in use at 0x500, inside the range
    // reported as changed next.
    ASSERT_EQ(generator->read(&a, &head, 0x500, &p), Tx_Result::OK);
    bench.master->channels().busMapChanged(0x0, 0x1000);
    ASSERT_FALSE(log.invalidated.empty());
    // The call is made with 0x0 and 0x1000, while the observer gets an inclusive range, so its
    // last address is 0xFFF.
    EXPECT_EQ(log.invalidated.back(), busbench::Range(0x0, 0xFFF));

    // Collects trace events through a static function, with the object itself passed as the
    // untyped self pointer. The bytes are copied so that they can be examined after the event.
    struct Records {
        static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* r) {
            static_cast<Records*>(self)->last.assign(r, r + c->GetRecordSize());
            ++static_cast<Records*>(self)->count;
        }
        std::vector<uint8_t> last;
        int count = 0;
    } records;
    PXT::v1::EventClass* events = bench.master->channels().deadlockTrace.MakeEventClass(7);
    events->AddCallback(&Records::callback, &records);
    generator->resetObserved(0, 1, 1);
    // records is a local of this test while the event class belongs to the master, so the callback
    // must be gone before the test returns.
    events->RemoveCallback(&Records::callback, &records);
    ASSERT_EQ(records.count, 1);
    // Guards the next check, where end() - 3 would lie before the start of a shorter record.
    ASSERT_GE(records.last.size(), 3u);
    // The three arguments of resetObserved end the record as one byte each, in call order. What
    // comes before them is not compared.
    EXPECT_EQ(std::vector<uint8_t>(records.last.end() - 3, records.last.end()),
              (std::vector<uint8_t>{0, 1, 1}));
    // log is destroyed when the test returns, before the fixture's bench and generator, so the
    // generator must not keep pointing to it.
    generator->setObserver(nullptr);
}

TEST_F(OnBench, DeletingAGeneratorLeavesTheMastersList) {
    auto* second = bench.master->control().createRandomContextTransactionGenerator();
    ASSERT_EQ(bench.master->randomContextFactory().generators().size(), 2u);
    // The fixture's pointer dangles from here on and is not used again. The entry left on the list
    // must be the second generator.
    delete generator;
    ASSERT_EQ(bench.master->randomContextFactory().generators().size(), 1u);
    EXPECT_EQ(static_cast<pv::RandomContextTransactionGenerator*>(
                  bench.master->randomContextFactory().generators()[0]),
              second);
    // The master deletes the rest.
}

// Accesses of changing attribute sets, one after another, to the same page of a memory that
// ends every channel there: each one arrives with its own attributes (the master finds the map
// of the set it used last without a search, and a map of another set must never serve).
TEST_F(OnBench, EveryAttributeSetKeepsItsOwnChannelsWhenTheSetsAlternate) {
    busbench::RecordingMemory memory(0x10000);
    tq::Port* port = bench.decoder->mapRange(0x20000000, 0x2000FFFF, 0, 0xFFFF);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->connectTo(&memory));
    // Sets 1, 2 and 3 each differ from set 0 in a single field: flags, masterId and userFlags. A
    // comparison of contexts that skipped one of these fields would mix up two sets.
    TransactionAttributes sets[4] = {withFlags(0), withFlags(TransactionAttributes::NON_SECURE),
                                     withFlags(0), withFlags(0)};
    sets[2].masterId = 7;
    sets[3].userFlags = 0x5;
    // Mixes immediate repeats (0, 0 and 2, 2) with returns to a set used before (0, 1, 0 and 3, 0,
    // 3), so that both reusing the last map and switching back to an older one are exercised.
    const uint32_t order[] = {0, 1, 0, 0, 2, 2, 1, 3, 0, 3, 1};
    RequestHead head;
    for (const bool write : {false, true}) {
        memory.seen.clear();
        for (const uint32_t i : order) {
            uint32_t value = i;
            RandomContextParams p = word(&value);
            const Tx_Result r = write ? generator->write(&sets[i], &head, 0x20000100, &p)
                                      : generator->read(&sets[i], &head, 0x20000100, &p);
            EXPECT_EQ(r, Tx_Result::OK);
        }
        // One record per access: all go to one address, and an access that did not reach the
        // memory would be missing here. The check is fatal because the loop below indexes seen up
        // to the same count.
        ASSERT_EQ(memory.seen.size(), std::size(order));
        for (size_t k = 0; k < std::size(order); ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(memory.seen[k].read, !write);
            EXPECT_EQ(memory.seen[k].attributes, sets[order[k]]);
        }
    }
    // The caller-made requests go the same way.
    memory.seen.clear();
    // Another address in the same page as before, so the requests meet the attribute sets whose
    // channels the loops above have already used.
    for (const uint32_t i : order) {
        uint32_t value = 0;
        pv::TransactionRecord t;
        t.log2Width = 2;
        t.data = reinterpret_cast<uint8_t*>(&value);
        EXPECT_EQ(generator->readRequest(&sets[i], 0x20000200, &t), Tx_Result::OK);
    }
    ASSERT_EQ(memory.seen.size(), std::size(order));
    for (size_t k = 0; k < std::size(order); ++k)
        EXPECT_EQ(memory.seen[k].attributes, sets[order[k]]) << k;
}

// A master wired straight to a scripted endpoint, so that the test decides what the bus answers.
class OnScriptedSlave : public ::testing::Test {
  protected:
    // Assigned in the body and not in an initialiser list: generator is declared after master, so
    // its own = nullptr would run later and wipe the pointer stored by masterWiredTo.
    OnScriptedSlave() { master = pvrandom::masterWiredTo(slave.port, generator); }
    // Ends the master while all other members still exist. Left to the usual reverse order,
    // attributes, which is declared after master, would be destroyed before it.
    ~OnScriptedSlave() override { master.reset(); }

    ScriptedSlave slave;
    std::unique_ptr<pv::BusMaster> master;
    pv::RandomContextTransactionGenerator* generator = nullptr;
    const TransactionAttributes attributes;
};

TEST_F(OnScriptedSlave, HeadAndLatencyTravelBothWays) {
    // Plays the bus: it replaces the flags, adds 10 to whatever latency arrives and marks all
    // beats as done.
    slave.serve = [](bool, uint64_t, pv::TransactionRecord& t) {
        t.accessFlags = 0x5;
        t.latency += 10;
        t.beatsDone = t.beats;
        return Tx_Result::OK;
    };
    RequestHead head;
    head.operation = ACE::ReadShared;
    head.accessFlags = 0xC;
    uint32_t value = 0;
    RandomContextParams p = word(&value);
    p.latency = 5;
    EXPECT_EQ(generator->read(&attributes, &head, 0x40, &p), Tx_Result::OK);
    ASSERT_EQ(slave.seen.size(), 1u);
    // seen holds the record as it arrived, before serve changed it. That is why the latency is 5
    // here, but 5 + 10 = 15 in the caller's parameters below.
    EXPECT_EQ(slave.seen[0].record.operation, uint32_t(ACE::ReadShared));
    EXPECT_EQ(slave.seen[0].record.accessFlags, 0xC);
    EXPECT_EQ(slave.seen[0].record.latency, 5u);
    // The channel restores the operation after the access; the flags come back as left.
    EXPECT_EQ(head.operation, uint32_t(ACE::ReadShared));
    EXPECT_EQ(head.accessFlags, 0x5);
    EXPECT_EQ(p.latency, 15u);
}

// Nothing of one access's record reaches the next: whatever the bus left in it, every access
// starts from a record as constructed, with the caller's head and parameters.
TEST_F(OnScriptedSlave, EveryAccessStartsFromAFreshRecord) {
    bool first = true;
    // Only the first access after first is set gets its record dirtied. The second is merely
    // answered, so anything unusual in it on arrival would have been carried over.
    slave.serve = [&](bool, uint64_t, pv::TransactionRecord& t) {
        if (first) {
            first = false;
            t.snoopResponse = 0x77;
            t.readLatency = t.writeLatency = 9;
            t.directionIndependent = t.readGrantValid = t.writeGrantValid = 1;
            t.grantRequested = t.writeWatchRequested = 1;
            t.metadataOp[0] = 5;
            t.tagGrant.access = 0;
            t.tagGrant.first = 0;
            t.tagGrant.last = 0x1000;
        }
        t.beatsDone = t.beats;
        return Tx_Result::OK;
    };
    for (bool isRead : {true, false}) {
        SCOPED_TRACE(isRead ? "read" : "write");
        // Set again for each direction, so that the write path also gets a dirtied record followed
        // by a plain one.
        first = true;
        slave.seen.clear();
        uint32_t value = 0;
        for (int k = 0; k < 2; ++k) {
            RequestHead head;
            RandomContextParams p = word(&value);
            EXPECT_EQ(isRead ? generator->read(&attributes, &head, 0x40, &p)
                             : generator->write(&attributes, &head, 0x40, &p),
                      Tx_Result::OK);
            // The dirtied answer does reach the first caller, which shows that the endpoint's
            // changes were not simply lost; the second caller gets 0.
            EXPECT_EQ(p.snoopResponse, k == 0 ? 0x77u : 0u);
        }
        ASSERT_EQ(slave.seen.size(), 2u);
        // The second record as it arrived at the endpoint, so even beatsDone must be 0, although
        // serve sets it afterwards.
        const pv::TransactionRecord& t = slave.seen[1].record;
        // Supplies the constructed values of the tag grant, so that the test need not repeat them.
        const pv::TransactionRecord fresh;
        EXPECT_EQ(t.snoopResponse, 0u);
        EXPECT_EQ(t.readLatency, 0u);
        EXPECT_EQ(t.writeLatency, 0u);
        EXPECT_EQ(t.directionIndependent, 0);
        EXPECT_EQ(t.readGrantValid, 0);
        EXPECT_EQ(t.writeGrantValid, 0);
        EXPECT_EQ(t.grantRequested, 0);
        EXPECT_EQ(t.writeWatchRequested, 0);
        EXPECT_EQ(t.metadataOp[0], 0u);
        EXPECT_EQ(t.tagGrant.access, fresh.tagGrant.access);
        EXPECT_EQ(t.tagGrant.first, fresh.tagGrant.first);
        EXPECT_EQ(t.tagGrant.last, fresh.tagGrant.last);
        EXPECT_EQ(t.beatsDone, 0u);
    }
}

// Slot 7 works on the caller's record, slot 9 on a copy; both hand out the grant flag.
TEST_F(OnScriptedSlave, FlagFormsOfReadAndWrite) {
    slave.serve = [](bool isRead, uint64_t, pv::TransactionRecord& t) {
        (isRead ? t.readGrantValid : t.writeGrantValid) = 1;
        t.latency += 10;
        t.beatsDone = t.beats;
        return Tx_Result::OK;
    };
    RequestHead head;
    uint32_t value = 0;
    for (bool isRead : {true, false}) {
        SCOPED_TRACE(isRead ? "read" : "write");
        RandomContextParams p = word(&value);
        p.latency = 3;
        // A marker that neither the endpoint nor a grant produces: finding it afterwards proves
        // that the caller's record was not touched.
        p.grantValid = 0x55;
        uint8_t flag = 0;
        const Tx_Result r = isRead ? generator->read(&attributes, &head, 0, &p, &flag)
                                   : generator->write(&attributes, &head, 0, &p, &flag);
        EXPECT_EQ(r, Tx_Result::OK);
        EXPECT_EQ(flag, 1);
        // The endpoint adds 10 to the 3 sent. The read form leaves 13 and the grant in the
        // caller's record; the write form leaves 3 and 0x55 there, and its grant shows only in
        // flag.
        EXPECT_EQ(p.latency, isRead ? 13u : 3u);
        EXPECT_EQ(p.grantValid, isRead ? 1 : 0x55);
        // A null flag target is allowed.
        EXPECT_EQ(isRead ? generator->read(&attributes, &head, 0, &p, nullptr)
                         : generator->write(&attributes, &head, 0, &p, nullptr),
                  Tx_Result::OK);
    }
}

// The reported tag grant covers what both the data grant and the tag grant cover.
TEST_F(OnScriptedSlave, TagGrantIsNarrowedToTheDataGrant) {
    struct Case {
        const char* name;
        uint64_t grantFirst, grantLast, tagFirst, tagLast;
        bool empty;
        uint64_t first, last, tagOffset;
    };
    // The result is the overlap, with the tag pointer moved along by one byte per 16 addresses. In
    // the second row, 0x1000 to 0x1FFF and 0x0800 to 0x17FF share 0x1000 to 0x17FF; the pointer
    // moves from tags + 0x80 to tags + 0x100, the tag of 0x1000.
    const Case cases[] = {
        {"disjoint", 0x1000, 0x1FFF, 0x3000, 0x3FFF, true, 0, 0, 0},
        {"tags start lower", 0x1000, 0x1FFF, 0x0800, 0x17FF, false, 0x1000, 0x17FF, 0x100},
        {"tags cover more", 0x1400, 0x14FF, 0x0000, 0xFFFF, false, 0x1400, 0x14FF, 0x140},
    };
    // 64 KiB of data and one tag byte per 16 bytes, 0x10000 >> 4 = 0x1000. Being static, both
    // arrays can be used in the lambda without a capture.
    static uint8_t host[0x10000];
    static uint8_t tags[0x1000];
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        slave.serve = [&c](bool, uint64_t, pv::TransactionRecord& t) {
            t.grantRange = {c.grantFirst, c.grantLast};
            t.readHostPointer = host + c.grantFirst;
            t.readGrantValid = 1;
            // The tag pointer belongs to tagFirst, just as the data pointer above belongs to
            // grantFirst. The two ranges may start at different addresses, so the generator has to
            // adjust the pointer itself.
            t.tagGrant = {tags + (c.tagFirst >> 4), c.tagFirst, c.tagLast, 3};
            t.beatsDone = t.beats;
            return Tx_Result::OK;
        };
        RequestHead head;
        uint32_t value = 0;
        pv::DirectAccessInfo info;
        pv::TagGrant out;
        out.tags = reinterpret_cast<uint8_t*>(&out);  // must be overwritten
        RandomContextParams p = word(&value);
        p.directAccessInfo = &info;
        p.metadataOp = 0x1;
        p.tagGrantOut = &out;
        generator->read(&attributes, &head, c.grantFirst, &p);
        if (c.empty) {
            EXPECT_TRUE(out.rangeEmpty());
            EXPECT_EQ(out.tags, nullptr);
        } else {
            EXPECT_EQ(out.first, c.first);
            EXPECT_EQ(out.last, c.last);
            EXPECT_EQ(out.tags, tags + c.tagOffset);
        }
        // The caller's single metadataOp arrives as entry 1 of the record's array. back() picks
        // this case's access, as seen is not cleared between cases.
        EXPECT_EQ(slave.seen.back().record.metadataOp[1], 0x1u);
    }
}

TEST_F(OnScriptedSlave, UserPayloadAnswersWhetherItWasServed) {
    int target = 0;
    for (Tx_Result answer : {Tx_Result::OK, Tx_Result::ABORT, Tx_Result::DECODEABORT}) {
        SCOPED_TRACE(int(answer));
        uint32_t kind = 0;
        uint64_t value = 0, pointer = 0;
        // A payload travels as a read without beats or width, so no data moves and the endpoint
        // finds everything in userPayload. Its fields are copied out here, during the access, for
        // the checks that follow.
        slave.serve = [&](bool isRead, uint64_t, pv::TransactionRecord& t) {
            EXPECT_TRUE(isRead);
            EXPECT_EQ(t.beats, 0u);
            EXPECT_EQ(t.log2Width, -1);
            EXPECT_EQ(t.operation, uint32_t(ACE::Default));
            EXPECT_EQ(t.grantRequested, 1);
            EXPECT_EQ(t.metadataOp[1], 0x77u);
            kind = t.userPayload->kind;
            value = t.userPayload->value;
            pointer = t.userPayload->pointer;
            return answer;
        };
        // Only OK counts as served: ABORT and DECODEABORT both come back as false.
        EXPECT_EQ(generator->sendUserPayload(42, &target, &attributes, 0x80, 0x77),
                  answer == Tx_Result::OK);
        EXPECT_EQ(kind, 2u);
        EXPECT_EQ(value, 42u);
        EXPECT_EQ(pointer, reinterpret_cast<uintptr_t>(&target));
    }
}

// An interface with only what it must implement: the optional slots report no support.
class Minimal : public pv::RandomContextTransactionGenerator {
  public:
    using RandomContextTransactionGenerator::write;
    bool getDirectAccess(bool, const TransactionAttributes*, RequestHead*, uint64_t,
                         pv::DirectAccessInfo*) override {
        return false;
    }
    void setObserver(pv::BusMasterObserver*) override {}
    void resetObserved(uint32_t, uint32_t, uint32_t) override {}
    void setOption(int32_t) override {}
    // The interface's read calls end up here, so a grant set in p is one the caller can see.
    Tx_Result doRead(const TransactionAttributes*, RequestHead*, uint64_t,
                     RandomContextParams* p) override {
        p->grantValid = 1;
        return Tx_Result::OK;
    }
    // Overriding this form hides the inherited one with the flag argument; the using-declaration
    // above keeps that one callable. The grant and the latency are set so that a test can tell
    // whether it worked on the caller's record or on a copy.
    Tx_Result write(const TransactionAttributes*, RequestHead*, uint64_t,
                    RandomContextParams* p) override {
        p->grantValid = 1;
        p->latency = 1000;
        return Tx_Result::OK;
    }
};

TEST(RandomContextInterface, OptionalSlotsReportNoSupport) {
    Minimal g;
    const TransactionAttributes a;
    pv::TransactionRecord t;
    EXPECT_FALSE(g.sendUserPayload(1, nullptr, &a, 0, 0));
    EXPECT_EQ(g.readRequest(&a, 0, &t), Tx_Result::ABORT);
    EXPECT_EQ(g.writeRequest(&a, 0, &t), Tx_Result::ABORT);
    EXPECT_FALSE(g.supportsRequests());

    RequestHead head;
    RandomContextParams p;
    uint8_t flag = 0;
    EXPECT_EQ(g.read(&a, &head, 0, &p, &flag), Tx_Result::OK);
    EXPECT_EQ(flag, 1);
    // The read has left 1 in the caller's record, so both values are cleared to show what the
    // write does by itself.
    p.grantValid = 0;
    flag = 0;
    EXPECT_EQ(g.write(&a, &head, 0, &p, &flag), Tx_Result::OK);
    EXPECT_EQ(flag, 1);
    // The override set grantValid to 1 and latency to 1000, but on a copy: only the flag gets out,
    // and the caller's parameters stay at 0.
    EXPECT_EQ(p.grantValid, 0);
    EXPECT_EQ(p.latency, 0u);
}

TEST(RandomContextParamsSize, IsBeatsTimesWidthWithoutWrapping) {
    struct Case {
        int32_t log2Width;
        uint32_t beats;
        uint64_t size;
    };
    // A width of -1 means no data, whatever the beats. 0xFFFFFFFF beats of 16 bytes make
    // 0xFFFFFFFF0, which needs 36 bits. A width of 40 gives UINT64_MAX and not 2^40, so an
    // oversized width looks too large for a range instead of wrapping to a small size.
    const Case cases[] = {
        {-1, 5, 0},
        {0, 0, 0},
        {2, 3, 12},
        {4, 0xFFFFFFFF, 0xFFFFFFFFull * 16},
        {31, 2, uint64_t(1) << 32},  // 0 in 32-bit arithmetic
        {40, 1, UINT64_MAX},
    };
    for (const Case& c : cases) {
        RandomContextParams p;
        p.log2Width = c.log2Width;
        p.beats = c.beats;
        EXPECT_EQ(p.byteSize(), c.size) << c.log2Width << " x " << c.beats;
    }
}

}  // namespace random_context_test
