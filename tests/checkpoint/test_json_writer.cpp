/*
 * Compares the text of the plain and the checkpoint writer character by character, then reads some
 * of it back to show that no value is lost. Values go through print() or printCheckpoint() into a
 * string, and readBack() parses that string into a new JSONValue for comparison with the source.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "framework/checkpoint/JSONReader.h"
#include "framework/checkpoint/JSONWriter.h"

using tq::JSONValue;

namespace {

std::string print(const JSONValue& v, bool hex, bool pretty) {
    std::ostringstream out;
    tq::JSONStreamWriter(hex, pretty).write(out, v);
    return out.str();
}

std::string printCheckpoint(const JSONValue& v) {
    std::ostringstream out;
    tq::JSONCheckpointWriter().write(out, v);
    return out.str();
}

// A parse failure is recorded without stopping the test, and v is still returned, so later checks
// may fail as a consequence. Any text in the reader's log counts as a failure too, even if parsing
// succeeded.
JSONValue readBack(const std::string& text) {
    std::istringstream in(text);
    tq::JSONStreamReader reader(in);
    JSONValue v;
    EXPECT_TRUE(reader.parseDocument(v, false)) << text << "\n" << reader.log();
    EXPECT_EQ(reader.log(), "") << text;
    return v;
}

JSONValue sampleAB() {
    JSONValue o = JSONValue::emptyObject();
    o["a"] = JSONValue(1);
    o["b"] = JSONValue::array();
    o["b"].push_back(JSONValue(1));
    o["b"].push_back(JSONValue(2));
    return o;
}

}  // namespace

TEST(JSONWriter, CompactAndPretty) {
    EXPECT_EQ(print(sampleAB(), false, false), "{\"a\":1,\"b\":[1,2]}");
    // Pretty mode puts members on their own lines, four spaces per level, but keeps arrays on one
    // line. An empty object still gets a line break before its closing brace.
    EXPECT_EQ(print(sampleAB(), false, true), "{\n    \"a\" : 1,\n    \"b\" : [1, 2]\n}");
    EXPECT_EQ(print(JSONValue::emptyObject(), false, false), "{}");
    EXPECT_EQ(print(JSONValue::emptyObject(), false, true), "{\n}");
    JSONValue outer = JSONValue::emptyObject();
    outer["e"] = JSONValue::emptyObject();
    EXPECT_EQ(print(outer, false, true), "{\n    \"e\" : {\n    }\n}");
}

TEST(JSONWriter, Scalars) {
    struct Case {
        JSONValue value;
        bool hex;
        const char* text;
    };
    const std::vector<Case> cases = {
        {JSONValue(255), true, "0xff"},
        {JSONValue(255), false, "255"},
        {JSONValue(0), true, "0x0"},
        {JSONValue(-1), true, "-1"},
        {JSONValue(UINT64_MAX), false, "18446744073709551615"},
        {JSONValue(INT64_MIN), false, "-9223372036854775808"},
        {JSONValue(true), false, "true"},
        {JSONValue(false), false, "false"},
        {JSONValue(), false, "null"},
        {JSONValue(0.1), false, "0.1"},
        {JSONValue(0.5), false, "0.5"},
        {JSONValue(1234567.5), false, "1234567.5"},
        {JSONValue(std::string("A\"\n\x01\xe9\\", 6)), false, "\"A\\\"\\n\\u0001\\u00e9\\\\\""},
        {JSONValue(std::string("\b\f\r\t\x7f", 5)), false, "\"\\b\\f\\r\\t\\u007f\""},
        {JSONValue(std::string("\0", 1)), false, "\"\\u0000\""},
    };
    for (const auto& c : cases) EXPECT_EQ(print(c.value, c.hex, false), c.text);
}

TEST(JSONWriter, DoublesReadBackExactly) {
    const std::vector<double> values = {
        0.1,
        1.0 / 3.0,
        2.0 / 3.0,
        1234567.5,
        1e-7,
        123456789.123456789,
        -0.1,
        5e-324,
        1e300,
        -1.7976931348623157e308,
        0.30000000000000004,
        3.14159265358979,
        1e22,
        18446744073709551616.0,
        -9223372036854775809.0 * 4,
    };
    for (double d : values) {
        JSONValue v(d);
        JSONValue back = readBack(print(v, false, false));
        // Exact equality, with no tolerance: 0.30000000000000004 needs 17 significant digits and
        // would come back as 0.3 with fewer.
        EXPECT_EQ(back.asDouble(), d) << print(v, false, false);
    }
}

TEST(JSONWriter, MemberNamesAreEscaped) {
    JSONValue o = JSONValue::emptyObject();
    // The name holds a backslash followed by the letter n and then a real newline. They must come
    // out differently, as \\n and \n, or reading back would merge them.
    o[std::string("q\"b\\n\n\xe9")] = JSONValue(1);
    const std::string text = print(o, false, false);
    EXPECT_EQ(text, "{\"q\\\"b\\\\n\\n\\u00e9\":1}");
    EXPECT_TRUE(readBack(text) == o);
    EXPECT_TRUE(readBack(printCheckpoint(o)) == o);
}

TEST(JSONWriter, StreamFormatIsKept) {
    std::ostringstream out;
    out << std::hex << std::setprecision(3) << std::setfill('*');
    const auto flags = out.flags();
    // A pending width would pad the next insertion with '*'. The expected text starts with a bare
    // brace, so the writer must not let it reach the output.
    out << std::setw(10);
    tq::JSONStreamWriter(true, true).write(out, sampleAB());
    EXPECT_EQ(out.flags(), flags);
    EXPECT_EQ(out.precision(), 3);
    EXPECT_EQ(out.fill(), '*');
    EXPECT_EQ(out.str(), "{\n    \"a\" : 0x1,\n    \"b\" : [0x1, 0x2]\n}");
}

TEST(JSONCheckpointWriter, ComponentAndVersionFirst) {
    JSONValue o = JSONValue::emptyObject();
    o["b"] = JSONValue(2);
    o["version"] = JSONValue::array();
    for (uint32_t n : {11u, 8u, 59u}) o["version"].push_back(JSONValue(n));
    o["a"] = JSONValue(1);
    o["component"] = JSONValue("cpu");
    // Byte order would give a, b, component, version. The checkpoint writer moves component and
    // then version to the front and leaves the rest sorted.
    EXPECT_EQ(printCheckpoint(o),
              "{\n    \"component\" : \"cpu\",\n    \"version\" : [11, 8, 59],\n"
              "    \"a\" : 1,\n    \"b\" : 2\n}");

    JSONValue only = JSONValue::emptyObject();
    only["component"] = JSONValue("x");
    // No comma may follow when the moved member is also the last one.
    EXPECT_EQ(printCheckpoint(only), "{\n    \"component\" : \"x\"\n}");

    JSONValue versionOnly = JSONValue::emptyObject();
    versionOnly["version"] = JSONValue(1);
    versionOnly["z"] = JSONValue(2);
    EXPECT_EQ(printCheckpoint(versionOnly), "{\n    \"version\" : 1,\n    \"z\" : 2\n}");

    // The rule holds in nested objects too.
    JSONValue outer = JSONValue::emptyObject();
    outer["n"] = o;
    outer["n"]["inner"] = JSONValue::emptyObject();
    EXPECT_EQ(printCheckpoint(outer),
              "{\n    \"n\" : {\n        \"component\" : \"cpu\",\n"
              "        \"version\" : [11, 8, 59],\n        \"a\" : 1,\n        \"b\" : 2,\n"
              "        \"inner\" : {\n        }\n    }\n}");
    EXPECT_TRUE(readBack(printCheckpoint(outer)) == outer);
}
