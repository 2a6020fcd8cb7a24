// Old-style accesses (read, write, debugRead, debugWrite with a by-value transaction) on the
// slave ports of the decoder, a mapper and a memory slave: reissued as access requests on the
// same port, they reach memory and answer as doReadAccess and doWriteAccess do.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "framework/pv/bus/EmbeddedMasterPort.h"
#include "framework/pv/bus/LegacyAccessAdapter.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/slave/BusSlave.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_fastram/FastRamFixture.h"
#include "tests/pv_random/ScriptedSlave.h"

namespace legacy_access_test {

using busbench::BusBench;
using pv::TransactionAttributes;
using pv::Tx_Result;

// One old-style call on a port, with its own record.
struct OldStyle {
    explicit OldStyle(pv::Bus& p) : port(p) {}

    // Builds a record around the caller's words and sends it through one of the port's four
    // methods, picked by isRead and debug. The width is fixed at 4 bytes, so words must hold beats
    // entries, and beats may not exceed the 4 entries of responses. The outcome stays readable in
    // record and responses until the next call overwrites both.
    Tx_Result call(bool isRead, bool debug, uint64_t address, uint32_t* words, uint32_t beats,
                   const TransactionAttributes* attributes = nullptr) {
        // A newly constructed record keeps the beatsDone or grants of an earlier call from showing
        // up in this one; the tests check beatsDone after reusing the same object.
        record = pv::TransactionRecord();
        record.log2Width = 2;
        record.beats = beats;
        record.data = reinterpret_cast<uint8_t*>(words);
        record.beatResponses = responses;
        // Overwrites the answers of the previous call, so that an old OK or ABORT cannot pass as
        // the answer to this one.
        std::memset(responses, 0xEE, sizeof responses);
        if (isRead) {
            // The transaction itself is const, but it carries the record's address, so results
            // still come back through the member.
            const pv::ReadTransaction tx(address, &record, attributes);
            return debug ? port.debugRead(tx) : port.read(tx);
        }
        const pv::WriteTransaction tx(address, &record, attributes);
        return debug ? port.debugWrite(tx) : port.write(tx);
    }

