// A page serves plain beats of a kept channel from the grant it remembered. Every change that
// could alter that grant must reach the next access of the same channel, and a grant revoked
// in between must be marked again so that the next revocation is heard too.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <systemc>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"
#include "host/InterfaceRegistry.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "tests/pv_slave/SlaveBench.h"
#include "tests/support/SchedulerContext.h"

namespace test_bus_slave_remembered_grant {

using pv::Tx_Result;
using namespace pvslave;

constexpr uint64_t kPage = 0x5000;
// Stored as a known word, so a read that returns it has come from the page's storage and not from
// the fill pattern.
constexpr uint32_t kStored = 0x11223344;
// Default content of the buffer before an access. A read that answers OK without delivering data
// leaves it in place, which tells it apart from a served read.
constexpr uint32_t kUntouched = 0xCAFEBABE;

// A requester's kept channel of one direction, with its own observer of invalidated ranges.
template <class Access>
struct Kept {
    explicit Kept(SlaveBench& bench, const pv::TransactionAttributes& attributes = {})
        : b(bench), channel(bench.open<Access>(attributes)) {
        channel->addMasterObserver(&log);
    }
    // The observer is unregistered while the channel is still held, and before the member log it
    // points to is destroyed.
    ~Kept() {
        channel->removeMasterObserver(&log);
        channel->release();
    }
    // Runs one access on the same channel each time, with a fresh record. For a read, value is
    // only the buffer's initial content; for a write it is the data sent, repeated for every beat.
    // The results stay in words and record until the next call.
    Tx_Result access(uint64_t at, uint32_t value = kUntouched, bool grant = true,
                     uint32_t beats = 1) {
        // The buffer is sized before the record takes its address, since assign may reallocate.
        words.assign(beats, value);
        record = makeRecord(words.data(), 4, beats);
        record.requestGrant(grant, false);
        return b.send(channel, record, at);
    }
    uint32_t word() const { return words[0]; }

