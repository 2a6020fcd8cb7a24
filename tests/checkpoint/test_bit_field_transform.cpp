/*
 * Exercises a bit-copying engine from declared symbols to applied results. Symbols are added with
 * a role, a width and a starting value; compile or parse turns assignment text into destinations,
 * each with a run of steps from firstStep up to but not including endStep. setValue then loads
 * inputs, apply computes, and value reads the outcome. Symbols are addressed by index in the order
 * they were added, so the order of the add calls is part of what the tests expect. Other tests run
 * the checking stage by itself, edit the symbol table, compare transforms for overlapping bits and
 * print generated code.
 */
#include <gtest/gtest.h>

#include <sstream>

#include "framework/checkpoint/BitFieldTransform.h"

using namespace cp;

namespace {

// The ranges are adjacent: 8 + 16 + 1 bits fill 62 down to 38 of ExtendedID, leaving bit 63 and
// bits 37-0 unassigned.
const std::string kEncode =
    "ExtendedID[62:55]=MPAM_PMG, ExtendedID[54:39]=MPAM_PARTID, ExtendedID[38]=MPAM_NS";
const std::string kDecode =
    "MPAM_PMG=ExtendedID[62:55], MPAM_PARTID=ExtendedID[54:39], MPAM_NS=ExtendedID[38]";

// These are symbol indices and must follow the order of the calls in declare. MPAM_PARTID is
// declared before MPAM_PMG, although the texts above name MPAM_PMG first.
enum : uint32_t { kExtendedID, kMasterID, kUserFlags, kPartId, kPmg, kNs };

// The owner's declarations: attribute symbols with one role, partition fields with the other.
void declare(BitTransform& t, bool encode) {
    // Swapping the roles and not the order keeps each index the same for encoding and decoding, so
    // one enum serves both.
    const auto attr = [&](const char* n, unsigned w) {
        encode ? t.addDestinationSymbol(n, w, 0) : t.addSourceSymbol(n, w, 0);
    };
    const auto field = [&](const char* n, unsigned w) {
        encode ? t.addSourceSymbol(n, w, 0) : t.addDestinationSymbol(n, w, 0);
    };
    attr("ExtendedID", 64);
    attr("MasterID", 32);
    attr("UserFlags", 32);
    field("MPAM_PARTID", 16);
    field("MPAM_PMG", 8);
    field("MPAM_NS", 1);
}

// This marker is "^---HERE" without a blank, unlike the "^-- HERE" of the syntax errors, so the
// two kinds of diagnostic cannot share a helper.
std::string caretBlock(const std::string& text, std::size_t caret) {
    return "    " + text + "\n    " + std::string(caret, ' ') + "^---HERE\n";
}

TEST(BitFieldTransform, EncodeCompilesToOneDestination) {
    BitTransform t;
    declare(t, true);
    std::ostringstream err;
    const ParseResult r = t.compile(err, kEncode);
    ASSERT_TRUE(r.ok) << err.str();
    EXPECT_EQ(r.position, kTextEnd);
    EXPECT_EQ(err.str(), "");

    ASSERT_EQ(t.destinations().size(), 1u);
    const TransformDestination& d = t.destinations()[0];
    EXPECT_EQ(d.symbolIndex, kExtendedID);
    // Bits that no assignment touches: bit 63 gives the leading 8, and bits 37-0 give
    // 0x3FFFFFFFFF. apply carries these over from the destination's current value.
    EXPECT_EQ(d.keepMask, 0x8000003FFFFFFFFFull);
    ASSERT_EQ(d.endStep - d.firstStep, 3u);
    // Steps keep the text order within a destination. The mask selects bits of the source before
    // the shift, and a positive shift moves them left: MPAM_PMG bits 7-0 go to 62-55, hence 0xFF
    // and 55.
    const struct {
        uint32_t source;
        uint64_t mask;
        int32_t shift;
    } steps[] = {{kPmg, 0xFF, 55}, {kPartId, 0xFFFF, 39}, {kNs, 0x1, 38}};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(t.steps()[d.firstStep + i].source, steps[i].source);
        EXPECT_EQ(t.steps()[d.firstStep + i].mask, steps[i].mask);
        EXPECT_EQ(t.steps()[d.firstStep + i].shift, steps[i].shift);
    }
    EXPECT_EQ(t.inverseText(),
              "MPAM_PMG=ExtendedID[62:55], MPAM_PARTID=ExtendedID[54:39], "
              "MPAM_NS=ExtendedID[38]");
    EXPECT_TRUE(t.isAssignedDestination(kExtendedID));
    EXPECT_FALSE(t.isAssignedDestination(kMasterID));
    // An index beyond the table is answered with false, and with 0 from sourceMask below.
    EXPECT_FALSE(t.isAssignedDestination(99));
    EXPECT_TRUE(t.isUsedSource(kPmg));
    EXPECT_EQ(t.sourceMask(kPartId), 0xFFFFu);
    EXPECT_EQ(t.sourceMask(99), 0u);
    EXPECT_EQ(t.sourceText(), kEncode);

