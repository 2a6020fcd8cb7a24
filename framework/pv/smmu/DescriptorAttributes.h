// The memory attributes of one translation-table descriptor: the short-format TEX/C/B bits
// (decoded directly or through the PRRR/NMRR remap registers), a long-format MAIR index, a
// stage-2 MemAttr field (optionally under forced write-back) or a translation fault, turned into
// inner and outer memory types and a shareability domain.
//
// A record is a plain value of two words. It gathers what its kind needs (TRE, the remap or MAIR
// registers, the stage-2 FWB choice) in any order and resolves on the call that completes it;
// afterwards every decoding operation returns false and changes nothing. Where the architecture
// leaves a choice open the decode asks a MemoryAttributeImpDef policy and notes which open case
// was used; the policy is used only during a call and never kept.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/smmu/MemoryAttributeNames.h"

namespace SMMU {

struct MemTypePair {
    MemType inner = 0;
    MemType outer = 0;
};

// Answer of MemoryAttributeImpDef::reservedRegionType.
struct RegionTypeAnswer {
    uint32_t type = 0;  // 0 strongly ordered, 1 device, 2 normal; anything else strongly ordered
    Shareability shareability = nsh;
};

// The implementation-defined and unpredictable choices of the decode. Results of type
// Shareability and MemType are trusted; only their low 2 or 8 bits are used.
class MemoryAttributeImpDef {
  public:
    virtual ~MemoryAttributeImpDef();
    // Short format without remap.
    virtual Shareability cacheableShareability(bool s) = 0;
    virtual Shareability nonCacheableShareability(bool s) = 0;
    virtual Shareability deviceShareability(bool shareable) = 0;
    virtual void reservedTexcb(uint32_t texcb, bool s, MemType& inner, MemType& outer,
                               Shareability& shareability) = 0;
    virtual void implementationDefinedTexcb(uint32_t texcb, bool s, MemType& inner, MemType& outer,
                                            Shareability& shareability) = 0;
    // TEX remap.
    virtual void reservedRegionType(RegionTypeAnswer& answer, uint32_t n,
                                    Shareability shareabilityIfDevice,
                                    Shareability shareabilityIfNormal, uint32_t irn,
                                    uint32_t orn) = 0;
    virtual Shareability remappedDeviceShareability(Shareability shareabilityIfDevice) = 0;
    // -1: the outputs are the complete attributes; else a region whose low 3 bits replace n.
    virtual int32_t remapRegion6(uint32_t texcb, bool s, MemType& inner, MemType& outer,
                                 Shareability& shareability) = 0;
    // MAIR: -1 keeps the table's type, anything else is the type to use.
    virtual int32_t mairNormalNibble(uint32_t attribute, bool inner) = 0;
    virtual MemType mairDeviceAttribute(uint32_t attribute, bool inner) = 0;
    // SH = 01.
    virtual Shareability unpredictableShareability() = 0;
    virtual Shareability unpredictableShareabilityForWalk();  // asks unpredictableShareability
    virtual bool supportsV8DeviceTypes() = 0;
    virtual void unpredictableStage2MemAttr(MemTypePair& types, uint32_t memAttr) = 0;
    // Treatment of a stage-2 descriptor's bits [63:60]: 0 drop them, 2 keep only the halves
    // holding 3 (no allocate), anything else keep them.
    virtual uint32_t descriptorBits63To60Policy() = 0;
    virtual bool implementationOption16() = 0;
};

class DescriptorAttributes {
  public:
    enum Kind : uint32_t { Texcb = 0, Stage2 = 1, MairIndex = 2, Fault = 3 };

    // Word 1 notes: which open case the decode used.
    static constexpr uint32_t REGION6_COMPLETE = 1u << 11;
    static constexpr uint32_t USED_RESERVED_TRN = 1u << 16;
    static constexpr uint32_t USED_UNPRED_S2_MEMATTR = 1u << 17;
    static constexpr uint32_t IMPDEF_MAIR = 1u << 18;
    static constexpr uint32_t USED_UNPRED_SH = 1u << 19;
    static constexpr uint32_t FWB_APPLIED = 1u << 22;
    static constexpr uint32_t FORCED_BY_FWB = 1u << 23;

    // Bits of the warnings mask (collectWarnings).
    static constexpr uint32_t WARN_BITS_63_60 = 0x300;
    static constexpr uint32_t WARN_UNPRED_S2_MEMATTR = 0x400;
    static constexpr uint32_t WARN_UNPRED_SH = 0x10000;
    static constexpr uint32_t WARN_IMPDEF_MAIR = 0x40000;

    static DescriptorAttributes makeTexcb(uint32_t texcb, bool s, bool nonSecure);
    static DescriptorAttributes makeStage2(uint32_t memAttr, uint32_t sh, uint32_t bits63To60,
                                           bool nonSecure);
    static DescriptorAttributes makeMairIndex(uint32_t attrIndx, uint32_t sh, bool nonSecure);
    static DescriptorAttributes makeFault();  // resolved: FAULT/FAULT, nsh

    // True for a Texcb record that was not resolved before; false otherwise.
    bool setTre(bool tre, MemoryAttributeImpDef& policy);
    // reg0: PRRR or MAIR0; reg1: NMRR or MAIR1. True for Texcb and MairIndex records that were
    // not resolved before, except when the policy supplied remap region 6 complete.
    bool setRemapRegisters(uint32_t reg0, uint32_t reg1, MemoryAttributeImpDef& policy);
    // Stage2 only; always false.
    bool resolveStage2(MemoryAttributeImpDef& policy, bool fwb);

