/*
 * Checks how bus results are named and combined, how an ACE operation changes with the
 * shareability domain, and how requests, attributes and bit sets are turned into text. Attributes
 * are built from raw flag words by attrs and SH, then passed to the code under test directly,
 * inside a read or write transaction, or through a channel. Texts are compared whole, so
 * separators, digit counts and letter case are all part of the contract. Where a caller's stream
 * is reused, its format must neither affect the text nor be changed by it.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "framework/pv/bus/BusRequestOperations.h"
#include "framework/pv/metadata/BusRequestText.h"

using pv::TransactionAttributes;
using pv::Tx_Result;

namespace {

template <class F>
std::string textOfRequestText(F&& print) {
    std::ostringstream os;
    print(os);
    return os.str();
}

TransactionAttributes attrs(uint32_t flags, uint32_t masterId = 0xFFFFFFFF,
                            uint64_t userFlags = 0) {
    TransactionAttributes a;
    a.flags = flags;
    a.masterId = masterId;
    a.userFlags = userFlags;
    return a;
}

// The domain occupies bits 8 and 9, so an argument above 3 would spill into the flags from bit 10
// up.
constexpr uint32_t SH(uint32_t domain) { return domain << 8; }

}  // namespace

TEST(TxResult, Names) {
    // 4 is a gap in the numbering and reads Unknown, as does 10, the first code past the end; 0
    // has the separate name Undefined.
    const std::pair<uint32_t, const char*> cases[] = {
        {0, "Undefined"},      {1, "OK"},
        {2, "ABORT"},          {3, "WAIT"},
        {4, "Unknown"},        {5, "WONTPREFETCH"},
        {6, "DECODEABORT"},    {7, "EXCLUSIVEABORT"},
        {8, "ALIGNMENTABORT"}, {9, "RESET_OCCURRED"},
        {10, "Unknown"},       {0xFFFFFFFF, "Unknown"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(
            textOfRequestText([&](std::ostream& os) { os << static_cast<Tx_Result>(c.first); }),
            c.second)
            << c.first;
}

TEST(TxResult, CombineTheParts) {
    using R = Tx_Result;
    struct Case {
        R first, second, expected;
    };
    // A first result of ABORT or DECODEABORT stays, whatever follows it here. Undefined and OK
    // give way to the second result. EXCLUSIVEABORT lies between: it survives OK and Undefined but
    // yields to ABORT and DECODEABORT, so a real abort in a later part is not hidden.
    const Case cases[] = {
        {R::EXCLUSIVEABORT, R::OK, R::EXCLUSIVEABORT},
        {R::EXCLUSIVEABORT, R::Undefined, R::EXCLUSIVEABORT},
        {R::EXCLUSIVEABORT, R::ABORT, R::ABORT},
        {R::EXCLUSIVEABORT, R::DECODEABORT, R::DECODEABORT},
        {R::EXCLUSIVEABORT, R::EXCLUSIVEABORT, R::EXCLUSIVEABORT},
        {R::OK, R::DECODEABORT, R::DECODEABORT},
        {R::OK, R::EXCLUSIVEABORT, R::EXCLUSIVEABORT},
        {R::OK, R::OK, R::OK},
        {R::Undefined, R::OK, R::OK},
        {R::Undefined, R::WONTPREFETCH, R::WONTPREFETCH},
        {R::ABORT, R::EXCLUSIVEABORT, R::ABORT},
        {R::ABORT, R::OK, R::ABORT},
        {R::DECODEABORT, R::ABORT, R::DECODEABORT},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pv::combineTxResult(c.first, c.second), c.expected)
            << pv::txResultName(c.first) << " with " << pv::txResultName(c.second);
}

TEST(EffectiveAceOperation, TheTwoRows) {
    // The index is the requested operation and the value is the effective one. Operation 9, for
    // example, becomes 21 in the unshared row and stays 9 in the shared row, while 11 stays 11
    // unshared and becomes 12 shared.
    const uint8_t unshared[24] = {0,  0,  0,  0,  0,  0,  6,  7,  8,  21, 21, 11,
                                  11, 11, 11, 11, 11, 21, 18, 19, 20, 21, 22, 23};
    const uint8_t shared[24] = {1,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 12,
                                12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23};
    for (uint32_t domain = 0; domain < 4; ++domain) {
        // Domains 1 and 2 use the shared row; 0 and 3 both use the unshared one.
        const uint8_t* row = domain == 1 || domain == 2 ? shared : unshared;
        // The other flag bits do not matter.
        const TransactionAttributes a = attrs(SH(domain) | 0xFFFFFCFFu);
        for (uint32_t op = 0; op < 24; ++op) {
            pv::TransactionRecord request;
            request.operation = op;
            EXPECT_EQ(pv::effectiveAceOperation(request, a), row[op])
                << "domain " << domain << " op " << op;
        }
    }
    using namespace ACE;
    EXPECT_EQ(pv::effectiveAceOperation(ReadUnique, SH(0)), ReadNoSnoop);
    EXPECT_EQ(pv::effectiveAceOperation(ReadUnique, SH(1)), ReadUnique);
    EXPECT_EQ(pv::effectiveAceOperation(ReadUnique, SH(3)), ReadNoSnoop);
    EXPECT_EQ(pv::effectiveAceOperation(WriteBack, SH(0)), WriteNoSnoop);
    EXPECT_EQ(pv::effectiveAceOperation(Evict, SH(0)), NoOperation);
    EXPECT_EQ(pv::effectiveAceOperation(WriteNoSnoop, SH(2)), PseudoWriteOnce);
    // Codes outside the table are left alone rather than read past it.
    EXPECT_EQ(pv::effectiveAceOperation(24, SH(1)), 24u);
    EXPECT_EQ(pv::effectiveAceOperation(0xFFFFFFFF, SH(0)), 0xFFFFFFFFu);
}

TEST(RequestText, Forms) {
    constexpr uint32_t P = TransactionAttributes::PRIVILEGED,
                       NS = TransactionAttributes::NON_SECURE,
                       I = TransactionAttributes::INSTRUCTION, X = TransactionAttributes::EXCLUSIVE,
                       L = TransactionAttributes::LOCKED;
    struct Case {
        uint64_t address;
        int32_t log2Width;
        uint32_t beats;
        TransactionAttributes attributes;
        const char* expected;
    };
    // The low four flag bits print as ic and the next four as oc, so 0x25 gives ic0101 and oc0010.
    // Bytes per beat are 1 shifted by log2Width: 3 gives 8B, while -1 and 64 give 0B. The id is
    // decimal; the address is 16 lowercase hex digits. User flags appear in hex only when their
    // low 32 bits are not zero.
    const Case cases[] = {
        {0x8000, 3, 4, attrs(P | 0xFF, 3), "id:3-s-0000000000008000-8Bx4-iSP-ic1111-oc1111"},
        {0xFFFFFFFF, -1, 0, attrs(NS | I | X | L | 0x25, 0xFFFFFFFF, 0x1A0),
         "id:4294967295-ns-00000000ffffffff-0Bx0-INp-lock-excl-ic0101-oc0010-u1a0"},
        {0xFEDCBA9876543210ull, 0, 1, attrs(X | (9u << 4), 0),
         "id:0-s-fedcba9876543210-1Bx1-iSp-excl-ic0000-oc1001"},
        // The access kind above bit 31 of the user flags is not the master's own.
        {0x10, 4, 2, attrs(0, 7, 0x200000000ull),
         "id:7-s-0000000000000010-16Bx2-iSp-ic0000-oc0000"},
        {0x10, 2, 1, attrs(0, 7, 0x2DEADBEEFull),
         "id:7-s-0000000000000010-4Bx1-iSp-ic0000-oc0000-udeadbeef"},
        // A width no beat can have shows no byte count.
        {0x0, 64, 1, attrs(0, 1), "id:1-s-0000000000000000-0Bx1-iSp-ic0000-oc0000"},
    };
    for (const Case& c : cases) {
        pv::TransactionRecord record;
        record.log2Width = c.log2Width;
        record.beats = c.beats;
        const pv::ReadTransaction read(c.address, &record, &c.attributes);
        const pv::WriteTransaction write(c.address, &record, &c.attributes);
        EXPECT_EQ(textOfRequestText([&](std::ostream& os) { pv::printReadRequest(os, read); }),
                  c.expected);
        EXPECT_EQ(textOfRequestText([&](std::ostream& os) { pv::printWriteRequest(os, write); }),
                  c.expected);
    }
}

TEST(RequestText, FromTheHopsRequestAndKeepingTheStreamFormat) {
    auto* channel = pv::Channel<pv::AccessRead>::create();
    channel->attributes = attrs(TransactionAttributes::PRIVILEGED | 0xFF, 3);
    pv::TransactionRecord record;
    record.log2Width = 3;
    record.beats = 4;
    // The attributes come from the channel here, not from a pointer given to the request, yet the
    // text must equal the first row of the Forms test.
    const pv::DownstreamRequest<pv::AccessRead> request(0x8000, &record, channel);
    std::ostringstream os;
    // None of these settings may leak into the request text: the id stays decimal and the address
    // has no extra prefix. They must still hold afterwards, when 255 prints as 0XFF padded to six
    // characters.
    os << std::hex << std::uppercase << std::setfill('*') << std::showbase;
    pv::printReadRequest(os, request);
    os << " " << std::setw(6) << 255;
    EXPECT_EQ(os.str(), "id:3-s-0000000000008000-8Bx4-iSP-ic1111-oc1111 **0XFF");
    // Released after the last print that reads its attributes. EXPECT_EQ does not leave the test
    // on a mismatch, so this line is still reached.
    channel->release();
}

TEST(RequestText, AttributesWithMarks) {
    constexpr uint32_t EX = 1u << 17, DBG = 1u << 18, CMO = 1u << 19;
    const std::pair<uint32_t, const char*> cases[] = {
        {0, ""},       {EX, "-ex"},           {DBG, "-DEBUG"},
        {CMO, "-CMO"}, {EX | CMO, "-ex-CMO"}, {EX | DBG | CMO | 0x3FF, "-ex-DEBUG-CMO"},
    };
    for (const auto& c : cases) {
        const TransactionAttributes a = attrs(c.first, 2, 0x5);
        // The plain operator supplies the expected start, so this test fixes just the marks added
        // after it and their order: ex, DEBUG, CMO.
        const std::string standard = textOfRequestText([&](std::ostream& os) { os << a; });
        EXPECT_EQ(textOfRequestText(
                      [&](std::ostream& os) { pv::MetaData::printRequestAttributes(os, a); }),
                  standard + c.second);
        // The overload without a stream writes to stderr, so capturing must begin before the call.
        // The exact comparison also rules out a trailing newline.
        testing::internal::CaptureStderr();
        pv::MetaData::printRequestAttributes(a);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), standard + c.second);
    }
}

TEST(BitSet256Text, Forms) {
    // Runs include both ends. The counter is wider than eight bits, so a run ending at 255 can
    // step to 256 and stop.
    auto text = [](std::initializer_list<unsigned> bits,
                   std::initializer_list<std::pair<unsigned, unsigned>> runs = {}) {
        BitSet256 set;
        for (unsigned b : bits) set.set(b);
        for (const auto& r : runs)
            for (unsigned b = r.first; b <= r.second; ++b) set.set(b);
        return textOfRequestText([&](std::ostream& os) { printBitSet256(os, set); });
    };
    // A set with no bit above 31 prints as 32 binary digits, even when empty. From bit 32 on, the
    // form changes to decimal numbers and runs, so 31 and 32 sit on either side of the switch.
    EXPECT_EQ(text({}), "0b00000000_00000000_00000000_00000000");
    EXPECT_EQ(text({0, 2}), "0b00000000_00000000_00000000_00000101");
    EXPECT_EQ(text({31}), "0b10000000_00000000_00000000_00000000");
    EXPECT_EQ(text({32}), "32");
    EXPECT_EQ(text({64}, {{0, 3}, {200, 255}}), "0-3,64,200-255");
    EXPECT_EQ(text({255}), "255");
    EXPECT_EQ(text({}, {{0, 255}}), "0-255");
    // The run 63-64 crosses a multiple of 64 and must not be split there.
    EXPECT_EQ(text({1, 63, 64, 66}), "1,63-64,66");

    BitSet256 set;
    set.set(40);
    set.set(41);
    std::ostringstream os;
    os << std::hex << std::setw(8) << std::setfill('.');
    printBitSet256(os, set);
    os << 255;
    EXPECT_EQ(os.str(), "40-41......ff") << "run numbers are decimal; the stream keeps its format";

    set.reset(40);
    EXPECT_TRUE(set.test(41));
    EXPECT_FALSE(set.test(40));
    EXPECT_FALSE(set.test(300));
    set.set(300);  // outside the set: ignored
    set.reset(41);
    // Also shows that setting 300 did not wrap round to another bit, such as 44.
    EXPECT_TRUE(set.none());
}