    t.setValue(kPmg, 0x12);
    t.setValue(kPartId, 0x3456);
    t.setValue(kNs, 1);
    t.apply();
    // 0x12 << 55 is 0x0900000000000000, 0x3456 << 39 is 0x001A2B0000000000 and 1 << 38 is
    // 0x0000004000000000; together they make this value.
    EXPECT_EQ(t.value(kExtendedID), 0x091A2B4000000000ull);

    // With all bits set beforehand, the result shows that the assigned range is replaced and not
    // merely ORed into, while the kept bits stay set.
    t.setValue(kExtendedID, ~uint64_t(0));
    t.apply();
    EXPECT_EQ(t.value(kExtendedID), 0x091A2B4000000000ull | 0x8000003FFFFFFFFFull);

    std::ostringstream code;
    t.emitCode(code);
    // The name is right-aligned in 20 columns, and masks are written in binary, as wide as their
    // symbol, with an underscore between bytes.
    EXPECT_EQ(code.str(),
              "          ExtendedID[63:0] = (current & "
              "0b10000000_00000000_00000000_00111111_11111111_11111111_11111111_11111111) | "
              "((MPAM_PMG & 0b11111111) << 55) | ((MPAM_PARTID & 0b11111111_11111111) << 39) | "
              "((MPAM_NS & 0b1) << 38)\n");
}

// The inverse text of the encoder has to parse against the same symbols with their roles swapped,
// which makes the round trip possible without a second hand-written text.
TEST(BitFieldTransform, InverseTextDecodesWhatEncodeWrote) {
    BitTransform scratch;
    declare(scratch, true);
    std::ostringstream err;
    ASSERT_TRUE(scratch.parse(err, kEncode));

    BitTransform decode;
    declare(decode, false);
    ASSERT_TRUE(decode.parse(err, scratch.inverseText())) << err.str();
    ASSERT_EQ(decode.destinations().size(), 3u);
    // Destinations come out in symbol order, so MPAM_PARTID leads here although the text starts
    // with MPAM_PMG. The mask still applies before the shift and so sits at the source's bits:
    // 0xFFFF << 39 is 0x7FFF8000000000, and the shift of -39 moves it right.
    const struct {
        uint32_t dest;
        uint64_t mask;
        int32_t shift;
    } want[] = {{kPartId, 0x7FFF8000000000ull, -39},
                {kPmg, 0x7F80000000000000ull, -55},
                {kNs, 0x4000000000ull, -38}};
    for (unsigned i = 0; i < 3; ++i) {
        const TransformDestination& d = decode.destinations()[i];
        EXPECT_EQ(d.symbolIndex, want[i].dest);
        ASSERT_EQ(d.endStep - d.firstStep, 1u);
        EXPECT_EQ(decode.steps()[d.firstStep].mask, want[i].mask);
        EXPECT_EQ(decode.steps()[d.firstStep].shift, want[i].shift);
    }
    // The mask is in the destination's own bits and covers what the transform assigns. ExtendedID
    // is only a source here, so its mask is 0.
    EXPECT_EQ(decode.bitTransformSymbolMask(kPartId), 0xFFFFu);
    EXPECT_EQ(decode.bitTransformSymbolMask(kPmg), 0xFFu);
    EXPECT_EQ(decode.bitTransformSymbolMask(kNs), 0x1u);
    EXPECT_EQ(decode.bitTransformSymbolMask(kExtendedID), 0u);

    decode.setValue(kExtendedID, 0x091A2B4000000000ull);
    decode.apply();
    EXPECT_EQ(decode.value(kPartId), 0x3456u);
    EXPECT_EQ(decode.value(kPmg), 0x12u);
    EXPECT_EQ(decode.value(kNs), 1u);
    // Inverting again follows the destination order, so the text is not the one first given:
    // MPAM_PARTID now comes first.
    EXPECT_EQ(decode.inverseText(),
              "ExtendedID[54:39]=MPAM_PARTID, ExtendedID[62:55]=MPAM_PMG, "
              "ExtendedID[38]=MPAM_NS");
}