    // Held by reference: the port's owner must outlive this object.
    pv::Bus& port;
    pv::TransactionRecord record;
    uint8_t responses[4] = {};
};

// One row per kind of port. The rows hold functions and not references because each test builds
// its own bench and has to look the objects up in it.
struct Target {
    const char* name;
    pv::Bus& (*port)(BusBench&);
    pv::LegacyAccessAdapter& (*adapter)(BusBench&);
    tq::Component* (*component)(BusBench&);
    uint64_t ram0, ram1;  // where each memory's word 0x40 is, seen from the port
    bool routes;          // an address outside the memories is answered ABORT
};

// The decoder and the mapper see ram1 at 0x10000000, so its word 0x40 is at 0x10000040 there. The
// memory's own port starts at 0, so the same word is at 0x40.
const Target kTargets[] = {
    {"decoder", [](BusBench& b) -> pv::Bus& { return b.decoder->slavePort(); },
     [](BusBench& b) -> pv::LegacyAccessAdapter& { return b.decoder->legacyAdapter(); },
     [](BusBench& b) -> tq::Component* { return b.decoder.get(); }, 0x40, 0x10000040, true},
    {"mapper", [](BusBench& b) -> pv::Bus& { return b.mapper->slavePort(0); },
     [](BusBench& b) -> pv::LegacyAccessAdapter& { return b.mapper->legacyAdapter(0); },
     [](BusBench& b) -> tq::Component* { return b.mapper.get(); }, 0x40, 0x10000040, true},
    {"memory", [](BusBench& b) -> pv::Bus& { return b.ram1->pvbus_s(); },
     [](BusBench& b) -> pv::LegacyAccessAdapter& { return b.ram1->transactionAdaptor(); },
     [](BusBench& b) -> tq::Component* { return b.ram1.get(); }, 0, 0x40, false},
};

class OldStyleOn : public ::testing::TestWithParam<Target> {};

// The bench's master serves as the reference: what it writes is read old-style, and what is
// written old-style it reads back. t.ram1 and 0x10000040 name the same word, once as the tested
// port sees it and once as the bench does.
TEST_P(OldStyleOn, ReachesMemoryAndAnswersLikeTheBus) {
    const Target& t = GetParam();
    BusBench bench;
    OldStyle old(t.port(bench));
    EXPECT_EQ(t.adapter(bench).masterPort(), nullptr);  // made on first use

    bench.write32(0x10000040, 0x0D0D0D0D);
    for (bool debug : {false, true}) {
        SCOPED_TRACE(debug ? "debug" : "plain");
        uint32_t in[2] = {};
        EXPECT_EQ(old.call(true, debug, t.ram1, in, 1), Tx_Result::OK);
        EXPECT_EQ(in[0], 0x0D0D0D0Du);
        EXPECT_EQ(old.record.beatsDone, 1u);
        // Beat answers as the same access through the bus gives them.
        uint8_t busResponses[1] = {0xEE};
        uint32_t busWord = 0;
        EXPECT_TRUE(bench.generator->read(0x10000040, 2, &busWord, debug, busResponses));
        EXPECT_EQ(old.responses[0], busResponses[0]);

        // The first word differs between the passes, so the debug write cannot pass on what the
        // plain one left at the same address. Two beats of 4 bytes starting 8 bytes further on
        // fill 0x10000048 and 0x1000004C.
        uint32_t out[2] = {debug ? 0xDB00DB00u : 0x5EED5EEDu, 0x00C0FFEE};
        EXPECT_EQ(old.call(false, debug, t.ram1 + 8, out, 2), Tx_Result::OK);
        EXPECT_EQ(old.record.beatsDone, 2u);
        EXPECT_EQ(bench.read32(0x10000048), out[0]);
        EXPECT_EQ(bench.read32(0x1000004C), 0x00C0FFEEu);
    }

    // 0x20000000 lies outside both memories. A refused burst must still report both beats as done,
    // each marked ABORT, and not stop at the first.
    if (t.routes) {
        uint32_t in[2] = {};
        EXPECT_EQ(old.call(true, false, 0x20000000, in, 2), Tx_Result::ABORT);
        EXPECT_EQ(old.responses[0], uint8_t(Tx_Result::ABORT));
        EXPECT_EQ(old.responses[1], uint8_t(Tx_Result::ABORT));
        EXPECT_EQ(old.record.beatsDone, 2u);
        EXPECT_EQ(old.call(false, true, 0x20000000, in, 1), Tx_Result::ABORT);
    }

    // The private port: index 0, named after the component, its master a child of it.
    pv::pvbusmaster_t* port = t.adapter(bench).masterPort();
    // The accesses above have made the port by now; the same accessor returned null before the
    // first of them.
    ASSERT_NE(port, nullptr);
    tq::Component* owner = t.component(bench);
    EXPECT_EQ(port->portIndex, 0u);
    EXPECT_EQ(port->deviceIf, nullptr);
    EXPECT_EQ(port->logger, nullptr);
    ASSERT_NE(port->master, nullptr);
    // For an owner with full name H and own name N, the master is called H.N[0].pvbusmaster.
    EXPECT_EQ(port->master->getHierarchicalName(),
              owner->getHierarchicalName() + "." + owner->getName() + "[0].pvbusmaster");
    const auto& children = owner->getChildren();
    EXPECT_NE(std::find(children.begin(), children.end(), port->master), children.end());
}

INSTANTIATE_TEST_SUITE_P(Targets, OldStyleOn, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& info) {
                             // gtest builds the test names from this, so a new row needs a name
                             // that is unique and made of letters and digits.
                             return std::string(info.param.name);
                         });

// A decoder in front of a scripted endpoint shows what the reissued request carries.
class ReissuedRequest : public ::testing::Test {
  protected:
    // Maps 0 to 0xFFFF onto the same offsets, so an address reaches the endpoint unchanged. A null
    // range is reported as a failure here instead of being dereferenced.
    ReissuedRequest() : decoder("top.dec") {
        tq::Port* range = decoder.mapRange(0, 0xFFFF, 0, 0xFFFF);
        EXPECT_TRUE(range && range->connectTo(&slave.port));
    }

    // Declared before the decoder, hence destroyed after it: the port that the decoder's range is
    // connected to exists for as long as the decoder does.
    pvrandom::ScriptedSlave slave;
    pv::BusDecoder decoder;
};

