/*
 * Checks the text printed for ACE operations, snoop response words and whole snoop requests
 * against exact strings, and the packing of a fresh request record. Most printers run inside a
 * lambda on a new string stream, so no formatting state passes from one expectation to the next.
 * Two tests build a stream of their own, because they look at the width, fill and case settings a
 * caller made beforehand. The last test prints nothing and pins the response word layout and the
 * rule that decides when a range is empty.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>
#include <string>

#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/ace/SnoopRequest.h"

using namespace ACE;

namespace {

template <class F>
std::string textOfSnoopText(F&& print) {
    std::ostringstream os;
    print(os);
    return os.str();
}

// Bit 63 of a bound marks it as non-secure. The printers turn it into the "ns-" prefix and drop it
// from the digits, so NS | 0x40 shows as ns-0000000000000040.
constexpr uint64_t NS = uint64_t(1) << 63;

}  // namespace

TEST(AceText, OperationNames) {
    // The position in this table is the numeric value of the operation, so an entry may not be
    // moved without changing what the loop checks.
    const char* const names[] = {
        "ReadNoSnoop",     "ReadOnce",           "ReadClean",
        "ReadShared",      "ReadNotSharedDirty", "ReadUnique",
        "CleanShared",     "CleanInvalid",       "MakeInvalid",
        "CleanUnique",     "MakeUnique",         "WriteNoSnoop",
        "PseudoWriteOnce", "WriteUnique",        "WriteLineUnique",
        "WriteBack",       "WriteClean",         "Evict",
        "Default",         "MemoryBarrier",      "SynchronisationBarrier",
        "NoOperation",     "DebugRead",          "DebugWrite",
    };
    // The limit has to match the length of the table; a larger one would read past its end.
    for (uint32_t op = 0; op < 24; ++op)
        EXPECT_EQ(textOfSnoopText([&](std::ostream& os) { printAceOperation(os, op); }), names[op]);
    // 24 is the first number after the table, so it guards the upper edge of the lookup.
    for (uint32_t op : {24u, 255u, 0xFFFFFFFFu})
        EXPECT_EQ(textOfSnoopText([&](std::ostream& os) { printAceOperation(os, op); }), "<Error>")
            << op;
    std::ostringstream os;
    // A stream width lasts until the next formatted output uses it up. If the printer used it, the
    // 5 below would appear without its dots.
    os << std::setw(4) << std::setfill('.');
    printAceOperation(os, ReadOnce) << 5;
    EXPECT_EQ(os.str(), "ReadOnce...5") << "the caller's width is left for what follows";
}

TEST(AceText, SnoopResponses) {
    // The first two words are printed in either state: PassClean or PassDirty, then Unique or
    // Shared. The other three words appear only when their flag is set, in the fixed order that
    // the 0x1F case shows.
    const std::pair<uint8_t, const char*> cases[] = {
        {0, "PassClean-Unique"},
        {CRRESP_PASS_DIRTY, "PassDirty-Unique"},
        {CRRESP_SHARED, "PassClean-Shared"},
        {CRRESP_DATA_TRANSFER | CRRESP_SHARED, "PassClean-Shared-DataTransfer"},
        {CRRESP_WAS_UNIQUE, "PassClean-Unique-WasUnique"},
        {CRRESP_ERROR, "PassClean-Unique-Error"},
        {0x1F, "PassDirty-Shared-DataTransfer-WasUnique-Error"},
        {0xE0, "PassClean-Unique"},  // bits 5 to 7 mean nothing
    };
    for (const auto& c : cases) {
        // Only the flag byte of the word counts; the attributes and the top bytes never show.
        const uint64_t word = snoopResponseWord(0xFFFFFFFF, c.first) | 0xFFFFFF0000000000ull;
        EXPECT_EQ(textOfSnoopText([&](std::ostream& os) { printSnoopResponse(os, word); }),
                  c.second);
        // This printer takes the bare flag byte, not the 64-bit word, and must still give the same
        // text.
        EXPECT_EQ(textOfSnoopText([&](std::ostream& os) { printSnoopResponseFlags(os, c.first); }),
                  c.second);
    }
    // All five flags are set here, yet the state form stops after the dirty and shared words.
    EXPECT_EQ(textOfSnoopText([&](std::ostream& os) {
                  printSnoopResponseState(os, snoopResponseWord(0, 0x1F));
              }),
              "PassDirty-Shared");
    // These 32 one bits fill only the attribute half of the word, so the flag byte above them is
    // zero.
    EXPECT_EQ(textOfSnoopText([&](std::ostream& os) { printSnoopResponse(os, 0xFFFFFFFFull); }),
              "PassClean-Unique");
}

TEST(SnoopRequestText, Forms) {
    struct Case {
        uint32_t operation;
        uint64_t first, last;
        uint8_t flags;
        const char* expected;
    };
    // Addresses print as 16 hexadecimal digits, and the prefix is padded so that secure and
    // non-secure forms line up. NoOperation prints its name alone, whatever range and flags the
    // record holds.
    const Case cases[] = {
        {ReadShared, 0x1000, 0x103F, CRRESP_DATA_TRANSFER | CRRESP_SHARED,
         "[  s-0000000000001000,  s-000000000000103f]-ReadShared-PassClean-Shared-DataTransfer"},
        {CleanInvalid, NS | 0x40, NS | 0x7F, CRRESP_PASS_DIRTY | CRRESP_WAS_UNIQUE,
         "[ ns-0000000000000040, ns-000000000000007f]-CleanInvalid-PassDirty-Unique-WasUnique"},
        // The first bound's security state names both bounds.
        {ReadOnce, 0x40, NS | 0x7F, 0,
         "[  s-0000000000000040,  s-000000000000007f]-ReadOnce-PassClean-Unique"},
        // Empty ranges print first 1 and last 0.
        {MakeInvalid, NS | 1, NS, 0,
         "[ ns-0000000000000001, ns-0000000000000000]-MakeInvalid-PassClean-Unique"},
        {MakeInvalid, NS | 0x40, 0x7F, 0,
         "[ ns-0000000000000001, ns-0000000000000000]-MakeInvalid-PassClean-Unique"},
        {DebugRead, 0x2000, 0x1000, 0,
         "[  s-0000000000000001,  s-0000000000000000]-DebugRead-PassClean-Unique"},
        {99, 0, 0, 0, "[  s-0000000000000000,  s-0000000000000000]-<Error>-PassClean-Unique"},
        {NoOperation, 0x1000, 0x103F, 0x1F, "<NoOperation>"},
        {NoOperation, NS | 1, NS, 0, "<NoOperation>"},
    };
    for (const Case& c : cases) {
        SnoopRequest request;
        request.operation = c.operation;
        // The bounds are stored as given instead of through from_bounds, so the reversed ranges
        // reach the printer unchanged and it has to handle them itself.
        request.range = tagged_range{c.first, c.last};
        // The attribute value 0x123 appears in none of the expected strings.
        request.setResponse(0x123, c.flags);
        EXPECT_EQ(textOfSnoopText([&](std::ostream& os) { os << request; }), c.expected);
        EXPECT_EQ(textOfSnoopText([&](std::ostream& os) { printSnoopRequest(os, request); }),
                  c.expected);
    }
}

TEST(SnoopRequestText, KeepsTheStreamFormat) {
    SnoopRequest request;
    request.operation = ReadUnique;
    request.range = tagged_range{0xABC0, 0xABFF};
    std::ostringstream os;
    // The address digits must stay lowercase and zero-filled despite these settings. The pending
    // width is then spent on the 10, which gives "#10" and also shows that the stream is still
    // decimal.
    os << std::uppercase << std::setw(3) << std::setfill('#');
    os << request << 10;
    EXPECT_EQ(os.str(),
              "[  s-000000000000abc0,  s-000000000000abff]-ReadUnique-PassClean-Unique#10");
}

TEST(SnoopRequest, FreshRecordAndResponseWord) {
    SnoopRequest request;
    EXPECT_EQ(request.operation, NoOperation);
    EXPECT_EQ(request.data, nullptr);
    EXPECT_TRUE(request.range.empty());
    // The empty range of a fresh record is non-secure, with its first bound one above its last.
    EXPECT_EQ(request.range, (tagged_range{NS | 1, NS}));
    EXPECT_EQ(request.responseWord(), 0u);
    EXPECT_EQ(request.metadata_handler, nullptr);

    // The low 32 bits hold the dirty attributes and the byte above them the flags:
    // 0x0000001900000ABC splits into 0xABC and 0x19.
    request.setResponseWord(0x0000001900000ABCull);
    EXPECT_EQ(request.dirty_attributes, 0xABCu);
    EXPECT_EQ(request.response_flags, 0x19);
    EXPECT_EQ(request.responseWord(), 0x0000001900000ABCull);

    EXPECT_EQ(tagged_range::from_bounds(0x10, 0x1F), (tagged_range{0x10, 0x1F}));
    // Reversed bounds collapse to the default empty range instead of being kept, so ranges that
    // are empty for different reasons compare equal.
    EXPECT_EQ(tagged_range::from_bounds(0x20, 0x1F), tagged_range{});
    // A non-secure first bound with a secure last bound is empty; the reverse is not.
    EXPECT_TRUE((tagged_range{NS | 0x10, 0x20}).empty());
    // Read as plain 64-bit numbers, 0x10 lies below 0x8000000000000000, so first does not exceed
    // last. In the case before, 0x8000000000000010 lies above 0x20.
    EXPECT_FALSE((tagged_range{0x10, NS | 0x0}).empty());
    EXPECT_EQ(tagged_range::normalised(tagged_range{NS | 0x10, 0x20}), tagged_range{});
}
