// What the mechanism makes of the register declarations beyond the plain map: a decoding whose
// size follows the register count, debug ids apart from the bus offsets, write masks, registers
// kept across reset, and the checks that refuse a description the mechanism cannot serve.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/generated_desc/TestPeripheral.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace description_checks {

using P = Component__TestPeripheral;

// Offsets far apart, as in a block of register windows: a table by offset would need about
// 4 MiB here.
constexpr RegisterSpec kSparse[] = {
    reg<&P::ctrl>("CTRL", 0x0, 0x5, "Control"),
    reg<&P::status>("STATUS", 0x1000FFC, 0x6, "Status").keptAcrossReset(),
    reg<&P::data>("DATA", 0x1001000, 0x7, "Data").writeMask(0xF0F0),
    reg<&P::id>("ID", 0x3000, 0x8, "Identification").debugId(0x40).width(16),
    reg("SPARE", 0x44, "Debugger only").debugOnly(),
};

// Derived from the peripheral's own description with the register table replaced. It is a single
// static object shared by the tests, and the original description stays as it was.
const ComponentDescription& sparseDescription() {
    static const ComponentDescription d = Component__TestPeripheral::description.registers(
        kSparse, ReadAligned, WriteAligned, "busslave");
    return d;
}

TEST(DescriptionChecks, SparseOffsetsDecodeInATableSizedByTheirCount) {
    const DescribedRecords& records = describedRecords(sparseDescription());
    // At most 20 slots for the five declarations, however far apart their offsets lie.
    EXPECT_LE(records.decode.size(), 4 * std::size(kSparse));

    // No context is needed, because the registers are called directly and not over a bus. The
    // reads below also show that construction loads the reset values.
    P p("top.sparse", nullptr, tq::Params(), sparseDescription());
    EXPECT_EQ(p.registerRead(0x0), 0x5u);
    EXPECT_EQ(p.registerRead(0x1000FFC), 0x6u);
    EXPECT_EQ(p.registerRead(0x1001000), 0x7u);
    EXPECT_EQ(p.registerRead(0x3000), 0x8u);
    // Neighbours, the debug-only register's id and an id that is no bus offset are unmapped.
    for (uint32_t offset : {0x4u, 0x1000FF8u, 0x1001004u, 0x40u, 0x44u, 0x2FFCu}) {
        // The counter adds up over the loop, so each step compares against its own starting point.
        const uint32_t before = p.unmappedReads;
        // The offset is combined in full: 0x1000FF8 gives 0xDFAD0FF8.
        EXPECT_EQ(p.registerRead(offset), 0xDEAD0000u | offset) << std::hex << offset;
        EXPECT_EQ(p.unmappedReads, before + 1) << std::hex << offset;
    }
    p.registerWrite(0x1001000, 0xABCD);
    // 0xABCD masked with 0xF0F0 is 0xA0C0. Bits outside the mask become zero and are not kept from
    // the old value: preserving the earlier 0x7 would have given 0xA0C7.
    EXPECT_EQ(p.data, 0xA0C0u);
}

TEST(DescriptionChecks, EveryResetRestoresTheTableButKeptRegisters) {
    P p("top.sparse", nullptr, tq::Params(), sparseDescription());
    // 0x99 differs from every reset value in the table, so a restored register and a kept one
    // cannot be confused.
    p.ctrl = p.status = p.data = p.id = 0x99;
    p.reset(0);
    EXPECT_EQ(p.ctrl, 0x5u);
    EXPECT_EQ(p.status, 0x99u);
    EXPECT_EQ(p.data, 0x7u);
    EXPECT_EQ(p.id, 0x8u);
}

TEST(DescriptionChecks, TheDebuggerListsRegistersUnderTheirIds) {
    P p("top.sparse", nullptr, tq::Params(), sparseDescription());
    tq::SKIVBase* skiv = p.createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    const auto& table = skiv->registerTable();
    ASSERT_EQ(table.size(), std::size(kSparse) + 1);  // and ETFR
    // ID appears under its debug id 0x40 and not under its bus offset 0x3000. The others use their
    // offset as id.
    const uint32_t ids[] = {0x0, 0x1000FFC, 0x1001000, 0x40, 0x44};
    for (size_t i = 0; i < std::size(kSparse); ++i) {
        EXPECT_STREQ(table[i].name, kSparse[i].name);
        EXPECT_EQ(table[i].registerId, ids[i]) << kSparse[i].name;
        // Index 3 is ID, the only register declared with width(16).
        EXPECT_EQ(table[i].bitsWide, i == 3 ? 16u : 32u) << kSparse[i].name;
    }
}

