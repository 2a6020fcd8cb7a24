// Whole-text wildcard matching and the two malformed-pattern errors.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "host/GlobMatch.h"

namespace {

using namespace std::string_literals;

// The pattern has to cover the text from its first byte to its last: "a*b" accepts "axxb" but not
// "axxbc", because nothing in the pattern can take the final 'c'. A star may also stand for no
// bytes, as "ab" shows. The rows with faulty patterns pin that a fault counts only once matching
// reaches it, so they return false without throwing.
TEST(GlobStyleMatch, Matches) {
    struct Case {
        std::string pattern, text;
        bool matches;
    } cases[] = {
        {"", "", true},
        {"", "a", false},
        {"*", "", true},
        {"*", "anything", true},
        {"a*b", "ab", true},
        {"a*b", "axxb", true},
        {"a*b", "axxbc", false},
        {"*b*", "abc", true},
        {"a**b", "aXb", true},
        {"?", "", false},
        {"?", "x", true},
        {"??", "x", false},
        {"a?c", "abc", true},
        {"abc", "abd", false},
        {"abc", "ab", false},
        {"ABC", "abc", false},  // case-sensitive
        {"[!a-c]x", "dx", true},
        {"[!a-c]x", "bx", false},
        {"[a-c]", "b", true},
        {"[a-c]", "d", false},
        {"[c-a]", "b", false},  // a reversed range adds nothing
        {"[]a]", "]", true},
        {"[]a]", "a", true},
        {"[]a]", "b", false},
        {"[!]a]", "]", false},
        {"[!]a]", "b", true},
        {"[-a]", "-", true},
        {"[!-a]", "-", false},
        {"[!-a]", "b", true},
        {"[a-]", "a", true},
        {"[a-]", "-", true},
        {"[a-]", "b", false},
        {"[a!]", "!", true},  // '!' past the start is an ordinary member
        {"[a-cx-z]", "y", true},
        {"[a-cx-z]", "m", false},
        {"[\x80-\xff]", "\x80", true},
        {"[\x80-\xff]", "\xc8", true},
        {"[\x80-\xff]", "\xff", true},
        {"[\x80-\xff]", "\x7f", false},
        {"[ab]", "ab", false},  // a set takes one byte
        {"\\*", "*", true},
        {"\\*", "a", false},
        {"\\*", "", false},
        {"a\\?c", "a?c", true},
        {"a\\?c", "abc", false},
        {"*[abc", "", false},  // an empty text stops before the faulty set
        {"[abc", "", false},
        {"x\\", "", false},
        {"x\\", "y", false},  // the literal fails first
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a mismatch, and the streamed
    // pattern and text tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(GlobStyleMatch(c.pattern, c.text), c.matches)
            << "pattern '" << c.pattern << "' text '" << c.text << "'";
}

// Each text here carries the match as far as the fault. For "a\" the 'a' is used up first, then
// the backslash has nothing to escape; in "[]" the ']' directly after '[' is a member, so the set
// is never closed.
TEST(GlobStyleMatch, MalformedPatternsThrowTheirTexts) {
    struct Case {
        std::string pattern, text, message;
    } cases[] = {
        {"[abc", "a", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"*[abc", "zz", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"[]", "]", "In GlobStyleMatch(): Runaway ']' in pattern"},
        {"a\\", "a", "In GlobStyleMatch(): '' must not be last char in pattern."},
        {"\\", "x", "In GlobStyleMatch(): '' must not be last char in pattern."},
    };
    for (const auto& c : cases) {
        try {
            GlobStyleMatch(c.pattern, c.text);
            // A normal return would otherwise pass unnoticed, since the message is compared in the
            // handler.
            ADD_FAILURE() << "no exception for '" << c.pattern << "'";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), c.message) << c.pattern;
        }
    }
    EXPECT_STREQ(kGlobRunawayBracketMessage, "In GlobStyleMatch(): Runaway ']' in pattern");
    EXPECT_STREQ(kGlobTrailingBackslashMessage,
                 "In GlobStyleMatch(): '' must not be last char in pattern.");
}

// Forty 'a's hold no 'b', so the match must fail. No time limit is set: a slow matcher would show
// as a test that hangs, not as a failed expectation.
TEST(GlobStyleMatch, ManyStarsStayFast) {
    // Would take exponential time if each run of stars were retried star by star.
    EXPECT_FALSE(GlobStyleMatch("*****************************b", std::string(40, 'a')));
}

}  // namespace
