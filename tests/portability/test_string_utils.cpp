// C literals, splitting, replacing, trimming, comparing and bit-set ranges.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "host/StringUtils.h"

namespace {

using Texts = std::vector<std::string>;
using namespace std::string_literals;

TEST(CLiterals, EscapeChar) {
    struct Case {
        unsigned char c, next;
        bool strict;
        const char* expected;
    } cases[] = {
        {'a', 0, false, "a"},
        {'"', 0, false, "\\042"},
        {'\'', 0, false, "\\'"},
        {'\\', 0, false, "\\\\"},
        {7, 0, false, "\\a"},
        {9, 'x', false, "\\t"},
        {13, 0, false, "\\r"},
        {1, '7', false, "\\001"},  // a following hex digit forces the
                                   // octal form
        {1, 'z', false, "\\x01"},
        {1, 'f', false, "\\001"},
        {12, 0, false, "\\x0c"},
        {200, 0, false, "\\xc8"},
        {'@', 0, false, "@"},
        {'@', 0, true, "\\x40"},
        {'?', '?', false, "?"},
        {'?', '?', true, "\\x3f"},
        {'?', 'a', true, "?"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(escapeChar(c.c, c.next, c.strict), c.expected)
            << int(c.c) << " before " << int(c.next);
}

TEST(CLiterals, EscapeAndQuoteStrings) {
    // Each byte is escaped knowing its successor.
    EXPECT_EQ(escapeCString("\x01"
                            "7\x01z",
                            false),
              "\\0017\\x01z");
    EXPECT_EQ(escapeCString("a??b@", true), "a\\x3f?b\\x40");
    EXPECT_EQ(quoteString("it's", '\''), "'it\\'s'");
    EXPECT_EQ(quoteChar('\n', '\''), "'\\n'");

    EXPECT_EQ(quoteIfNeeded("_name1"), "_name1");
    EXPECT_EQ(quoteIfNeeded("two words"), "\"two words\"");
    EXPECT_EQ(quoteIfNeeded("a\\b\"c"), "\"a\\\\b\\\"c\"");
    EXPECT_EQ(quoteIfNeeded(""), "\"\"");
    EXPECT_EQ(joinStrings({"x", "y z", ""}, ", ", true), "x, \"y z\", \"\"");
    EXPECT_EQ(joinStrings({"x", "y z"}, "|"), "x|y z");
    EXPECT_EQ(joinStrings({}, "|"), "");
}

TEST(CLiterals, QuoteCString) {
    EXPECT_EQ(quoteCString("\0\t\"\xc8"s, false), "\"\\000\\t\\\"\\310\"");
    EXPECT_EQ(quoteCString("\a\b\v\f\r\\\x7f", false), "\"\\a\\b\\v\\f\\r\\\\\\177\"");
    EXPECT_EQ(quoteCString("a\nb", false), "\"a\\nb\"");
    EXPECT_EQ(quoteCString("a\nb", true), "\"a\\n\"\n\"b\"");
}

TEST(CLiterals, UnescapeCString) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"\\101", "A"},  // octal 101 is 65
        {"\\310", "\xc8"},
        {"\\0", "\0"s},
        {"\\1012", "A2"},   // at most three octal digits
        {"\\777", "\xff"},  // low eight bits of 511
        {"\\x4g", "\x04g"},
        {"\\x414", "A4"},  // at most two hex digits
        {"\\xg", "\0g"s},  // no digits: a zero byte
        {"\\a\\b\\f\\n\\r\\t\\v", "\a\b\f\n\r\t\v"},
        {"\\\\\\\"\\'\\q", "\\\"'q"},
        {"end\\", "end"},  // trailing lone backslash dropped
    };
    for (const auto& c : cases) EXPECT_EQ(unescapeCString(c.in), c.out) << c.in;