// ---- Descriptions the checks refuse ----

constexpr RegisterSpec kSameOffset[] = {reg("FIRST", 0x10, ""), reg("OTHER", 0x14, ""),
                                        reg("SECOND", 0x10, "")};
// SECOND declares no debug id and so takes its offset 0x20, the id FIRST has claimed.
constexpr RegisterSpec kSameId[] = {reg("FIRST", 0x10, "").debugId(0x20), reg("SECOND", 0x20, "")};
constexpr RegisterSpec kDebugOnlyOnAnId[] = {reg("FIRST", 0x10, ""),
                                             reg("SECOND", 0x10, "").debugOnly()};
// Id 1 is refused here although no register in this table holds id 0.
constexpr RegisterSpec kEtfrId[] = {reg("FIRST", 0x10, "").debugId(1)};
constexpr RegisterSpec kMisaligned[] = {reg("FIRST", 0x12, "")};
// Nothing is wrong with this table itself, so in the cases that use it a problem can only come
// from the variants or the child.
constexpr RegisterSpec kFine[] = {reg("FIRST", 0x10, ""), reg("SECOND", 0x14, "").debugId(0x18)};
constexpr ChildSpec kSlave[] = {child("busslave", nullptr)};

// The common base of the cases. registers() and children() yield a new description and leave this
// constant unchanged.
constexpr ComponentDescription kBad("Bad", nullptr, nullptr);

TEST(DescriptionChecks, ProblemsNameTheRegistersConcerned) {
    const struct {
        const char* what;
        ComponentDescription description;
        // The complete list in its expected order; empty means the description is accepted. Two
        // registers at one offset give two problems, because the debug id defaults to the offset
        // and clashes as well.
        std::vector<std::string> problems;
    } cases[] = {
        {"two registers at one offset",
         kBad.registers(kSameOffset),
         {"Bad: registers FIRST and SECOND share bus offset 0x10",
          "Bad: registers FIRST and SECOND share debug id 0x10"}},
        {"a debug id that is another register's offset",
         kBad.registers(kSameId),
         {"Bad: registers FIRST and SECOND share debug id 0x20"}},
        {"a debug-only register under a bus register's id",
         kBad.registers(kDebugOnlyOnAnId),
         {"Bad: registers FIRST and SECOND share debug id 0x10"}},
        {"ETFR's id", kBad.registers(kEtfrId), {"Bad: register FIRST takes ETFR's debug id"}},
        {"an offset off a multiple of 4",
         kBad.registers(kMisaligned),
         {"Bad: register FIRST is not at a multiple of 4"}},
        {"a bus variant with nothing to serve",
         kBad.registers(kFine, ReadOpen, WriteAny, nullptr),
         {"Bad: a bus read/write variant is declared without a bus child"}},
        {"a device child that is not a child",
         kBad.registers(kFine, ReadAligned, WriteAligned, "busslave"),
         {"Bad: no child busslave serves the registers"}},
        {"an id apart from the offset, served by a child",
         kBad.registers(kFine, ReadAligned, WriteAligned, "busslave").children(kSlave),
         {}},
        {"registers for the debugger only", kBad.registers(kFine), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(descriptionProblems(c.description), c.problems);
    }
}

TEST(DescriptionChecks, ARefusedDescriptionYieldsNoRecords) {
    static const ComponentDescription bad = kBad.registers(kSameOffset);
    try {
        describedRecords(bad);
        // Reached only when nothing was thrown.
        ADD_FAILURE() << "records made";
    } catch (const std::logic_error& e) {
        // The exception carries just the first problem, although this table has two.
        EXPECT_STREQ(e.what(), "Bad: registers FIRST and SECOND share bus offset 0x10");
    }
}

}  // namespace description_checks
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