    SlaveBench& b;
    pv::Channel<Access>* channel;
    MasterLog log;
    std::vector<uint32_t> words;
    pv::TransactionRecord record;
};
using KeptRead = Kept<pv::AccessRead>;
using KeptWrite = Kept<pv::AccessWrite>;

// A memory page that a kept reader and a kept writer have each accessed twice. At the end the word
// at kPage holds kStored, the word at kPage + 4 holds 2, and the device has not been needed.
struct Bench {
    Bench() {
        b.memory(0, 0x100000);
        // Writing first moves the page off the fill pattern, so the kept channels begin on the
        // page's private storage.
        b.write32(kPage, kStored);
        b.write32(kPage + 0x800, kStored);
        // Twice: the second read is served from the remembered grant.
        EXPECT_EQ(read.access(kPage), Tx_Result::OK);
        EXPECT_EQ(read.access(kPage), Tx_Result::OK);
        EXPECT_EQ(read.word(), kStored);
        EXPECT_EQ(write.access(kPage + 4, 1), Tx_Result::OK);
        EXPECT_EQ(write.access(kPage + 4, 2), Tx_Result::OK);
    }
    // The slave bench comes first because both channels are opened on it; members are destroyed in
    // reverse order, so the channels are released before it goes.
    SlaveBench b;
    KeptRead read{b};
    KeptWrite write{b};
};

// Each case changes the slave after both channels have used the page, then checks the very next
// access on them. A stale grant would show up as the old data or as an OK where an abort is due.
TEST(BusSlaveRememberedGrant, ChangesReachTheNextAccessOfAKeptChannel) {
    // Lives outside the loop, so it outlasts each Bench whose slave is given this storage.
    std::vector<uint8_t> host(0x1000, 0x99);
    struct Case {
        std::string name;
        std::function<void(Bench&)> change;
        std::function<void(Bench&)> check;
    };
    const std::vector<Case> cases = {
        {"read mode to abort",
         [](Bench& t) {
             t.b.slave->setAccess(kPage, kPage + 0x1000, pv::ACCESSTYPE_READ, pv::ACCESSMODE_ABORT);
         },
         [](Bench& t) { EXPECT_EQ(t.read.access(kPage), Tx_Result::ABORT); }},
        {"read mode to device",
         [](Bench& t) {
             t.b.slave->setAccess(kPage, kPage + 0x1000, pv::ACCESSTYPE_READ,
                                  pv::ACCESSMODE_DEVICE);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             // The setup was served from memory alone, so this is the device's first read.
             EXPECT_EQ(t.b.device.reads, 1u);
             EXPECT_EQ(t.read.word(), 0xD5D5D5D5u);
         }},
        {"write mode to abort",
         [](Bench& t) {
             t.b.slave->setAccess(kPage, kPage + 0x1000, pv::ACCESSTYPE_WRITE,
                                  pv::ACCESSMODE_ABORT);
         },
         [](Bench& t) {
             EXPECT_EQ(t.write.access(kPage, 7), Tx_Result::ABORT);
             // Only the write mode changed, so the word can still be read back to show that the
             // aborted write stored nothing.
             EXPECT_EQ(t.b.read32(kPage), kStored);
         }},
        {"part of the page to abort (a split)",
         [](Bench& t) {
             // The setup stored kStored at kPage + 0x800 too, so a read through the old whole-page
             // grant would succeed there instead of aborting.
             t.b.slave->setAccess(kPage + 0x800, kPage + 0x900, pv::ACCESSTYPE_READ_WRITE,
                                  pv::ACCESSMODE_ABORT);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage + 0x800), Tx_Result::ABORT);
             EXPECT_EQ(t.write.access(kPage + 0x800, 7), Tx_Result::ABORT);
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word(), kStored);
         }},
        {"storage provided over the page",
         [&](Bench& t) {
             t.b.slave->control().provideReadWriteStorage(kPage, kPage + 0x1000, host.data());
         },
         [&](Bench& t) {
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word(), 0x99999999u);
             EXPECT_EQ(t.write.access(kPage + 8, 0x01020304), Tx_Result::OK);
             // Lowest byte of 0x01020304, stored first: the write landed in the provided storage
             // and not in the page's former block.
             EXPECT_EQ(host[8], 0x04);
         }},
        {"no operation served any more",
         [](Bench& t) {
             pv::slave_config_t none;
             // Unserved operations answer OK but move no data: the read leaves its buffer alone
             // and the write is dropped.
             none.supported_operations = 0;
             t.b.configure(none);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word(), kUntouched);
             EXPECT_EQ(t.write.access(kPage, 7), Tx_Result::OK);
             uint32_t stored = 0;
             // The storage is looked at directly, because a bus read would not be served under
             // this configuration either.
             std::memcpy(&stored, t.b.slave->getReadStorage(kPage, nullptr), 4);
             EXPECT_EQ(stored, kStored);
         }},
        {"tracked memory",
         [](Bench& t) {
             pv::slave_config_t tracked;
             tracked.tracked_memory = true;
             t.b.configure(tracked);
         },
         [](Bench& t) {
             TraceLog unwritten(t.b.slave->debugInterface()->uninitializedDataRead);
             // The setup wrote only at offsets 0, 4 and 0x800, so offset 0x10 is unwritten and its
             // read must be reported once. Serving it from the remembered grant would skip that
             // report.
             EXPECT_EQ(t.read.access(kPage + 0x10), Tx_Result::OK);
             EXPECT_EQ(unwritten.size(), 1u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench t;
        c.change(t);
        c.check(t);
    }
}

// Until its first write the page shows the fill pattern; that write gives it private storage. A
// reader still using the earlier location would go on reading 0.
TEST(BusSlaveRememberedGrant, AFirstWriteToAFillPageReachesAKeptReader) {
    SlaveBench b;
    b.memory(0, 0x100000);
    KeptRead r(b);
    EXPECT_EQ(r.access(0x9000, kUntouched, false), Tx_Result::OK);
    EXPECT_EQ(r.access(0x9000, kUntouched, false), Tx_Result::OK);
    EXPECT_EQ(r.word(), 0u);
    b.write32(0x9000, 0x5A5A5A5A);
    EXPECT_EQ(r.access(0x9000, kUntouched, false), Tx_Result::OK);
    EXPECT_EQ(r.word(), 0x5A5A5A5Au);
}

TEST(BusSlaveRememberedGrant, AccessesThatAreNotPlainTakeTheFullPath) {
    Bench t;
    pv::TransactionAttributes exclusive;
    exclusive.flags |= pv::TransactionAttributes::EXCLUSIVE;
    KeptRead ex(t.b, exclusive);
    EXPECT_EQ(ex.access(kPage), Tx_Result::EXCLUSIVEABORT);
    KeptWrite exWrite(t.b, exclusive);
    EXPECT_EQ(exWrite.access(kPage, 7), Tx_Result::EXCLUSIVEABORT);
    // The refused exclusive write of 7 left the word as it was.
    EXPECT_EQ(t.b.read32(kPage), kStored);

    // Two beats, one of them from the second word.
    EXPECT_EQ(t.read.access(kPage, kUntouched, true, 2), Tx_Result::OK);
    EXPECT_EQ(t.read.words[0], kStored);
    // The value left by the second write of the setup, at kPage + 4.
    EXPECT_EQ(t.read.words[1], 2u);

    // A beat past the end of the page.
    EXPECT_EQ(t.read.access(kPage + 0xFFE), Tx_Result::ABORT);
    // Four bytes from offset 0xFFE end at 0x1002, two bytes beyond the 0x1000-byte page.
    EXPECT_EQ(t.write.access(kPage + 0xFFE, 7), Tx_Result::ABORT);
}

TEST(BusSlaveRememberedGrant, ARevokedGrantIsMarkedAgainByTheNextAccess) {
    Bench t;
    // The range is inclusive and covers just the first word. The writer, which accessed only kPage
    // + 4, is told as well, since its grant reaches beyond the bytes it wrote.
    t.b.device.port.revokePrefetch(nullptr, Range(kPage, kPage + 3));
    ASSERT_EQ(t.read.log.invalidated.size(), 1u);
    ASSERT_EQ(t.write.log.invalidated.size(), 1u);
    // The grant comes back with the next access and goes again with the next revocation.
    EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
    EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
    EXPECT_EQ(t.write.access(kPage + 4, 3), Tx_Result::OK);
    EXPECT_EQ(t.write.access(kPage + 4, 4), Tx_Result::OK);
    // Had the accesses above been served without marking the page again, this revocation would
    // pass unheard and the counts would stay at 1.
    t.b.device.port.revokePrefetch(nullptr, Range(kPage, kPage + 3));
    EXPECT_EQ(t.read.log.invalidated.size(), 2u);
    EXPECT_EQ(t.write.log.invalidated.size(), 2u);
}

TEST(BusSlaveRememberedGrant, AWatchedReadGrantHearsTheKeptWritersNextWrite) {
    Bench t;
    KeptRead watcher(t.b);
    // The record is built by hand because access() passes false as the second argument of
    // requestGrant, and this test needs true. The words vector starts empty, so emplace_back
    // supplies the buffer.
    watcher.record = makeRecord(&watcher.words.emplace_back(), 4);
    watcher.record.requestGrant(true, true);
    EXPECT_EQ(t.b.send(watcher.channel, watcher.record, kPage), Tx_Result::OK);
    EXPECT_TRUE(watcher.log.invalidated.empty());
    // The written word differs from the one the watcher read, yet the watcher loses the whole
    // page, 0x5000 to 0x5FFF.
    EXPECT_EQ(t.write.access(kPage + 4, 9), Tx_Result::OK);
    ASSERT_EQ(watcher.log.invalidated.size(), 1u);
    EXPECT_EQ(watcher.log.invalidated[0], Range(kPage, kPage + 0xFFF));
    EXPECT_EQ(t.b.read32(kPage + 4), 9u);
}

using qntest::SchedulerContext;

// Plain beats served from the remembered grant charge the storage's latency as the full path
// does, also one of more ticks per byte than 32 bits hold.
TEST(BusSlaveRememberedGrant, LatenciesAreChargedInFull) {
    // Declared ahead of the benches that receive its address, so it outlives each of them.
    SchedulerContext simulation;
    const double resolution = sc_core::sc_get_time_resolution().to_seconds();
    struct Case {
        const char* name;
        double readSeconds, writeSeconds;  // per byte
    };
    const Case cases[] = {
        {"a few nanoseconds", 2e-9, 3e-9},
        {"beyond 32 bits of ticks", 0.01, 0.02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Converts seconds per byte to ticks. With a resolution of 1 ps, 2e-9 s gives 2000 ticks,
        // and 0.01 s gives 10^10, above the 2^32 (about 4.29 * 10^9) that 32 bits can count.
        const uint64_t R = std::llround(c.readSeconds / resolution);
        const uint64_t W = std::llround(c.writeSeconds / resolution);
        // A delay that rounded to zero ticks would make the latency checks below meaningless.
        ASSERT_GT(R, 0u);
        SlaveBench b(0, 3, true, &simulation);
        b.memory(0, 0x100000);
        std::vector<uint8_t> host(0x1000, 0);
        b.slave->control().provideReadWriteStorageEx(kPage, kPage + 0x1000, host.data(),
                                                     c.readSeconds, c.writeSeconds);
        KeptWrite write(b);
        KeptRead read(b);
        // The second round is served from the remembered grants.
        for (uint32_t round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            EXPECT_EQ(write.access(kPage + 8, 40 + round), Tx_Result::OK);
            // The beat is charged for its four bytes, e.g. 4 * 3000 = 12000 ticks for 3 ns per
            // byte at 1 ps. The two fields checked next stay per byte, and both directions are
            // reported whichever one was accessed.
            EXPECT_EQ(write.record.latency, 4 * W);
            EXPECT_EQ(write.record.writeLatency, W);
            EXPECT_EQ(write.record.readLatency, R);
            EXPECT_EQ(read.access(kPage + 8), Tx_Result::OK);
            // The value differs per round, so the second read cannot pass on data left from the
            // first.
            EXPECT_EQ(read.word(), 40 + round);
            EXPECT_EQ(read.record.latency, 4 * R);
            EXPECT_EQ(read.record.readLatency, R);
            EXPECT_EQ(read.record.writeLatency, W);
        }
    }
}

}  // namespace test_bus_slave_remembered_grant
