/*
 * Pins the exact text and classification that the SMMU helpers give for memory types, attribute
 * encodings, bit strings and event formats. Expected tables are compared with what the helpers
 * return or stream, and codes outside the tables must give a fallback rather than an index past
 * the end. Most printers run through textOf on a new stream, while the stream format test keeps
 * its own, because what a printer leaves behind there is what it checks.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <set>
#include <sstream>
#include <string>

#include "framework/pv/smmu/MemoryAttributeNames.h"

using namespace SMMU;

namespace {

template <class F>
std::string textOf(F&& print) {
    std::ostringstream os;
    print(os);
    return os.str();
}

}  // namespace

TEST(MemTypeNames, TheTable) {
    // Order counts: entry i of memTypeEntries is compared with row i, so a reordered table fails
    // even if its codes and names still pair up. The rows are not in numeric order; 0xB8 follows
    // 0xF0.
    const std::pair<MemType, const char*> named[] = {
        {0x00, "so"},       {0x01, "dv"},     {0x03, "nGRE"},   {0x07, "GRE"},
        {0x10, "nc_nb"},    {0x11, "nc"},     {0x90, "naWT"},   {0xB0, "raWT"},
        {0xD0, "waWT"},     {0xF0, "rawaWT"}, {0xB8, "raWTtr"}, {0xD8, "waWTtr"},
        {0xF8, "rawaWTtr"}, {0x91, "naWB"},   {0xB1, "raWB"},   {0xD1, "waWB"},
        {0xF1, "rawaWB"},   {0xB9, "raWBtr"}, {0xD9, "waWBtr"}, {0xF9, "rawaWBtr"},
        {0xFE, "UNPRED"},   {0xFF, "FAULT"},
    };
    // An ASSERT, because the loop indexes named up to memTypeEntryCount and could read past its
    // end after a mismatch.
    ASSERT_EQ(memTypeEntryCount, sizeof(named) / sizeof(named[0]));
    std::set<MemType> codes;
    for (size_t i = 0; i < memTypeEntryCount; ++i) {
        EXPECT_EQ(memTypeEntries[i].code, named[i].first) << i;
        EXPECT_STREQ(memTypeEntries[i].name, named[i].second);
        EXPECT_STREQ(memTypeName(named[i].first), named[i].second);
        EXPECT_EQ(textOf([&](std::ostream& os) { printMemTypeName(os, named[i].first); }),
                  named[i].second);
        codes.insert(named[i].first);
    }
    // Of these 512 codes the 22 collected above are skipped, and the other 490 must give the
    // fallback. Going beyond 0xFF catches a lookup that drops high bits, where 0x1FF would come
    // back as FAULT.
    for (MemType code = 0; code < 0x200; ++code)
        if (!codes.count(code)) {
            EXPECT_STREQ(memTypeName(code), "<unknown>") << std::hex << code;
        }
    // Bit 3 turns raWT (0xB0) into raWTtr (0xB8), but naWT (0x90) has no such partner.
    EXPECT_STREQ(memTypeName(0x98), "<unknown>");
    EXPECT_STREQ(memTypeName(0x1FF), "<unknown>") << "only the whole value names a type";
}

TEST(MemTypeNames, Predicates) {
    struct Case {
        MemType code;
        bool device, nonCacheable, cacheable, normalBits, deviceOrSpecial;
    };
    // 0xFE and 0xFF are neither device, non-cacheable nor cacheable, yet they have normal bits and
    // count as device or special. Having normal bits therefore does not settle cacheability.
    const Case cases[] = {
        {0x00, true, false, false, false, true}, {0x07, true, false, false, false, true},
        {0x10, false, true, false, true, false}, {0x11, false, true, false, true, false},
        {0x90, false, false, true, true, false}, {0xF9, false, false, true, true, false},
        {0xFE, false, false, false, true, true}, {0xFF, false, false, false, true, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(memTypeIsDevice(c.code), c.device) << std::hex << c.code;
        EXPECT_EQ(memTypeIsNonCacheable(c.code), c.nonCacheable) << std::hex << c.code;
        EXPECT_EQ(memTypeIsCacheable(c.code), c.cacheable) << std::hex << c.code;
        EXPECT_EQ(memTypeHasNormalBits(c.code), c.normalBits) << std::hex << c.code;
        EXPECT_EQ(memTypeIsDeviceOrSpecial(c.code), c.deviceOrSpecial) << std::hex << c.code;
    }
}

TEST(MemoryAttributeNames, EncodingNames) {
    const char* const shareability[] = {"nsh", "ish", "osh", "sys", "<ERROR>", "<ERROR>"};
    for (uint32_t s = 0; s < 6; ++s)
        EXPECT_EQ(textOf([&](std::ostream& os) { printShareability(os, Shareability(s)); }),
                  shareability[s]);
    EXPECT_EQ(textOf([&](std::ostream& os) { printShareability(os, Shareability(0xFFFFFFFF)); }),
              "<ERROR>");

    // The index is the encoded value, and the order differs from Shareability: here 2 is osh and 3
    // is ish, there 1 is ish and 2 is osh. A plain cast between the two would change the domain.
    const char* const sh10[] = {"sh10_nsh", "sh10_unpred", "sh10_osh", "sh10_ish", "<unknown>"};
    for (uint32_t e = 0; e < 5; ++e) {
        EXPECT_STREQ(sh10EncodingName(Sh10Encoding(e)), sh10[e]);
        EXPECT_EQ(textOf([&](std::ostream& os) { printSh10Encoding(os, Sh10Encoding(e)); }),
                  sh10[e]);
    }

    // Reserved encodings 4, 8 and 12 have names of their own; the fallback starts at 16, the first
    // value needing a fifth bit.
    const char* const memattr[] = {
        "memattr_so",          "memattr_dv",      "memattr_v8_nGRE", "memattr_v8_GRE",
        "memattr_reserved_4",  "memattr_oNC_iNC", "memattr_oNC_iWT", "memattr_oNC_iWB",
        "memattr_reserved_8",  "memattr_oWT_iNC", "memattr_oWT_iWT", "memattr_oWT_iWB",
        "memattr_reserved_12", "memattr_oWB_iNC", "memattr_oWB_iWT", "memattr_oWB_iWB",
        "<unknown>",
    };
    for (uint32_t a = 0; a < 17; ++a) {
        EXPECT_STREQ(s2MemAttrName(S2MemAttr(a)), memattr[a]);
        EXPECT_EQ(textOf([&](std::ostream& os) { printS2MemAttr(os, S2MemAttr(a)); }), memattr[a]);
    }
    EXPECT_STREQ(s2MemAttrName(S2MemAttr(0x80000000u)), "<unknown>");
}

TEST(MemoryAttributeNames, BitStrings) {
    struct Case {
        uint32_t value, width;
        const char* digits;
    };
    // The width selects the low bits, printed highest first with leading zeros kept, and
    // underscores split groups of eight counted from the right. So 0xF3 at width 4 shows 0011, 1
    // at width 9 shows 0_00000001, and width 0 leaves printBinary with just its prefix.
    const Case cases[] = {
        {0xABC, 12, "1010_10111100"},
        {0xFFFF, 0, ""},
        {0x11, 8, "00010001"},
        {0x1234, 16, "00010010_00110100"},
        {0x80000001, 32, "10000000_00000000_00000000_00000001"},
        {0xF3, 4, "0011"},
        {0x1, 9, "0_00000001"},
        {0x1, 1, "1"},
        {0xFFFFFFFF, 40, "11111111_11111111_11111111_11111111"},  // at most 32 bits show
    };
    for (const Case& c : cases) {
        const BitsValue v{c.value, c.width};
        EXPECT_EQ(textOf([&](std::ostream& os) { printBinaryDigits(os, v); }), c.digits) << c.width;
        EXPECT_EQ(textOf([&](std::ostream& os) { printBinary(os, v); }),
                  std::string("0b") + c.digits);
    }
}

TEST(MemoryAttributeNames, PrintersKeepTheStreamFormat) {
    std::ostringstream os;
    os << std::setfill('*') << std::setw(6);
    // The value's own width of 3 does not shorten the output to fewer than eight digits. The
    // pending setw(6) survives the call and pads the 10 with four stars.
    printHex32(os, BitsValue{1, 3});
    os << 10;
    EXPECT_EQ(os.str(), "0x00000001****10")
        << "printHex32 ignores the width and leaves it, the fill and the base";

    std::ostringstream upper;
    upper << std::uppercase << std::hex;
    printHex32(upper, BitsValue{0xabcdef12u, 32});
    upper << " " << 255;
    EXPECT_EQ(upper.str(), "0xABCDEF12 FF");

    std::ostringstream showbase;
    showbase << std::showbase << std::left << std::setw(12);
    // showbase adds no second prefix, and the left-aligned width of 12 waits for the 7, which gets
    // eleven trailing spaces.
    printHex32(showbase, BitsValue{0x1F, 0});
    showbase << std::dec << 7;
    EXPECT_EQ(showbase.str(), "0x0000001f7           ");

    std::ostringstream bits;
    bits << std::setw(5) << std::setfill('-');
    printBinary(bits, BitsValue{5, 3});
    bits << 1;
    EXPECT_EQ(bits.str(), "0b101----1");
}

TEST(MemoryAttributeNames, EventFormats) {
    // The order is fixed and a newline follows each entry, the last included; printEventFormat
    // writes its single entry without one.
    const char* const expected =
        "F_UUT[ SubstreamID StreamID RnW InD PnU InputAddr ]\n"
        "C_BAD_STREAMID[ SubstreamID StreamID ]\n"
        "F_STE_FETCH[ SubstreamID StreamID FetchAddr ]\n"
        "C_BAD_STE[ SubstreamID StreamID ]\n"
        "F_BAD_ATS_TREQ[ SubstreamID StreamID InputAddr P X W R Span ]\n"
        "F_STREAM_DISABLED[ StreamID ]\n"
        "F_TRANSL_FORBIDDEN[ StreamID RnW InputAddr ]\n"
        "C_BAD_SUBSTREAMID[ SubstreamID StreamID ]\n"
        "F_CD_FETCH[ SubstreamID StreamID FetchAddr ]\n"
        "C_BAD_CD[ SubstreamID StreamID ]\n"
        "F_WALK_EABT[ SubstreamID StreamID RnW InD PnU InputAddr FetchAddr S2 CLASS ]\n"
        "F_TRANSLATION[ SubstreamID StreamID RnW InD PnU InputAddr S2 CLASS STAG Stall IPA ]\n"
        "F_ADDR_SIZE[ SubstreamID StreamID RnW InD PnU InputAddr S2 CLASS STAG Stall IPA ]\n"
        "F_ACCESS[ SubstreamID StreamID RnW InD PnU InputAddr S2 CLASS STAG Stall IPA ]\n"
        "F_PERMISSION[ SubstreamID StreamID RnW InD PnU InputAddr S2 CLASS STAG Stall IPA TTRnW ]\n"
        "F_TLB_CONFLICT[ SubstreamID StreamID RnW InD PnU InputAddr S2 IPA ]\n"
        "F_CFG_CONFLICT[ SubstreamID StreamID ]\n"
        "E_PAGE_REQUEST[ SubstreamID StreamID uX uW uR pX pW pR Span InputAddr_63_12 ]\n"
        "F_VMS_FETCH[ SubstreamID StreamID FetchAddr ]\n"
        "F_RPF[ SubstreamID StreamID RnW InD PnU InputAddr ]\n";
    EXPECT_EQ(textOf([](std::ostream& os) { printAllEventFormats(os); }), expected);
    EXPECT_EQ(
        textOf([](std::ostream& os) { printEventFormat(os, F_TRANSLATION); }),
        "F_TRANSLATION[ SubstreamID StreamID RnW InD PnU InputAddr S2 CLASS STAG Stall IPA ]");
    EXPECT_STREQ(eventName(E_PAGE_REQUEST), "E_PAGE_REQUEST");
    EXPECT_STREQ(eventName(EventType(20)), "<unknown>");
    // An unknown event still has a printable name but a null field list, so callers must test for
    // null before reading it.
    EXPECT_EQ(eventFields(EventType(20)), nullptr);
}