TEST_F(ReissuedRequest, CarriesTheCallersBeatsAndAdjustedAttributes) {
    constexpr uint32_t EXCLUSIVE = TransactionAttributes::EXCLUSIVE;
    constexpr uint32_t DEBUG = TransactionAttributes::DEBUG;
    constexpr uint32_t MAINTENANCE = TransactionAttributes::CACHE_MAINTENANCE;
    constexpr uint32_t NS = TransactionAttributes::NON_SECURE;
    struct Case {
        const char* name;
        bool isRead, debug, withAttributes;
        uint32_t flags;     // the caller's
        uint32_t expected;  // at the endpoint
    };
    // CACHE_MAINTENANCE is dropped, EXCLUSIVE and NON_SECURE stay where they are sent, and DEBUG
    // depends on the kind of call, not on the caller's flags. So the first row sends all four and
    // only EXCLUSIVE and NON_SECURE arrive, while the third loses CACHE_MAINTENANCE and gains
    // DEBUG.
    const Case cases[] = {
        {"read keeps exclusive", true, false, true, EXCLUSIVE | MAINTENANCE | DEBUG | NS,
         EXCLUSIVE | NS},
        {"write keeps exclusive", false, false, true, EXCLUSIVE | DEBUG, EXCLUSIVE},
        {"debug read", true, true, true, MAINTENANCE | NS, DEBUG | NS},
        {"debug write", false, true, true, EXCLUSIVE, EXCLUSIVE | DEBUG},
        {"no attributes", true, false, false, 0, 0},
        {"no attributes, debug", false, true, false, 0, DEBUG},
    };
    // Incremented before use, so the four rows that pass attributes send ids 8 to 11.
    uint32_t masterId = 7;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TransactionAttributes attributes;
        attributes.flags = c.flags;
        attributes.masterId = ++masterId;  // a fresh context: the request reaches the decoder
        slave.seen.clear();
        OldStyle old(decoder.slavePort());
        uint32_t words[3] = {};
        const Tx_Result r =
            old.call(c.isRead, c.debug, 0x120, words, 3, c.withAttributes ? &attributes : nullptr);
        EXPECT_EQ(r, Tx_Result::OK);
        // Fatal on purpose: seen[0] below would be out of bounds if nothing had arrived.
        ASSERT_EQ(slave.seen.size(), 1u);
        const auto& seen = slave.seen[0];
        EXPECT_EQ(seen.isRead, c.isRead);
        EXPECT_EQ(seen.address, 0x120u);
        EXPECT_EQ(seen.attributes.flags, c.expected);
        EXPECT_EQ(seen.attributes.masterId, c.withAttributes
                                                ? attributes.masterId
                                                : TransactionAttributes::DEFAULT_MASTER_ID);
        EXPECT_EQ(seen.record.operation, uint32_t(ACE::Default));
        EXPECT_EQ(seen.record.beats, 3u);
        EXPECT_EQ(seen.record.log2Width, 2);
        // These compare pointers, not contents: the endpoint works on the caller's own buffers, so
        // data and beat answers land there without being copied back.
        EXPECT_EQ(seen.record.data, reinterpret_cast<uint8_t*>(words));
        EXPECT_EQ(seen.record.beatResponses, old.responses);
    }
}

// Makes its transaction by hand, because OldStyle::call starts from a new record and would wipe a
// metadataOp set beforehand.
TEST_F(ReissuedRequest, CarriesTheMetadataOperation) {
    uint32_t word = 0;
    pv::TransactionRecord record;
    record.log2Width = 2;
    record.data = reinterpret_cast<uint8_t*>(&word);
    record.metadataOp[1] = 0x99;
    EXPECT_EQ(decoder.slavePort().read(pv::ReadTransaction(0x10, &record, nullptr)), Tx_Result::OK);
    ASSERT_EQ(slave.seen.size(), 1u);
    EXPECT_EQ(slave.seen[0].record.metadataOp[1], 0x99u);
}

