// A page in device mode remembers that, and a plain beat of a kept channel goes straight to the
// device. Every change of the slave must still reach the next access of the same channel, and a
// grant the device hands out on such a beat must be marked, so that its revocation is heard.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/pv_slave/SlaveBench.h"

namespace test_bus_slave_remembered_device {

using pv::Tx_Result;
using namespace pvslave;

constexpr uint64_t kPage = 0x5000;
constexpr uint32_t kFill = 0xD5D5D5D5;
constexpr uint32_t kUntouched = 0xCAFEBABE;

template <class Access>
struct Kept {
    explicit Kept(SlaveBench& bench, const pv::TransactionAttributes& attributes = {})
        : b(bench), channel(bench.open<Access>(attributes)) {
        channel->addMasterObserver(&log);
    }
    ~Kept() {
        channel->removeMasterObserver(&log);
        channel->release();
    }
    Tx_Result access(uint64_t at, uint32_t value = kUntouched, bool grant = true) {
        word = value;
        record = makeRecord(&word, 4);
        record.requestGrant(grant, false);
        return b.send(channel, record, at);
    }

    SlaveBench& b;
    pv::Channel<Access>* channel;
    MasterLog log;
    uint32_t word = 0;
    pv::TransactionRecord record;
};
using KeptRead = Kept<pv::AccessRead>;
using KeptWrite = Kept<pv::AccessWrite>;

// Memory everywhere but the device page; each kept channel has been to the device twice.
struct Bench {
    Bench() {
        b.memory(0, 0x100000);
        b.slave->setAccess(kPage, kPage + 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(read.access(kPage), Tx_Result::OK);
            EXPECT_EQ(read.word, kFill);
            EXPECT_EQ(write.access(kPage + 4, 0x01020304u + i), Tx_Result::OK);
        }
        EXPECT_EQ(b.device.reads, 2u);
        EXPECT_EQ(b.device.writes, 2u);
    }
    SlaveBench b;
    KeptRead read{b};
    KeptWrite write{b};
};

TEST(BusSlaveRememberedDevice, EveryPlainBeatReachesTheDeviceWithItsAddressAndData) {
    Bench t;
    t.b.device.fill = 0x3C;
    EXPECT_EQ(t.read.access(kPage + 0x10), Tx_Result::OK);
    EXPECT_EQ(t.read.word, 0x3C3C3C3Cu);
    EXPECT_NE(t.read.record.grantingEndpoint, nullptr);
    EXPECT_EQ(t.write.access(kPage + 0x20, 0xA1B2C3D4u), Tx_Result::OK);
    EXPECT_EQ(t.b.device.reads, 3u);
    EXPECT_EQ(t.b.device.writes, 3u);
    ASSERT_EQ(t.b.device.addresses.size(), 6u);
    EXPECT_EQ(t.b.device.addresses[4], kPage + 0x10);
    EXPECT_EQ(t.b.device.addresses[5], kPage + 0x20);
    const std::vector<uint8_t> written = {0xD4, 0xC3, 0xB2, 0xA1};
    EXPECT_EQ(t.b.device.lastWritten, written);
    // The device's answer is the access's.
    t.b.device.answer = Tx_Result::DECODEABORT;
    EXPECT_EQ(t.read.access(kPage), Tx_Result::DECODEABORT);
    EXPECT_EQ(t.write.access(kPage, 1), Tx_Result::DECODEABORT);
}

TEST(BusSlaveRememberedDevice, ChangesReachTheNextAccessOfAKeptChannel) {
    struct Case {
        std::string name;
        std::function<void(Bench&)> change;
        std::function<void(Bench&)> check;
    };
    const std::vector<Case> cases = {
        {"device to memory",
         [](Bench& t) {
             t.b.memory(kPage, kPage + 0x1000);
             t.b.write32(kPage, 0x11223344);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word, 0x11223344u);
             EXPECT_EQ(t.write.access(kPage + 8, 0x55667788), Tx_Result::OK);
             EXPECT_EQ(t.b.read32(kPage + 8), 0x55667788u);
             EXPECT_EQ(t.b.device.reads, 2u);
             EXPECT_EQ(t.b.device.writes, 2u);
         }},
        {"device to abort",
         [](Bench& t) {
             t.b.slave->setAccess(kPage, kPage + 0x1000, pv::ACCESSTYPE_READ_WRITE,
                                  pv::ACCESSMODE_ABORT);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage), Tx_Result::ABORT);
             EXPECT_EQ(t.write.access(kPage, 1), Tx_Result::ABORT);
             EXPECT_EQ(t.b.device.reads, 2u);
             EXPECT_EQ(t.b.device.writes, 2u);
         }},
        {"part of the page to memory (a split)",
         [](Bench& t) {
             t.b.memory(kPage + 0x800, kPage + 0x900);
             t.b.write32(kPage + 0x800, 0x0BADF00D);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage + 0x800), Tx_Result::OK);
             EXPECT_EQ(t.read.word, 0x0BADF00Du);
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word, kFill);
             EXPECT_EQ(t.b.device.reads, 3u);
         }},
        {"no operation served any more",
         [](Bench& t) {
             pv::slave_config_t none;
             none.supported_operations = 0;
             t.b.configure(none);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word, kUntouched);
             EXPECT_EQ(t.write.access(kPage, 7), Tx_Result::OK);
             EXPECT_EQ(t.b.device.reads, 2u);
             EXPECT_EQ(t.b.device.writes, 2u);
         }},
        {"the device changes the mode during its own call",
         [](Bench& t) {
             t.b.device.during = [&t] {
                 t.b.device.during = nullptr;
                 t.b.memory(kPage, kPage + 0x1000);
             };
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word, kFill);
             t.b.write32(kPage, 0x76543210);
         },
         [](Bench& t) {
             EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
             EXPECT_EQ(t.read.word, 0x76543210u);
             EXPECT_EQ(t.b.device.reads, 3u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bench t;
        c.change(t);
        c.check(t);
    }
}

