// Text helpers of the Orvi layer.
#include <gtest/gtest.h>

#include <cstdlib>

#include "protocol/orvi/OrviStringHelpers.h"

using namespace orvi::r0master;
using Strings = std::vector<std::string>;

TEST(OrviStringHelpers, ParseBool) {
    struct Case {
        const char* text;
        bool value;
        bool error;
    } cases[] = {
        {" Enabled ", true, false}, {"0", false, false},   {"0x10", true, false},
        {"1.5", true, false},       {"0.0", false, false}, {"maybe", false, true},
        {"NO", false, false},       {"y", true, false},    {"", false, true},
        {"-3", true, false},        {"nan", false, false}, {"010", true, false},
    };
    for (const Case& c : cases) {
        bool error = !c.error;
        EXPECT_EQ(parseBool(c.text, error), c.value) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(OrviStringHelpers, SplitJoinTrimReplace) {
    EXPECT_EQ(split("a.b.c", '.'), (Strings{"a", "b", "c"}));
    EXPECT_EQ(split("a.b.c", '.', 1), (Strings{"a", "b.c"}));
    EXPECT_EQ(split("", '.'), Strings{});
    EXPECT_EQ(split("a.", '.'), (Strings{"a", ""}));
    EXPECT_EQ(split("abc", '.'), (Strings{"abc"}));
    EXPECT_EQ(split(" a , b ", ',', 0, true), (Strings{"a", "b"}));
    EXPECT_EQ(join({"a", "b", "c"}, ", "), "a, b, c");
    EXPECT_EQ(join({}, ","), "");
    EXPECT_EQ(trim(" \t\n\r\vx y\v "), "x y");
    EXPECT_EQ(trim(" \t "), "");
    std::string t = "aaa";
    replaceAll(t, "a", "aa");
    EXPECT_EQ(t, "aaaaaa");
    replaceAll(t, "", "x");
    EXPECT_EQ(t, "aaaaaa");
    EXPECT_TRUE(equalsIgnoreCase("MiXed", "mixED"));
    EXPECT_FALSE(equalsIgnoreCase("abc", "abcd"));
    EXPECT_EQ(toLower("ABC-d"), "abc-d");
}

TEST(OrviStringHelpers, NamesAndLiterals) {
    EXPECT_EQ(makeCIdentifier("3d-view"), "_3d_view");
    EXPECT_EQ(makeCIdentifier("x y"), "x_y");
    EXPECT_EQ(makeCIdentifier(""), "");
    EXPECT_TRUE(isSameOrChildName("cpu0.core", "cpu0"));
    EXPECT_FALSE(isSameOrChildName("cpu0.core", "cpu"));
    EXPECT_TRUE(isSameOrChildName("cpu0", "cpu0"));
    EXPECT_TRUE(isSameOrChildName("cpu0", ""));
    struct Case {
        const char* text;
        bool isFloat;
    } cases[] = {{"1.0", true}, {"1e3", true}, {"0x1e3", false}, {"-0x1e", false},
                 {"e", false},  {"12", false}, {"0x1p3", true},  {"10E", true}};
    for (const Case& c : cases) EXPECT_EQ(isFloatLiteral(c.text), c.isFloat) << c.text;
    EXPECT_EQ(jsonQuoteString("a\"\\\b\t\n\f\r\x01\xC3", true),
              "\"a\\\"\\\\\\b\\t\\n\\f\\r\\u0001\xC3\"");
    EXPECT_EQ(jsonQuoteString("x", false), "x");
}

TEST(OrviStringHelpers, EnvironmentNumbersAndFormatting) {
    struct Case {
        const char* value;
        uint64_t expected;
    } cases[] = {{"0x20", 32}, {"010", 8}, {"not a number", 0}, {"12", 12}};
    for (const Case& c : cases) {
        setenv("QN_ORVI_TEST_ENV", c.value, 1);
        EXPECT_EQ(getEnvU64("QN_ORVI_TEST_ENV", 77), c.expected) << c.value;
    }
    unsetenv("QN_ORVI_TEST_ENV");
    EXPECT_EQ(getEnvU64("QN_ORVI_TEST_ENV", 77), 77u);

    std::string longText(5000, 'z');
    EXPECT_EQ(stringprintf("%s", longText.c_str()), longText);
    EXPECT_EQ(stringprintf("%d-%s", 4, "x"), "4-x");
    EXPECT_EQ(formatU64(255, "0x%llx"), "0xff");
    EXPECT_EQ(formatU64(1, std::string(100, 'a').append("%llu").c_str()).size(), 79u);
    EXPECT_NE(getProcessId(), 0u);
}