// The private master takes part in map changes like any master in front of the decoder: an
// old-style access after a range moved reaches the new target.
TEST(LegacyAccessMapChange, FollowsAMovedRange) {
    BusBench bench;
    bench.write32(0x10000010, 0x1111AAAA);
    pv::BusSlave other("top.other", nullptr, BusBench::kRamSize, 3);
    other.setAccess(0, BusBench::kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    uint64_t limit = 0;
    // Offset 0x10 is what bus address 0x10000010 reaches once the range has moved. The marker goes
    // straight into the storage, as this memory is not on the bus yet.
    uint8_t* storage = other.getWriteStorage(0x10, &limit);
    ASSERT_NE(storage, nullptr);
    const uint32_t marker = 0x2222BBBB;
    std::memcpy(storage, &marker, 4);

    OldStyle old(bench.decoder->slavePort());
    uint32_t in[1] = {};
    // This read has to come before the move: it makes the private master and takes it to the old
    // target once, so that the read after the move would show a path left over from before.
    EXPECT_EQ(old.call(true, false, 0x10000010, in, 1), Tx_Result::OK);
    EXPECT_EQ(in[0], 0x1111AAAAu);

    // Move ram1's range onto the other memory.
    tq::Port* moved = nullptr;
    // The range is looked up by an address it holds, not by a fixed index, and an index may yield
    // null.
    for (uint32_t i = 0; i < bench.decoder->rangeCount(); ++i) {
        pv::BusDecoder::BusMapping* r = bench.decoder->rangeAt(i);
        if (r && r->holds(0x10000010)) moved = r;
    }
    ASSERT_NE(moved, nullptr);
    bench.decoder->unmapRange(moved);
    // The new range takes the addresses that the unmapping has just freed. Its limits are
    // inclusive, hence the - 1 on both sides.
    tq::Port* now =
        bench.decoder->mapRange(BusBench::kRam1Base, BusBench::kRam1Base + BusBench::kRamSize - 1,
                                0, BusBench::kRamSize - 1);
    ASSERT_TRUE(now && now->connectTo(&other.pvbus_s()));

    // The bench's master is asked first: if this line fails, the move itself did not work; if only
    // the next ones fail, the private master missed it.
    EXPECT_EQ(bench.read32(0x10000010), 0x2222BBBBu);
    EXPECT_EQ(old.call(true, false, 0x10000010, in, 1), Tx_Result::OK);
    EXPECT_EQ(in[0], 0x2222BBBBu);
}

// The component's addresses are not the platform's: old-style accesses never take FastRAM's
// shortcut, even when every master may use it.
TEST(LegacyAccessFastRam, OldStyleAccessesStayOnTheBus) {
    // The configuration and the variable are in place before the bench builds its master. The
    // check on fastRamEnabled matters, because with FastRAM off there would be no shortcut and the
    // test would show nothing.
    fastram_fixture::ConfigDir dir;
    dir.write("A\n+ 0 4000000\nM ALL\n");
    fastram_fixture::FastRamVariable on("1");
    BusBench bench;
    ASSERT_TRUE(bench.master->fastRamEnabled());
    FastRAM::DMI::Master other;
    // FastRAM's word 0x40 holds 0x22222222 and ram1's word 0x40 holds 0x0D0D0D0D. An old-style
    // access to 0x40 on ram1's port could mean either, so the value read tells which one served
    // it.
    const uint32_t fast = 0x22222222;
    ASSERT_TRUE(bench.master->fastRam()->fastRamWrite(0x40, 4, &fast, &other));
    bench.write32(0x10000040, 0x0D0D0D0D);

    OldStyle old(bench.ram1->pvbus_s());
    uint32_t in[1] = {};
    EXPECT_EQ(old.call(true, true, 0x40, in, 1), Tx_Result::OK);
    EXPECT_EQ(in[0], 0x0D0D0D0Du);
    uint32_t out[1] = {0x0E0E0E0E};
    EXPECT_EQ(old.call(false, false, 0x40, out, 1), Tx_Result::OK);
    EXPECT_EQ(bench.read32(0x10000040), 0x0E0E0E0Eu);
    // A write that had reached both memories would pass the bus check above, so FastRAM must also
    // be shown to hold its old value.
    uint32_t back = 0;
    ASSERT_TRUE(bench.master->fastRam()->fastRamRead(0x40, 4, &back, &other));
    EXPECT_EQ(back, fast);
}

}  // namespace legacy_access_test