// A grant the device hands out on a remembered beat is marked on the page: revoking it reaches
// the channel that took it, every time it is handed out again.
TEST(BusSlaveRememberedDevice, AGrantHandedOutByTheDeviceIsRevokedAgainAndAgain) {
    Bench t;
    std::vector<uint8_t> host(0x1000, 0x42);
    t.b.device.grantHost = host.data();
    t.b.device.grant = Range(kPage, kPage + 0xFFF);
    for (size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(t.read.access(kPage), Tx_Result::OK);
        EXPECT_EQ(t.read.record.readHostPointer, host.data());
        t.b.device.port.revokePrefetch(nullptr, Range(kPage, kPage + 3));
        EXPECT_EQ(t.read.log.invalidated.size(), round);
    }
    // A write grant the same way: the page marks it as a write grant, which revocation ends.
    t.b.device.grantHost = nullptr;
    t.b.device.writeGrantHost = host.data();
    for (size_t round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        // The second write of a round is served from the memo.
        for (int i = 0; i < 2; ++i) {
            EXPECT_EQ(t.write.access(kPage + 4, 0x0A0B0C0Du), Tx_Result::OK);
            EXPECT_EQ(t.write.record.writeHostPointer, host.data());
        }
        const pv::MemoryPage* page = t.b.slave->pages().at(kPage).get();
        EXPECT_TRUE(page->block(0).has(pv::SubBlock::WRITE_GRANTED));
        EXPECT_FALSE(page->block(0).has(pv::SubBlock::READ_GRANTED));
        t.b.device.port.revokePrefetch(nullptr, Range(kPage, kPage + 3));
        EXPECT_EQ(t.write.log.invalidated.size(), round);
    }
}