    // Reading back what the quoting wrote.
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string quoted = quoteCString(all, false);
    EXPECT_EQ(unescapeCString(quoted.substr(1, quoted.size() - 2)), all);
    EXPECT_EQ(unescapeCString(escapeCString(all + "0a", true)), all + "0a");
}

TEST(CLiterals, Unquote) {
    struct Case {
        const char *in, *out;
    } cases[] = {
        {"\"x\"", "x"}, {"'x'", "x"}, {"`x`", "x"}, {"\"\"", ""},   {"\"x'", "\"x'"},
        {"\"", "\""},   {"x", "x"},   {"", ""},     {"(x(", "(x("},
    };
    for (const auto& c : cases) EXPECT_EQ(unquote(c.in), c.out) << c.in;
}

TEST(Splitting, SplitString) {
    struct Case {
        std::string text, delimiters;
        bool skipEmpty;
        Texts expected;
    } cases[] = {
        {"a,,b", ",", false, {"a", "", "b"}},
        {"a,,b", ",", true, {"a", "b"}},
        {",a;b,", ",;", false, {"", "a", "b", ""}},
        {",a;b,", ",;", true, {"a", "b"}},
        {"", ",", false, {}},
        {"abc", ",", false, {"abc"}},
    };
    for (const auto& c : cases) {
        Texts out{"stale"};
        splitString(c.text, c.delimiters, c.skipEmpty, out);
        EXPECT_EQ(out, c.expected) << c.text;
    }
    Texts out{"kept"};
    splitString("x y", " ", true, out, true);
    EXPECT_EQ(out, (Texts{"kept", "x", "y"}));
}

TEST(Splitting, SplitQuoted) {
    EXPECT_EQ(splitQuoted("", ',', false, false), Texts{});
    EXPECT_EQ(splitQuoted("a,\"b,c\",'d,e',", ',', false, false),
              (Texts{"a", "\"b,c\"", "'d,e'", ""}));
    EXPECT_EQ(splitQuoted(" a , \"b,\\\"c\" ", ',', true, true), (Texts{"a", "b,\\\"c"}));
    EXPECT_EQ(splitQuoted("'it\\'s,x',y", ',', false, true), (Texts{"it\\'s,x", "y"}));
    EXPECT_EQ(splitQuoted("\"open,x", ',', false, false), (Texts{"\"open,x"}));
}

TEST(Replacing, ReplacementsNeverRescanInsertedText) {
    struct Case {
        std::string text, search, replacement, result;
        int count;
    } cases[] = {
        {"aaa", "a", "aa", "aaaaaa", 3}, {"abab", "ab", "b", "bb", 2}, {"aaaa", "aa", "x", "xx", 2},
        {"none", "x", "y", "none", 0},   {"text", "", "y", "text", 0},
    };
    for (const auto& c : cases) {
        std::string a = c.text, b = c.text;
        EXPECT_EQ(replaceEvery(a, c.search, c.replacement), c.count) << c.text;
        EXPECT_EQ(a, c.result);
        EXPECT_EQ(replaceAll(b, c.search, c.replacement), c.count) << c.text;
        EXPECT_EQ(b, c.result);
    }
    std::string path = "a\\b\\c";
    toForwardSlashes(path);
    EXPECT_EQ(path, "a/b/c");
}

TEST(Trimming, SpacesBlanksAndCase) {
    struct Case {
        std::string in, out;
    } spaces[] = {{" \t\na b\r\v\f ", "a b"}, {"   ", ""}, {"", ""}, {"x", "x"}};
    for (const auto& c : spaces) {
        std::string t = c.in;
        trimSpaces(t);
        EXPECT_EQ(t, c.out);
    }
    struct Case blanks[] = {
        {"a \t\nb  \n\nc \t", "a\nb\n\nc"},
        {"  lead kept \n", "  lead kept\n"},
        {"in ner", "in ner"},
        {" \t", ""},
        {"x\r \n", "x\r\n"},  // only blanks and tabs go
    };
    for (const auto& c : blanks) {
        std::string t = c.in;
        trimTrailingBlanks(t);
        EXPECT_EQ(t, c.out);
    }
    EXPECT_EQ(toLowerCopy("MiXeD 1\xc8"), "mixed 1\xc8");
    EXPECT_EQ(toUpperCopy("MiXeD 1"), "MIXED 1");
}

