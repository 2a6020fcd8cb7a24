// Direct access to a bus slave's memory: grants through channels, reading and writing through
// the host pointers, and revocation by sub-block when anything under a grant changes.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "tests/pv_slave/SlaveBench.h"

namespace test_bus_slave_direct_access {

using pv::Tx_Result;
using namespace pvslave;

// A requester's kept channel with the grant of its last access.
template <class Access>
struct Held {
    Held(SlaveBench& bench, uint64_t at, bool writeWatch = false) : b(bench) {
        channel = b.open<Access>();
        channel->addMasterObserver(&log);
        access(at, writeWatch);
    }
    ~Held() {
        channel->removeMasterObserver(&log);
        channel->release();
    }
    Tx_Result access(uint64_t at, bool writeWatch = false) {
        record = makeRecord(&word, 4);
        record.requestGrant(true, writeWatch);
        return b.send(channel, record, at);
    }
    SlaveBench& b;
    pv::Channel<Access>* channel;
    MasterLog log;
    uint32_t word = 0;
    pv::TransactionRecord record;
};
using HeldRead = Held<pv::AccessRead>;
using HeldWrite = Held<pv::AccessWrite>;

TEST(BusSlaveDirectAccess, ReadGrantGivesAHostPointerIntoThePage) {
    SlaveBench b;
    b.memory(0, 0x100000);
    b.write32(0x5010, 0x600DF00D);
    HeldRead r(b, 0x5010);
    EXPECT_EQ(r.word, 0x600DF00Du);
    ASSERT_NE(r.record.readHostPointer, nullptr);
    EXPECT_EQ(r.record.grantRange, Range(0x5000, 0x5FFF));
    EXPECT_EQ(r.record.readGrantValid, 1u);
    EXPECT_EQ(r.channel->directAccessGranted, 1u);
    uint32_t direct = 0;
    std::memcpy(&direct, r.record.readHostPointer + 0x10, 4);
    EXPECT_EQ(direct, 0x600DF00Du);
    // The same memory is written through the bus and read through the pointer.
    b.write32(0x5020, 0x12345678);
    std::memcpy(&direct, r.record.readHostPointer + 0x20, 4);
    EXPECT_EQ(direct, 0x12345678u);
    // A page that shares the fill pattern gives a read grant only.
    HeldRead fresh(b, 0x9000);
    EXPECT_NE(fresh.record.readHostPointer, nullptr);
    EXPECT_EQ(fresh.record.writeHostPointer, nullptr);
    EXPECT_EQ(fresh.record.grantingEndpoint,
              static_cast<pv::RevokeTransaction*>(b.slave->pages().at(0x9000).get()));
}

TEST(BusSlaveDirectAccess, GrantsAreTranslatedIntoTheRequestersSpace) {
    SlaveBench b(0x10000);  // folded: 0x10000 is offset 0 again
    b.memory(0, 0x10000);
    b.write32(0x0004, 0xA5A5A5A5);
    HeldWrite w(b, 0x10004);
    ASSERT_NE(w.record.writeHostPointer, nullptr);
    EXPECT_EQ(w.record.grantRange, Range(0x10000, 0x10FFF));
    ASSERT_NE(w.record.readHostPointer, nullptr);  // both directions after the write
    uint32_t direct = 0;
    std::memcpy(&direct, w.record.readHostPointer + 4, 4);
    EXPECT_EQ(direct, 0u);  // the write stored the requester's word
    EXPECT_EQ(b.read32(4), 0u);
}

// A write grant hands out the read pointer too; its holder reads through it and so hears of a
// change that ends reads there, though the write side stands.
TEST(BusSlaveDirectAccess, ReadPointersOfWriteGrantsEndWithReadRevocations) {
    SlaveBench b;
    b.memory(0, 0x100000);
    b.write32(0x4000, 1);
    HeldWrite w(b, 0x4000);
    ASSERT_NE(w.record.readHostPointer, nullptr);
    b.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    ASSERT_EQ(w.log.invalidated.size(), 1u);
    EXPECT_EQ(w.log.invalidated[0], Range(0x4000, 0x4FFF));
    // Writes are granted again, reads no longer.
    EXPECT_EQ(w.access(0x4000), Tx_Result::OK);
    EXPECT_NE(w.record.writeHostPointer, nullptr);
    EXPECT_EQ(w.record.readHostPointer, nullptr);
    // A write grant without a read pointer hears nothing of read changes.
    b.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(w.log.invalidated.size(), 1u);
    // Nor does one whose read pointer ended with a write revocation.
    EXPECT_EQ(w.access(0x4000), Tx_Result::OK);
    ASSERT_NE(w.record.readHostPointer, nullptr);
    b.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_MEMORY);
    ASSERT_EQ(w.log.invalidated.size(), 2u);
    HeldRead r(b, 0x4000);
    b.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(w.log.invalidated.size(), 2u);
    EXPECT_EQ(r.log.invalidated.size(), 1u);
}

