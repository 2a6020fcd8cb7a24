/*
 * Pins down how TransactionAttributes is decoded, printed and ordered. attrs() builds the values,
 * with SH, INNER and OUTER packing the flag word, and text() turns them into strings through the
 * stream operator. printMemoryType and printKind are also called directly, so their own rules can
 * be told apart from what the stream operator hands them. Two tests check that printing leaves the
 * caller's stream format as it was, both when it finishes and when the sink throws midway.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <map>
#include <sstream>
#include <stdexcept>
#include <streambuf>

#include "framework/pv/bus/TransactionAttributes.h"

using pv::TransactionAttributes;

namespace {

// The extension field is not a parameter and keeps its default of 0; a test that needs another
// value sets it afterwards.
TransactionAttributes attrs(uint32_t flags, uint32_t masterId = 0xFFFFFFFF,
                            uint64_t userFlags = 0) {
    TransactionAttributes a;
    a.flags = flags;
    a.masterId = masterId;
    a.userFlags = userFlags;
    return a;
}

std::string text(const TransactionAttributes& a) {
    std::ostringstream os;
    os << a;
    return os.str();
}

// The flag word holds the inner type in bits 3:0, the outer type in bits 7:4 and the shareability
// in bits 9:8. SH(3) | INNER(15) | OUTER(15) is therefore 0x3FF. Nothing masks the arguments, so a
// type above 15 would spill into the neighbouring field.
constexpr uint32_t SH(uint32_t domain) { return domain << 8; }
constexpr uint32_t INNER(uint32_t t) { return t; }
constexpr uint32_t OUTER(uint32_t t) { return t << 4; }
constexpr uint32_t R = TransactionAttributes::DEVICE_REORDERING;
constexpr uint32_t G = TransactionAttributes::DEVICE_GATHERING;

}  // namespace

TEST(TransactionAttributes, FreshMasterDefaults) {
    const TransactionAttributes a;
    EXPECT_EQ(a.flags, 0u);
    EXPECT_EQ(a.masterId, 0xFFFFFFFFu);
    EXPECT_EQ(a.userFlags, 0u);
    EXPECT_EQ(a.extension, 0u);
}

// Fixes the order of the parts: privilege, security and data or instruction letters, low 32 user
// flag bits, master id, shareability, inner type, outer type, kind, routing. For INNER(5) |
// OUTER(3) the error text comes first because the inner level is printed before the outer one.
// Kind 0 adds no part at all, while an unknown kind still leaves its separating dash.
TEST(TransactionAttributes, TextForm) {
    struct Case {
        TransactionAttributes attributes;
        const char* expected;
    };
    const Case cases[] = {
        {attrs(0), "pSD-u0x0-m0xffffffff-SO-SO"},
        {attrs(TransactionAttributes::PRIVILEGED | TransactionAttributes::NON_SECURE | SH(3) |
                   INNER(15) | OUTER(15),
               2),
         "PND-u0x0-m0x2-sys-rawaC-rawaC"},
        {attrs(TransactionAttributes::NOT_ADDRESS_ROUTED, 0xFFFFFFFF, (2ull << 32) | 5),
         "pSD-u0x5-m0xffffffff-SO-SO-FarAtomic-non-address-routed"},
        {attrs(TransactionAttributes::INSTRUCTION, 0xABC, 0xDEADBEEF),
         "pSI-u0xdeadbeef-m0xabc-SO-SO"},
        // Shareability: outer shareable counts as inner shareable too.
        {attrs(SH(1)), "pSD-u0x0-m0xffffffff-ish-SO-SO"},
        {attrs(SH(2)), "pSD-u0x0-m0xffffffff-ish-osh-SO-SO"},
        {attrs(SH(3)), "pSD-u0x0-m0xffffffff-sys-SO-SO"},
        // An allocate hint without the modifiable bit, and only that for the level.
        {attrs(INNER(5) | OUTER(3)), "pSD-u0x0-m0xffffffff-[ERROR:BcRw]-NC"},
        {attrs(INNER(10) | OUTER(2) | TransactionAttributes::INNER_TRANSIENT |
               TransactionAttributes::OUTER_TRANSIENT),
         "pSD-u0x0-m0xffffffff-WTtrwaC-NC-NB"},
        // Device refinements follow the outer type for both levels.
        {attrs(INNER(1) | OUTER(1) | R | G), "pSD-u0x0-m0xffffffff-GRE-GRE"},
        {attrs(INNER(1) | OUTER(3) | R | G), "pSD-u0x0-m0xffffffff-DV-NC"},
        {attrs(INNER(1) | OUTER(1) | R), "pSD-u0x0-m0xffffffff-nGRE-nGRE"},
        {attrs(INNER(1) | OUTER(1) | G), "pSD-u0x0-m0xffffffff-DV-DV"},
        // Kinds: known ones by name, any other a lone "-".
        {attrs(0, 0xFFFFFFFF, 1ull << 32), "pSD-u0x0-m0xffffffff-SO-SO-PCIe"},
        {attrs(0, 0xFFFFFFFF, 3ull << 32), "pSD-u0x0-m0xffffffff-SO-SO-"},
        {attrs(TransactionAttributes::NOT_ADDRESS_ROUTED, 0xFFFFFFFF, 15ull << 32),
         "pSD-u0x0-m0xffffffff-SO-SO--non-address-routed"},
        // Bits 63:36 of the user flags never appear.
        {attrs(0, 0xFFFFFFFF, 0xFFFFFFF012345678ull), "pSD-u0x12345678-m0xffffffff-SO-SO"},
        // Bits 17 to 21 are left to the diagnostics that need them.
        {attrs(0x3E0000), "pSD-u0x0-m0xffffffff-SO-SO"},
    };
    // The expected text is also streamed as the failure message, which identifies the row that
    // broke.
    for (const Case& c : cases) EXPECT_EQ(text(c.attributes), c.expected) << c.expected;
}

// Types 0 to 3 have fixed names, and transient does not alter them. From 4 up the name is built
// from bits: bit 1 must be set, a clear bit 0 gives "WT", bit 2 gives "ra" and bit 3 "wa". Type 10
// is 1010 in binary, so with transient it reads WT, tr, wa, C. With bit 1 clear, the error text
// shows bits 0 to 3 in order, a capital for each set bit: 13 (1101) gives BcRW.
TEST(TransactionAttributes, MemoryTypes) {
    struct Case {
        uint32_t memType;
        bool transient, gathering, reordering;
        const char* expected;
    };
    // Gathering without reordering is an error when passed in directly. TextForm expects plain DV
    // for the same two bits because isDeviceGathering() is false unless reordering is set too.
    const Case cases[] = {
        {0, false, false, false, "SO"},
        {0, true, true, true, "SO"},
        {1, false, false, false, "DV"},
        {1, false, false, true, "nGRE"},
        {1, false, true, true, "GRE"},
        {1, false, true, false, "[ERROR:GnRE not supported]"},
        {2, false, false, false, "NC-NB"},
        {3, true, false, false, "NC"},
        {6, false, false, false, "WTraC"},
        {7, false, false, false, "raC"},
        {10, true, false, false, "WTtrwaC"},
        {11, false, false, false, "waC"},
        {14, false, false, false, "WTrawaC"},
        {15, false, false, false, "rawaC"},
        {15, true, false, false, "trrawaC"},
        {4, false, false, false, "[ERROR:bcRw]"},
        {5, true, false, false, "[ERROR:BcRw]"},
        {8, false, false, false, "[ERROR:bcrW]"},
        {9, false, false, false, "[ERROR:BcrW]"},
        {12, false, false, false, "[ERROR:bcRW]"},
        {13, false, false, false, "[ERROR:BcRW]"},
    };
    for (const Case& c : cases) {
        std::ostringstream os;
        pv::printMemoryType(os, c.memType, c.transient, c.gathering, c.reordering);
        EXPECT_EQ(os.str(), c.expected) << "memType " << c.memType;
    }
}

// An unknown kind prints nothing here, so the lone dash seen in TextForm comes from the stream
// operator and not from printKind.
TEST(TransactionAttributes, Kinds) {
    const std::pair<uint32_t, const char*> cases[] = {
        {0, ""}, {1, "PCIe"}, {2, "FarAtomic"}, {3, ""}, {0xFFFFFFFF, ""}};
    for (const auto& c : cases) {
        std::ostringstream os;
        pv::printKind(os, c.first);
        EXPECT_EQ(os.str(), c.second);
    }
}

TEST(TransactionAttributes, CallersStreamFormattingIsKept) {
    std::ostringstream os;
    // These settings differ from what the text form needs: it must still come out in lowercase
    // hexadecimal and without any '*'.
    os << std::dec << std::setfill('*') << std::uppercase;
    const auto flagsBefore = os.flags();
    os << attrs(0, 0xABCDEF, 0xFF);
    EXPECT_EQ(os.flags(), flagsBefore);
    EXPECT_EQ(os.fill(), '*');
    // Shows the restored state in use: 255 is printed in decimal and padded to five places with
    // the caller's fill, giving "**255".
    os << ' ' << std::setw(5) << 255;
    EXPECT_EQ(os.str(), "pSD-u0xff-m0xabcdef-SO-SO **255");
}

namespace {

// Throws once more than `budget` characters have been written.
class ThrowingBuffer : public std::streambuf {
  public:
    explicit ThrowingBuffer(int budget) : budget_(budget) {}

  protected:
    // No put area is ever set up, so each character written arrives here and is counted. With a
    // budget of 6, six characters pass and the seventh throws.
    int_type overflow(int_type ch) override {
        if (--budget_ < 0) throw std::runtime_error("sink full");
        return ch;
    }

  private:
    int budget_;
};

}  // namespace

TEST(TransactionAttributes, FormattingIsRestoredWhenPrintingThrows) {
    ThrowingBuffer buffer(6);  // fails inside the hexadecimal part
    std::ostream os(&buffer);
    // Without badbit in the exception mask, the stream would catch the buffer's exception and only
    // record the failure, so EXPECT_THROW would see nothing.
    os.exceptions(std::ios::badbit);
    os << std::dec << std::setfill('#');
    const auto flagsBefore = os.flags();
    EXPECT_THROW(os << attrs(0, 0x12345678, 0x9ABCDEF0), std::exception);
    EXPECT_EQ(os.flags(), flagsBefore);
    EXPECT_EQ(os.fill(), '#');
}

TEST(TransactionAttributes, DumpWritesTheTextFormToStandardError) {
    // Capturing has to start before dump() runs. The expected text also shows that dump() adds no
    // newline.
    testing::internal::CaptureStderr();
    attrs(TransactionAttributes::PRIVILEGED, 7).dump();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "PSD-u0x0-m0x7-SO-SO");
}

// Shareability 3 answers only to the system query, although 2 counts as both inner and outer.
TEST(TransactionAttributes, Accessors) {
    // shareability -> inner, outer, system
    const bool expected[4][3] = {
        {false, false, false}, {true, false, false}, {true, true, false}, {false, false, true}};
    for (uint32_t d = 0; d < 4; ++d) {
        const TransactionAttributes a = attrs(SH(d));
        EXPECT_EQ(a.isInnerShareable(), expected[d][0]) << d;
        EXPECT_EQ(a.isOuterShareable(), expected[d][1]) << d;
        EXPECT_EQ(a.isSystemShareable(), expected[d][2]) << d;
    }
    EXPECT_TRUE(attrs(OUTER(1) | R).isDeviceReordering());
    EXPECT_FALSE(attrs(OUTER(1) | R).isDeviceGathering());
    EXPECT_TRUE(attrs(OUTER(1) | R | G).isDeviceGathering());
    EXPECT_FALSE(attrs(OUTER(1) | G).isDeviceGathering());
    // The outer type decides: 5 is not a device type, so the reordering bit is ignored even though
    // the inner type is 1. deviceGatheringBit() below reports the raw bit whatever the type.
    EXPECT_FALSE(attrs(INNER(1) | OUTER(5) | R | G).isDeviceReordering());
    EXPECT_TRUE(attrs(OUTER(5) | G).deviceGatheringBit());
    EXPECT_TRUE(pv::deviceGathering(OUTER(1) | R | G));
    EXPECT_FALSE(pv::deviceReordering(OUTER(3) | R));
    // The hints are bits 3:2 of a type moved down by two: 0xE (1110) gives 3 and 0x5 (0101) gives
    // 1. Bit 3 is the write hint and bit 2 the read hint.
    EXPECT_EQ(TransactionAttributes::allocateHints(0xE), 3u);
    EXPECT_EQ(TransactionAttributes::allocateHints(0x5), 1u);
    EXPECT_TRUE(TransactionAttributes::isWriteAllocate(0x8));
    EXPECT_FALSE(TransactionAttributes::isReadAllocate(0x8));
    EXPECT_EQ(attrs(0, 0, (2ull << 32) | 0xFFFF).kind(), 2u);
}

TEST(TransactionAttributes, MapKeyOrderIsFlagsUserFlagsMasterIdExtension) {
    // The master ids run against the expected order on purpose: if they were compared before the
    // user flags, low would sort after high.
    TransactionAttributes low = attrs(1, 0xFFFFFFFF, 5);
    TransactionAttributes high = attrs(1, 0, 6);  // user flags decide before the master id
    EXPECT_TRUE(low < high);
    EXPECT_FALSE(high < low);
    high = attrs(2, 0, 0);  // flags decide first
    EXPECT_TRUE(low < high);
    TransactionAttributes a = attrs(1, 3, 5), b = attrs(1, 3, 5);
    b.extension = 1;  // extension last, and compared with the rest
    EXPECT_TRUE(a < b);
    EXPECT_NE(a, b);
    // The map finds duplicates through operator<. If that ignored the extension, b would count as
    // the same key as a and the size would be 1.
    std::map<TransactionAttributes, int> byAttributes{{a, 1}, {b, 2}};
    EXPECT_EQ(byAttributes.size(), 2u);
}
