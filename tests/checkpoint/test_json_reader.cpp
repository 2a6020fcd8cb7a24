/*
 * Feeds short JSON texts to tq::JSONStreamReader and checks the parsed value, the result flag and
 * the error log. Nearly everything goes through parse(), which builds a new reader for each text
 * and returns these three together, so no state passes from one text to the next. The tests cover
 * number and string forms, error messages and their positions, repeated members, trailing text and
 * the nesting limit.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/checkpoint/JSONReader.h"

using tq::JSONValue;

namespace {

// ok and log are separate answers: a parse can succeed and still leave a message in the log, as
// with trailing text.
struct Parsed {
    bool ok;
    JSONValue value;
    std::string log;
};

Parsed parse(const std::string& text, bool allowTrailing = false) {
    std::istringstream in(text);
    tq::JSONStreamReader reader(in);
    Parsed p;
    // Something other than null to start with, so that a null value after a failure shows that the
    // reader reset it.
    p.value = JSONValue("sentinel");
    p.ok = reader.parseDocument(p.value, allowTrailing);
    p.log = reader.log();
    return p;
}

bool logHas(const Parsed& p, const std::string& message) {
    return p.log.find("Error: " + message + "\n") != std::string::npos;
}

}  // namespace

TEST(JSONReader, ObjectWithArrayAndNumbers) {
    Parsed p = parse("{\"b\" : 1, \"a\" : [true, null, -2.5e1]}");
    ASSERT_TRUE(p.ok) << p.log;
    EXPECT_EQ(p.log, "");
    ASSERT_TRUE(p.value.isObject());
    // Members come out ordered by key, not in the order of the text, where "b" stands first.
    auto it = p.value.objectBegin();
    EXPECT_EQ(it->first, "a");
    EXPECT_EQ((++it)->first, "b");
    const JSONValue& a = p.value.at("a");
    ASSERT_EQ(a.arraySize(), 3u);
    EXPECT_TRUE(a.at(0).isTrue());
    EXPECT_TRUE(a.at(1).isNull());
    // -2.5e1 is the whole number -25 and is kept as an integer in spite of its fraction and
    // exponent.
    EXPECT_EQ(a.at(2).kind(), JSONValue::NegativeInteger);
    EXPECT_EQ(a.at(2).asInt64(), -25);
}

TEST(JSONReader, Values) {
    struct Case {
        const char* text;
        JSONValue expected;
    };
    const std::vector<Case> cases = {
        {"0x1F", JSONValue(uint64_t(31))},
        {"0XfF", JSONValue(uint64_t(255))},
        {"0xFFFFFFFFFFFFFFFF", JSONValue(UINT64_MAX)},
        {"0x0000000000000000001", JSONValue(uint64_t(1))},  // leading zeros do not overflow
        {"0x ", JSONValue(uint64_t(0))},
        {"0", JSONValue(uint64_t(0))},
        {"-0", JSONValue(uint64_t(0))},
        {"-0.0", JSONValue(uint64_t(0))},
        {"18446744073709551615", JSONValue(UINT64_MAX)},
        {"-9223372036854775808", JSONValue(INT64_MIN)},
        {"2.0", JSONValue(uint64_t(2))},
        {"1e3", JSONValue(uint64_t(1000))},
        {"1E+3", JSONValue(uint64_t(1000))},
        {"0.5", JSONValue(0.5)},
        {"-1.25e-2", JSONValue(-0.0125)},
        {"0.1", JSONValue(0.1)},
        {"\"\"", JSONValue("")},
        {"\"a\\\"\\\\\\/\\b\\f\\n\\r\\t\"", JSONValue("a\"\\/\b\f\n\r\t")},
        {"\"\\u00e9\\u00E9\"", JSONValue("\xe9\xe9")},
        {"true", JSONValue(true)},
        {"false", JSONValue(false)},
        {"null", JSONValue()},
        {"[]", JSONValue::array()},
        {" \t\r\n{ }", JSONValue::emptyObject()},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        ASSERT_TRUE(p.ok) << c.text << "\n" << p.log;
        // Checked apart from the value, so that 2.0 read as a double would fail here whatever
        // operator== makes of it.
        EXPECT_EQ(p.value.kind(), c.expected.kind()) << c.text;
        EXPECT_TRUE(p.value == c.expected) << c.text;
    }
    // A NUL named by an escape is a byte of the string like any other.
    Parsed nul = parse("\"a\\u0000b\"");
    ASSERT_TRUE(nul.ok);
    // The length 3 covers a, the NUL and b; without it the expected string would stop after the a.
    EXPECT_EQ(nul.value.asString(), std::string("a\0b", 3));
}

TEST(JSONReader, Failures) {
    struct Case {
        std::string text;
        const char* message;  // must be in the log; null: no particular message
    };
    // The texts with a NUL carry their length, so that the bytes behind it reach the reader. The
    // out-of-range numbers lie just past a limit: 18446744073709551616 is UINT64_MAX + 1,
    // -9223372036854775809 is INT64_MIN - 1, and the hexadecimal one has a seventeenth significant
    // digit.
    const std::vector<Case> cases = {
        {"nul", "Invalid value"},
        {"trve", "Invalid value"},
        {"fals", "Invalid value"},
        {"-0x1", "Negative hexadecimal number"},
        {"01", "Invalid non-zero number with leading zero"},
        {"-", "Number has no integral part"},
        {"1.", "Number has a decimal point but no fractional digits"},
        {"1.e5", "Number has a decimal point but no fractional digits"},
        {"1e", "Number has exponent with no digits"},
        {"1e+", "Number has exponent with no digits"},
        {"\"\\u0100\"",
         "\\u must be followed by 4 hex digits in the range 0000-00FF. Value out of range"},
        {"\"\\u12\"", "\\u must be followed by 4 hex digits in the range 0000-00FF"},
        {"\"a\tb\"", "Invalid string"},
        {"\"a\xe9\"", "Invalid string"},
        {"\"abc", "Invalid string"},
        {"\"\\x\"", "Invalid string"},
        {"{\"a\":1,}", "Invalid object, expecting another member after ','"},
        {"{\"a\":}", "Invalid pair"},
        {"{\"a\" 1}", nullptr},
        {"{\"a\":1", nullptr},
        {"{1:2}", nullptr},
        {"[1,]", nullptr},
        {"[1 2]", nullptr},
        {"[", nullptr},
        {"", nullptr},
        {" \n\t", nullptr},
        {std::string("\0 1", 3), nullptr},
        {std::string("[1,\0 2]", 7), nullptr},
        // Out of range: never a silently wrong value.
        {"18446744073709551616", "Number is out of range"},
        {"-9223372036854775809", "Number is out of range"},
        {"1e400", "Number is out of range"},
        {"-1e400", "Number is out of range"},
        {"0x10000000000000000", "Hexadecimal number is too large"},
    };
    for (const auto& c : cases) {
        Parsed p = parse(c.text);
        EXPECT_FALSE(p.ok) << c.text;
        // The value is null after a failure, even where part of an array or object had been read.
        EXPECT_TRUE(p.value.isNull()) << c.text;
        if (c.message != nullptr) {
            EXPECT_TRUE(logHas(p, c.message)) << c.text << "\n" << p.log;
        }
    }
}

TEST(JSONReader, RepeatedMemberKeepsTheLast) {
    Parsed p = parse("{\"a\":1,\"a\":2}");
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.value.objectSize(), 1u);
    // The second value replaces the first, and the object holds one member, not two.
    EXPECT_TRUE(p.value.at("a") == uint64_t(2));
}

TEST(JSONReader, TrailingText) {
    Parsed strict = parse("true false");
    // Trailing text is logged but does not fail the parse, so a caller that cares has to look at
    // the log as well. Column 5 is where "false" starts, after the four letters and the space.
    EXPECT_TRUE(strict.ok);
    EXPECT_TRUE(strict.value.isTrue());
    EXPECT_EQ(strict.log,
              "Error: Non-whitespace characters found after object\nat line 0 column 5\n");
    Parsed lenient = parse("true false", true);
    EXPECT_TRUE(lenient.ok);
    EXPECT_EQ(lenient.log, "");
    // White space after the document is not trailing text, even in the strict mode.
    EXPECT_EQ(parse("{} \n ").log, "");
}

TEST(JSONReader, ErrorPositionCountsFromZero) {
    // One full line and two more characters consumed when the fault is seen.
    Parsed p = parse("\n01");
    // The search below starts at position 0 and looks no further, so it tests that the log begins
    // with this message.
    EXPECT_FALSE(p.ok);
    // The alternatives tried after the number add their own messages behind it.
    EXPECT_EQ(
        p.log.rfind("Error: Invalid non-zero number with leading zero\nat line 1 column 2\n", 0),
        0u)
        << p.log;
}

TEST(JSONReader, NestingIsLimited) {
    const unsigned limit = tq::JSONReader::kMaxDepth;
    auto nested = [](unsigned depth, char open, char close) {
        return std::string(depth, open) + std::string(depth, close);
    };
    // The limit itself is still allowed; one level more is refused.
    EXPECT_TRUE(parse(nested(limit, '[', ']')).ok);
    Parsed tooDeep = parse(nested(limit + 1, '[', ']'));
    EXPECT_FALSE(tooDeep.ok);
    EXPECT_TRUE(logHas(tooDeep, "Nesting is too deep"));

    std::string objects;
    // Objects count towards the same limit as arrays. The braces are balanced, so depth is the
    // only thing wrong with this text.
    for (unsigned n = 0; n < limit + 1; ++n) objects += "{\"a\":";
    objects += "1" + std::string(limit + 1, '}');
    EXPECT_FALSE(parse(objects).ok);
    // Far deeper than any stack could take by recursion.
    EXPECT_FALSE(parse(std::string(1000000, '[')).ok);
}

TEST(JSONReader, LongArraysAreNotDeep) {
    std::string text = "[";
    // The objects are siblings at the second level. They can only pass if leaving a value gives
    // its level back, since a count of all values opened would run far past the limit.
    for (int n = 0; n < 100000; ++n) text += n ? ",{}" : "{}";
    text += "]";
    Parsed p = parse(text);
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.value.arraySize(), 100000u);
}
