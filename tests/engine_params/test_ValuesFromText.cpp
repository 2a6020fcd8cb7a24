// Parameter values read from text by the parameter's description: enumeration symbols,
// strings, doubles, and integers of any width with base prefixes and size suffixes.
#include <gtest/gtest.h>

#include <cstring>

#include "protocol/orvi/OrviParameterValueFromString.h"

namespace {

using orvi::r0master::E_invalid_numeric_value;
using orvi::r0master::E_ok;
using orvi::r0master::InstantiationParameterValue;
using orvi::r0master::OrviErrorCode;
using orvi::r0master::OrviValue;
using orvi::r0master::ResourceInfo;
using Words = std::vector<uint64_t>;

ResourceInfo described(const char* type) {
    ResourceInfo r;
    r.name = "p";
    r.type = type;
    return r;
}

uint64_t bitsOf(double d) {
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    return bits;
}

TEST(ValuesFromText, IntegerSyntax) {
    struct Case {
        const char* text;
        bool isSigned;
        OrviErrorCode code;
        Words words;
    };
    const Case cases[] = {
        {"10k", false, E_ok, {10240}},
        {"2M", false, E_ok, {2097152}},
        {"3g", false, E_ok, {3ull << 30}},
        {"1T", false, E_ok, {1ull << 40}},
        {"1p", false, E_ok, {1ull << 50}},
        {"0x10", false, E_ok, {16}},
        {"0XfF", false, E_ok, {255}},
        {"0b101", false, E_ok, {5}},
        {"017", false, E_ok, {15}},
        {"0", false, E_ok, {0}},
        {"+7", false, E_ok, {7}},
        {" \t12 ", false, E_ok, {12}},
        {"0x", false, E_ok, {0}},
        {"0b", false, E_ok, {0}},
        {"", false, E_ok, {0}},
        {"  ", false, E_ok, {0}},
        {"08", false, E_invalid_numeric_value, {}},
        {"0x1k", false, E_invalid_numeric_value, {}},
        {"0k", false, E_invalid_numeric_value, {}},  // a leading 0 is octal: no suffix
        {"k", false, E_invalid_numeric_value, {}},   // a suffix needs a digit
        {"1kk", false, E_invalid_numeric_value, {}},
        {"1.5", false, E_invalid_numeric_value, {}},
        {"0b102", false, E_invalid_numeric_value, {}},
        {"12 3", false, E_invalid_numeric_value, {}},
        {"-1", false, E_invalid_numeric_value, {}},
        {"-1", true, E_ok, {~0ull}},
        {"-", true, E_ok, {0}},
        {"-0", true, E_ok, {0}},
        {"-2147483648", true, E_ok, {0xFFFFFFFF80000000ull}},
        {"-4294967296", true, E_ok, {0xFFFFFFFF00000000ull}},
        // A top bit set before negation takes one more limb, so the sign stays explicit.
        {"-9223372036854775808", true, E_ok, {0x8000000000000000ull, ~0ull}},
        {"-9223372036854775809", true, E_ok, {0x7FFFFFFFFFFFFFFFull, ~0ull}},
        {"-1k", true, E_ok, {uint64_t(-1024)}},
        {"4294967296", false, E_ok, {1ull << 32}},
        {"18446744073709551615", false, E_ok, {~0ull}},
        {"18446744073709551616", false, E_ok, {0, 1}},
        {"0x123456789abcdef0123456789abcdef",
         false,
         E_ok,
         {0x0123456789abcdefull, 0x123456789abcdefull}},
        {"16777216p", false, E_ok, {0, 1ull << 10}},  // 2^24 * 2^50
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' signed=" + (c.isSigned ? "1" : "0"));
        Words words{42, 42};
        EXPECT_EQ(orvi::r0master::orviParseInteger(c.text, c.isSigned, words), c.code);
        EXPECT_EQ(words, c.code == E_ok ? c.words : Words({42, 42}));
    }
}

TEST(ValuesFromText, OverlongNumbersFailInsteadOfGrowingWithoutEnd) {
    Words words;
    EXPECT_EQ(orvi::r0master::orviParseInteger(std::string(30000, '9'), false, words),
              E_invalid_numeric_value);
    EXPECT_EQ(orvi::r0master::orviParseInteger(std::string(19000, '9'), false, words), E_ok);
    EXPECT_EQ(words.size(), 987u);  // 63117 bits
}

TEST(ValuesFromText, ByDescription) {
    ResourceInfo mode = described("numeric");
    mode.enums = {{OrviValue::fromU64(3), "fast", ""},
                  {OrviValue::fromS64(-2), "back", ""},
                  {OrviValue("named"), "label", ""},
                  {OrviValue::fromBool(true), "yes", ""},
                  {OrviValue::fromDouble(1.0), "one", ""}};
    ResourceInfo array = described("numeric");
    OrviValue words;
    words.setU64Array({9, 8});
    array.enums = {{words, "pair", ""}};

    struct Case {
        ResourceInfo description;
        const char* text;
        OrviErrorCode code;
        Words numeric;       // checked when `string` is null
        const char* string;  // the expected string value
    };
    const Case cases[] = {
        {mode, "fast", E_ok, {3}, nullptr},
        {mode, "back", E_ok, {uint64_t(-2)}, nullptr},
        {mode, "label", E_ok, {}, "named"},
        {mode, "yes", E_invalid_numeric_value, {}, nullptr},
        {mode, "one", E_invalid_numeric_value, {}, nullptr},
        {mode, "FAST", E_invalid_numeric_value, {}, nullptr},  // symbols are case-sensitive
        {mode, "12", E_ok, {12}, nullptr},
        {array, "pair", E_ok, {9, 8}, nullptr},
        {described("string"), "  spaced  ", E_ok, {}, "  spaced  "},
        {described("string"), "", E_ok, {}, ""},
        {described("numericFp"), "1.5", E_ok, {bitsOf(1.5)}, nullptr},
        {described("numericFp"), " -2e3", E_ok, {bitsOf(-2000.0)}, nullptr},
        {described("numericFp"), "1.5 ", E_invalid_numeric_value, {}, nullptr},
        {described("numericFp"), "x", E_invalid_numeric_value, {}, nullptr},
        {described("numeric"), "1.5", E_invalid_numeric_value, {}, nullptr},
        {described("numeric"), "12 ", E_ok, {12}, nullptr},
        {described("numeric"), "-1", E_invalid_numeric_value, {}, nullptr},
        {described("numericSigned"), "-1", E_ok, {~0ull}, nullptr},
        {described(""), "-1", E_invalid_numeric_value, {}, nullptr},
        {described("numericsigned"), "-1", E_invalid_numeric_value, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("'") + c.text + "' as " + c.description.type);
        InstantiationParameterValue value;
        EXPECT_EQ(orvi::r0master::orviParameterValueFromString(c.description, c.text, value),
                  c.code);
        EXPECT_EQ(value.name, "p");
        if (c.code != E_ok) continue;
        if (c.string) {
            ASSERT_EQ(value.value.getType(), OrviValue::String);
            EXPECT_EQ(value.value.toString(), c.string);
        } else {
            ASSERT_EQ(value.value.getType(), OrviValue::Array);
            Words got;
            value.value.getU64Array(got);
            EXPECT_EQ(got, c.numeric);
        }
    }
}

}  // namespace