TEST(BitFieldTransform, CopiedOrGrownTransformKeepsWorking) {
    BitTransform original;
    declare(original, true);
    std::ostringstream err;
    // The constant adds a symbol and a second destination, so the copies below have to carry more
    // than the declared symbols.
    ASSERT_TRUE(original.parse(err, kEncode + ", MasterID[7:0] = 0x5a"));

    BitTransform copy = original;
    // Growing the original's tables must not disturb either transform.
    for (int i = 0; i < 1000; ++i) original.addSourceSymbol("extra" + std::to_string(i), 8, 0);
    {
        // The move comes after the growth, and original is not used again; its compiled steps must
        // still find the same symbols in the moved object.
        BitTransform moved = std::move(original);
        moved.setValue(kPmg, 0x12);
        moved.setValue(kPartId, 0x3456);
        moved.setValue(kNs, 1);
        moved.apply();
        EXPECT_EQ(moved.value(kExtendedID), 0x091A2B4000000000ull);
        EXPECT_EQ(moved.value(kMasterID), 0x5Au);
    }
    copy.setValue(kPmg, 0xFF);
    copy.apply();
    // Only MPAM_PMG was set on this copy. Had the values set on moved leaked in, the bits of
    // MPAM_PARTID and MPAM_NS would show here as well.
    EXPECT_EQ(copy.value(kExtendedID), uint64_t(0xFF) << 55);
    EXPECT_EQ(copy.value(kMasterID), 0x5Au);

    std::vector<BitTransform> many(3, copy);
    many.emplace_back(copy);  // reallocates
    for (BitTransform& t : many) {
        t.setValue(kNs, 1);
        t.apply();
        // Each element starts from the copy's values, so the 0xFF set on it is still present next
        // to the newly set MPAM_NS bit.
        EXPECT_EQ(t.value(kExtendedID), (uint64_t(0xFF) << 55) | (uint64_t(1) << 38));
    }
}

// Three small symbols with fixed indices: a is 0 and destination only, b is 1 and c is 2, both
// source only. The differing widths, 8, 8 and 4, are there to provoke width errors.
class SmallSymbols : public ::testing::Test {
  protected:
    void SetUp() override {
        t.addDestinationSymbol("a", 8, 0);
        t.addSourceSymbol("b", 8, 0);
        t.addSourceSymbol("c", 4, 0);
    }
    // Runs the parser and then the assignment check without compiling, so the recorded steps can
    // be looked at directly. The text, the list and the context are members because the spans in
    // list refer to keep and the tests read ctx after the call. The text must be free of syntax
    // errors; what is returned is the result of the check.
    ParseResult check(const std::string& text) {
        ctx.reset(new TransformCheckContext(err, text));
        keep = text;
        list.clear();
        const ParseResult p = parseBitSpecList(err, keep, list);
        EXPECT_TRUE(p.ok) << err.str();
        ctx.reset(new TransformCheckContext(err, keep));
        return t.checkAssignments(*ctx, list);
    }
    BitTransform t;
    std::ostringstream err;
    std::string keep;
    std::vector<BitSpecAssignment> list;
    std::unique_ptr<TransformCheckContext> ctx;
};