// The mirror image: a read grant hands out the write pointer too; its holder writes through it
// and so hears of a change that ends writes there, and of a write watch another read asks for.
TEST(BusSlaveDirectAccess, WritePointersOfReadGrantsEndWithWriteRevocationsAndWatches) {
    SlaveBench b;
    b.memory(0, 0x100000);
    b.write32(0x4000, 1);
    HeldRead r(b, 0x4000);
    ASSERT_NE(r.record.writeHostPointer, nullptr);
    b.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_ABORT);
    ASSERT_EQ(r.log.invalidated.size(), 1u);
    EXPECT_EQ(r.log.invalidated[0], Range(0x4000, 0x4FFF));
    // Reads are granted again, writes no longer; a read grant without a write pointer hears
    // nothing of write changes.
    EXPECT_EQ(r.access(0x4000), Tx_Result::OK);
    EXPECT_NE(r.record.readHostPointer, nullptr);
    EXPECT_EQ(r.record.writeHostPointer, nullptr);
    b.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_WRITE, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(r.log.invalidated.size(), 1u);
    // Another read that asks to hear of every write ends the write pointer of this one.
    EXPECT_EQ(r.access(0x4000), Tx_Result::OK);
    ASSERT_NE(r.record.writeHostPointer, nullptr);
    HeldRead watcher(b, 0x4000, true);
    EXPECT_EQ(r.log.invalidated.size(), 2u);
    EXPECT_EQ(watcher.record.writeHostPointer, nullptr);
}

TEST(BusSlaveDirectAccess, FirstWriteToAFillPageRevokesItsReadGrants) {
    SlaveBench b;
    b.memory(0, 0x100000);
    HeldRead r(b, 0x7000);
    const uint8_t* fill = r.record.readHostPointer;
    ASSERT_NE(fill, nullptr);
    b.write32(0x7000, 0x1);
    ASSERT_EQ(r.log.invalidated.size(), 1u);
    EXPECT_EQ(r.log.invalidated[0], Range(0x7000, 0x7FFF));
    EXPECT_EQ(fill[0], 0);  // the fill page itself is untouched
    r.access(0x7000);
    EXPECT_NE(r.record.readHostPointer, fill);
    EXPECT_EQ(r.record.readHostPointer[0], 1);
}

