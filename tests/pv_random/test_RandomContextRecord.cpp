// The record of each random-context read and write, seen from both ends: what the caller's head
// and parameters put in, and what the bus leaves in it comes back to the caller (head, latency,
// snoop response, grant flag, grant and tag-grant reports), access by access, also when an
// access is made through the same generator from inside another.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "tests/pv_random/ScriptedSlave.h"

namespace random_context_record_test {

using pv::RandomContextParams;
using pv::RequestHead;
using pv::TransactionAttributes;
using pv::TransactionRecord;
using pv::Tx_Result;
using pvrandom::ScriptedSlave;

uint8_t host[0x4000];
uint8_t tags[0x400];

// What the bus leaves in the record of one access; each access of a test has its own.
struct Answer {
    uint32_t reserved0, reserved1;
    uint8_t accessFlags;
    uint64_t addedLatency, snoopResponse;
    uint8_t readGrantValid, writeGrantValid;
    uint64_t grantFirst, grantLast, readLatency;
    uint64_t tagFirst, tagLast;
};

const Answer kAnswers[] = {
    {0x1111, 0x2222, 0x3, 7, 0x0000'0012'0000'00FFull, 1, 0, 0x1000, 0x13FF, 4, 0x1000, 0x13FF},
    {0x5555, 0x6666, 0x1, 30, 0x0000'0008'0000'0000ull, 0, 1, 0x2000, 0x27FF, 9, 0x2000, 0x27FF},
};

void leave(const Answer& a, TransactionRecord& t) {
    t.reserved0 = a.reserved0;
    t.reserved1 = a.reserved1;
    t.accessFlags = a.accessFlags;
    t.latency += a.addedLatency;
    t.snoopResponse = a.snoopResponse;
    t.readGrantValid = a.readGrantValid;
    t.writeGrantValid = a.writeGrantValid;
    t.grantRange = {a.grantFirst, a.grantLast};
    t.readHostPointer = host + a.grantFirst;
    t.writeHostPointer = host + a.grantFirst;
    t.readLatency = a.readLatency;
    t.tagGrant = {tags + (a.tagFirst >> 4), a.tagFirst, a.tagLast, 3};
    t.beatsDone = t.beats;
}

class RecordOnScriptedSlave : public ::testing::Test {
  protected:
    RecordOnScriptedSlave() { master = pvrandom::masterWiredTo(slave.port, generator); }
    ~RecordOnScriptedSlave() override { master.reset(); }

    // The slave leaves answer `k` (as it is at each access) in every record.
    void answerWith(const int& k) {
        slave.serve = [&k](bool, uint64_t, TransactionRecord& t) {
            leave(kAnswers[k], t);
            return Tx_Result::OK;
        };
    }

    ScriptedSlave slave;
    std::unique_ptr<pv::BusMaster> master;
    pv::RandomContextTransactionGenerator* generator = nullptr;
    const TransactionAttributes attributes;
};

// Two reads in a row, each asking for what the case asks: each reports its own record's values
// and only the reports it asked for.
TEST_F(RecordOnScriptedSlave, EachReadReportsWhatItsOwnRecordCameBackWith) {
    struct Case {
        const char* name;
        bool askGrant, askTags;
    };
    const Case cases[] = {
        {"neither", false, false},
        {"grant only", true, false},
        {"tags only", false, true},
        {"both", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int k = 0;
        answerWith(k);
        for (k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            const Answer& a = kAnswers[k];
            slave.seen.clear();
            RequestHead head;
            head.operation = ACE::ReadShared;
            head.reserved0 = 0x40 + k;
            head.reserved1 = 0x50 + k;
            head.accessFlags = uint8_t(0x8 + k);
            uint32_t value = 0;
            pv::DirectAccessInfo info;
            info.first = 0xDEAD;
            pv::TagGrant tagOut{tags, 0xBEEF, 0xBEEF, 0};
            RandomContextParams p;
            p.log2Width = 2;
            p.data = reinterpret_cast<uint8_t*>(&value);
            p.latency = 100 * (k + 1);
            p.grantValid = 0x55;
            p.snoopResponse = 0x99;
            if (c.askGrant) p.directAccessInfo = &info;
            if (c.askTags) p.metadataOp = 0x3 + k;
            p.tagGrantOut = &tagOut;
            // Inside the grant of the answer, so that each read reaches the slave afresh.
            const uint64_t address = a.grantFirst + 0x10;
            EXPECT_EQ(generator->read(&attributes, &head, address, &p), Tx_Result::OK);

            ASSERT_EQ(slave.seen.size(), 1u);
            const TransactionRecord& in = slave.seen[0].record;
            EXPECT_EQ(in.operation, uint32_t(ACE::ReadShared));
            EXPECT_EQ(in.reserved0, 0x40u + k);
            EXPECT_EQ(in.reserved1, 0x50u + k);
            EXPECT_EQ(in.accessFlags, 0x8 + k);
            EXPECT_EQ(in.latency, 100u * (k + 1));
            EXPECT_EQ(in.data, p.data);
            EXPECT_EQ(in.log2Width, 2);
            EXPECT_EQ(in.beats, 1u);
            EXPECT_EQ(in.grantRequested, c.askGrant ? 1 : 0);
            EXPECT_EQ(in.metadataOp[1], c.askTags ? 0x3u + k : 0u);
            EXPECT_EQ(in.snoopResponse, 0u);

            EXPECT_EQ(head.operation, uint32_t(ACE::ReadShared));
            EXPECT_EQ(head.reserved0, a.reserved0);
            EXPECT_EQ(head.reserved1, a.reserved1);
            EXPECT_EQ(head.accessFlags, a.accessFlags);
            EXPECT_EQ(p.latency, 100 * (k + 1) + a.addedLatency);
            EXPECT_EQ(p.snoopResponse, a.snoopResponse);
            EXPECT_EQ(p.grantValid, a.readGrantValid);
            if (c.askGrant) {
                EXPECT_EQ(info.first, a.grantFirst);
                EXPECT_EQ(info.last, a.grantLast);
                EXPECT_EQ(info.pointer, host + a.grantFirst);
                EXPECT_EQ(info.read_latency, a.readLatency);
            } else {
                EXPECT_EQ(info.first, 0xDEADu);
            }
            if (c.askTags && c.askGrant) {
                EXPECT_EQ(tagOut.first, a.tagFirst);
                EXPECT_EQ(tagOut.last, a.tagLast);
                EXPECT_EQ(tagOut.tags, tags + (a.tagFirst >> 4));
            } else if (c.askTags) {
                // No grant asked for: the bus leaves none, and the report says so.
                EXPECT_TRUE(tagOut.rangeEmpty());
                EXPECT_EQ(tagOut.tags, nullptr);
            } else {
                EXPECT_EQ(tagOut.first, 0xBEEFu);
                EXPECT_EQ(tagOut.tags, tags);
            }
        }
    }
}

// The same for writes on the caller's record.
TEST_F(RecordOnScriptedSlave, EachWriteReportsWhatItsOwnRecordCameBackWith) {
    int k = 0;
    answerWith(k);
    for (k = 0; k < 2; ++k) {
        SCOPED_TRACE(k);
        const Answer& a = kAnswers[k];
        RequestHead head;
        uint32_t value = 0;
        pv::DirectAccessInfo info;
        RandomContextParams p;
        p.log2Width = 2;
        p.data = reinterpret_cast<uint8_t*>(&value);
        p.latency = 3;
        p.directAccessInfo = &info;
        EXPECT_EQ(generator->write(&attributes, &head, a.grantFirst + 0x20, &p), Tx_Result::OK);
        EXPECT_EQ(head.reserved0, a.reserved0);
        EXPECT_EQ(head.accessFlags, a.accessFlags);
        EXPECT_EQ(p.grantValid, a.writeGrantValid);
        EXPECT_EQ(p.latency, 3 + a.addedLatency);
        EXPECT_EQ(p.snoopResponse, a.snoopResponse);
        EXPECT_EQ(info.first, a.grantFirst);
        EXPECT_EQ(info.last, a.grantLast);
    }
}

// A read made through the generator while the bus serves another of its reads: each record is
// its own, and each caller gets its own record's values.
TEST_F(RecordOnScriptedSlave, AReadFromInsideAnotherLeavesTheOuterRecordAlone) {
    constexpr uint64_t kOuter = 0x1010, kInner = 0x2020;
    uint32_t outerValue = 0, innerValue = 0;
    RequestHead innerHead;
    RandomContextParams inner;
    int nested = 0;
    slave.serve = [&](bool, uint64_t address, TransactionRecord& t) {
        if (address == kOuter) {
            innerHead.reserved0 = 0x77;
            inner.log2Width = 2;
            inner.data = reinterpret_cast<uint8_t*>(&innerValue);
            inner.latency = 1000;
            nested = int(generator->read(&attributes, &innerHead, kInner, &inner));
            // The outer record is as it came.
            EXPECT_EQ(t.reserved0, 0x42u);
            EXPECT_EQ(t.latency, 5u);
            EXPECT_EQ(t.data, reinterpret_cast<uint8_t*>(&outerValue));
            EXPECT_EQ(t.snoopResponse, 0u);
            EXPECT_EQ(t.readGrantValid, 0);
            leave(kAnswers[0], t);
        } else {
            EXPECT_EQ(t.reserved0, 0x77u);
            EXPECT_EQ(t.latency, 1000u);
            leave(kAnswers[1], t);
        }
        return Tx_Result::OK;
    };
    RequestHead head;
    head.reserved0 = 0x42;
    RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&outerValue);
    p.latency = 5;
    EXPECT_EQ(generator->read(&attributes, &head, kOuter, &p), Tx_Result::OK);
    EXPECT_EQ(nested, int(Tx_Result::OK));
    ASSERT_EQ(slave.seen.size(), 2u);

    EXPECT_EQ(head.reserved0, kAnswers[0].reserved0);
    EXPECT_EQ(p.latency, 5 + kAnswers[0].addedLatency);
    EXPECT_EQ(p.snoopResponse, kAnswers[0].snoopResponse);
    EXPECT_EQ(p.grantValid, kAnswers[0].readGrantValid);
    EXPECT_EQ(innerHead.reserved0, kAnswers[1].reserved0);
    EXPECT_EQ(inner.latency, 1000 + kAnswers[1].addedLatency);
    EXPECT_EQ(inner.snoopResponse, kAnswers[1].snoopResponse);
    EXPECT_EQ(inner.grantValid, kAnswers[1].readGrantValid);
}

}  // namespace random_context_record_test
