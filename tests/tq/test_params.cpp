// The parameter bag: typed reads and writes, child bags, assignments and substitution.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "framework/tq/param/Params.h"

using tq::Params;

namespace {

TEST(Params, IntegerReadsFollowTheirConversionRules) {
    struct Case {
        const char* text;
        // An int read keeps the low 32 bits of the 64-bit value, so 4294967296 gives 0. The last
        // row works the same way: -(2^63+1) wraps modulo 2^64 to 2^63-1, whose low 32 bits are all
        // ones, hence -1.
        int asInt;
        // An unsigned read clamps at 4294967295 instead of cutting, so 4294967296 gives the
        // maximum where the int read gives 0.
        unsigned int asUnsigned;
        // This read clamps to the signed 32-bit range at both ends, so 0xFFFFFFFF gives INT_MAX
        // and not -1.
        int asLong32;
        long long asLongLong;
    } cases[] = {
        {"-1", -1, 4294967295u, -1, -1},
        {"0xFFFFFFFF", -1, 4294967295u, INT_MAX, 4294967295LL},
        {"4294967295", -1, 4294967295u, INT_MAX, 4294967295LL},
        {"4294967296", 0, 4294967295u, INT_MAX, 4294967296LL},
        {"0x80000000", INT_MIN, 0x80000000u, INT_MAX, 0x80000000LL},
        {"010", 8, 8u, 8, 8},
        {"0x1F", 31, 31u, 31, 31},
        {" 42 ", 42, 42u, 42, 42},
        {"12abc", 12, 12u, 12, 12},
        {"abc", 0, 0u, 0, 0},
        {"-9223372036854775809", -1, 4294967295u, INT_MIN, LLONG_MIN},
    };
    for (const Case& c : cases) {
        Params p;
        p["v"] = c.text;
        // No row expects 99, so the "abc" row shows that text without a number still returns true
        // and writes 0.
        int i = 99;
        unsigned int u = 99;
        int l32 = 99;
        long long ll = 99;
        EXPECT_TRUE(p["v"].get(i));
        EXPECT_TRUE(p["v"].get(u));
        EXPECT_TRUE(p["v"].getLong32(l32));
        EXPECT_TRUE(p["v"].get(ll));
        EXPECT_EQ(i, c.asInt) << c.text;
        EXPECT_EQ(u, c.asUnsigned) << c.text;
        EXPECT_EQ(l32, c.asLong32) << c.text;
        EXPECT_EQ(ll, c.asLongLong) << c.text;
    }
}

TEST(Params, SixtyFourBitTargetsKeepTheWholeValue) {
    // uint64_t is unsigned long here: the read must not cut it to 32 bits.
    Params p;
    p["big"] = "0x123456789";
    uint64_t value = 0;
    EXPECT_TRUE(p["big"].get(value));
    // A cut to 32 bits would leave 0x23456789.
    EXPECT_EQ(value, 0x123456789ull);
    EXPECT_EQ(static_cast<unsigned long long>(p["big"]), 0x123456789ull);
}

TEST(Params, AbsentNamesLeaveTargetsAloneAndConvertToZero) {
    const Params p;
    // The starting values differ from zero, false and empty, so a read that wrote a default would
    // show.
    int i = 7;
    bool b = true;
    std::string s = "keep";
    EXPECT_FALSE(p["x"].get(i));
    EXPECT_FALSE(p["x"].get(b));
    EXPECT_FALSE(p["x"].get(s));
    EXPECT_EQ(i, 7);
    EXPECT_TRUE(b);
    EXPECT_EQ(s, "keep");
    EXPECT_EQ(static_cast<int>(p["x"]), 0);
    EXPECT_FALSE(static_cast<bool>(p["x"]));
    EXPECT_EQ(&p.getString("x"), &p.getString("y"));  // the shared empty text
    EXPECT_TRUE(p.empty());                           // reading never creates
}

// The text is compared exactly: unlike the integer reads, which accept " 42 ", a space beside
// "false" makes it true, and "00" is true although its number is zero.
TEST(Params, BoolRule) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {{"", false},      {"0", false},     {"false", false}, {"FALSE", false},
                 {"False", false}, {"false ", true}, {"no", true},     {"00", true},
                 {"fAlse", true},  {" false", true}, {"1", true}};
    for (const Case& c : cases) {
        Params p;
        p["b"] = c.text;
        bool value = !c.value;
        EXPECT_TRUE(p["b"].get(value));
        EXPECT_EQ(value, c.value) << "'" << c.text << "'";
    }
}