TEST_F(SmallSymbols, AssignmentsRecordStepsAndAssignedBits) {
    // Sides without an index stand for the whole symbol, so both ranges become 7 down to 0.
    EXPECT_TRUE(check("a = b").ok);
    ASSERT_EQ(ctx->steps.size(), 1u);
    const StepRecord& r = ctx->steps.begin()->second;
    EXPECT_EQ(r.destinationIndex, 0u);
    EXPECT_EQ(r.destinationMsb, 7u);
    EXPECT_EQ(r.destinationLsb, 0u);
    EXPECT_EQ(r.sourceIndex, 1u);
    EXPECT_EQ(r.sourceMsb, 7u);
    EXPECT_EQ(r.sourceLsb, 0u);
    // The mask is 64 bits wide whatever the symbol's width, so the bits above bit 7 still count as
    // unassigned.
    EXPECT_EQ(t.symbols()[0].unassignedBits, ~uint64_t(0xFF));

    // check leaves assigned bits and constants in t, so the tests clear it before checking an
    // unrelated text.
    t.clear();
    err.str("");
    EXPECT_TRUE(check("a[7:4] = c, a[3:0] = c[3:0]").ok) << err.str();
    t.clear();
    err.str("");
    const std::string text = "a[7:4] = c, a[3:0] = c[3:0], a[4:0] = c";
    const ParseResult r3 = check(text);
    EXPECT_FALSE(r3.ok);
    // Offset 29 is the start of the third assignment. Its two faults, 5 bits against 4 and bits
    // 4-0 already taken by the first two assignments, are both reported there, since one error
    // does not end the checks.
    EXPECT_EQ(r3.position, 29u);
    EXPECT_EQ(err.str(),
              "Bitwidth on either side of assignment are different:-\n"
              "    left side's bit width is 5\n"
              "    right side's bit width is 4\n" +
                  caretBlock(text, 29) +
                  "Assignment alters bits that have already been altered:-\n" +
                  caretBlock(text, 29));
}

TEST_F(SmallSymbols, SemanticErrors) {
    // messages holds one piece per caret, separated by "|", and the loop below puts a caret block
    // behind each. With several errors, position is that of the first one.
    struct Case {
        std::string text;
        std::string messages;  // the message lines, each followed by the caret block
        std::vector<std::size_t> carets;
        uint64_t position;
    };
    const Case cases[] = {
        {"a[8] = b[0]", "MSB is larger than width of symbol a[7:0]:-\n", {2}, 2},
        {"a[0:3] = b[0:3]",
         "LSB is larger than the MSB:-\n|LSB is larger than the MSB:-\n",
         {2, 11},
         2},
        {"a[x] = b", "MSB expression has to be a numeric constant:-\n", {2}, 2},
        {"a[3:y] = b", "LSB expression has to be a numeric constant:-\n", {4}, 4},
        {"b = a",
         "Symbol cannot appear on the left-hand side of an assignment:-\n|"
         "Symbol cannot appear on the right-hand side of an assignment:-\n",
         {0, 4},
         0},
        {"5 = b", "Symbol cannot appear on the left-hand side of an assignment:-\n", {0}, 0},
        {"a = z", "Unrecognized symbol name:-\n", {4}, 4},
        // msb out of range: the lsb above the (defaulted) msb is recorded but not reported again.
        {"a[9:8] = b", "MSB is larger than width of symbol a[7:0]:-\n", {2}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        t.clear();
        err.str("");
        const ParseResult r = check(c.text);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.position, c.position);
        std::string want;
        std::size_t from = 0;
        for (std::size_t caret : c.carets) {
            const std::size_t bar = c.messages.find('|', from);
            // The last piece has no separator after it and runs to the end of the string.
            want +=
                c.messages.substr(from, bar == std::string::npos ? std::string::npos : bar - from);
            want += caretBlock(c.text, caret);
            from = bar + 1;
        }
        EXPECT_EQ(err.str(), want);
    }
    // a[8] resolves to its top bit.
    t.clear();
    const std::string text = "a[8] = b";
    std::vector<BitSpecAssignment> l;
    ASSERT_TRUE(parseBitSpecList(err, text, l).ok);
    TransformCheckContext context(err, text);
    ParseResult result{true, 0};
    // resolveSide is called directly to see the range that it substitutes after an error. The
    // failure is passed back through result, which starts out as ok.
    const SideRange side = t.resolveSide(context, l[0].left, kSymbolDestination, result);
    EXPECT_EQ(side.msb, 7u);
    EXPECT_EQ(side.lsb, 7u);
    EXPECT_FALSE(result.ok);
}

