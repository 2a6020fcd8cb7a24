/*
 * Pins down how bit-field assignment text such as a[7:4]=b[3:0] is split, diagnosed and printed.
 * parseBitSpecList fills a vector whose parts are offsets and lengths, so the same text is needed
 * again to compare or print them. Its result carries ok and a position: kTextEnd when the parser
 * ran to the end of the text, otherwise the offset where it stopped. Diagnostics go to the stream
 * passed in and are compared whole, spacing included.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "framework/checkpoint/BitFieldSpec.h"

using namespace cp;

namespace {

// Both the echoed text and the caret line are indented by four spaces, so caret counts from the
// start of the text. For "a[" a caret of 2 lands one past the last character.
std::string expectedDiagnostic(const std::string& message, const std::string& text,
                               std::size_t caret) {
    return message + ":-\n    " + text + "\n    " + std::string(caret, ' ') + "^-- HERE\n";
}

// An absent part gets a marker of its own, so a missing index cannot pass for one that is present
// but empty.
std::string partText(const std::string& text, const BitSpecPart& p) {
    return p.present ? text.substr(p.start, p.length) : "<absent>";
}

TEST(BitFieldSpec, AcceptedListsAndSpans) {
    struct Side {
        std::string name, msb, lsb;
    };
    struct Case {
        std::string text;
        std::vector<std::pair<Side, Side>> assignments;
    };
    const std::string A = "<absent>";
    // Blanks around a part are trimmed while inner ones stay, as in "3 4". The first colon outside
    // nested brackets splits the index: a[3:1:0] gives msb 3 and lsb 1:0, and the inner ] of
    // a[b[1]:0] does not close the field.
    const Case cases[] = {
        {"a = b, c[3:0] = d[7:4]",
         {{{"a", A, A}, {"b", A, A}}, {{"c", "3", "0"}, {"d", "7", "4"}}}},
        {"a[3] = b[0]", {{{"a", "3", A}, {"b", "0", A}}}},
        {"a[ 3 : 0 ]=b", {{{"a", "3", "0"}, {"b", A, A}}}},
        {"a[b[1]:0]=c", {{{"a", "b[1]", "0"}, {"c", A, A}}}},
        {"a[3:1:0]=c", {{{"a", "3", "1:0"}, {"c", A, A}}}},
        {" \tExtendedID[62:55]=MPAM_PMG,\n ExtendedID[38] = MPAM_NS ",
         {{{"ExtendedID", "62", "55"}, {"MPAM_PMG", A, A}},
          {{"ExtendedID", "38", A}, {"MPAM_NS", A, A}}}},
        {"a[3 4:0]=b", {{{"a", "3 4", "0"}, {"b", A, A}}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ostringstream err;
        std::vector<BitSpecAssignment> out;
        const ParseResult r = parseBitSpecList(err, c.text, out);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.position, kTextEnd);
        EXPECT_EQ(err.str(), "");
        // The loop below indexes c.assignments by out's size, so a mismatch has to stop the test
        // here.
        ASSERT_EQ(out.size(), c.assignments.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            const auto check = [&](const BitSpecSide& got, const Side& want) {
                EXPECT_EQ(partText(c.text, got.name), want.name);
                EXPECT_EQ(partText(c.text, got.msb), want.msb);
                EXPECT_EQ(partText(c.text, got.lsb), want.lsb);
            };
            check(out[i].left, c.assignments[i].first);
            check(out[i].right, c.assignments[i].second);
        }
    }
}

TEST(BitFieldSpec, NumbersInParts) {
    std::ostringstream err;
    std::vector<BitSpecAssignment> out;
    // Bases follow the C prefixes: 0x1f reads as 31, and the leading 0 of 08 announces octal,
    // where 8 is no digit, so the part stays a name.
    ASSERT_TRUE(parseBitSpecList(err, "0x1f[3 4:0x2] = 08", out).ok);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_TRUE(out[0].left.name.isNumber);
    EXPECT_EQ(out[0].left.name.value, 31u);
    EXPECT_TRUE(out[0].left.msb.isNumber);  // only the first word of an expression is read
    EXPECT_EQ(out[0].left.msb.value, 3u);
    EXPECT_TRUE(out[0].left.lsb.isNumber);
    EXPECT_EQ(out[0].left.lsb.value, 2u);
    EXPECT_FALSE(out[0].right.name.isNumber);  // 08 is not octal
}

TEST(BitFieldSpec, SyntaxErrorsEchoTheTextWithTheCaret) {
    // caret and position differ at the end of the text: the caret stands at the text's length,
    // while the position is kTextEnd. For errors inside the text the two are equal.
    struct Case {
        std::string text;
        std::string message;
        std::size_t caret;
        uint64_t position;
    };
    const Case cases[] = {
        {"", "Expected a field name", 0, kTextEnd},
        {"   ", "Expected a field name", 3, kTextEnd},
        {"[3]=b", "Expected a field name", 0, 0},
        {"a[", "Expected ']'", 2, kTextEnd},
        {"a[3:1", "Expected ']'", 5, kTextEnd},
        {"a[3:", "Expected ']'", 4, kTextEnd},
        {"a = b[7", "Expected ']'", 7, kTextEnd},
        {"a[]=b", "Field's MSB expression should be non-zero in length", 2, 2},
        {"a[ ]=b", "Field's MSB expression should be non-zero in length", 3, 3},
        {"a[:0]=b", "Field's MSB expression should be non-zero in length", 2, 2},
        {"a[3:]=b", "Field's LSB expression should be non-zero in length", 4, 4},
        {"a", "Expected '=' but found end of string!", 1, kTextEnd},
        {"a[3] ", "Expected '=' but found end of string!", 5, kTextEnd},
        {"a b", "Expected '='", 2, 2},
        {"a=b,", "Expected a field name", 4, kTextEnd},
        {"a=b, c=d, =e", "Expected a field name", 10, 10},
        {"a=", "Expected a field name", 2, kTextEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::ostringstream err;
        std::vector<BitSpecAssignment> out;
        const ParseResult r = parseBitSpecList(err, c.text, out);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.position, c.position);
        EXPECT_EQ(err.str(), expectedDiagnostic(c.message, c.text, c.caret));
    }
}

TEST(BitFieldSpec, TrailingTextIsLeftToTheCaller) {
    std::ostringstream err;
    std::vector<BitSpecAssignment> out;
    const std::string text = "a=b x";
    const ParseResult r = parseBitSpecList(err, text, out);
    EXPECT_TRUE(r.ok);
    // The blank at offset 3 is skipped before the parser stops, so the position names the x
    // itself.
    EXPECT_EQ(r.position, 4u);
    EXPECT_EQ(out.size(), 1u);
    EXPECT_EQ(err.str(), "");

    // Assignments before a bad one stay in the output.
    out.clear();
    EXPECT_FALSE(parseBitSpecList(err, "a=b, c", out).ok);
    EXPECT_EQ(out.size(), 1u);

    // A bounded range ends where the caller says.
    out.clear();
    const std::string longer = "a=b, c=d";
    // The range 0 to 3 covers "a=b". Reaching a bound given by the caller reports that bound, 3,
    // and not kTextEnd; the comma behind it is not seen.
    const ParseResult bounded = parseBitSpecList(err, longer, out, 0, 3);
    EXPECT_TRUE(bounded.ok);
    EXPECT_EQ(bounded.position, 3u);
    EXPECT_EQ(out.size(), 1u);
}

TEST(BitFieldSpec, Printers) {
    std::ostringstream err;
    std::vector<BitSpecAssignment> out;
    const std::string text = "a[3:y]=b, c = 0x10[4]";
    ASSERT_TRUE(parseBitSpecList(err, text, out).ok);
    std::ostringstream os;
    printBitSpecList(os, text, out);
    // Numeric parts are printed as 16 hex digits whatever their spelling, so 3 and 0x10 come out
    // alike in form; names such as y are copied from the text.
    EXPECT_EQ(os.str(), "a[0x0000000000000003:y]=b, c=0x0000000000000010[0x0000000000000004]");

    // Only the left side is filled in. The right name stays absent, which makes the printer wrap
    // the output in partial:[...] with nothing after the equals sign.
    BitSpecAssignment partial;
    partial.left = out[0].left;
    os.str("");
    printBitSpec(os, text, partial);
    EXPECT_EQ(os.str(), "partial:[a[0x0000000000000003:y]=]");

    const std::string side = "f[ 2 :z ] rest";
    os.str("");
    // scanBitField reads one side without needing an assignment. Text after the closing bracket is
    // kept as trailing, and a bracket that never closes, as in "g[" below, turns the label into
    // mismatched.
    printBitField(os, side, scanBitField(side));
    EXPECT_EQ(os.str(), "bitspec: field:f msb:2(0x0000000000000002) lsb:z trailing:rest");
    os.str("");
    const std::string open = "g[";
    printBitField(os, open, scanBitField(open));
    EXPECT_EQ(os.str(), "mismatched: field:g");
}

}  // namespace
