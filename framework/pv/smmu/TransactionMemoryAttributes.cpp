/*
 * Converts memory attributes between bus flags, descriptor fields and the attribute record, and
 * works out what a transaction gets when a translation applies to it. The usual path is
 * fromBusAttributes, then combined with the translation's record, then toBusAttributes;
 * combineIntoBusAttributes runs all three on one flag word. The translation is the second operand
 * and alone supplies the security bit, the hint override and the forced write-back flag. Types are
 * bit patterns whose numeric order matters to combineMemType.
 */
#include "framework/pv/smmu/TransactionMemoryAttributes.h"

#include <algorithm>
#include <ostream>

#include "framework/pv/bus/TransactionAttributes.h"

namespace SMMU {

using namespace memtype;
using pv::TransactionAttributes;

namespace {

// Bits of a cacheable memory type.
constexpr MemType WRITE_BACK = 0x01, TRANSIENT = 0x08, READ_ALLOCATE = 0x20, WRITE_ALLOCATE = 0x40;
constexpr MemType ALLOCATE = READ_ALLOCATE | WRITE_ALLOCATE;
constexpr MemType HINTS = ALLOCATE | TRANSIENT;

// 0xFE (no valid type) and 0xFF (fault) are markers above the real type codes, so one comparison
// finds both.
constexpr bool isSpecial(MemType t) { return t >= UNPRED; }

// A new cacheable level keeps the hints of the old one when that is cacheable, else allocates
// both ways.
MemType withHintsOf(MemType type, MemType old) {
    if (!memTypeIsCacheable(type)) return type;
    return memTypeIsCacheable(old) ? (type & ~HINTS) | (old & HINTS) : (type & ~HINTS) | ALLOCATE;
}

void setFlag(uint32_t& flags, uint32_t bit, bool on) { flags = on ? flags | bit : flags & ~bit; }

}  // namespace

void initAttributes(TransactionMemoryAttributes& a, MemType inner, MemType outer,
                    Shareability shareability, bool nonSecure, uint8_t hints) {
    a.inner = inner;
    a.outer = outer;
    a.shareability = memTypeIsDevice(inner) ? osh : shareability;
    a.nonSecure = nonSecure ? 1 : 0;
    a.hints = hints;
    a.access = 0;
}

void setHints(TransactionMemoryAttributes& a, uint32_t override, bool fwb) {
    a.hints = static_cast<uint8_t>((override & TransactionMemoryAttributes::HINTS_OVERRIDE_MASK) |
                                   (fwb ? TransactionMemoryAttributes::HINTS_FWB : 0));
}

void normalizeShareability(TransactionMemoryAttributes& a) {
    if (memTypeIsDevice(a.inner) || (a.inner == nc && a.outer == nc)) a.shareability = osh;
}

// Spreads the nibble over the type's bits: 8 becomes 0x40, 4 becomes 0x20, 2 becomes 0x10 and bit
// 0 stays. A nibble of 0xB starts as 0x51 and, being cacheable, gains 0x90 to become 0xD1.
MemType memTypeFromBusNibble(uint32_t n, bool gathering, bool reordering, bool transient) {
    const MemType t = ((n & 8u) << 3) | ((n & 4u) << 3) | ((n & 2u) << 3) | (n & 1u);
    if (n & 0xCu) {
        if (!(n & 2u)) return UNPRED;  // allocation hints on a non-modifiable access
        return t | 0x90u | (transient ? TRANSIENT : 0u);
    }
    if (n & 2u) return t;  // nc_nb or nc
    const MemType d = t | (gathering ? 4u : 0u) | (reordering ? 2u : 0u);
    // 0x8B has bits 0, 1, 3 and 7 set, the valid device codes. Nibble 1 with both refinements
    // gives code 7 and passes; nibble 0 with reordering alone gives 2 and becomes UNPRED.
    return (0x8Bu >> (d & 7u)) & 1u ? d : UNPRED;  // device codes 2, 4, 5, 6 are invalid
}

uint32_t busNibbleFromMemType(MemType t, bool isRead) {
    uint32_t n = ((t >> 3) & 0xEu) | (t & 1u);
    // A type such as 0x91 has neither allocate bit, so its nibble would be 3, which reads back as
    // non-cacheable. The added bit keeps it cacheable on the bus: 0xB for a read, 7 for a write.
    if (((t >> 4) & 0xFu) == 0x9u) n |= isRead ? 8u : 4u;
    return n;
}

void fromBusAttributes(TransactionMemoryAttributes& a, uint32_t f) {
    const uint32_t innerNibble = f & 0xFu, outerNibble = (f >> 4) & 0xFu;
    // The outer nibble decides how both are read. From 2 up each level has its own transient flag;
    // 0 and 1 mean a device access, whose gathering and reordering flags refine both levels.
    if (outerNibble >= 2) {
        a.inner = memTypeFromBusNibble(innerNibble, false, false,
                                       (f & TransactionAttributes::INNER_TRANSIENT) != 0);
        a.outer = memTypeFromBusNibble(outerNibble, false, false,
                                       (f & TransactionAttributes::OUTER_TRANSIENT) != 0);
    } else {
        const bool g = pv::deviceGathering(f), r = pv::deviceReordering(f);
        a.inner = memTypeFromBusNibble(innerNibble, g, r, false);
        a.outer = memTypeFromBusNibble(outerNibble, g, r, false);
    }
    a.shareability = memTypeHasNormalBits(a.inner)
                         ? (f & TransactionAttributes::SHAREABILITY_MASK) >>
                               TransactionAttributes::SHAREABILITY_SHIFT
                         : static_cast<uint32_t>(osh);
    a.nonSecure = (f & TransactionAttributes::NON_SECURE) ? 1 : 0;
    a.hints = 0;
    a.access = 0;
}

void fromBusAttributesWithAccess(TransactionMemoryAttributes& a, uint32_t f) {
    fromBusAttributes(a, f);
    normalizeShareability(a);
    // Set last because fromBusAttributes clears access. Flag bits 10, 11 and 12 arrive as
    // privileged, non-secure and instruction.
    a.access = static_cast<uint8_t>(TransactionMemoryAttributes::ACCESS_VALID | ((f >> 10) & 7u));
}

void toBusAttributes(const TransactionMemoryAttributes& a, uint32_t& f, bool isRead) {
    f = (f & ~0xFFu) | busNibbleFromMemType(a.inner, isRead) |
        (busNibbleFromMemType(a.outer, isRead) << 4);
    uint32_t sh;
    if (memTypeIsDevice(a.inner)) {
        // Device code 7 sets both refinement flags and code 3 only reordering. Each branch also
        // clears the flags that belong to the other kind of memory, so no stale bit of f survives.
        setFlag(f, TransactionAttributes::DEVICE_REORDERING, (a.inner & 2u) != 0);
        setFlag(f, TransactionAttributes::DEVICE_GATHERING, (a.inner & 4u) != 0);
        f &= ~(TransactionAttributes::INNER_TRANSIENT | TransactionAttributes::OUTER_TRANSIENT);
        sh = osh;
    } else {
        f &= ~(TransactionAttributes::DEVICE_REORDERING | TransactionAttributes::DEVICE_GATHERING);
        setFlag(f, TransactionAttributes::INNER_TRANSIENT, (a.inner & 0x98u) == 0x98u);
        setFlag(f, TransactionAttributes::OUTER_TRANSIENT, (a.outer & 0x98u) == 0x98u);
        sh = a.shareability & 3u;
    }
    f = (f & ~TransactionAttributes::SHAREABILITY_MASK) |
        (sh << TransactionAttributes::SHAREABILITY_SHIFT);
    setFlag(f, TransactionAttributes::NON_SECURE, a.nonSecure != 0);
    // combineIntoBusAttributes passes a record with access 0 and relies on this test to keep the
    // caller's privilege and instruction flags.
    if (a.access & TransactionMemoryAttributes::ACCESS_VALID) {
        setFlag(f, TransactionAttributes::INSTRUCTION,
                (a.access & TransactionMemoryAttributes::ACCESS_INSTRUCTION) != 0);
        setFlag(f, TransactionAttributes::PRIVILEGED,
                (a.access & TransactionMemoryAttributes::ACCESS_PRIVILEGED) != 0);
    }
}

// The translation's type b wins even over a device type in a, which contributes only its hints,
// and only when both are cacheable: 0xB1 with 0xF1 gives 0xB1, device code 1 with 0xF1 gives 0xF1.
MemType forcedWriteBackType(MemType a, MemType b) {
    if (!memTypeIsCacheable(b)) return b;
    if (memTypeIsCacheable(a)) return (b & ~HINTS) | (a & HINTS);
    return (b & ~TRANSIENT) | ALLOCATE;
}

MemType combineMemType(MemType a, MemType b, uint32_t h, bool fwb) {
    if (fwb) return forcedWriteBackType(a, b);
    if (isSpecial(a)) return a;
    if (isSpecial(b)) return b;
    // Numeric order is also order of strictness: device codes up to 7, then 0x10 and 0x11, then
    // cacheable types from 0x90. So 0x07 with 0xF1 gives 0x07.
    const MemType m = std::min(a, b);
    if (m <= nc) return m;  // the weaker of device and non-cacheable types
    // Both cacheable: a's hints, write-back only when both are.
    MemType t = a & (b | ~WRITE_BACK);
    // With a 0xB1 and b 0xF0, t is 0xB0 because b is not write-back. An override of 0xB then reads
    // as ra 3 and wa 2, which removes read-allocate and adds write-allocate, giving 0xD0. Field
    // values 0 and 1 change nothing.
    if (h != 0 && memTypeIsCacheable(t)) {
        const uint32_t ra = h & 3u, wa = (h >> 2) & 3u;
        if (ra == 2) t |= READ_ALLOCATE;
        if (ra == 3) t &= ~READ_ALLOCATE;
        if (wa == 2) t |= WRITE_ALLOCATE;
        if (wa == 3) t &= ~WRITE_ALLOCATE;
    }
    return t;
}

namespace {

// Takes the combined types, so a cacheable access that the translation makes non-cacheable at both
// levels also becomes osh. Otherwise the larger number wins, which makes the numbering of
// Shareability significant.
uint32_t combinedShareability(MemType inner, MemType outer, uint32_t a, uint32_t b) {
    if (memTypeIsDevice(inner) || (memTypeIsNonCacheable(inner) && memTypeIsNonCacheable(outer)))
        return osh;
    return std::max(a, b);
}

TransactionMemoryAttributes combined(const TransactionMemoryAttributes& a,
                                     const TransactionMemoryAttributes& b) {
    const uint32_t h = b.hints & TransactionMemoryAttributes::HINTS_OVERRIDE_MASK;
    const bool fwb = (b.hints & TransactionMemoryAttributes::HINTS_FWB) != 0;
    TransactionMemoryAttributes r;
    r.inner = combineMemType(a.inner, b.inner, h, fwb);
    r.outer = combineMemType(a.outer, b.outer, h, fwb);
    r.shareability = combinedShareability(r.inner, r.outer, a.shareability, b.shareability);
    r.nonSecure = b.nonSecure;
    r.hints = 0;
    r.access = 0;
    return r;
}

}  // namespace

void combineAttributes(const TransactionMemoryAttributes& first,
                       TransactionMemoryAttributes& result,
                       const TransactionMemoryAttributes& second) {
    const uint8_t access = first.access;  // result may be first
    // combined returns a new record, so result may also be second; its hints end up 0.
    result = combined(first, second);
    result.access = access;
}

void combineIntoBusAttributes(const TransactionMemoryAttributes& translation, uint32_t& f,
                              bool isRead) {
    TransactionMemoryAttributes own;
    fromBusAttributes(own, f);
    toBusAttributes(combined(own, translation), f, isRead);
}

bool overrideWithStage2MemAttr(TransactionMemoryAttributes& a, uint32_t memAttr) {
    MemTypePair types;
    const bool reserved = !stage2MemAttrTypes(memAttr, types);
    if (reserved) types = {so, so};
    a.inner = withHintsOf(types.inner, a.inner);
    a.outer = withHintsOf(types.outer, a.outer);
    if (!memTypeIsCacheable(a.inner) && !memTypeIsCacheable(a.outer)) a.shareability = osh;
    return reserved;
}

void applyAllocationHints(TransactionMemoryAttributes& a, bool ra, bool wa, bool tr) {
    // Transient is kept only beside an allocate bit. The three bits are replaced together: 0xF9
    // with ra alone becomes 0xB1.
    const MemType hints = (ra ? READ_ALLOCATE : 0u) | (wa ? WRITE_ALLOCATE : 0u) |
                          (tr && (ra || wa) ? TRANSIENT : 0u);
    for (MemType* level : {&a.inner, &a.outer})
        if (memTypeIsCacheable(*level)) *level = (*level & ~HINTS) | hints;
}

// An allocate bit survives only if both types have it, transient if either has it. From 0xB9 to
// 0xF1 gives 0xB9; from 0xB9 to 0xD1 no allocate bit is shared, so 0x99 drops to 0x91.
MemType combine_allocate_hints_from_to(MemType from, MemType to) {
    if (!memTypeIsCacheable(from) || !memTypeIsCacheable(to)) return to;
    MemType t = (to & ~ALLOCATE) | (to & from & ALLOCATE) | ((to | from) & TRANSIENT);
    if ((t & TRANSIENT) && !(t & ALLOCATE)) t &= ~TRANSIENT;
    return t;
}

uint32_t stage2MemAttrBusByte(uint32_t memAttr, bool isRead) {
    MemTypePair types;
    if (!stage2MemAttrTypes(memAttr, types)) return 0xFF;
    return (busNibbleFromMemType(types.outer, isRead) << 4) |
           busNibbleFromMemType(types.inner, isRead);
}

uint32_t cachePolicyBusWriteNibble(uint32_t policy) {
    static constexpr uint32_t nibbles[4] = {0x3, 0xF, 0x6, 0x7};
    return nibbles[policy & 3u];
}

Shareability shFieldToShareability(uint32_t sh) {
    static constexpr Shareability domains[4] = {nsh, sys, osh, ish};
    return domains[sh & 3u];
}

std::ostream& printAttributes(const TransactionMemoryAttributes& a, std::ostream& os) {
    os << (a.nonSecure ? "ns-" : "s-");
    if (memTypeHasNormalBits(a.inner))
        os << 'i' << memTypeName(a.inner) << "-o" << memTypeName(a.outer);
    else
        os << memTypeName(a.inner);
    if (a.shareability <= sys) {
        os << '-';
        printShareability(os, static_cast<Shareability>(a.shareability));
    }
    if (a.access & TransactionMemoryAttributes::ACCESS_VALID) {
        os << '-' << (a.access & TransactionMemoryAttributes::ACCESS_INSTRUCTION ? 'I' : 'D')
           << (a.access & TransactionMemoryAttributes::ACCESS_PRIVILEGED ? 'P' : 'U');
    } else if (a.hints & TransactionMemoryAttributes::HINTS_OVERRIDE_MASK) {
        // Reached only without valid access bits. The mask operation widens hints to int, so the
        // stream prints a number and not a character.
        os << "-smmu_63_60:" << (a.hints & TransactionMemoryAttributes::HINTS_OVERRIDE_MASK);
    }
    if (a.hints & TransactionMemoryAttributes::HINTS_FWB) os << "-force-by-FWB";
    return os;
}

std::ostream& operator<<(std::ostream& os, const TransactionMemoryAttributes& attributes) {
    return printAttributes(attributes, os);
}

}  // namespace SMMU