TEST_F(SmallSymbols, ConstantsAndTheirWidth) {
    EXPECT_TRUE(check("a = 5").ok) << err.str();
    const uint32_t five = t.findSymbol("5");
    // The constant is added as a symbol named by its spelling, behind a, b and c, so its index is
    // 3.
    ASSERT_EQ(five, 3u);
    EXPECT_TRUE(t.symbols()[five].isConstant());
    EXPECT_EQ(t.symbols()[five].width, 64u);
    EXPECT_EQ(t.value(five), 5u);
    // The symbol is 64 bits wide, but a constant that fits is narrowed to the destination's 8 bits
    // for the step.
    EXPECT_EQ(ctx->steps.begin()->second.sourceMsb, 7u);

    t.clear();
    // findSymbol returns the number of symbols when nothing matches. With three left that is 3,
    // the same number that was the constant's index, so the size check below is what tells the two
    // apart.
    EXPECT_EQ(t.findSymbol("5"), 3u);  // gone
    EXPECT_EQ(t.values().size(), 3u);

    err.str("");
    // 0x1ff needs 9 bits and does not fit into a. It is therefore not narrowed, and the message
    // gives its full 64 bits.
    const ParseResult wide = check("a = 0x1ff");
    EXPECT_FALSE(wide.ok);
    EXPECT_NE(err.str().find("    left side's bit width is 8\n    right side's bit width is 64\n"),
              std::string::npos);
}

// One transform is compiled again and again. Each successful compile replaces the previous steps,
// while the symbols and their current values carry on into the next scenario.
TEST(BitFieldTransform, CompileScenarios) {
    BitTransform t;
    // addSymbol gives both roles, which lets a and b stand on either side; c can only be read.
    t.addSymbol("a", 8, 0x11);
    t.addSymbol("b", 8, 0x22);
    t.addSourceSymbol("c", 8, 0x33);
    std::ostringstream err;

    // Swap on every apply: both destinations are computed from the values before the call.
    ASSERT_TRUE(t.parse(err, "a = b, b = a"));
    t.apply();
    EXPECT_EQ(t.value(0), 0x22u);
    EXPECT_EQ(t.value(1), 0x11u);
    t.apply();
    // The second apply swaps back. Had a been written before b read it, both would have ended up
    // as 0x22 after the first call.
    EXPECT_EQ(t.value(0), 0x11u);

    // Destinations in symbol order whatever the text order.
    ASSERT_TRUE(t.parse(err, "b = c, a = c"));
    ASSERT_EQ(t.destinations().size(), 2u);
    EXPECT_EQ(t.destinations()[0].symbolIndex, 0u);
    // The inverse follows the destinations, a and then b, and not the text. It repeats c on the
    // left, once for each destination that read it.
    EXPECT_EQ(t.inverseText(), "c=a, c=b");

    // A constant step takes no part in the inverse.
    ASSERT_TRUE(t.parse(err, "a = 5, b = c"));
    ASSERT_EQ(t.steps().size(), 2u);
    EXPECT_EQ(t.steps()[0].mask, 0xFFu);
    EXPECT_EQ(t.steps()[0].shift, 0);
    EXPECT_EQ(t.steps()[0].source, t.findSymbol("5"));
    EXPECT_EQ(t.inverseText(), "c=b");
    t.apply();
    EXPECT_EQ(t.value(0), 5u);
    EXPECT_EQ(t.value(1), 0x33u);

    // Compiling twice gives the same result.
    const std::vector<TransformStep> steps = t.steps();
    ASSERT_TRUE(t.parse(err, "a = 5, b = c"));
    ASSERT_EQ(t.steps().size(), steps.size());
    EXPECT_EQ(t.steps()[0].source, steps[0].source);
    // Three declared symbols plus the constant 5.
    EXPECT_EQ(t.symbols().size(), 4u);  // the constant was dropped and added again, not twice
    EXPECT_EQ(t.inverseText(), "c=b");
    EXPECT_EQ(err.str(), "");

    // Trailing text: compile accepts the prefix, parse reports it.
    const std::string trailing = "a = b x";
    const ParseResult r = t.compile(err, trailing);
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.position, 6u);
    // parse fails only after compiling, so its false does not mean that the transform is empty:
    // the accepted prefix remains in force.
    EXPECT_FALSE(t.parse(err, trailing));
    EXPECT_EQ(err.str(), "Could not parse:-\n" + caretBlock(trailing, 6));
    EXPECT_EQ(t.destinations().size(), 1u);  // stays compiled with a = b

    // A failing assignment leaves nothing compiled; apply changes nothing.
    t.setValue(0, 0x77);
    err.str("");
    const ParseResult bad = t.compile(err, "a = c, b = zz");
    EXPECT_FALSE(bad.ok);
    EXPECT_EQ(bad.position, 11u);
    EXPECT_TRUE(t.steps().empty());
    EXPECT_TRUE(t.destinations().empty());
    EXPECT_EQ(t.inverseText(), "");
    EXPECT_FALSE(t.isAssignedDestination(0));
    t.apply();
    EXPECT_EQ(t.value(0), 0x77u);
    // An unknown name lists the symbols after the error.
    EXPECT_EQ(err.str(), "Unrecognized symbol name:-\n" + caretBlock("a = c, b = zz", 11) +
                             "Destination and source symbols : a[7:0], b[7:0]\n"
                             "Source symbols                 : c[7:0]\n");
    std::ostringstream code;
    t.emitCode(code);
    EXPECT_EQ(code.str(), "");

    // A syntax error returns the parser's result.
    err.str("");
    const ParseResult syntax = t.compile(err, "a = ");
    EXPECT_FALSE(syntax.ok);
    // The text ran out where a name was due, so the position is kTextEnd although the caret is
    // drawn at column 4.
    EXPECT_EQ(syntax.position, kTextEnd);
    EXPECT_EQ(err.str(), "Expected a field name:-\n    a = \n        ^-- HERE\n");
}

