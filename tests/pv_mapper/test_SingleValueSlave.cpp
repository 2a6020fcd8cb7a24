// The single-value slave on real channels: answers by mode, the pattern page, grants and far
// atomics.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/slave/SingleValueSlave.h"
#include "tests/pv_mapper/MapperBench.h"

namespace test_single_value_slave {

using pv::SingleValueSlave;
using pv::Tx_Result;
using pvmapper::Requester;

// An abort answer still completes the burst: all four beats count as done, each gets its own ABORT
// response, and the read data is filled from the pattern page, which starts with zero here.
TEST(SingleValueSlave, AbortSlaveAnswersEveryBeatAndReadsThePatternPage) {
    auto slave = SingleValueSlave::create(SingleValueSlave::Config(SingleValueSlave::MODE_ABORT));
    Requester r(slave.get());
    std::memset(r.data, 0xEE, sizeof r.data);
    EXPECT_EQ(r.read(0x2000, 4, 4), Tx_Result::ABORT);
    EXPECT_EQ(r.record.beatsDone, 4u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(r.responses[i], uint8_t(Tx_Result::ABORT));
    // Four beats of 4 bytes make 16 bytes. The 0xEE fill beforehand tells a zero that was written
    // from a byte left alone, and byte 16 shows that the read stops there.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.data[i], 0) << i;
    EXPECT_EQ(r.data[16], 0xEE);
    EXPECT_EQ(r.write(0x2000, 1, 4), Tx_Result::ABORT);
    EXPECT_EQ(slave->patternPage()[0], 0);
}

TEST(SingleValueSlave, OkSlaveReadsZeroDropsWritesAndRefusesProbes) {
    auto slave = SingleValueSlave::create(SingleValueSlave::Config(SingleValueSlave::MODE_OK));
    Requester r(slave.get());
    std::memset(r.data, 0xEE, sizeof r.data);
    EXPECT_EQ(r.read(0x1234, 2, 8), Tx_Result::OK);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(r.data[i], 0);
    EXPECT_EQ(r.write(0x1234, 1, 4), Tx_Result::OK);
    // Zero beats with no grant requested is a bare probe, which is turned down even though real
    // reads and writes answer OK.
    EXPECT_EQ(r.read(0x1234, 0, 4), Tx_Result::WONTPREFETCH);
}

TEST(SingleValueSlave, PatternRepeatsAndGrantsThePage) {
    SingleValueSlave::Config config(std::vector<uint8_t>{1, 2, 3}, SingleValueSlave::MODE_OK);
    config.grantsDirectAccess = true;
    auto slave = SingleValueSlave::create(config);
    Requester r(slave.get());
    EXPECT_EQ(r.read(0x5004, 1, 4), Tx_Result::OK);
    // The pattern is laid out from the start of the page, not from address 0: offset 4 modulo 3 is
    // 1, so the read begins with the second value. Counting from 0x5004 itself would give 1, 2, 3,
    // 1.
    EXPECT_EQ(std::vector<uint8_t>(r.data, r.data + 4), (std::vector<uint8_t>{2, 3, 1, 2}));

    // With a grant requested, a read of zero beats succeeds, moves no data and brings back the
    // page's host pointer.
    r.record.requestGrant(true, false);
    EXPECT_EQ(r.read(0x5000, 0, 4), Tx_Result::OK);
    EXPECT_EQ(r.record.readHostPointer, slave->patternPage());
    EXPECT_EQ(r.record.grantRange.first, 0x5000u);
    EXPECT_EQ(r.record.grantRange.last, 0x5FFFu);
    EXPECT_EQ(r.record.directionIndependent, 1);
    EXPECT_EQ(r.record.writeHostPointer, nullptr);
}

TEST(SingleValueSlave, LongPatternIsCutAndBurstsStopAtThePageEnd) {
    std::vector<uint8_t> pattern(5000);
    for (size_t i = 0; i < pattern.size(); ++i) pattern[i] = uint8_t(i * 7 + 1);
    auto slave = SingleValueSlave::create(SingleValueSlave::Config(pattern, 0));
    // Of the 5000 bytes given, only the first 4096 fit the page.
    EXPECT_EQ(std::vector<uint8_t>(slave->patternPage(), slave->patternPage() + 4096),
              std::vector<uint8_t>(pattern.begin(), pattern.begin() + 4096));

    // Four 8-byte beats from offset 0xFF8: only the first beat lies in the page. (Called
    // directly: a channel would narrow to the page, but a device-style caller need not.)
    pv::TransactionRecord record;
    uint8_t data[32];
    std::memset(data, 0xEE, sizeof data);
    record.data = data;
    record.beats = 4;
    record.setWidthFromBytes(8);
    pv::TransactionAttributes attributes;
    EXPECT_EQ(slave->serveRead(&record, attributes, 0xFF8), Tx_Result::OK);
    EXPECT_EQ(std::vector<uint8_t>(data, data + 8),
              std::vector<uint8_t>(pattern.begin() + 0xFF8, pattern.begin() + 0x1000));
    // Both a wrap to the page start and a run on into the cut part of the pattern would put 1
    // here, so 0xEE proves that the later beats wrote nothing.
    EXPECT_EQ(data[8], 0xEE);
}

TEST(SingleValueSlave, FarAtomicsAnswerByMode) {
    struct Case {
        int32_t readMode, writeMode;
        bool wantsPrior;
        uint32_t response;
        bool priorValid;
    };
    // One failing direction is enough: the fifth case fails through its write mode alone, the last
    // through its read mode alone. A prior value is valid only when both modes are 0 and the
    // caller wants it.
    const Case cases[] = {
        {0, 0, true, 1, true},  {0, 0, false, 1, false}, {1, 1, true, 2, false},
        {2, 2, true, 6, false}, {0, 2, true, 6, false},  {7, 0, true, 2, false},
    };
    for (const Case& c : cases) {
        auto slave = SingleValueSlave::create(SingleValueSlave::Config(c.readMode, c.writeMode));
        pv::FarAtomicRequest atomic;
        const uint32_t operand = 5;
        atomic.init(far_atomic::atomic_add, false, c.wantsPrior, &operand, 4);
        atomic.prior_value[0] = 0x77;
        pv::UserPayloadBase payload;
        payload.kind = 2;
        payload.pointer = reinterpret_cast<uintptr_t>(&atomic);
        pv::TransactionAttributes attributes;
        // The attribute kind sits in the upper half of the user flags. The request itself travels
        // by address in the payload, so both objects must outlive the read.
        attributes.userFlags = uint64_t(pv::TransactionAttributes::KIND_FAR_ATOMIC) << 32;
        Requester r(slave.get(), attributes);
        r.record.userPayload = &payload;
        // The bus result is the same for success and failure; the outcome is read from the
        // request. The four bytes from 0xFFE also cross the page end, which does not stop the
        // answer.
        EXPECT_EQ(r.read(0xFFE, 1, 4), Tx_Result::WONTPREFETCH);
        EXPECT_TRUE(atomic.service_found);
        EXPECT_EQ(atomic.response, c.response) << c.readMode << " " << c.writeMode;
        EXPECT_EQ(atomic.prior_value_valid, c.priorValid);
        // The 0x77 stored earlier must have been overwritten with the slave's zero.
        if (c.priorValid) {
            EXPECT_EQ(atomic.prior_value[0], 0);
        }
    }
}

}  // namespace test_single_value_slave