TEST(TestsAndExtracts, PrefixesSuffixesIdentifiers) {
    EXPECT_TRUE(startsWith("abc", ""));
    EXPECT_TRUE(startsWith("abc", "ab"));
    EXPECT_FALSE(startsWith("ab", "abc"));
    EXPECT_TRUE(hasPrefix("abc", "ab"));
    EXPECT_FALSE(hasPrefix("a", "ab"));
    EXPECT_TRUE(hasSuffix("abc", "bc"));
    EXPECT_FALSE(hasSuffix("c", "bc"));
    EXPECT_TRUE(hasSuffix("abc", ""));

    for (const char* yes : {"a", "_", "_a1", "Z9_"}) EXPECT_TRUE(isCIdentifier(yes)) << yes;
    for (const char* no : {"", "1a", "a-b", "a b", "\xc8"}) EXPECT_FALSE(isCIdentifier(no)) << no;
    EXPECT_FALSE(isCIdentifier(nullptr));

    EXPECT_EQ(commonPrefix("abcd", "abxd"), "ab");
    EXPECT_EQ(commonPrefix("ab", "abc"), "ab");
    EXPECT_EQ(commonSuffix("xbcd", "ycd"), "cd");
    EXPECT_EQ(commonSuffix("abc", "x"), "");
    std::string t = "prefix-one";
    truncateToCommonPrefix(t, "prefix-two");
    EXPECT_EQ(t, "prefix-");

    EXPECT_STREQ(baseName("a/b\\c"), "b\\c");  // the last slash wins over a later backslash
    EXPECT_STREQ(baseName("a\\b\\c"), "c");
    EXPECT_STREQ(baseName("/x/y"), "y");
    EXPECT_STREQ(baseName("plain"), "plain");
    EXPECT_STREQ(baseName("dir/"), "");

    EXPECT_TRUE(fileExists("/"));
    EXPECT_FALSE(fileExists("/nonexistent-qn-file"));
}

TEST(FixedFields, CopyAtMostSizeMinusOneBytesAndTerminate) {
    struct Case {
        std::string text;
        const char* stored;
        bool fitted;
    } cases[] = {
        {"", "", true},
        {"abc", "abc", true},
        {"abcd", "abc", false},  // four bytes leave room for three and the NUL
        {"abcdefgh", "abc", false},
    };
    for (const auto& c : cases) {
        char field[6];
        std::memset(field, 'X', sizeof field);
        EXPECT_EQ(copyToFixedField(field, 4, c.text), c.fitted) << c.text;
        EXPECT_STREQ(field, c.stored) << c.text;
        EXPECT_EQ(field[4], 'X') << "wrote past the field: " << c.text;
    }
    char record[1024];
    EXPECT_FALSE(copyToFixedField(record, std::string(2000, 'n')));
    EXPECT_EQ(std::strlen(record), 1023u);
    char none[1] = {'X'};
    EXPECT_FALSE(copyToFixedField(none, 0, "a"));
    EXPECT_EQ(none[0], 'X');
}

TEST(BitSetRanges, RunsFromHighToLow) {
    struct Case {
        std::uint64_t bits;
        const char* text;
    } cases[] = {
        {0x2F, "5, 3-0"}, {0x1, "0"},         {0, ""},
        {~0ULL, "63-0"},  {1ULL << 63, "63"}, {0xC000000000000003ULL, "63-62, 1-0"},
        {0x5, "2, 0"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        formatBitSetRanges(out, c.bits);
        EXPECT_EQ(out.str(), c.text) << std::hex << c.bits;
    }
}

}  // namespace
