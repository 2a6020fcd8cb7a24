// The memory attributes of one transaction as the translation unit carries them, their
// conversion to and from the bus attributes, and the rules that combine a transaction's own
// attributes with those of a translation (with or without forced write-back). Plain value
// operations: no state, no allocation.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/smmu/DescriptorAttributes.h"
#include "framework/pv/smmu/MemoryAttributeNames.h"

namespace SMMU {

struct TransactionMemoryAttributes {
    // hints: bits 3..0 the allocation-hint override of a stage-2 descriptor's bits [63:60]
    // (1..0 read-, 3..2 write-allocate: 2 allocate, 3 do not, 0 or 1 no override).
    static constexpr uint8_t HINTS_OVERRIDE_MASK = 0x0F;
    static constexpr uint8_t HINTS_FWB = 0x80;
    // access: bit 7 says bits 2..0 are valid.
    static constexpr uint8_t ACCESS_VALID = 0x80;
    static constexpr uint8_t ACCESS_PRIVILEGED = 0x01;
    static constexpr uint8_t ACCESS_NON_SECURE = 0x02;
    static constexpr uint8_t ACCESS_INSTRUCTION = 0x04;

    MemType inner = 0;
    MemType outer = 0;
    uint32_t shareability = nsh;  // Shareability
    uint8_t nonSecure = 0;
    uint8_t hints = 0;
    uint8_t access = 0;
};

// Device inner types force outer shareable.
void initAttributes(TransactionMemoryAttributes& attributes, MemType inner, MemType outer,
                    Shareability shareability, bool nonSecure, uint8_t hints);
void setHints(TransactionMemoryAttributes& attributes, uint32_t override, bool fwb);
void normalizeShareability(TransactionMemoryAttributes& attributes);

// A bus memory-type nibble (bit 0 bufferable, 1 modifiable, 2 read-, 3 write-allocate) as a
// memory type; 0xFE where the nibble (or the device refinement) has no valid type.
MemType memTypeFromBusNibble(uint32_t nibble, bool gathering, bool reordering, bool transient);
// A cacheable type without allocation hints carries the allocate bit of the other direction.
uint32_t busNibbleFromMemType(MemType type, bool isRead);

void fromBusAttributes(TransactionMemoryAttributes& attributes, uint32_t busFlags);
void fromBusAttributesWithAccess(TransactionMemoryAttributes& attributes, uint32_t busFlags);
// Rewrites the memory-type, shareability, transient, device and security bits of busFlags;
// privilege and instruction only when the record's access bits are valid.
void toBusAttributes(const TransactionMemoryAttributes& attributes, uint32_t& busFlags,
                     bool isRead);

// a is the transaction's type, b the translation's; override is b's bits [63:60] hint.
MemType combineMemType(MemType a, MemType b, uint32_t override, bool fwb);
MemType forcedWriteBackType(MemType a, MemType b);
// second carries the override and the FWB flag (the translation's side).
void combineAttributes(const TransactionMemoryAttributes& first,
                       TransactionMemoryAttributes& result,
                       const TransactionMemoryAttributes& second);
void combineIntoBusAttributes(const TransactionMemoryAttributes& translation, uint32_t& busFlags,
                              bool isRead);
// True when memAttr is a reserved value (4, 8, 12), which then reads as strongly ordered.
bool overrideWithStage2MemAttr(TransactionMemoryAttributes& attributes, uint32_t memAttr);
void applyAllocationHints(TransactionMemoryAttributes& attributes, bool readAllocate,
                          bool writeAllocate, bool transient);
MemType combine_allocate_hints_from_to(MemType from, MemType to);
// Outer nibble in bits 7..4, inner in 3..0; 0xFF for the reserved values.
uint32_t stage2MemAttrBusByte(uint32_t memAttr, bool isRead);

// Small lookups.
uint32_t cachePolicyBusWriteNibble(uint32_t policy);  // 0011, 1111, 0110, 0111
Shareability shFieldToShareability(uint32_t sh);      // 00 nsh, 01 sys, 10 osh, 11 ish

// "ns-inaWT-onaWB-osh", then "-IP"-style access or "-smmu_63_60:N", then "-force-by-FWB".
std::ostream& printAttributes(const TransactionMemoryAttributes& attributes, std::ostream& os);
std::ostream& operator<<(std::ostream& os, const TransactionMemoryAttributes& attributes);

}  // namespace SMMU