    bool isResolved() const { return resolved() != 0; }
    Kind kind() const { return static_cast<Kind>(kindField()); }
    MemType innerType() const { return inner(); }
    MemType outerType() const { return outer(); }
    Shareability shareability() const { return static_cast<Shareability>(shareabilityField()); }
    bool isNonSecure() const { return nonSecure() != 0; }
    // The MAIR attribute byte the policy interpreted, if any.
    bool impDefMairAttribute(uint32_t* attribute) const;
    void collectWarnings(uint32_t& mask) const;

    // "ns-iraWT-oraWT-ish"
    std::ostream& printResolved(std::ostream& os) const;
    std::ostream& describe(std::ostream& os) const;

    uint32_t word0() const { return w0_; }
    uint32_t word1() const { return w1_; }

    // Field accessors; each setter masks its value to the field.
#define QN_DESCRIPTOR_FIELD(name, word, lo, width)                            \
    uint32_t name() const { return (word >> (lo)) & ((1u << (width)) - 1u); } \
    void name(uint32_t v) {                                                   \
        const uint32_t m = ((1u << (width)) - 1u) << (lo);                    \
        word = (word & ~m) | ((v << (lo)) & m);                               \
    }
    // Word 0.
    QN_DESCRIPTOR_FIELD(inner, w0_, 0, 8)
    QN_DESCRIPTOR_FIELD(outer, w0_, 8, 8)
    QN_DESCRIPTOR_FIELD(texcb, w0_, 16, 5)     // kind 0: TEX[2:0]:C:B
    QN_DESCRIPTOR_FIELD(memAttr, w0_, 16, 4)   // kind 1
    QN_DESCRIPTOR_FIELD(attrIndx, w0_, 16, 3)  // kind 2
    QN_DESCRIPTOR_FIELD(sBit, w0_, 21, 1)
    QN_DESCRIPTOR_FIELD(shareabilityField, w0_, 22, 2)
    QN_DESCRIPTOR_FIELD(treValue, w0_, 24, 1)
    QN_DESCRIPTOR_FIELD(treGiven, w0_, 25, 1)
    QN_DESCRIPTOR_FIELD(resolved, w0_, 26, 1)
    QN_DESCRIPTOR_FIELD(sh10, w0_, 27, 2)  // kinds 1 and 2: Sh10Encoding
    QN_DESCRIPTOR_FIELD(nonSecure, w0_, 29, 1)
    QN_DESCRIPTOR_FIELD(kindField, w0_, 30, 2)
    // Word 1.
    QN_DESCRIPTOR_FIELD(remapGiven, w1_, 0, 1)
    QN_DESCRIPTOR_FIELD(irn, w1_, 1, 2)
    QN_DESCRIPTOR_FIELD(orn, w1_, 3, 2)
    QN_DESCRIPTOR_FIELD(trn, w1_, 5, 2)  // 0 strongly ordered, 1 device, 2 normal, 3 reserved
    QN_DESCRIPTOR_FIELD(remapShIfNormal, w1_, 7, 2)
    QN_DESCRIPTOR_FIELD(remapShIfDevice, w1_, 9, 2)
    QN_DESCRIPTOR_FIELD(region6Complete, w1_, 11, 1)
    QN_DESCRIPTOR_FIELD(bits63To60, w1_, 12, 4)  // 13..12 read-, 15..14 write-allocate
    QN_DESCRIPTOR_FIELD(usedReservedTrn, w1_, 16, 1)
    QN_DESCRIPTOR_FIELD(usedUnpredS2MemAttr, w1_, 17, 1)
    QN_DESCRIPTOR_FIELD(impDefMair, w1_, 18, 1)
    QN_DESCRIPTOR_FIELD(usedUnpredSh, w1_, 19, 1)
    QN_DESCRIPTOR_FIELD(fwbApplied, w1_, 22, 1)
    QN_DESCRIPTOR_FIELD(forcedByFwb, w1_, 23, 1)
    QN_DESCRIPTOR_FIELD(mairAttribute, w1_, 24, 8)
#undef QN_DESCRIPTOR_FIELD

  private:
    void decodeWithoutRemap(MemoryAttributeImpDef& policy);
    bool captureRemapFields(uint32_t prrr, uint32_t nmrr, MemoryAttributeImpDef& policy);
    void finishRemap(MemoryAttributeImpDef& policy);
    void decodeMair(uint32_t mair0, uint32_t mair1, MemoryAttributeImpDef& policy);
    void decodeShareability(MemoryAttributeImpDef& policy);

    uint32_t w0_ = 0;
    uint32_t w1_ = 0;
};

std::ostream& operator<<(std::ostream& os, const DescriptorAttributes& attributes);

// Cache policy of a 2-bit NMRR/TEX policy field: "nc", "rawaWB", "raWT", "raWB".
MemType cachePolicyMemType(uint32_t policy);
// The stage-2 MemAttr[3:0] table, nGRE and GRE included; false for the reserved 4, 8 and 12.
bool stage2MemAttrTypes(uint32_t memAttr, MemTypePair& types);

// Classification of a stage-2 MemAttr value by architecture version (7 or 8).
bool s2MemAttrIsDevice(uint32_t memAttr, uint32_t version);
bool s2MemAttrIsReserved(uint32_t memAttr, uint32_t version);
bool s2MemAttrIsInnerCacheable(uint32_t memAttr);
bool s2MemAttrIsOuterCacheable(uint32_t memAttr);

}  // namespace SMMU
