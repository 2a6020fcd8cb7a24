#include "framework/pv/smmu/DescriptorAttributes.h"

#include <ostream>

namespace SMMU {

using namespace memtype;

MemoryAttributeImpDef::~MemoryAttributeImpDef() = default;

Shareability MemoryAttributeImpDef::unpredictableShareabilityForWalk() {
    return unpredictableShareability();
}

namespace {

constexpr Shareability low2(uint32_t v) { return static_cast<Shareability>(v & 3u); }

// The SH[1:0] field of a descriptor: 01 is the unpredictable encoding and has no entry here.
constexpr Shareability shFieldShareability(uint32_t sh) {
    return sh == sh10_osh ? osh : sh == sh10_ish ? ish : nsh;
}

// The nibble table of a MAIR normal attribute, with the nibbles on which the policy is asked.
struct MairNibble {
    MemType type;
    bool askPolicy;
};
constexpr MairNibble mairNibbles[16] = {
    {UNPRED, true}, {0xD8, true},  {0xB8, true},  {0xF8, true},  // 0000 inner only
    {nc, false},    {0xD9, true},  {0xB9, true},  {0xF9, true},  //
    {naWT, false},  {waWT, false}, {raWT, false}, {rawaWT, false},
    {naWB, false},  {waWB, false}, {raWB, false}, {rawaWB, false},
};

// Stage-2 MemAttr[2:0] under forced write-back: the MemAttr value whose row is used instead.
struct FwbMapping {
    uint32_t memAttr;
    bool forced;
};
constexpr FwbMapping fwbMappings[8] = {{0, false}, {1, false}, {2, false}, {3, false},
                                       {5, false}, {5, false}, {15, true}, {15, false}};

}  // namespace

MemType cachePolicyMemType(uint32_t policy) {
    static constexpr MemType types[4] = {nc, rawaWB, raWT, raWB};
    return types[policy & 3u];
}

bool stage2MemAttrTypes(uint32_t memAttr, MemTypePair& types) {
    // Bits 3..2 give the outer and bits 1..0 the inner type: 01 non-cacheable, 10 write-through,
    // 11 write-back; 00 in the outer half is device, in the inner half reserved.
    static constexpr MemType level[4] = {0, nc, naWT, naWB};
    static constexpr MemType device[4] = {so, dv, nGRE, GRE};
    memAttr &= 0xFu;
    const uint32_t o = memAttr >> 2, i = memAttr & 3u;
    if (o == 0) {
        types = {device[i], device[i]};
        return true;
    }
    if (i == 0) return false;
    types = {level[i], level[o]};
    return true;
}

bool s2MemAttrIsDevice(uint32_t memAttr, uint32_t version) {
    return memAttr < (version == 7 ? 2u : 4u);
}
bool s2MemAttrIsReserved(uint32_t memAttr, uint32_t version) {
    return memAttr < 16 && ((version == 7 ? 0x111Cu : 0x1110u) >> memAttr & 1u) != 0;
}
bool s2MemAttrIsInnerCacheable(uint32_t memAttr) {
    return memAttr < 16 && (0xCCC0u >> memAttr & 1u) != 0;
}
bool s2MemAttrIsOuterCacheable(uint32_t memAttr) {
    return memAttr < 16 && (0xEE00u >> memAttr & 1u) != 0;
}

DescriptorAttributes DescriptorAttributes::makeTexcb(uint32_t texcb, bool s, bool nonSecure) {
    DescriptorAttributes d;
    d.kindField(Texcb);
    d.texcb(texcb);
    d.sBit(s);
    d.nonSecure(nonSecure);
    return d;
}

DescriptorAttributes DescriptorAttributes::makeStage2(uint32_t memAttr, uint32_t sh,
                                                      uint32_t bits63To60, bool nonSecure) {
    DescriptorAttributes d;
    d.kindField(Stage2);
    d.memAttr(memAttr);
    d.sh10(sh);
    d.bits63To60(bits63To60);
    d.nonSecure(nonSecure);
    return d;
}

DescriptorAttributes DescriptorAttributes::makeMairIndex(uint32_t attrIndx, uint32_t sh,
                                                         bool nonSecure) {
    DescriptorAttributes d;
    d.kindField(MairIndex);
    d.attrIndx(attrIndx);
    d.sh10(sh);
    d.nonSecure(nonSecure);
    return d;
}

DescriptorAttributes DescriptorAttributes::makeFault() {
    DescriptorAttributes d;
    d.w0_ = 0xC400FFFFu;
    return d;
}

bool DescriptorAttributes::setTre(bool tre, MemoryAttributeImpDef& policy) {
    if (isResolved()) return false;
    treValue(tre);
    treGiven(1);
    switch (kind()) {
        case Texcb:
            if (!tre)
                decodeWithoutRemap(policy);
            else if (remapGiven())
                finishRemap(policy);
            return true;
        case Stage2:
            resolveStage2(policy, false);
            return false;
        default:
            return false;
    }
}

bool DescriptorAttributes::setRemapRegisters(uint32_t reg0, uint32_t reg1,
                                             MemoryAttributeImpDef& policy) {
    if (isResolved()) return false;
    remapGiven(1);
    switch (kind()) {
        case Texcb: {
            const bool captured = captureRemapFields(reg0, reg1, policy);
            if (treGiven()) finishRemap(policy);
            return captured;
        }
        case MairIndex:
            decodeMair(reg0, reg1, policy);
            return true;
        case Stage2:
            resolveStage2(policy, false);
            return false;
        default:
            return false;
    }
}

void DescriptorAttributes::decodeWithoutRemap(MemoryAttributeImpDef& policy) {
    const uint32_t v = texcb();
    const bool s = sBit() != 0;
    MemType in = so, out = so;
    Shareability sh = osh;
    const auto fromPolicy = [&](bool implementationDefined) {
        if (implementationDefined)
            policy.implementationDefinedTexcb(v, s, in, out, sh);
        else
            policy.reservedTexcb(v, s, in, out, sh);
    };
    if (v & 0x10u) {
        const uint32_t ii = v & 3u, oo = (v >> 2) & 3u;
        in = cachePolicyMemType(ii);
        out = cachePolicyMemType(oo);
        sh = ii == 0 && oo == 0 ? policy.nonCacheableShareability(s)
                                : policy.cacheableShareability(s);
    } else {
        switch (v) {
            case 0x00:
                break;  // strongly ordered, outer shareable: nothing to ask
            case 0x01:
                in = out = dv;
                sh = policy.deviceShareability(true);
                break;
            case 0x02:
                in = out = raWT;
                sh = policy.cacheableShareability(s);
                break;
            case 0x03:
                in = out = raWB;
                sh = policy.cacheableShareability(s);
                break;
            case 0x04:
                in = out = nc;
                sh = policy.nonCacheableShareability(s);
                break;
            case 0x06:
                fromPolicy(true);
                break;
            case 0x07:
                in = out = rawaWB;
                sh = policy.cacheableShareability(s);
                break;
            case 0x08:
                in = out = dv;
                sh = policy.deviceShareability(false);
                break;
            default:  // 00101 and 01001 to 01111
                fromPolicy(false);
                break;
        }
    }
    inner(in);
    outer(out);
    shareabilityField(low2(sh));
    resolved(1);
}

bool DescriptorAttributes::captureRemapFields(uint32_t prrr, uint32_t nmrr,
                                              MemoryAttributeImpDef& policy) {
    uint32_t n = texcb() & 7u;
    const uint32_t s = sBit();
    if (n == 6) {
        MemType in = 0, out = 0;
        Shareability sh = nsh;
        const int32_t answer = policy.remapRegion6(texcb(), s != 0, in, out, sh);
        if (answer == -1) {
            inner(in);
            outer(out);
            shareabilityField(low2(sh));
            region6Complete(1);
            return false;
        }
        n = static_cast<uint32_t>(answer) & 7u;
    }
    const uint32_t tr = (prrr >> (2 * n)) & 3u;
    trn(tr);
    const bool notOuter = (prrr >> (24 + n)) & 1u;  // NOSn
    const auto remapSh = [&](uint32_t shareableBit) -> uint32_t {
        if (((prrr >> shareableBit) & 1u) == 0) return nsh;
        return notOuter ? ish : osh;
    };
    if (tr == 1 || tr == 3) remapShIfDevice(remapSh(16 + s));  // DS0 / DS1
    if (tr == 2 || tr == 3) {
        irn((nmrr >> (2 * n)) & 3u);
        orn((nmrr >> (2 * n + 16)) & 3u);
        remapShIfNormal(remapSh(18 + s));  // NS0 / NS1
    }
    return true;
}

void DescriptorAttributes::finishRemap(MemoryAttributeImpDef& policy) {
    if (!region6Complete()) {
        MemType in = so, out = so;
        Shareability sh = osh;
        switch (trn()) {
            case 0:
                break;
            case 1:
                in = out = dv;
                sh = policy.remappedDeviceShareability(low2(remapShIfDevice()));
                break;
            case 2:
                in = cachePolicyMemType(irn());
                out = cachePolicyMemType(orn());
                sh = low2(remapShIfNormal());
                break;
            default: {
                usedReservedTrn(1);
                RegionTypeAnswer answer;
                policy.reservedRegionType(answer, texcb() & 7u, low2(remapShIfDevice()),
                                          low2(remapShIfNormal()), irn(), orn());
                if (answer.type == 1) {
                    in = out = dv;
                    sh = answer.shareability;
                } else if (answer.type == 2) {
                    in = cachePolicyMemType(irn());
                    out = cachePolicyMemType(orn());
                    sh = answer.shareability;
                }
                break;
            }
        }
        inner(in);
        outer(out);
        shareabilityField(low2(sh));
    }
    resolved(1);
}

void DescriptorAttributes::decodeMair(uint32_t mair0, uint32_t mair1,
                                      MemoryAttributeImpDef& policy) {
    const uint32_t index = attrIndx();
    const uint32_t attr = ((index & 4u ? mair1 : mair0) >> (8 * (index & 3u))) & 0xFFu;
    const auto noteImpDef = [&] {
        impDefMair(1);
        mairAttribute(attr);
    };
    MemType in, out;
    if ((attr & 0xF0u) == 0) {
        const uint32_t d = attr & 0xFu;
        if (d == 0x0) {
            in = out = so;
        } else if (d == 0x4) {
            in = out = dv;
        } else if ((d == 0x8 || d == 0xC) && policy.supportsV8DeviceTypes()) {
            in = out = d == 0x8 ? nGRE : GRE;
        } else {
            noteImpDef();
            in = policy.mairDeviceAttribute(attr, true) & 0xFFu;
            out = policy.mairDeviceAttribute(attr, false) & 0xFFu;
        }
    } else {
        const MairNibble& o = mairNibbles[attr >> 4];
        const MairNibble& i = mairNibbles[attr & 0xFu];
        out = o.type;
        in = i.type;
        bool innerDecided = false;
        const auto takesBothLevels = [](MemType t) { return memTypeIsDevice(t) || t >= 0xFEu; };
        if (o.askPolicy) {
            const int32_t answer = policy.mairNormalNibble(attr, false);
            if (answer != -1) {
                noteImpDef();
                out = static_cast<uint32_t>(answer) & 0xFFu;
                if (takesBothLevels(out)) {
                    in = out;
                    innerDecided = true;
                }
            }
        }
        if (!innerDecided && i.askPolicy) {
            const int32_t answer = policy.mairNormalNibble(attr, true);
            if (answer != -1) {
                noteImpDef();
                in = static_cast<uint32_t>(answer) & 0xFFu;
                if (takesBothLevels(in)) out = in;
            }
        }
    }
    inner(in);
    outer(out);
    decodeShareability(policy);
    resolved(1);
}

void DescriptorAttributes::decodeShareability(MemoryAttributeImpDef& policy) {
    const MemType in = inner();
    if (memTypeIsDevice(in) || (memTypeIsNonCacheable(in) && memTypeIsNonCacheable(outer()))) {
        shareabilityField(osh);
    } else if (sh10() == sh10_unpred) {
        usedUnpredSh(1);
        shareabilityField(low2(policy.unpredictableShareability()));
    } else {
        shareabilityField(shFieldShareability(sh10()));
    }
}

bool DescriptorAttributes::resolveStage2(MemoryAttributeImpDef& policy, bool fwb) {
    if (isResolved() || kind() != Stage2) return false;
    uint32_t v = memAttr();
    if (fwb) {
        if (v & 8u) usedUnpredS2MemAttr(1);
        fwbApplied(1);
        const FwbMapping& m = fwbMappings[v & 7u];
        v = m.memAttr;
        if (m.forced) forcedByFwb(1);
    }
    MemTypePair types;
    const bool v8Device = v == 2 || v == 3;
    if (!stage2MemAttrTypes(v, types) || (v8Device && !policy.supportsV8DeviceTypes())) {
        usedUnpredS2MemAttr(1);
        policy.unpredictableStage2MemAttr(types, v);
    }
    inner(types.inner & 0xFFu);
    outer(types.outer & 0xFFu);
    decodeShareability(policy);
    switch (policy.descriptorBits63To60Policy()) {
        case 0:
            bits63To60(0);
            break;
        case 2: {
            const uint32_t b = bits63To60();
            bits63To60(((b & 3u) == 3u ? 3u : 0u) | ((b & 0xCu) == 0xCu ? 0xCu : 0u));
            break;
        }
        default:
            break;
    }
    resolved(1);
    return false;
}

bool DescriptorAttributes::impDefMairAttribute(uint32_t* attribute) const {
    if (!impDefMair()) return false;
    if (attribute) *attribute = mairAttribute();
    return true;
}

void DescriptorAttributes::collectWarnings(uint32_t& mask) const {
    const Kind k = kind();
    if (k == Stage2) {
        const uint32_t b = bits63To60();
        if ((b & 3u) == 1u || ((b >> 2) & 3u) == 1u) mask |= WARN_BITS_63_60;
        if (usedUnpredS2MemAttr()) mask |= WARN_UNPRED_S2_MEMATTR;
    }
    if (k == MairIndex && impDefMair()) mask |= WARN_IMPDEF_MAIR;
    if ((k == Stage2 || k == MairIndex) && usedUnpredSh()) mask |= WARN_UNPRED_SH;
}

std::ostream& DescriptorAttributes::printResolved(std::ostream& os) const {
    os << (isNonSecure() ? "ns-" : "s-");
    const MemType in = inner();
    if (memTypeHasNormalBits(in))
        os << 'i' << memTypeName(in) << "-o" << memTypeName(outer());
    else
        os << memTypeName(in);
    os << '-';
    printShareability(os, shareability());
    if (usedReservedTrn()) os << "-used_reserved_TRn_encoding";
    if (fwbApplied()) os << (forcedByFwb() ? "-force-by-FWB" : "-FWB");
    return os;
}

std::ostream& DescriptorAttributes::describe(std::ostream& os) const {
    switch (kind()) {
        case Texcb: {
            if (isResolved())
                printResolved(os) << '-';
            else
                os << (isNonSecure() ? "ns-" : "s-");
            os << "texcb:";
            printBinaryDigits(os, BitsValue{texcb(), 5});
            os << "-S:" << sBit();
            if (treGiven()) os << "-TRE:" << treValue();
            if (remapGiven()) {
                static const char* const regionNames[4] = {"so", "dv", "normal",
                                                           "reserved-mem-type"};
                os << '-' << regionNames[trn()];
                if (trn() == 2) os << "-IR:" << irn() << "-OR:" << orn();
                os << "-remapped_sh_if_normal:";
                printShareability(os, static_cast<Shareability>(remapShIfNormal()));
                os << "-remapped_sh_if_device:";
                printShareability(os, static_cast<Shareability>(remapShIfDevice()));
            }
            if (usedReservedTrn()) os << "-used_reserved_TRn_encoding";
            if (region6Complete()) os << "-imp-def-supplied-complete-attributes";
            return os;
        }
        case Stage2:
            if (isResolved()) return printResolved(os);
            os << "MemAttr:" << s2MemAttrName(static_cast<S2MemAttr>(memAttr())) << "-i"
               << memTypeName(inner()) << "-o" << memTypeName(outer()) << '-';
            return printShareability(os, shareability());
        case MairIndex:
            if (isResolved())
                printResolved(os);
            else
                os << (isNonSecure() ? "ns" : "s");
            return os << "-AttrIndex:" << attrIndx();
        default:
            return os << "InitFault";
    }
}

std::ostream& operator<<(std::ostream& os, const DescriptorAttributes& attributes) {
    return attributes.describe(os);
}

}  // namespace SMMU
