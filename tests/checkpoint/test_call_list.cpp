/*
 * Checks two parsers for call-like text such as f(a, g(b)). parseCallList yields a flat list in
 * which each element has a name and argument texts, with nested calls left unparsed inside an
 * argument. parseCallTree turns the nesting into nodes owned through the returned root. Both
 * report a position, kTextEnd or the offset where they stopped; the list parser also writes a
 * diagnostic if it is given a stream.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "framework/checkpoint/CallList.h"

using namespace cp;

namespace {

std::vector<std::string> argTexts(const CallElement& e) {
    std::vector<std::string> v;
    for (const auto& a : e.arguments) v.push_back(a.text);
    return v;
}

// The caret line must put "^" under the reported character of the echoed text.
void expectCaretUnder(const std::string& diagnostic, const std::string& message,
                      uint64_t columnInEcho) {
    // The message and the echoed text share the first line, so the caret line is indented by the
    // length of the message plus the column. A failed ASSERT leaves only this helper, not the
    // calling test.
    const std::size_t nl = diagnostic.find('\n');
    ASSERT_NE(nl, std::string::npos);
    const std::string second = diagnostic.substr(nl + 1);
    EXPECT_EQ(second, std::string(message.size() + columnInEcho, ' ') + "^--- HERE\n");
}

TEST(CallList, AcceptedTexts) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::string, std::vector<std::string>>> elements;
    };
    // Empty parentheses give one empty argument, not none, and a trailing comma adds another.
    // Commas inside nested parentheses do not split, and blanks are trimmed only at the ends of
    // names and arguments.
    const Case cases[] = {
        {"", {}},
        {" \t\n ", {}},
        {"f()", {{"f", {""}}}},
        {"f(a,)", {{"f", {"a", ""}}}},
        {"f(a(b, c), d)", {{"f", {"a(b, c)", "d"}}}},
        {"f( x , y )", {{"f", {"x", "y"}}}},
        {"f( x y )", {{"f", {"x y"}}}},
        {"a(b, c), d(e(f, g))", {{"a", {"b", "c"}}, {"d", {"e(f, g)"}}}},
        {" my name ( 1 ) ,\n g(2) ", {{"my name", {"1"}}, {"g", {"2"}}}},
        {"a,b)(x)", {{"a,b)", {"x"}}}},  // anything but "(" may stand in a name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<CallElement> out;
        std::ostringstream err;
        const ParseResult r = parseCallList(c.text, out, &err);
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(r.position, kTextEnd);
        EXPECT_EQ(err.str(), "");
        ASSERT_EQ(out.size(), c.elements.size());
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i].name, c.elements[i].first);
            EXPECT_EQ(argTexts(out[i]), c.elements[i].second);
        }
    }
}

TEST(CallList, SpansPointIntoTheText) {
    const std::string text = " ab ( x y , (z) ) , f()";
    std::vector<CallElement> out;
    ASSERT_TRUE(parseCallList(text, out, nullptr).ok);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].nameStart, 1u);
    // End offsets are exclusive: "ab" fills offsets 1 and 2.
    EXPECT_EQ(out[0].nameEnd, 3u);
    ASSERT_EQ(out[0].arguments.size(), 2u);
    for (const auto& e : out)
        for (const auto& a : e.arguments) EXPECT_EQ(text.substr(a.start, a.end - a.start), a.text);
    EXPECT_EQ(out[0].arguments[1].start, 12u);
    // An empty argument's span is the ")" twice.
    EXPECT_EQ(out[1].arguments[0].start, text.size() - 1);
    EXPECT_EQ(out[1].arguments[0].end, text.size() - 1);

    std::ostringstream os;
    printCallElement(os, out[0]);
    os << ";";
    printCallElement(os, out[1]);
    // Printing uses the trimmed texts and a fixed ", " between arguments, so the spacing of the
    // input is not reproduced.
    EXPECT_EQ(os.str(), "ab(x y, (z));f()");
}

TEST(CallList, DiagnosticsAndFailurePositions) {
    // At the end of the text the caret is at the last column plus one while the position is
    // kTextEnd. elementsLeft counts the elements completed before the error, which stay in the
    // output; a half-read one is not added.
    struct Case {
        std::string text;
        std::string message;
        uint64_t caret;     // column in the text
        uint64_t position;  // result position
        std::size_t elementsLeft;
    };
    const Case cases[] = {
        {"f(a) g(b)", "Expected ',': ", 5, 5, 1},
        {"f(a),", "Expected more after ',': ", 5, kTextEnd, 1},
        {"f(a), \t", "Expected more after ',': ", 7, kTextEnd, 1},
        {"f(a", "Expected ')': ", 3, kTextEnd, 0},
        {"g(1), f(a(b)", "Expected ')': ", 12, kTextEnd, 1},
        {"abc", "Expected to find '(' : ", 3, kTextEnd, 0},
        {"(a)", "Expected to find name : ", 0, 0, 0},
        {"g(1),  (a)", "Expected to find name : ", 7, 7, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<CallElement> out;
        std::ostringstream err;
        const ParseResult r = parseCallList(c.text, out, &err);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.position, c.position);
        EXPECT_EQ(out.size(), c.elementsLeft);
        EXPECT_EQ(err.str().substr(0, c.message.size() + c.text.size() + 1),
                  c.message + c.text + "\n");
        // The message and text line was compared above, so what is left to check is the caret
        // line.
        expectCaretUnder(err.str(), c.message, c.caret);

        // Without a stream: the same result, nothing written.
        std::vector<CallElement> quiet;
        const ParseResult q = parseCallList(c.text, quiet, nullptr);
        EXPECT_EQ(q.ok, r.ok);
        EXPECT_EQ(q.position, r.position);
    }
}

TEST(CallList, RangeInsideALargerText) {
    const std::string text = "xxxx f(a) g(b) yyyy";
    std::vector<CallElement> out;
    std::ostringstream err;
    // The range 5 to 14 covers "f(a) g(b)". The position counts from the start of the whole text,
    // where g is at 10, but only the range is echoed, so the caret is 5 columns into it, behind
    // the 14 characters of the message.
    const ParseResult r = parseCallList(text, out, &err, 5, 14);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.position, 10u);
    EXPECT_EQ(err.str(), "Expected ',': f(a) g(b)\n" + std::string(14 + 5, ' ') + "^--- HERE\n");

    out.clear();
    const ParseResult ok = parseCallList(text, out, nullptr, 5, 9);
    EXPECT_TRUE(ok.ok);
    // A complete parse of a bounded range returns the bound, not kTextEnd.
    EXPECT_EQ(ok.position, 9u);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].nameStart, 5u);

    // An end beyond the text is the text's length; the result keeps the given end argument.
    out.clear();
    EXPECT_TRUE(parseCallList("f(1)", out, nullptr, 0, 100).ok);
    EXPECT_EQ(out.size(), 1u);
    // The range end cuts off the closing parenthesis.
    out.clear();
    // Offsets 0 to 2 hold "f(1", so the call counts as unclosed even though the string goes on.
    EXPECT_FALSE(parseCallList("f(1)", out, nullptr, 0, 3).ok);
}

TEST(CallList, Tree) {
    {
        const CallTreeResult r = parseCallTree("a(b, c)");
        ASSERT_TRUE(r.root);
        // node is the place in the tree where parsing stopped. After a complete parse that is the
        // root again; it points into the tree owned by root and must not outlive it.
        EXPECT_EQ(r.node, r.root.get());
        EXPECT_EQ(r.position, kTextEnd);
        EXPECT_EQ(r.root->name, "a");
        ASSERT_EQ(r.root->children.size(), 2u);
        EXPECT_EQ(r.root->children[0]->name, "b");
        EXPECT_EQ(r.root->children[1]->name, "c");
        // The start lies directly behind the comma, at the blank; only the name is trimmed.
        EXPECT_EQ(r.root->children[1]->start, 4u);
        EXPECT_EQ(r.root->children[1]->parent, r.root.get());
        std::ostringstream os;
        printCallTree(os, *r.root);
        EXPECT_EQ(os.str(), "a(b, c)");
    }
    {
        const CallTreeResult r = parseCallTree("a, b");
        EXPECT_EQ(r.node, r.root.get());
        // A tree has a single root, so a comma outside all parentheses ends the parse at its
        // offset.
        EXPECT_EQ(r.position, 1u);
        EXPECT_EQ(r.root->name, "a");
    }
    {
        const CallTreeResult r = parseCallTree("d(e(f, g)) x");
        EXPECT_EQ(r.position, 11u);
        std::ostringstream os;
        printCallTree(os, *r.root);
        EXPECT_EQ(os.str(), "d(e(f, g))");
    }
    {
        // Text between a closing parenthesis and the next delimiter.
        const CallTreeResult r = parseCallTree("a(b(c) z)");
        // The position is that of the z. node is b, the call just closed, which shows how far the
        // tree had grown.
        EXPECT_EQ(r.position, 7u);
        EXPECT_EQ(r.node->name, "b");
    }
    // Blank text gives no root, so callers have to test it before using the tree.
    EXPECT_FALSE(parseCallTree("  ").root);
    {
        // A ")" with no "(" ends the parse there instead of leaving the tree.
        const CallTreeResult r = parseCallTree("a) b");
        EXPECT_EQ(r.node, r.root.get());
        EXPECT_EQ(r.position, 1u);
    }
    {
        // Unbounded nesting stops at the limit rather than building a tree that is too deep to
        // free.
        const std::string deep(100000, '(');
        const CallTreeResult r = parseCallTree(deep);
        // Each "(" opens one level and takes one character, so the offset reached equals the depth
        // limit.
        EXPECT_EQ(r.position, kMaxCallTreeDepth);
    }
}

}  // namespace