TEST(Params, WritesStoreDecimalTextAndCopyEntries) {
    Params p;
    p["t"] = true;
    p["f"] = false;
    p["n"] = -5LL;
    // The largest 64-bit value would come out as "-1" if it went through a signed type.
    p["u"] = 18446744073709551615ULL;
    p["copy"] = p["n"];
    // Copying from an absent name creates the target with empty text but does not create the
    // source name.
    p["missing"] = p["nothing"];
    EXPECT_EQ(p.getString("t"), "1");
    EXPECT_EQ(p.getString("f"), "0");
    EXPECT_EQ(p.getString("n"), "-5");
    EXPECT_EQ(p.getString("u"), "18446744073709551615");
    EXPECT_EQ(p.getString("copy"), "-5");
    EXPECT_TRUE(p.contains("missing"));
    EXPECT_EQ(p.getString("missing"), "");
    EXPECT_FALSE(p.contains("nothing"));
    Params copy = p;
    copy["n"] = "changed";
    EXPECT_EQ(p.getString("n"), "-5");
}

TEST(Params, ChildParamsSplitAtTheFirstDot) {
    Params p;
    p["cpu.a"] = "1";
    p["cpu.b.c"] = "2";
    p["cpu"] = "3";
    p[".x"] = "4";
    p["cpux.a"] = "5";
    p["cpu."] = "6";
    p["cpu-x.a"] = "7";  // sorts before "cpu."
    p["cpu/x.a"] = "8";  // sorts after every "cpu." name
    p["cpu.z"] = "9";
    p["bus.cpu.a"] = "10";
    // The prefix must end exactly at the first dot: "cpu.b.c" becomes "b.c" and "cpu." becomes the
    // empty name, while plain "cpu", "cpux.a" and "bus.cpu.a" stay out. In byte order "cpu-x.a"
    // lies between "cpu" and "cpu.", so a scan that starts at "cpu" and stops at the first
    // mismatch would find nothing.
    Params child = p.getChildParams("cpu");
    Params expected;
    expected["a"] = "1";
    expected["b.c"] = "2";
    expected[""] = "6";
    expected["z"] = "9";
    EXPECT_EQ(child, expected);
    EXPECT_TRUE(p.getChildParams("").empty());
    // "cpu.b.c" belongs to the child "cpu", so a name that itself holds a dot selects nothing.
    EXPECT_TRUE(p.getChildParams("cpu.b").empty());

    Params parent;
    parent.setChildParams("uart", expected);
    EXPECT_EQ(parent.getString("uart.b.c"), "2");
    parent.merge(p);
    EXPECT_EQ(parent.getString("cpux.a"), "5");
}

TEST(Params, ParseAssignment) {
    Params p;
    EXPECT_TRUE(p.parseAssignment(" a = b=c "));
    EXPECT_EQ(p.getString("a"), "b=c");
    // An empty name or an empty value is refused, also when only spaces follow the equals sign,
    // and nothing is stored.
    for (const char* bad : {"=x", "x=", "x = ", "novalue"})
        EXPECT_FALSE(p.parseAssignment(bad)) << bad;
    EXPECT_EQ(p.size(), 1u);
}

TEST(Params, Substitution) {
    Params p;
    p["A"] = "1";
    p["B"] = "22";
    p["LONG"] = "abcdef";
    struct Case {
        const char* text;
        const char* result;
        // Each error pairs the name with the index just after "$" or "${": in "x=$UNKNOWN" the
        // name starts at 3. The failed reference stays in the result as written.
        Params::SubstitutionErrors errors;
    } cases[] = {
        {"$A and ${B} cost $$5", "1 and 22 cost $5", {}},
        {"x=$UNKNOWN y=$A", "x=$UNKNOWN y=1", {{"UNKNOWN", 3}}},
        {"${LONG}$", "abcdef$", {{"", 8}}},
        {"a ${open", "a ${open", {{"open", 4}}},
        {"$", "$", {{"", 1}}},
        {"${}$-$1", "${}$-$1", {{"", 2}, {"", 4}, {"", 6}}},
        {"$A1$B", "$A122", {{"A1", 1}}},
    };
    for (const Case& c : cases) {
        Params::SubstitutionErrors errors;
        EXPECT_EQ(p.substituteParameters(c.text, errors), c.result) << c.text;
        EXPECT_EQ(errors, c.errors) << c.text;
    }
    Params::SubstitutionErrors errors;
    // The last argument is an end position, not a length: five characters from 3 would also cover
    // the third reference, at 6.
    EXPECT_EQ(p.substituteParameters("$A $A $A", errors, 3, 5), "$A 1 $A");
    // A start beyond the end of the text returns it unchanged and reports no error.
    EXPECT_EQ(p.substituteParameters("$A", errors, 5), "$A");
    EXPECT_TRUE(errors.empty());
}

}  // namespace
