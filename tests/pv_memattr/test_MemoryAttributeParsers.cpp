/*
 * Checks the two text parsers for memory attributes: one turns a comma-separated list of type
 * names into codes, the other packs name=value items into a 64-bit value with a mask of the fields
 * set. They report failure differently. The name parser keeps what it understood, appends a single
 * FAULT and writes a message, while the field parser stops at the first bad item, returns a status
 * with text offsets and leaves its outputs alone.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/checkpoint/TextScan.h"
#include "framework/pv/smmu/MemoryAttributeParsers.h"

using namespace SMMU;
using namespace SMMU::memtype;

namespace memory_attribute_parsers_test {

// Compared word for word with the end of the error message, so adding, renaming or reordering an
// accepted name means changing this text too.
const char* const acceptedList =
    "Acceptable memory types are: so, dv, nGnRnE, nGnRE, nGRE, GRE, nc_nb, nc, naWT, raWT, waWT, "
    "rawaWT, raWTtr, waWTtr, rawaWTtr, naWB, raWB, waWB, rawaWB, raWBtr, waWBtr, rawaWBtr";

TEST(ParseMemoryTypes, Lists) {
    struct Case {
        std::string text;
        const char* prefix;
        std::vector<MemType> expected;
        std::string message;
    };
    // However many names fail, the result gets one FAULT after the good types: foo, bar, raWB
    // gives raWB, FAULT. Matching is case sensitive, and the codes UNPRED and FAULT are not
    // accepted as names. An empty item between commas is an error, but blank text is an empty
    // list. The prefix starts each line of the message, and null stands for none.
    const Case cases[] = {
        {" \tnaWT \n, so", nullptr, {naWT, so}, ""},
        {"nGnRE", nullptr, {dv}, ""},
        {"nGnRnE,so,GRE,nGRE,nc_nb", nullptr, {so, so, GRE, nGRE, nc_nb}, ""},
        {"", nullptr, {}, ""},
        {" \n\t ", "x: ", {}, ""},
        {"foo, bar ,raWB",
         nullptr,
         {raWB, FAULT},
         std::string("Failed to parse memory type(s): 'foo', 'bar'\n") + acceptedList},
        {"rawaWBtr,UNPRED,FAULT,RAWB",
         "cfg: ",
         {rawaWBtr, FAULT},
         std::string("cfg: Failed to parse memory type(s): 'UNPRED', 'FAULT', 'RAWB'\ncfg: ") +
             acceptedList},
        {"so,,dv",
         nullptr,
         {so, dv, FAULT},
         std::string("Failed to parse memory type(s): ''\n") + acceptedList},
    };
    for (const Case& c : cases) {
        std::ostringstream messages;
        EXPECT_EQ(parseMemoryTypes(c.text, c.prefix, &messages), c.expected) << c.text;
        EXPECT_EQ(messages.str(), c.message) << c.text;
        EXPECT_EQ(parseMemoryTypes(c.text, c.prefix, nullptr), c.expected) << "without a stream";
    }
    // Every accepted name parses, to the code of the same name (synonyms aside).
    for (size_t i = 0; i < acceptedMemoryTypeNameCount; ++i) {
        const std::vector<MemType> types =
            parseMemoryTypes(acceptedMemoryTypeNames[i], "", nullptr);
        ASSERT_EQ(types.size(), 1u) << acceptedMemoryTypeNames[i];
        EXPECT_NE(types[0], FAULT);
    }
}

TEST(ParseMemoryTypes, AllowedPairs) {
    const std::vector<MemType> allowed = {nc, raWB, dv};
    struct Case {
        MemType inner, outer;
        bool sameTypeRequired, expected;
    };
    // Both levels must be in the allowed list, so naWB with nc fails although nc is listed.
    // Requiring the same type additionally rejects nc with raWB.
    const Case cases[] = {
        {nc, raWB, false, true},    {nc, raWB, true, false},  {raWB, raWB, true, true},
        {raWB, naWB, false, false}, {naWB, nc, false, false}, {dv, dv, true, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isAllowedMemoryTypePair({c.inner, c.outer}, allowed, c.sameTypeRequired),
                  c.expected)
            << memTypeName(c.inner) << "/" << memTypeName(c.outer);
    EXPECT_FALSE(isAllowedMemoryTypePair({so, so}, {}, false));
}

// One 8-bit field f at bit 0, a 4-bit field g at bit 8, a 1-bit field h at bit 63 and a 64-bit
// field all.
const ListedFieldTable::Field testFields[] = {
    {"f", 0, 8}, {"g", 8, 4}, {"h", 63, 1}, {"all", 0, 64}};
// The field all overlaps the other three on purpose, which lets the overlap check be reached with
// two different names as well as with a repeated one.
const ListedFieldTable testTable(testFields, sizeof(testFields) / sizeof(testFields[0]));

TEST(ParseFieldAssignments, Statuses) {
    const std::string longValue(300, '1');
    struct Case {
        std::string text;
        uint64_t start, end;
        FieldParseStatus status;
        // firstToken is the offset of the first non-empty item. stop is the offset of the
        // offending item on failure and the given end otherwise: in g=1,f=1,f=2 the second f
        // starts at 8. Without any item, both equal the end.
        uint64_t firstToken, stop;
        uint64_t value, mask;  // on success
    };
    const uint64_t E = cp::kTextEnd;
    // A field without a value is set to 1, and a leading 0 means octal, so f=010 stores 8. With
    // f=0x12,g=3 the value is 3 << 8 | 0x12 = 0x312 and the mask 0xF00 | 0xFF = 0xFFF. Overlap is
    // judged by position, so all=0 after f=1 still fails. Empty items are skipped here, unlike in
    // parseMemoryTypes.
    const Case cases[] = {
        {"f=0x12,g=3", 0, E, field_parse_ok, 0, E, 0x312, 0xFFF},
        {"  f = 7 , g", 0, E, field_parse_ok, 2, E, 0x107, 0xFFF},
        {"f=010,h", 0, 7, field_parse_ok, 0, 7, 0x8000000000000008ull, 0x80000000000000FFull},
        {"all=0xFFFFFFFFFFFFFFFF", 0, E, field_parse_ok, 0, E, ~0ull, ~0ull},
        {"xx,f=255,g=15", 3, E, field_parse_ok, 3, E, 0xFFF, 0xFFF},
        {"f=1,,g=2,", 0, E, field_parse_ok, 0, E, 0x201, 0xFFF},
        {"f=0x100", 0, E, number_truncated, 0, 0, 0, 0},
        {"g=1,f=1,f=2", 0, E, field_overlaps, 0, 8, 0, 0},
        {"f=1,all=0", 0, E, field_overlaps, 0, 4, 0, 0},
        {"f=1,nosuch=1", 0, E, no_such_field, 0, 4, 0, 0},
        {"=1", 0, E, no_such_field, 0, 0, 0, 0},
        {"f=1x", 0, E, not_a_number, 0, 0, 0, 0},
        {"g=2,f=", 0, E, not_a_number, 0, 4, 0, 0},
        {"f=-1", 0, E, not_a_number, 0, 0, 0, 0},
        {"f=08", 0, E, not_a_number, 0, 0, 0, 0},
        {"f=0x", 0, E, not_a_number, 0, 0, 0, 0},
        // A value that does not fit 64 bits is not a number, not a wrapped one.
        {"all=18446744073709551616", 0, E, not_a_number, 0, 0, 0, 0},
        {"all=" + longValue, 0, E, not_a_number, 0, 0, 0, 0},
        {"", 0, E, no_tokens_found, E, E, 0, 0},
        {"f=1", 3, 3, no_tokens_found, 3, 3, 0, 0},
        {"f=1", 2, 1, no_tokens_found, 1, 1, 0, 0},
        {"   ", 0, E, no_tokens_found, E, E, 0, 0},
        {" , ,", 0, 4, no_tokens_found, 4, 4, 0, 0},
    };
    for (const Case& c : cases) {
        // Arbitrary non-zero patterns, so that outputs touched on a failure path can be noticed.
        uint64_t value = 0xAAAA, mask = 0x5555;
        const FieldParseResult r =
            parseFieldAssignments(testTable, c.text, c.start, c.end, value, mask);
        SCOPED_TRACE(c.text);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.firstToken, c.firstToken);
        EXPECT_EQ(r.stop, c.stop);
        if (c.status == field_parse_ok) {
            EXPECT_EQ(value, c.value);
            EXPECT_EQ(mask, c.mask);
        } else {
            EXPECT_EQ(value, 0xAAAAu) << "outputs are written only on success";
            EXPECT_EQ(mask, 0x5555u);
        }
    }
}

TEST(ParseFieldAssignments, StatusNames) {
    const char* const names[] = {"ok",
                                 "not_a_number",
                                 "no_such_field",
                                 "number_truncated",
                                 "field_overlaps",
                                 "no_tokens_found",
                                 "<error>"};
    // The codes 0 to 5 follow the order of the names, and 6 is the first one past the end. Larger
    // values must print the same placeholder instead of indexing beyond the names.
    for (uint32_t s = 0; s < 7; ++s) {
        std::ostringstream os;
        printParseStatus(s, os);
        EXPECT_EQ(os.str(), names[s]);
    }
    std::ostringstream os;
    printParseStatus(0xFFFFFFFF, os);
    EXPECT_EQ(os.str(), "<error>");
}

}  // namespace memory_attribute_parsers_test
