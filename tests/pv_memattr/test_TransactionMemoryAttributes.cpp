/*
 * Checks how SMMU memory types, stage-2 attribute fields and bus attribute flags convert into one
 * another, and how the attributes of a transaction merge with those of a translation. The tests
 * are mostly tables of inputs and expected results. In the flags the low nibble describes the
 * inner level, the next nibble the outer level, and bits 8 and 9 the shareability. No test depends
 * on another: each builds its inputs with record or from raw flags, and text lets one comparison
 * cover several fields of a result.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/smmu/TransactionMemoryAttributes.h"

using namespace SMMU;
using namespace SMMU::memtype;
using pv::TransactionAttributes;

namespace transaction_memory_attributes_test {

// Write-through and write-back each come with four allocation choices, plus a transient form of
// the three that have a hint: 2 * (4 + 3) = 14. There is no transient type without an allocation
// hint, a rule the hint tests below rely on.
const MemType cacheableTypes[] = {naWT, raWT, waWT, rawaWT, raWTtr, waWTtr, rawaWTtr,
                                  naWB, raWB, waWB, rawaWB, raWBtr, waWBtr, rawaWBtr};

// The defaults describe a secure record without hints and without valid access bits.
// toBusAttributes then leaves the privilege and instruction flags as it found them.
TransactionMemoryAttributes record(MemType inner, MemType outer, uint32_t shareability,
                                   bool nonSecure = false, uint8_t hints = 0, uint8_t access = 0) {
    TransactionMemoryAttributes a;
    a.inner = inner;
    a.outer = outer;
    a.shareability = shareability;
    a.nonSecure = nonSecure;
    a.hints = hints;
    a.access = access;
    return a;
}

std::string text(const TransactionMemoryAttributes& a) {
    std::ostringstream os;
    os << a;
    return os.str();
}

TEST(TransactionMemoryAttributes, Stage2BusBytes) {
    // The upper two bits of the index select the outer level and the lower two the inner one.
    // Index 6 is 0b0110: the outer 01 gives nibble 3 (nc) and the inner 10 is write-through
    // without hints, so it reads as 0x3A and writes as 0x36.
    const uint32_t reads[16] = {0x00, 0x11, 0x11, 0x11, 0xFF, 0x33, 0x3A, 0x3B,
                                0xFF, 0xA3, 0xAA, 0xAB, 0xFF, 0xB3, 0xBA, 0xBB};
    const uint32_t writes[16] = {0x00, 0x11, 0x11, 0x11, 0xFF, 0x33, 0x36, 0x37,
                                 0xFF, 0x63, 0x66, 0x67, 0xFF, 0x73, 0x76, 0x77};
    for (uint32_t v = 0; v < 16; ++v) {
        EXPECT_EQ(stage2MemAttrBusByte(v, true), reads[v]) << v;
        EXPECT_EQ(stage2MemAttrBusByte(v, false), writes[v]) << v;
        MemTypePair types;
        // Where no type pair comes back there is nothing to rebuild the byte from, so only the two
        // tables above check that value. For the others, the direct byte and the one assembled
        // from the types must agree.
        if (!stage2MemAttrTypes(v, types)) continue;
        for (bool isRead : {true, false})
            EXPECT_EQ((busNibbleFromMemType(types.outer, isRead) << 4) |
                          busNibbleFromMemType(types.inner, isRead),
                      isRead ? reads[v] : writes[v])
                << v;
    }
}

TEST(TransactionMemoryAttributes, MemTypeFromBusNibble) {
    struct Case {
        uint32_t nibble;
        bool gathering, reordering, transient;
        MemType expected;
    };
    // For cacheable types bit 3 is write-allocate, bit 2 read-allocate, bit 1 must be set, and bit
    // 0 tells write-back from write-through: 0b0110 is raWT and 0b0111 is raWB. With bits 3 to 1
    // clear the type is a device type, refined by the gathering and reordering arguments.
    const Case cases[] = {
        {0b1100, false, false, false, UNPRED},  // allocate without modifiable
        {0b0100, true, true, true, UNPRED},     {0b0010, false, false, false, nc_nb},
        {0b0011, false, false, true, nc},  // transient only for cacheable types
        {0b0000, false, false, false, so},      {0b0001, false, false, false, dv},
        {0b0001, false, true, false, nGRE},     {0b0001, true, true, false, GRE},
        {0b0000, true, false, false, UNPRED},  // device code 4
        {0b0000, false, true, false, UNPRED},  // device code 2
        {0b0001, true, false, false, UNPRED},  // device code 5
        {0b1010, false, false, false, waWT},    {0b0110, false, false, false, raWT},
        {0b0111, false, false, false, raWB},    {0b1111, false, false, true, rawaWBtr},
        {0b1110, false, false, true, rawaWTtr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(memTypeFromBusNibble(c.nibble, c.gathering, c.reordering, c.transient),
                  c.expected)
            << c.nibble << c.gathering << c.reordering << c.transient;
}

TEST(TransactionMemoryAttributes, BusNibbleFromMemType) {
    struct Case {
        MemType type;
        uint32_t read, write;
    };
    // A type without allocation hints sets the bit of the opposite direction: naWT is 0xA
    // (write-allocate) on a read and 0x6 (read-allocate) on a write. Types with a hint give the
    // same nibble both ways. The nibble can't carry transience, so waWBtr gives plain 0xB, and the
    // three device types other than so share 0x1.
    const Case cases[] = {
        {so, 0x0, 0x0},     {dv, 0x1, 0x1},   {nGRE, 0x1, 0x1},   {GRE, 0x1, 0x1},
        {nc_nb, 0x2, 0x2},  {nc, 0x3, 0x3},   {naWT, 0xA, 0x6},   {naWB, 0xB, 0x7},
        {rawaWB, 0xF, 0xF}, {raWT, 0x6, 0x6}, {waWBtr, 0xB, 0xB}, {0x98, 0xA, 0x6},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(busNibbleFromMemType(c.type, true), c.read) << std::hex << c.type;
        EXPECT_EQ(busNibbleFromMemType(c.type, false), c.write) << std::hex << c.type;
    }
    // Not inverse where a type has no allocation hint: the other direction's bit reads back.
    EXPECT_EQ(memTypeFromBusNibble(busNibbleFromMemType(naWT, true), false, false, false), waWT);
    EXPECT_EQ(memTypeFromBusNibble(busNibbleFromMemType(naWT, false), false, false, false), raWT);
}

TEST(TransactionMemoryAttributes, FromBusAttributes) {
    constexpr uint32_t R = TransactionAttributes::DEVICE_REORDERING;
    constexpr uint32_t G = TransactionAttributes::DEVICE_GATHERING;
    constexpr uint32_t NS = TransactionAttributes::NON_SECURE;
    struct Case {
        uint32_t flags;
        MemType inner, outer;
        uint32_t shareability;
        uint8_t nonSecure;
    };
    // In 0x2A6 the inner nibble 6 is raWT, the outer nibble A is waWT and the shareability bits 2
    // are osh. A device pair ends up osh even if the bits say 3, as in 0x311. Each transient flag
    // affects its own level only.
    const Case cases[] = {
        {0x011, dv, dv, osh, 0},  // bus says non-shareable: device is outer shareable
        {0x311 | R, nGRE, nGRE, osh, 0},
        {0x011 | R | G, GRE, GRE, osh, 0},
        {0x010 | G, so, dv, osh, 0},  // gathering without re-ordering is not G
        {0x1FF | TransactionAttributes::INNER_TRANSIENT | NS, rawaWBtr, rawaWB, ish, 1},
        {0x0FF | TransactionAttributes::OUTER_TRANSIENT, rawaWB, rawaWBtr, nsh, 0},
        {0x333 | R | G, nc, nc, sys, 0},  // R and G only mean something for device types
        {0x2A6, raWT, waWT, osh, 0},
    };
    for (const Case& c : cases) {
        // Every field starts with a value that the conversion has to replace or clear, so a field
        // it forgot to write would show up.
        TransactionMemoryAttributes a = record(0x55, 0x55, 3, true, 7, 7);
        fromBusAttributes(a, c.flags);
        SCOPED_TRACE(testing::Message() << std::hex << "flags 0x" << c.flags);
        EXPECT_EQ(a.inner, c.inner);
        EXPECT_EQ(a.outer, c.outer);
        EXPECT_EQ(a.shareability, c.shareability);
        EXPECT_EQ(a.nonSecure, c.nonSecure);
        EXPECT_EQ(a.hints, 0);
        EXPECT_EQ(a.access, 0);
    }
    TransactionMemoryAttributes a;
    fromBusAttributesWithAccess(
        a, 0x033 | TransactionAttributes::PRIVILEGED | TransactionAttributes::INSTRUCTION);
    // 0x85 is the valid bit 0x80 plus 0x04 for an instruction access and 0x01 for a privileged
    // one. Plain fromBusAttributes leaves access at 0 instead.
    EXPECT_EQ(a.access, 0x85);
    EXPECT_EQ(a.shareability, osh) << "nc/nc is normalised to outer shareable";
}

TEST(TransactionMemoryAttributes, ToBusAttributes) {
    constexpr uint32_t R = TransactionAttributes::DEVICE_REORDERING;
    constexpr uint32_t G = TransactionAttributes::DEVICE_GATHERING;
    constexpr uint32_t IT = TransactionAttributes::INNER_TRANSIENT;
    constexpr uint32_t OT = TransactionAttributes::OUTER_TRANSIENT;
    constexpr uint32_t P = TransactionAttributes::PRIVILEGED;
    constexpr uint32_t I = TransactionAttributes::INSTRUCTION;
    constexpr uint32_t NS = TransactionAttributes::NON_SECURE;
    constexpr uint32_t EXCL = TransactionAttributes::EXCLUSIVE;
    struct Case {
        TransactionMemoryAttributes attributes;
        // The flags are updated in place, so the starting value matters: it shows which stale bits
        // must be cleared and which unrelated ones, such as EXCLUSIVE, must survive.
        uint32_t before;
        bool isRead;
        uint32_t after;
    };
    // In the first row GRE on both levels gives 0x11, device memory forces osh (0x200) although
    // the record says nsh, R and G are set, and both transient flags are cleared. The naWT/naWB
    // record appears twice because its nibbles depend on the direction: 0x3BA for a read, 0x376
    // for a write.
    const Case cases[] = {
        {record(GRE, GRE, nsh), IT | OT | EXCL, true, 0x211 | R | G | EXCL},
        {record(dv, dv, ish, true), R | G, false, 0x211 | NS},
        {record(rawaWBtr, rawaWB, ish), R | G | NS, true, 0x1FF | IT},
        {record(UNPRED, FAULT, nsh), 0, true, 0x0FE | IT | OT},
        {record(naWT, naWB, sys), 0, true, 0x3BA},
        {record(naWT, naWB, sys), 0, false, 0x376},
        // Access bits valid: privilege and instruction are rewritten; otherwise kept.
        {record(nc, nc, osh, false, 0, 0x85), 0, true, 0x233 | P | I},
        {record(nc, nc, osh, false, 0, 0x80), P | I, true, 0x233},
        {record(nc, nc, osh, false, 0, 0x05), P | I, true, 0x233 | P | I},
    };
    for (const Case& c : cases) {
        uint32_t flags = c.before;
        toBusAttributes(c.attributes, flags, c.isRead);
        EXPECT_EQ(flags, c.after) << text(c.attributes) << std::hex << " got 0x" << flags;
    }
}

TEST(TransactionMemoryAttributes, CombineMemType) {
    struct Case {
        MemType a, b;
        // Two fields of two bits: the low pair rules read-allocate and the high pair
        // write-allocate. 10 sets the hint, 11 removes it, 00 and 01 keep what a has. So 0b0011
        // turns rawaWBtr into waWBtr.
        uint32_t override;
        bool fwb;
        MemType expected;
    };
    // Without fwb the more restrictive type wins: FAULT before UNPRED, then device, non-cacheable,
    // write-through and write-back. The allocation and transient hints come from a, never from b.
    // With fwb the type of b decides alone, and a only lends its hints if it is cacheable;
    // otherwise both allocates are set, so dv with naWB gives rawaWB.
    const Case cases[] = {
        {raWB, naWT, 0b1010, false, rawaWT},  // write-through wins, then both allocates
        {rawaWB, rawaWB, 0b1111, false, naWB},
        {rawaWBtr, naWB, 0b0011, false, waWBtr},
        {raWB, naWB, 0b0001, false, raWB},  // 01: no override
        {raWTtr, rawaWB, 0, false, raWTtr},
        {dv, nc, 0, false, dv},
        {nc, rawaWB, 0, false, nc},
        {GRE, nGRE, 0, false, nGRE},
        {UNPRED, so, 0, false, UNPRED},
        {so, FAULT, 0, false, FAULT},
        {FAULT, UNPRED, 0, false, FAULT},
        {dv, naWB, 0, true, rawaWB},
        {raWTtr, naWB, 0, true, raWBtr},
        {raWT, nc, 0, true, nc},
        {nc, naWT, 0, true, rawaWT},
        {UNPRED, naWB, 0, true, rawaWB},
        {rawaWB, dv, 0, true, dv},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(combineMemType(c.a, c.b, c.override, c.fwb), c.expected)
            << memTypeName(c.a) << " + " << memTypeName(c.b) << " override " << c.override
            << " fwb " << c.fwb;
        // The fwb rows all use override 0, so the function without an override argument has to
        // give the same answer.
        if (c.fwb) {
            EXPECT_EQ(forcedWriteBackType(c.a, c.b), c.expected);
        }
    }
}

TEST(TransactionMemoryAttributes, CombineAllocateHints) {
    struct Case {
        MemType from, to, expected;
    };
    // An allocation hint survives only if both types have it, while transient is taken from either
    // side but dropped once no hint is left. So raWT to waWTtr gives naWT: the hints have nothing
    // in common. If either type isn't cacheable, the to type comes back unchanged.
    const Case cases[] = {
        {raWT, rawaWB, raWB}, {raWTtr, rawaWT, raWTtr}, {rawaWT, raWBtr, raWBtr},
        {raWT, waWTtr, naWT}, {naWB, raWT, naWT},       {naWB, rawaWTtr, naWT},
        {naWB, waWB, naWB},   {naWB, rawaWBtr, naWB},   {rawaWBtr, rawaWB, rawaWBtr},
        {nc, raWT, raWT},     {dv, rawaWBtr, rawaWBtr}, {so, naWB, naWB},
        {rawaWB, nc, nc},     {rawaWB, GRE, GRE},       {UNPRED, raWB, raWB},
    };
    for (const Case& c : cases)
        EXPECT_EQ(combine_allocate_hints_from_to(c.from, c.to), c.expected)
            << memTypeName(c.from) << " to " << memTypeName(c.to);
    // Over all cacheable pairs the result is always a named type (no transient without a hint).
    for (MemType from : cacheableTypes)
        for (MemType to : cacheableTypes) {
            const MemType t = combine_allocate_hints_from_to(from, to);
            // An unnamed bit pattern prints as <unknown>, so this catches a result such as
            // transient without a hint in any of the 14 * 14 pairs.
            EXPECT_STRNE(memTypeName(t), "<unknown>") << memTypeName(from) << memTypeName(to);
            EXPECT_EQ(t & 1u, to & 1u) << "write-back comes from the to type";
        }
}

TEST(TransactionMemoryAttributes, CombineAttributes) {
    const TransactionMemoryAttributes transaction = record(raWB, raWB, nsh, false, 0, 0x85);
    const TransactionMemoryAttributes translation = record(naWT, naWB, ish, true, 0x0A);
    TransactionMemoryAttributes r;
    combineAttributes(transaction, r, translation);
    // raWB meets naWT, so write-through wins, and the translation's hints 0x0A (10 in both pairs)
    // set both allocates. Security comes from the translation and access from the transaction. The
    // hints are used up here and not passed on.
    EXPECT_EQ(r.inner, rawaWT);
    EXPECT_EQ(r.outer, rawaWB);
    EXPECT_EQ(r.shareability, ish);
    EXPECT_EQ(r.nonSecure, 1);
    EXPECT_EQ(r.access, 0x85);
    EXPECT_EQ(r.hints, 0);

    // The result may be the first record itself.
    TransactionMemoryAttributes same = record(dv, dv, nsh, false, 0, 0x81);
    // Passing one object as input and output means that its fields must be read before they are
    // overwritten. The access bits 0x81 have to survive, and the device result must raise nsh and
    // ish to osh.
    combineAttributes(same, same, record(rawaWB, rawaWB, ish));
    EXPECT_EQ(text(same), "s-dv-osh-DP");

    // Forced write-back from the translation's side.
    combineAttributes(record(dv, nc, nsh), r, record(naWB, naWB, nsh, false, 0x80));
    // Hint bit 0x80 requests the forced write-back, which replaces even dv with rawaWB. As r still
    // held a non-secure result with access 0x85, the text also shows that both were overwritten.
    EXPECT_EQ(text(r), "s-irawaWB-orawaWB-nsh");
    // Both non-cacheable: outer shareable whatever both sides say.
    combineAttributes(record(nc_nb, rawaWB, nsh), r, record(nc, nc, ish));
    // The larger of nsh and ish would be ish, so osh can only come from the rule for non-cacheable
    // results. It applies here to nc_nb with nc as well, not just to nc on both levels.
    EXPECT_EQ(text(r), "s-inc_nb-onc-osh");
}

TEST(TransactionMemoryAttributes, CombineIntoBusAttributes) {
    constexpr uint32_t P = TransactionAttributes::PRIVILEGED;
    constexpr uint32_t I = TransactionAttributes::INSTRUCTION;
    constexpr uint32_t NS = TransactionAttributes::NON_SECURE;
    uint32_t flags = 0x1FF | P | I;
    combineIntoBusAttributes(record(nc, nc, nsh, true), flags, true);
    // The 0x1FF in the flags stands for rawaWB on both levels and ish. Combined with nc it becomes
    // 0x33, and the non-cacheable result raises the shareability to osh, hence 0x233. Privilege
    // and instruction stay as the transaction had them.
    EXPECT_EQ(flags, 0x233u | P | I | NS);

    flags = 0x1FF | NS;
    combineIntoBusAttributes(record(naWT, naWB, osh, false, 0x05), flags, false);
    // inner rawaWB + naWT: write-through, a's hints; outer rawaWB + naWB; then 01/01 is no
    // override; the larger shareability wins and security comes from the translation.
    EXPECT_EQ(flags, 0x2FEu);
}

TEST(TransactionMemoryAttributes, OverrideWithStage2MemAttr) {
    struct Case {
        uint32_t memAttr;
        MemType inner, outer;
        uint32_t shareability;
        bool reserved;
    };
    // The record before: inner raWBtr (cacheable hints kept), outer nc (becomes allocating).
    const Case cases[] = {
        {15, raWBtr, rawaWB, nsh, false}, {6, raWTtr, nc, nsh, false}, {9, nc, rawaWT, nsh, false},
        {5, nc, nc, osh, false},          {2, nGRE, nGRE, osh, false}, {3, GRE, GRE, osh, false},
        {4, so, so, osh, true},           {8, so, so, osh, true},      {12, so, so, osh, true},
    };
    for (const Case& c : cases) {
        TransactionMemoryAttributes a = record(raWBtr, nc, nsh);
        // The return value reports a reserved encoding, and the record is still rewritten then, to
        // so with osh. For 6 (0b0110) the outer 01 is nc and the inner 10 is write-through, which
        // keeps the old hints: raWBtr becomes raWTtr.
        EXPECT_EQ(overrideWithStage2MemAttr(a, c.memAttr), c.reserved) << c.memAttr;
        EXPECT_EQ(a.inner, c.inner) << c.memAttr;
        EXPECT_EQ(a.outer, c.outer) << c.memAttr;
        EXPECT_EQ(a.shareability, c.shareability) << c.memAttr;
    }
}

TEST(TransactionMemoryAttributes, ApplyAllocationHints) {
    struct Case {
        bool ra, wa, tr;
        MemType inner;
    };
    // The second row asks for transient without any allocate and must get naWT, as no such
    // transient type exists. Write-through is kept in every row, since only the hints are
    // replaced.
    const Case cases[] = {
        {true, false, true, raWTtr},
        {false, false, true, naWT},
        {true, true, false, rawaWT},
        {false, true, true, waWTtr},
    };
    for (const Case& c : cases) {
        TransactionMemoryAttributes a = record(rawaWTtr, nc, nsh);
        applyAllocationHints(a, c.ra, c.wa, c.tr);
        EXPECT_EQ(a.inner, c.inner) << c.ra << c.wa << c.tr;
        EXPECT_EQ(a.outer, nc) << "non-cacheable levels are left alone";
    }
}

TEST(TransactionMemoryAttributes, InitAndShareability) {
    TransactionMemoryAttributes a = record(0, 0, 0, false, 0, 0x85);
    initAttributes(a, dv, dv, nsh, true, 0x83);
    EXPECT_EQ(a.shareability, osh);
    EXPECT_EQ(a.nonSecure, 1);
    EXPECT_EQ(a.hints, 0x83);
    EXPECT_EQ(a.access, 0);
    initAttributes(a, nc, nc, nsh, false, 0);
    EXPECT_EQ(a.shareability, nsh) << "only device types are forced here";
    normalizeShareability(a);
    EXPECT_EQ(a.shareability, osh);
    a = record(nc_nb, nc, ish);
    normalizeShareability(a);
    // normalizeShareability raises nc on both levels to osh, but with nc_nb on one level it leaves
    // ish alone.
    EXPECT_EQ(a.shareability, ish);

    setHints(a, 0x1F, true);
    // Only the low four bits of the value are kept, and the flag adds 0x80: 0x1F becomes 0x0F,
    // then 0x8F. The next call shows that a false flag clears that bit again.
    EXPECT_EQ(a.hints, 0x8F);
    setHints(a, 3, false);
    EXPECT_EQ(a.hints, 3);

    // This field isn't numbered like the bus bits: here 1 is sys and 3 is ish, while in the flags
    // 1 is ish and 3 is sys. Copying the value across without conversion would swap the two.
    const Shareability domains[4] = {nsh, sys, osh, ish};
    const uint32_t writeNibbles[4] = {0x3, 0xF, 0x6, 0x7};
    for (uint32_t v = 0; v < 4; ++v) {
        EXPECT_EQ(shFieldToShareability(v), domains[v]);
        EXPECT_EQ(cachePolicyBusWriteNibble(v), writeNibbles[v]);
        EXPECT_EQ(busNibbleFromMemType(cachePolicyMemType(v), false), writeNibbles[v]);
    }
}

TEST(TransactionMemoryAttributes, PrintAttributes) {
    struct Case {
        TransactionMemoryAttributes attributes;
        const char* expected;
    };
    // A device type on both levels is printed once, without the i and o prefixes. Valid access
    // bits are printed and the hints 0x0F next to them are not; without access bits, hints appear
    // as their low four bits, with a suffix for 0x80. So 0x8C prints 12 and the forced write-back
    // note.
    const Case cases[] = {
        {record(naWT, naWB, osh, true), "ns-inaWT-onaWB-osh"},
        {record(dv, dv, osh), "s-dv-osh"},
        {record(rawaWB, rawaWB, ish, false, 0x0F, 0x85), "s-irawaWB-orawaWB-ish-IP"},
        {record(rawaWB, rawaWB, ish, false, 0, 0x80), "s-irawaWB-orawaWB-ish-DU"},
        {record(nc, nc, nsh, false, 0x05), "s-inc-onc-nsh-smmu_63_60:5"},
        {record(nc, nc, sys, false, 0x8C), "s-inc-onc-sys-smmu_63_60:12-force-by-FWB"},
        {record(FAULT, FAULT, 7), "s-iFAULT-oFAULT"},
        {record(0x98, 0x12, nsh), "s-i<unknown>-o<unknown>-nsh"},
    };
    for (const Case& c : cases) EXPECT_EQ(text(c.attributes), c.expected);
}

}  // namespace transaction_memory_attributes_test