// A fill page's read endpoint that no channel reaches any more when the page is first written
// goes (the page then costs what one written first does); one still reached stays, and a
// read that comes afterwards makes it again and reads what was written.
TEST(BusSlaveDirectAccess, AFillPagesReadEndpointGoesAtTheFirstWriteWhenNothingReachesIt) {
    SlaveBench b;
    b.memory(0, 0x100000);
    {
        HeldRead gone(b, 0x7000);
        ASSERT_NE(gone.record.readHostPointer, nullptr);
    }
    HeldRead kept(b, 0x8000);
    ASSERT_NE(b.slave->pages().at(0x7000)->readEndpoint(), nullptr);
    b.write32(0x7000, 0x11);
    b.write32(0x8000, 0x22);
    EXPECT_EQ(b.slave->pages().at(0x7000)->readEndpoint(), nullptr);
    EXPECT_NE(b.slave->pages().at(0x7000)->writeEndpoint(), nullptr);
    ASSERT_NE(b.slave->pages().at(0x8000)->readEndpoint(), nullptr);
    EXPECT_EQ(b.slave->pages().at(0x8000)->readEndpoint()->channelCount(), 1u);
    EXPECT_EQ(kept.access(0x8000), Tx_Result::OK);
    EXPECT_EQ(kept.word, 0x22u);

    HeldRead again(b, 0x7000);
    EXPECT_EQ(again.word, 0x11u);
    ASSERT_NE(again.record.readHostPointer, nullptr);
    EXPECT_EQ(again.record.readHostPointer[0], 0x11);
    EXPECT_NE(b.slave->pages().at(0x7000)->readEndpoint(), nullptr);
    // Revocations reach the newcomer, and the slave goes with every endpoint it made.
    b.slave->setAccess(0x7000, 0x8000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
    EXPECT_EQ(again.log.invalidated.size(), 1u);
    b.slave.reset();
    EXPECT_FALSE(again.channel->isValid());
    EXPECT_FALSE(kept.channel->isValid());
}

TEST(BusSlaveDirectAccess, RevocationEndsAccessOnlyOverGrantedSubBlocks) {
    SlaveBench b;
    b.memory(0, 0x100000);
    // Page 0x1000 in four 1 KiB sub-blocks: 0x1400 has storage of its own.
    std::vector<uint8_t> own(0x400, 0x77);
    b.slave->control().provideReadWriteStorage(0x1400, 0x1800, own.data());
    HeldRead low(b, 0x1000);
    HeldRead high(b, 0x1800);
    EXPECT_EQ(low.record.grantRange, Range(0x1000, 0x13FF));
    EXPECT_EQ(high.record.grantRange, Range(0x1800, 0x1FFF));
    const pv::MemoryPage* page = b.slave->pages().at(0x1000).get();
    EXPECT_EQ(page->readEndpoint()->channelCount(), 2u);

    // A mode change over part of sub-block 0 revokes there only, over the intersection.
    b.slave->setAccess(0x1000, 0x1100, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    ASSERT_EQ(low.log.invalidated.size(), 1u);
    EXPECT_EQ(low.log.invalidated[0], Range(0x1000, 0x10FF));
    // The other channel of the page hears of the range too, which misses its grant.
    for (const Range& gone : high.log.invalidated)
        EXPECT_FALSE(gone.overlaps(high.record.grantRange));
    EXPECT_EQ(high.channel->directAccessGranted, 1u);
    // Nothing is granted there any more: a second change tells nobody.
    b.slave->setAccess(0x1000, 0x1100, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(low.log.invalidated.size(), 1u);
    // The channels stay with the endpoint; only their direct access ended.
    EXPECT_EQ(page->readEndpoint()->channelCount(), 2u);
    EXPECT_TRUE(low.channel->isValid());
    EXPECT_EQ(low.access(0x1004), Tx_Result::OK);

    // An unsplit page is revoked whole, whatever part changes.
    HeldRead whole(b, 0x3000);
    b.slave->setAccess(0x3800, 0x3801, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    ASSERT_EQ(whole.log.invalidated.size(), 1u);
    EXPECT_EQ(whole.log.invalidated[0], Range(0x3000, 0x3FFF));
    EXPECT_EQ(whole.channel->directAccessGranted, 0u);
    EXPECT_FALSE(b.slave->pages().at(0x3000)->isSplit());
}

TEST(BusSlaveDirectAccess, WriteWatchedReadGrantsLearnOfWrites) {
    SlaveBench b;
    b.memory(0, 0x100000);
    b.write32(0x4000, 5);
    HeldWrite w(b, 0x4000);
    ASSERT_NE(w.record.writeHostPointer, nullptr);
    HeldRead r(b, 0x4000, true);
    EXPECT_NE(r.record.readHostPointer, nullptr);
    EXPECT_EQ(r.record.writeHostPointer, nullptr);  // no write grant with a watched read
    ASSERT_EQ(w.log.invalidated.size(), 1u);        // other writers lost theirs
    // The next write through the slave revokes the watched read grant first.
    b.write32(0x4008, 6);
    ASSERT_EQ(r.log.invalidated.size(), 1u);
    EXPECT_EQ(r.log.invalidated[0], Range(0x4000, 0x4FFF));
}

TEST(BusSlaveDirectAccess, RevokePrefetchWithoutHandleRevokesEveryPage) {
    SlaveBench b;
    b.memory(0, 0x100000);
    HeldRead one(b, 0x1000);
    HeldRead two(b, 0x8000);
    b.device.port.revokePrefetch(nullptr, Range(0x1000, 0x1003));
    EXPECT_EQ(one.log.invalidated.size(), 1u);
    EXPECT_EQ(two.log.invalidated.size(), 1u);
    EXPECT_EQ(two.log.invalidated[0], Range(0x8000, 0x8FFF));
}

TEST(BusSlaveDirectAccess, ProvidedStorageReplacesGrantedPointers) {
    SlaveBench b;
    b.memory(0, 0x100000);
    b.write32(0x6000, 1);
    HeldRead r(b, 0x6000);
    std::vector<uint8_t> host(0x1000, 0x99);
    b.slave->control().provideReadWriteStorage(0x6000, 0x7000, host.data());
    ASSERT_EQ(r.log.invalidated.size(), 1u);
    r.access(0x6000);
    EXPECT_EQ(r.record.readHostPointer, host.data());
    EXPECT_EQ(r.word, 0x99999999u);
}

// A page has an endpoint of a direction from the first channel of that direction on: whatever
// made the page and whichever direction came first, a channel that reaches the page after it
// existed without one is served, hears revocations and the slave's resets, and loses its route
// with the slave, as one that came first does.
TEST(BusSlaveDirectAccess, ChannelsThatReachAPageLateAreServedRevokedAndReset) {
    constexpr uint64_t kAt = 0x6000;
    enum Maker { STORAGE_QUERY, READ_CHANNEL, WRITE_CHANNEL };
    struct Case {
        const char* name;
        Maker maker;     // what makes the page
        bool readFirst;  // the direction whose channel comes first (after the maker)
    };
    const Case cases[] = {
        {"a storage query, then a read and a write", STORAGE_QUERY, true},
        {"a storage query, then a write and a read", STORAGE_QUERY, false},
        {"a read channel, then a write", READ_CHANNEL, true},
        {"a write channel, then a read", WRITE_CHANNEL, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SlaveBench b;
        b.memory(0, 0x100000);
        std::unique_ptr<HeldRead> r;
        std::unique_ptr<HeldWrite> w;
        if (c.maker == STORAGE_QUERY) {
            b.slave->getWriteStorage(kAt, nullptr)[0] = 0x5A;
            const pv::MemoryPage* page = b.slave->pages().at(kAt).get();
            EXPECT_EQ(page->readEndpoint(), nullptr);
            EXPECT_EQ(page->writeEndpoint(), nullptr);
            // Nobody to tell yet.
            b.slave->control().reset();
            b.device.port.revokePrefetch(nullptr, Range(0, 0));
        }
        if (c.readFirst) {
            r = std::make_unique<HeldRead>(b, kAt);
            w = std::make_unique<HeldWrite>(b, kAt + 4);
        } else {
            w = std::make_unique<HeldWrite>(b, kAt + 4);
            r = std::make_unique<HeldRead>(b, kAt);
        }
        // Both are served, the second time from what the page remembered.
        for (int round = 0; round < 2; ++round) {
            w->word = 0xC0DE0000u + uint32_t(round);
            EXPECT_EQ(w->access(kAt + 4), Tx_Result::OK);
            EXPECT_EQ(r->access(kAt + 4), Tx_Result::OK);
            EXPECT_EQ(r->word, 0xC0DE0000u + uint32_t(round));
        }
        ASSERT_NE(r->record.readHostPointer, nullptr);
        ASSERT_NE(w->record.writeHostPointer, nullptr);

        const uint16_t readResets = r->channel->slaveResetCount;
        const uint16_t writeResets = w->channel->slaveResetCount;
        b.slave->control().reset();
        EXPECT_EQ(r->channel->slaveResetCount, uint16_t(readResets + 1));
        EXPECT_EQ(w->channel->slaveResetCount, uint16_t(writeResets + 1));

        // (A read of the fill pattern lost its grant with the first write already.)
        const size_t readHeard = r->log.invalidated.size();
        const size_t writeHeard = w->log.invalidated.size();
        b.device.port.revokePrefetch(nullptr, Range(0, 0));
        ASSERT_EQ(r->log.invalidated.size(), readHeard + 1);
        ASSERT_EQ(w->log.invalidated.size(), writeHeard + 1);
        EXPECT_EQ(r->log.invalidated.back(), Range(kAt, kAt + 0xFFF));
        EXPECT_EQ(w->log.invalidated.back(), Range(kAt, kAt + 0xFFF));

        b.slave.reset();
        EXPECT_FALSE(r->channel->isValid());
        EXPECT_FALSE(w->channel->isValid());
    }
}

// A write grant carries the read pointer; a read channel that comes after it has the page's
// read endpoint made then. A read revocation reaches both holders, and one that comes while
// the first is told (and makes the read endpoint meanwhile) is heard by the newcomer as well.
TEST(BusSlaveDirectAccess, AReadEndpointMadeAfterAWriteGrantCarriedTheReadPointer) {
    SlaveBench b;
    b.memory(0, 0x100000);
    HeldWrite w(b, 0x4000);
    ASSERT_NE(w.record.readHostPointer, nullptr);
    EXPECT_EQ(b.slave->pages().at(0x4000)->readEndpoint(), nullptr);
    {
        HeldRead r(b, 0x4000);
        EXPECT_NE(b.slave->pages().at(0x4000)->readEndpoint(), nullptr);
        b.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
        EXPECT_EQ(w.log.invalidated.size(), 1u);
        EXPECT_EQ(r.log.invalidated.size(), 1u);
    }

    // On a fresh slave: the holder of the write grant, told that its read pointer ends, reads
    // the page through a channel of its own at once, so that the read endpoint is made in the
    // middle of the revocation; that reader holds a grant afterwards and hears the next one.
    SlaveBench late;
    late.memory(0, 0x100000);
    HeldWrite writer(late, 0x4000);
    ASSERT_NE(writer.record.readHostPointer, nullptr);
    struct ReadOnTheWay : pv::BusMasterObserver {
        explicit ReadOnTheWay(SlaveBench& bench) : b(bench) {}
        void rangeInvalidated(Range) override {
            if (!reader) reader = std::make_unique<HeldRead>(b, 0x4000);
        }
        void resetSeen(bool, bool, bool) override {}
        SlaveBench& b;
        std::unique_ptr<HeldRead> reader;
    } onTheWay(late);
    writer.channel->addMasterObserver(&onTheWay);
    late.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    writer.channel->removeMasterObserver(&onTheWay);
    ASSERT_NE(onTheWay.reader, nullptr);
    ASSERT_NE(onTheWay.reader->record.readHostPointer, nullptr);
    late.slave->setAccess(0x4000, 0x5000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_MEMORY);
    EXPECT_EQ(onTheWay.reader->log.invalidated.size(), 1u);
    onTheWay.reader.reset();
}

TEST(BusSlaveDirectAccess, ChannelsLoseTheirRouteWhenTheSlaveGoes) {
    SlaveBench b;
    b.memory(0, 0x100000);
    ReadChannel* c = b.open<pv::AccessRead>();
    uint32_t v = 0;
    pv::TransactionRecord r = makeRecord(&v, 4);
    EXPECT_EQ(b.send(c, r, 0x2000), Tx_Result::OK);
    EXPECT_TRUE(c->isValid());
    b.slave.reset();
    EXPECT_FALSE(c->isValid());
    EXPECT_TRUE(c->path.empty());
    c->release();
}

}  // namespace test_bus_slave_direct_access