TEST(BitFieldTransform, PrintSymbolsWithValues) {
    BitTransform t;
    t.addSymbol("a", 8, 0);
    t.addSourceSymbol("b", 8, 0);
    t.addSourceSymbol("c", 4, 0);
    t.addDestinationSymbol("d", 12, 0xabc);
    std::ostringstream os;
    // These settings check that printing neither suffers from the caller's stream state nor
    // disturbs it. The padding inside is still 0, uppercase reaches the digits (0xABC), and the
    // "##1" at the end shows the caller's fill back in place.
    os << std::uppercase << std::setfill('#');
    t.printSymbols(os, true);
    os << std::setw(3) << 1;
    EXPECT_EQ(os.str(),
              "Destination and source symbols : a[7:0]=0x00\n"
              "Destination only symbols       : d[11:0]=0xABC\n"
              "Source symbols                 : b[7:0]=0x00, c[3:0]=0x0\n##1");
}

TEST(BitFieldTransform, RemoveAndRenameSymbols) {
    BitTransform t;
    t.addSymbol("x", 8, 0);
    t.addSymbol("y", 8, 0);
    // Adding a name twice is accepted; the duplicate only matters once the name is looked up for
    // removal or renaming.
    t.addSymbol("y", 8, 0);
    std::ostringstream err;

    t.removeSymbol("nope", &err);
    EXPECT_EQ(
        err.str(),
        "Attempt to remove symbol:-\n    nope\nfailed as:-\n    - the symbol doesn't exist.\n");
    err.str("");
    // The report reads as a failure, yet both entries are removed, as the checks below show.
    t.removeSymbol("y", &err);
    EXPECT_EQ(err.str(),
              "Attempt to remove symbol:-\n    y\nfailed as:-\n    - the symbol exists multiple "
              "times.\n");
    EXPECT_EQ(t.symbols()[1].name, "");
    EXPECT_EQ(t.symbols()[2].flags, 0u);
    // Removed entries are blanked and stay in the table, so the indices of the other symbols do
    // not shift.
    EXPECT_EQ(t.symbols().size(), 3u);

    t.addSymbol("y", 8, 0);
    err.str("");
    // Renaming a symbol to its own name is no clash and writes nothing. Both calls return the
    // transform, which allows the chain.
    t.renameSymbol("x", "x", &err).renameSymbol("x", "z", &err);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(t.symbols()[0].name, "z");

    t.renameSymbol("z", "y", &err);
    EXPECT_EQ(err.str(),
              "Attempt to rename symbol:-\n    z\nto:-\n    y\nfailed as:-\n"
              "    - a symbol with the new name already exists.\n\n");
    err.str("");
    // The two conditions are checked independently, so both reasons are listed in one report.
    t.renameSymbol("q", "y", &err);
    EXPECT_EQ(err.str(),
              "Attempt to rename symbol:-\n    q\nto:-\n    y\nfailed as:-\n"
              "    - the symbol doesn't exist.\n"
              "    - a symbol with the new name already exists.\n\n");
    t.addSymbol("w", 8, 0);
    t.addSymbol("w", 8, 0);
    err.str("");
    t.renameSymbol("w", "v", &err);
    EXPECT_EQ(err.str(),
              "Attempt to rename symbol:-\n    w\nto:-\n    v\nfailed as:-\n"
              "    - the symbol was defined multiple times.\n\n");
    t.renameSymbol("q", "y", nullptr).removeSymbol("q", nullptr);  // silent without a stream

    // A removed name can no longer be referenced; a renamed one can.
    err.str("");
    EXPECT_FALSE(t.parse(err, "x = z"));
    // y resolves to the entry added after the removal; the two blanked ones no longer match the
    // name.
    EXPECT_TRUE(t.parse(err, "z = y"));
}

