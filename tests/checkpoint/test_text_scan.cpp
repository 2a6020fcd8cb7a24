/*
 * Pins down the results of the text scanners, mostly through tables of literal strings with the
 * expected positions, flags and values. Positions are offsets from the beginning of the whole
 * string, also when the scan starts later. kTextEnd has two roles: as an end argument it means the
 * end of the string, and as a result it says that the scan ran to that end. A numeric end argument
 * that is reached comes back as the same number instead. The tests go from single words and
 * numbers to key/value tokens, lists and names, and several chain calls by passing one result's
 * next as the following start.
 */
#include <gtest/gtest.h>

#include <iomanip>
#include <sstream>

#include "framework/checkpoint/TextScan.h"

using namespace cp;

namespace {

// Arguments of one scanWord call, then the expected result. The more flag means that the range
// went on after the word, not that another word exists: "ab" followed only by blanks still gives
// true.
struct WordCase {
    std::string text;
    uint64_t start, end;
    uint64_t wStart, wLength, wNext;
    bool more;
};

TEST(TextScan, ScanWordPositionsAndEndArgument) {
    // In the first row the blanks at 0 and 1 are skipped, the word covers 2 and 3, and next passes
    // the blanks at 4 and 5 to reach 6. A range of blanks keeps its start and reports length 0,
    // while a start beyond the end is pulled back to the end.
    const WordCase cases[] = {
        {"  ab  cd", 0, kTextEnd, 2, 2, 6, true},
        {"ab", 0, kTextEnd, 0, 2, kTextEnd, false},
        {"ab   ", 0, kTextEnd, 0, 2, kTextEnd, true},
        {"ab   ", 0, 5, 0, 2, 5, true},
        {"   ", 1, kTextEnd, 1, 0, kTextEnd, false},
        {"", 0, kTextEnd, kTextEnd, 0, kTextEnd, false},
        {"abc", 2, 2, 2, 0, 2, false},
        {"abc", kTextEnd, 3, 3, 0, 3, false},
        {"a\rb c", 0, kTextEnd, 0, 3, 4, true},  // CR is not a blank
        {"ab cd", 0, 4, 0, 2, 3, true},          // the range end cuts the second word
        {"ab cd", 1, 2, 1, 1, 2, false},
    };
    for (const auto& c : cases) {
        const WordScan w = scanWord(c.text, c.start, c.end);
        SCOPED_TRACE("'" + c.text + "' from " + std::to_string(c.start));
        EXPECT_EQ(w.start, c.wStart);
        EXPECT_EQ(w.length, c.wLength);
        EXPECT_EQ(w.next, c.wNext);
        EXPECT_EQ(w.moreFollows, c.more);
    }
}

TEST(TextScan, ScanNumberForms) {
    // The trailing flag permits other characters directly after the digits within the same word.
    // Without it the whole word must be a number.
    struct Case {
        std::string text;
        bool trailing;
        bool ok, overflow;
        uint64_t value, next;
    };
    // The prefix picks the base: 0x or 0X is hexadecimal and a leading 0 is octal, so "010" is 8
    // and "08" stops after its first digit. A minus sign negates modulo 2^64, which turns -1 into
    // the largest value, but a magnitude of 2^64 is an overflow with either sign.
    const Case cases[] = {
        {"0x10", false, true, false, 16, kTextEnd},
        {"010", false, true, false, 8, kTextEnd},
        {"+5", false, true, false, 5, kTextEnd},
        {"18446744073709551615", false, true, false, ~uint64_t(0), kTextEnd},
        {"18446744073709551616", false, false, true, 0, 0},
        {"-1", false, true, false, ~uint64_t(0), kTextEnd},
        {"-18446744073709551616", false, false, true, 0, 0},
        {"0XfF", false, true, false, 255, kTextEnd},
        {"12abc", false, false, false, 0, 0},
        {"12abc", true, true, false, 12, 2},
        {"08", false, false, false, 0, 0},
        {"08", true, true, false, 0, 1},
        {"0x", true, true, false, 0, 1},  // "0" then trailing x
        {"0x", false, false, false, 0, 0},
        {"abc", true, false, false, 0, 0},
        {"-", false, false, false, 0, 0},
        {"  7  rest", false, true, false, 7, 5},  // only the first word is read
        {"  42", false, true, false, 42, kTextEnd},
        {"x 42", false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("'" + c.text + "' trailing=" + std::to_string(c.trailing));
        const NumberScan n = scanNumber(c.text, 0, kTextEnd, c.trailing);
        EXPECT_EQ(n.ok, c.ok);
        EXPECT_EQ(n.overflow, c.overflow);
        // The value is compared only for successful scans, so the 0 in the failing rows is a
        // filler and not a promise.
        if (c.ok) {
            EXPECT_EQ(n.value, c.value);
        }
        // On failure next stays where the word began. On success with trailing text it is the
        // first unread character, as in "12abc", where it is 2.
        EXPECT_EQ(n.next, c.next);
    }
    // An empty range is not a number and leaves next as the word scan gave it.
    const NumberScan empty = scanNumber("   ", 0, kTextEnd);
    EXPECT_FALSE(empty.ok);
    EXPECT_EQ(empty.next, kTextEnd);

    EXPECT_EQ(readNumber("0x20"), std::make_pair(true, uint64_t(32)));
    // Twenty nines are more than 2^64 - 1, so the overflow shows up as a false first member.
    EXPECT_FALSE(readNumber("99999999999999999999").first);
    EXPECT_TRUE(scanNumberWithTrailing("3]").ok);
}

TEST(TextScan, NumberWordsAreReadFromAtMost63Characters) {
    const std::string w63 = std::string(62, '0') + "7";
    // The only nonzero digit is the 64th character, so the value read tells whether that character
    // was taken into account.
    const std::string w64 = std::string(63, '0') + "7";
    const NumberScan a = scanNumber(w63);
    EXPECT_TRUE(a.ok);
    EXPECT_EQ(a.value, 7u);

    // The number stops at the length limit with one character of the word left over, which is an
    // error unless trailing text is allowed.
    const NumberScan b = scanNumber(w64);
    EXPECT_FALSE(b.ok);
    EXPECT_EQ(b.next, 0u);

    const NumberScan c = scanNumber(w64, 0, kTextEnd, true);
    EXPECT_TRUE(c.ok);
    EXPECT_EQ(c.value, 0u);
    EXPECT_EQ(c.next, 63u);  // the 64th character is left as trailing text
}

TEST(TextScan, KeyValueTokens) {
    const std::string env = "percent_aligned_host_page=30,percent_aligned_1KiB=20";
    // The first token fills offsets 0 to 27 and the comma sits at 28, so next is 29, just past the
    // separator.
    KeyValueToken t = scanKeyValueToken(env, ",", 0, kTextEnd);
    EXPECT_TRUE(t.hasKey);
    EXPECT_TRUE(t.hasValue);
    EXPECT_EQ(env.substr(t.keyStart, t.keyLength), "percent_aligned_host_page");
    EXPECT_EQ(env.substr(t.valueStart, t.valueLength), "30");
    EXPECT_EQ(t.separator, ',');
    EXPECT_EQ(t.next, 29u);
    // The value's bounds become the range of the number scan, which keeps the comma and the second
    // token out of it.
    const std::pair<bool, uint64_t> v = readNumber(env, t.valueStart, t.valueStart + t.valueLength);
    EXPECT_EQ(v, std::make_pair(true, uint64_t(30)));

    // Feeding next back in as the start walks the list. The last token reports separator 0 because
    // the string ended without one.
    t = scanKeyValueToken(env, ",", t.next, kTextEnd);
    EXPECT_EQ(env.substr(t.keyStart, t.keyLength), "percent_aligned_1KiB");
    EXPECT_EQ(env.substr(t.valueStart, t.valueLength), "20");
    EXPECT_EQ(t.separator, 0);
    EXPECT_EQ(t.next, kTextEnd);

    struct Case {
        std::string text;
        const char* sep;
        bool hasKey, hasValue;
        std::string key, value;
        uint64_t next;
        char separator;
    };
    // With a null separator list only blanks part the tokens, and blanks around the "=" belong to
    // the token. Just the first "=" splits, so the value of "a=b=c" is "b=c". A separator with
    // nothing before it still counts: ",x" has no key but moves next to 1.
    const Case cases[] = {
        {"a=1 b", nullptr, true, true, "a", "1", 4, 0},
        {"a = 1 b", nullptr, true, true, "a", "1", 6, 0},
        {"a=b=c", nullptr, true, true, "a", "b=c", kTextEnd, 0},
        {"key", nullptr, true, false, "key", "", kTextEnd, 0},
        {"key other", nullptr, true, false, "key", "", 4, 0},
        {",x", ",", false, false, "", "", 1, ','},
        {"a=1,", ",", true, true, "a", "1", kTextEnd, ','},  // final separator: end of string
        {"a b,c", ",", true, false, "a", "", 2, 0},          // another token before the separator
        {"   ", ",", false, false, "", "", kTextEnd, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const KeyValueToken k = scanKeyValueToken(c.text, c.sep, 0, kTextEnd);
        EXPECT_EQ(k.hasKey, c.hasKey);
        EXPECT_EQ(k.hasValue, c.hasValue);
        // substr throws when its start lies beyond the string, so a position is used only after
        // its flag says that it is there.
        if (k.hasKey) {
            EXPECT_EQ(c.text.substr(k.keyStart, k.keyLength), c.key);
        }
        if (k.hasValue) {
            EXPECT_EQ(c.text.substr(k.valueStart, k.valueLength), c.value);
        }
        EXPECT_EQ(k.next, c.next);
        EXPECT_EQ(k.separator, c.separator);
    }

    // An empty value starts just after the "=".
    const std::string kv = "key =  ";
    // The end is passed as the number 7, so next comes back as 7 and not as kTextEnd.
    t = scanKeyValueToken(kv, nullptr, 0, kv.size());
    EXPECT_TRUE(t.hasValue);
    EXPECT_EQ(t.valueLength, 0u);
    EXPECT_EQ(t.valueStart, 5u);
    EXPECT_EQ(t.next, kv.size());
    const std::string kv2 = "key =";
    // Here the "=" is the last character, so the empty value would start at the string's length
    // and kTextEnd is reported instead. hasValue is still true, which means valueStart must not be
    // used as an offset without looking at it first.
    t = scanKeyValueToken(kv2, nullptr, 0, kTextEnd);
    EXPECT_TRUE(t.hasValue);
    EXPECT_EQ(t.valueStart, kTextEnd);
}

TEST(TextScan, PrintKeyValueToken) {
    const std::string text = "a=1,rest";
    std::ostringstream os;
    printKeyValueToken(os, scanKeyValueToken(text, ",", 0, kTextEnd), text);
    EXPECT_EQ(os.str(), "(a)=(1)+[,]+'rest'");
    // Empties the buffer so that the second comparison sees only the second token.
    os.str("");
    const std::string text2 = "k=";
    // An empty value prints as <null>, and a token that ended the text prints end-of-string in
    // place of a separator and the quoted rest.
    printKeyValueToken(os, scanKeyValueToken(text2, nullptr, 0, kTextEnd), text2);
    EXPECT_EQ(os.str(), "(k)=(<null>)+end-of-string");
}

TEST(TextScan, RangeAndNumberLists) {
    using Pairs = std::vector<std::pair<uint64_t, uint64_t>>;
    struct Case {
        std::string text;
        Pairs entries;
        uint64_t result;
    };
    // A result of kTextEnd means that the whole list was read; another value is the offset where
    // reading stopped, with the entries before it kept. A bad upper bound costs only the bound:
    // "4-x" yields 4 alone and stops at the dash, offset 1. A final comma is not consumed, so
    // "1,2," stops at 3.
    const Case cases[] = {
        {"1,3-5,0x10", {{1, 1}, {3, 5}, {16, 16}}, kTextEnd},
        {"1,2,", {{1, 1}, {2, 2}}, 3},
        {"4-x", {{4, 4}}, 1},
        {"4-", {{4, 4}}, 1},
        {"1 , 3 - 5", {{1, 1}, {3, 5}}, kTextEnd},
        {"1;2", {{1, 1}}, 1},
        {"zz", {}, 0},
        {"1,zz", {{1, 1}}, 2},
        {"", {}, kTextEnd},
        {"3-5x", {{3, 5}}, 3},
        {"3-5,", {{3, 5}}, 3},
        {"99999999999999999999", {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Pairs out;
        EXPECT_EQ(parseRangeList(c.text, out, 0, kTextEnd), c.result);
        EXPECT_EQ(out, c.entries);
    }

    std::vector<RangeEntry> with;
    EXPECT_EQ(parseRangeListWith("1..4,7", '.', with, 0, kTextEnd), 1u);  // ".4" is no bound
    ASSERT_EQ(with.size(), 1u);
    with.clear();
    EXPECT_EQ(parseRangeListWith("1:4,7", ':', with, 0, kTextEnd), kTextEnd);
    ASSERT_EQ(with.size(), 2u);
    EXPECT_TRUE(with[0].hasHigh);
    EXPECT_EQ(with[0].high, 4u);
    // A single number leaves high at 0 here, so hasHigh has to be asked first. parseRangeList
    // instead repeats the number as both bounds.
    EXPECT_FALSE(with[1].hasHigh);
    EXPECT_EQ(with[1].low, 7u);
    EXPECT_EQ(with[1].high, 0u);

    std::vector<uint64_t> nums;
    // The two list parsers differ on this text: parseRangeList returns 2, the start of the bad
    // item, and this one returns 1.
    EXPECT_EQ(parseNumberList("1,zz", nums, 0, kTextEnd), 1u);  // the comma before the bad item
    EXPECT_EQ(nums, std::vector<uint64_t>{1});
    nums.clear();
    EXPECT_EQ(parseNumberList("zz", nums, 0, kTextEnd), 0u);
    nums.clear();
    EXPECT_EQ(parseNumberList("1, 2 ,3", nums, 0, kTextEnd), kTextEnd);
    EXPECT_EQ(nums, (std::vector<uint64_t>{1, 2, 3}));
    nums.clear();
    // A dash has no meaning in a plain number list, so reading stops at it after the 1.
    EXPECT_EQ(parseNumberList("1-2", nums, 0, kTextEnd), 1u);
    nums.clear();
    // A bounded range stops inside the text.
    EXPECT_EQ(parseNumberList("5,6|junk", nums, 0, 3), 3u);
    EXPECT_EQ(nums, (std::vector<uint64_t>{5, 6}));
}

TEST(TextScan, ScopedNamesAndProtocolIds) {
    // The position is kTextEnd both for a complete name and for one that broke off too early, such
    // as "A::", so ok is what separates the two. Other failures give the offset of the first
    // character that does not fit.
    struct Case {
        std::string text;
        bool ok;
        uint64_t position;
    };
    // An id is a scoped name, exactly one dot and one identifier. "A.b.c" fails at its second dot,
    // offset 3, and "A::B" fails at the end because the dot never came.
    const Case protocolIds[] = {
        {"ZYL::pv.PVBus", true, kTextEnd},
        {"ZYL::Builtin.ControlProtocol", true, kTextEnd},
        {"ZYL::tq.Signal", true, kTextEnd},
        {"a.b", true, kTextEnd},
        {"A::B::c.D", true, kTextEnd},
        {"A::B", false, kTextEnd},
        {"A::.b", false, 3},
        {"A.b.c", false, 3},
        {"A.", false, kTextEnd},
        {"1A.b", false, 0},
        {"", false, kTextEnd},
        {".b", false, 0},
        {"A:b.c", false, 1},
        {"A::", false, kTextEnd},
        {"A.1", false, 2},
        {"A b.c", false, 1},
    };
    for (const auto& c : protocolIds) {
        SCOPED_TRACE(c.text);
        const ParseResult r = checkProtocolId(c.text);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.position, c.position);
    }
    // A lone colon is blamed itself, so "a:" fails at 1, whereas "a::" is a whole separator and
    // fails at the end for want of a name.
    const Case scoped[] = {
        {"a", true, kTextEnd}, {"a::b_1", true, kTextEnd}, {"a:", false, 1},
        {"a:::b", false, 3},   {"a::", false, kTextEnd},   {"", false, kTextEnd},
        {"_x::9", false, 4},
    };
    for (const auto& c : scoped) {
        SCOPED_TRACE(c.text);
        const ParseResult r = scanScopedName(c.text);
        EXPECT_EQ(r.ok, c.ok);
        EXPECT_EQ(r.position, c.position);
    }
    // A bounded range: the name ends at the end argument, which is returned as given.
    const ParseResult bounded = checkProtocolId("x.y junk", 0, 3);
    EXPECT_TRUE(bounded.ok);
    EXPECT_EQ(bounded.position, 3u);
}

TEST(TextScan, IdentifiersTrimmingAndPredicates) {
    // A leading digit is kept behind an added underscore, and an empty text becomes "_", so both
    // results are identifiers.
    EXPECT_EQ(toIdentifier("9 lives"), "_9_lives");
    EXPECT_EQ(toIdentifier(""), "_");
    // Replacement works byte by byte: the two bytes of the UTF-8 letter give two underscores.
    EXPECT_EQ(toIdentifier("a.b\xC3\xA9"), "a_b__");
    EXPECT_TRUE(isIdentifier("_a9"));
    EXPECT_FALSE(isIdentifier("9a"));
    EXPECT_FALSE(isIdentifier(""));
    EXPECT_FALSE(isIdentifier("a-b"));

    std::string s = " \t a b \n";
    trimWhitespace(s);
    EXPECT_EQ(s, "a b");
    // Carriage return is not trimmed, in line with scanWord and isBlank, which do not treat it as
    // a blank either.
    s = "\r";
    trimWhitespace(s);
    EXPECT_EQ(s, "\r");
    s = " \t\n ";
    trimWhitespace(s);
    EXPECT_EQ(s, "");

    EXPECT_TRUE(isBlank(""));
    EXPECT_TRUE(isBlank(" \t\n"));
    EXPECT_FALSE(isBlank(" \r"));
    EXPECT_EQ(skipBlanks("  x", 0, kTextEnd), 2u);
    // Running out of text gives kTextEnd and not the length 3.
    EXPECT_EQ(skipBlanks("   ", 0, kTextEnd), kTextEnd);
    EXPECT_TRUE(endsWith("abc", "bc"));
    EXPECT_FALSE(endsWith("c", "bc"));
}

TEST(TextScan, StreamHex64RestoresTheStream) {
    std::ostringstream os;
    // Sets a fill character and base that differ from those the hex output needs, so the padded 10
    // below shows whether both came back.
    os << std::dec << std::setfill('*');
    streamHex64(os, 255);
    os << std::setw(4) << 10;
    EXPECT_EQ(os.str(), "0x00000000000000ff**10");

    std::ostringstream up;
    // Uppercase reaches the digits but not the "0x" prefix, showbase adds no second prefix, and
    // left alignment does not move the zeros. The 0XA printed afterwards shows that the caller's
    // flags are still in force.
    up << std::uppercase << std::showbase << std::left;
    streamHex64(up, 0xabcULL) << " " << std::hex << 10;
    EXPECT_EQ(up.str(), "0x0000000000000ABC 0XA");
}

}  // namespace