// A beat whose device call turned the page into memory is granted as the page's engine grants
// it after a device call: unless it is exclusive. Exclusive beats, beats without data and
// dataless operations reach the device straight as well.
TEST(BusSlaveRememberedDevice, ABeatWhoseDeviceMadeThePageMemoryIsValidUnlessExclusive) {
    for (const bool exclusive : {false, true}) {
        for (const bool read : {true, false}) {
            SCOPED_TRACE(std::string(exclusive ? "exclusive " : "") + (read ? "read" : "write"));
            Bench t;
            pv::TransactionAttributes a;
            if (exclusive) a.flags |= pv::TransactionAttributes::EXCLUSIVE;
            KeptRead r(t.b, a);
            KeptWrite w(t.b, a);
            // The page's memo stands (made by the bench's accesses): these go straight through.
            ASSERT_EQ(read ? r.access(kPage + 8) : w.access(kPage + 8, 5), Tx_Result::OK);
            t.b.device.during = [&t] {
                t.b.device.during = nullptr;
                t.b.memory(kPage, kPage + 0x1000);
            };
            pv::TransactionRecord& record = read ? r.record : w.record;
            ASSERT_EQ(read ? r.access(kPage) : w.access(kPage, 6), Tx_Result::OK);
            EXPECT_EQ(t.b.device.reads, read ? 4u : 2u);
            EXPECT_EQ(t.b.device.writes, read ? 2u : 4u);
            EXPECT_EQ(read ? record.readGrantValid : record.writeGrantValid, exclusive ? 0 : 1);
        }
    }
    // No data, and a dataless operation the slave serves: the device is called all the same,
    // on the first beat after the new configuration and on the repeat.
    Bench t;
    pv::slave_config_t config;
    config.supported_operations |= 1u << ACE::CleanShared;
    t.b.configure(config);
    for (int i = 0; i < 2; ++i) {
        pv::TransactionRecord none = makeRecord(nullptr, 4);
        EXPECT_EQ(t.b.send(t.read.channel, none, kPage), Tx_Result::OK);
        uint32_t word = 0;
        pv::TransactionRecord clean = makeRecord(&word, 4);
        clean.operation = ACE::CleanShared;
        EXPECT_EQ(t.b.send(t.read.channel, clean, kPage), Tx_Result::OK);
    }
    EXPECT_EQ(t.b.device.reads, 6u);
}

// An operation the slave serves under one shareability only: each access as the page's engine
// would take it (the device called, or OK without it), the first of each after the new
// configuration and the repeat alike.
TEST(BusSlaveRememberedDevice, AnOperationServedUnderOneShareabilityOnly) {
    Bench t;
    pv::slave_config_t config;
    config.supported_operations = 1u << ACE::ReadNoSnoop;
    t.b.configure(config);
    struct Row {
        uint32_t shareability;
        uint32_t device_reads;  // after each of two ReadOnce beats
    };
    // Non-shareable ReadOnce is served as ReadNoSnoop; inner-shareable stays ReadOnce.
    for (const Row row : {Row{0, 1}, Row{pv::TransactionAttributes::INNER_SHAREABLE, 0}}) {
        SCOPED_TRACE(row.shareability);
        pv::TransactionAttributes a;
        a.flags |= row.shareability << pv::TransactionAttributes::SHAREABILITY_SHIFT;
        KeptRead r(t.b, a);
        for (uint32_t i = 1; i <= 2; ++i) {
            const uint32_t before = t.b.device.reads;
            r.word = kUntouched;
            r.record = makeRecord(&r.word, 4);
            r.record.operation = ACE::ReadOnce;
            EXPECT_EQ(t.b.send(r.channel, r.record, kPage), Tx_Result::OK);
            EXPECT_EQ(t.b.device.reads - before, row.device_reads);
            EXPECT_EQ(r.word, row.device_reads ? kFill : kUntouched);
        }
    }
}

TEST(BusSlaveRememberedDevice, AccessesThatAreNotPlainTakeTheFullPath) {
    Bench t;
    // A debug read goes to the device's debug side.
    pv::TransactionAttributes debug;
    debug.flags |= pv::TransactionAttributes::DEBUG;
    KeptRead dbg(t.b, debug);
    EXPECT_EQ(dbg.access(kPage), Tx_Result::OK);
    EXPECT_EQ(t.b.device.debugReads, 1u);
    EXPECT_EQ(t.b.device.reads, 2u);
    // A beat past the end of the page never reaches the device.
    EXPECT_EQ(t.read.access(kPage + 0xFFE), Tx_Result::ABORT);
    EXPECT_EQ(t.b.device.reads, 2u);
    // Two beats: the device sees each.
    uint32_t words[2] = {0, 0};
    pv::TransactionRecord two = makeRecord(words, 4, 2);
    EXPECT_EQ(t.b.send(t.read.channel, two, kPage), Tx_Result::OK);
    EXPECT_EQ(t.b.device.reads, 4u);
    EXPECT_EQ(words[1], kFill);
}

}  // namespace test_bus_slave_remembered_device