TEST(BitFieldTransform, ConflictReport) {
    BitTransform a, b, c;
    for (BitTransform* t : {&a, &b, &c}) {
        t->addDestinationSymbol("s", 16, 0);
        t->addSourceSymbol("v", 16, 0);
    }
    std::ostringstream err;
    ASSERT_TRUE(a.parse(err, "s[3:0] = v[3:0]"));
    ASSERT_TRUE(b.parse(err, "s[3:0]=v[7:4]"));
    ASSERT_TRUE(c.parse(err, "s[15:8] = v[7:0], s[5]=v[0]"));

    std::ostringstream os;
    // The return value is true when a conflict was found, and false when the transforms are
    // disjoint.
    EXPECT_TRUE(checkTransformsDisjoint(os, {{&b, "B"}, {&a, "A"}}));
    // The later list entry, A, is named as setting the bits and the earlier one as conflicting.
    // The texts at the end follow the names, so A's comes before B's.
    EXPECT_EQ(os.str(),
              "s has bits 3-0 set by A.\n"
              "However, this conflicts with some/all bits set by other transforms:-\n"
              "    B conflicts on bits 3-0\n"
              "A is:-\n    s[3:0] = v[3:0]\n"
              "B is:-\n    s[3:0]=v[7:4]\n");

    os.str("");
    // Reading the same source v in both transforms is no conflict; only destination bits count,
    // here 3-0 against 15-8 and 5.
    EXPECT_FALSE(checkTransformsDisjoint(os, {{&a, "A"}, {&c, "C"}}));
    EXPECT_EQ(os.str(), "");

    BitTransform d;
    d.addDestinationSymbol("s", 16, 0);
    d.addSourceSymbol("v", 16, 0);
    ASSERT_TRUE(d.parse(err, "s[5] = v[0], s[9:8] = v[2:1]"));
    os.str("");
    // C and D share bits 9-8 and bit 5, which are reported from the top down as separate ranges. A
    // shares no bit with either and is left out of the report, and the null entry is skipped.
    EXPECT_TRUE(checkTransformsDisjoint(os, {{&c, "C"}, {&a, "A"}, {&d, "D"}, {nullptr, "null"}}));
    EXPECT_EQ(os.str(),
              "s has bits 9-8, 5 set by D.\n"
              "However, this conflicts with some/all bits set by other transforms:-\n"
              "    C conflicts on bits 9-8, 5\n"
              "C is:-\n    s[15:8] = v[7:0], s[5]=v[0]\n"
              "D is:-\n    s[5] = v[0], s[9:8] = v[2:1]\n");
}

TEST(BitFieldTransform, EmitCodeShiftsBothWays) {
    BitTransform t;
    t.addSymbol("r", 12, 0);
    t.addSymbol("q", 4, 0);
    std::ostringstream err;
    // r[11:8]=q shifts left by 8. q[3]=r[10] moves bit 10 to bit 3, a right shift by 7 under mask
    // 0x400. q[2:0]=r[2:0] needs no shift, and none is printed.
    ASSERT_TRUE(t.parse(err, "r[11:8]=q, q[3]=r[10], q[2:0]=r[2:0]"));
    std::ostringstream os;
    // Left alignment and the fill character come from the caller's stream here, so the 20-column
    // name field is padded with dots on the right.
    os << std::left << std::setfill('.');
    t.emitCode(os);
    EXPECT_EQ(os.str(),
              "r...................[11:0] = (current & 0b0000_11111111) | "
              "((q & 0b1111) << 8)\n"
              "q...................[3:0] = (current & 0b0000) | ((r & 0b0100_00000000) >> 7) | "
              "((r & 0b0000_00000111))\n");
}

}  // namespace
