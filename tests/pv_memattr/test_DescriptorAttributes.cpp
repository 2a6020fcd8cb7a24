/*
 * Checks how a packed two-word attribute record goes from raw descriptor bits to resolved memory
 * types and shareability. A record starts in makeTexcb, makeMairIndex, makeStage2 or makeFault and
 * then receives register state through setTre, setRemapRegisters or resolveStage2. When it
 * resolves depends on its kind: short-format records need TRE, plus the remap registers if TRE is
 * 1, MAIR records need the registers, and stage-2 records resolve on whichever of these calls
 * comes first. ReferencePolicy answers the implementation-defined choices with fixed values and
 * logs them, so tests can check the result as well as which questions led to it.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/pv/smmu/DescriptorAttributes.h"

using namespace SMMU;
using namespace SMMU::memtype;

namespace descriptor_attributes_test {

// A policy with fixed answers that also notes every question it is asked.
class ReferencePolicy : public MemoryAttributeImpDef {
  public:
    // Entries stay in the order asked. Some tests compare the whole list or require it to be
    // empty, so a policy that has already served one record must be cleared before the questions
    // of the next one are checked.
    std::vector<std::string> calls;
    // Holds the shareability derived from the registers before the policy replaces it.
    // remappedDeviceShareability answers osh whatever it is given, so a wrong choice of DS or NOS
    // bit shows here and not in the resolved text.
    std::vector<Shareability> remappedDeviceArguments;
    uint32_t bits63To60Answer = 1;
    bool v8DeviceTypes = true;
    // -1 means no replacement, so the type decoded from the nibble stays. A MemType code cast to
    // int32_t replaces it, as the rows with raWB and dv in MairAttributes do.
    int32_t outerNibbleAnswer = -1;  // for outer nibbles on which the policy is asked

    // Follows S, unlike nonCacheableShareability, which answers sys for both values. A row whose
    // text changes from nsh to ish with S therefore took this path.
    Shareability cacheableShareability(bool s) override {
        calls.push_back("cacheableShareability");
        return s ? ish : nsh;
    }
    Shareability nonCacheableShareability(bool) override {
        calls.push_back("nonCacheableShareability");
        return sys;
    }
    Shareability deviceShareability(bool shareable) override {
        calls.push_back("deviceShareability");
        return shareable ? osh : nsh;
    }
    void reservedTexcb(uint32_t, bool, MemType& in, MemType& out, Shareability& sh) override {
        calls.push_back("reservedTexcb");
        in = out = waWT;
        sh = osh;
    }
    void implementationDefinedTexcb(uint32_t, bool, MemType& in, MemType& out,
                                    Shareability& sh) override {
        calls.push_back("implementationDefinedTexcb");
        in = out = waWB;
        sh = ish;
    }
    void reservedRegionType(RegionTypeAnswer& answer, uint32_t, Shareability, Shareability,
                            uint32_t, uint32_t) override {
        calls.push_back("reservedRegionType");
        // Type 1 makes the region device memory, and ish is final: the reserved rows of TexRemap
        // expect ns-dv-ish and no call to remappedDeviceShareability afterwards.
        answer = {1, ish};
    }
    Shareability remappedDeviceShareability(Shareability ifDevice) override {
        calls.push_back("remappedDeviceShareability");
        remappedDeviceArguments.push_back(ifDevice);
        return osh;
    }
    // Returning -1 declares in, out and sh to be the complete answer, so the registers are not
    // used for region 6. A non-negative value names another region to use instead, as in
    // Region6RedirectedToAnotherRegion.
    int32_t remapRegion6(uint32_t, bool, MemType& in, MemType& out, Shareability& sh) override {
        calls.push_back("remapRegion6");
        in = naWT;
        out = naWB;
        sh = osh;
        return -1;
    }
    int32_t mairNormalNibble(uint32_t attribute, bool inner) override {
        calls.push_back(inner ? "mairNormalNibble(inner)" : "mairNormalNibble(outer)");
        if (!inner) return outerNibbleAnswer;
        // FAULT is the answer only for a zero low nibble under a non-zero high one. 0x40 has low
        // nibble 0 and high part 0x40, so it faults; 0x4F gives -1 and keeps its decoded inner
        // type rawaWB.
        return (attribute & 0xF) == 0 && (attribute & 0xF0) != 0 ? static_cast<int32_t>(FAULT) : -1;
    }
    MemType mairDeviceAttribute(uint32_t, bool) override {
        calls.push_back("mairDeviceAttribute");
        return FAULT;
    }
    Shareability unpredictableShareability() override {
        calls.push_back("unpredictableShareability");
        return sys;
    }
    bool supportsV8DeviceTypes() override {
        calls.push_back("supportsV8DeviceTypes");
        return v8DeviceTypes;
    }
    void unpredictableStage2MemAttr(MemTypePair& types, uint32_t) override {
        calls.push_back("unpredictableStage2MemAttr");
        // No MemAttr value with a defined meaning yields FAULT, so this answer makes it visible in
        // the types that the policy decided.
        types = {FAULT, FAULT};
    }
    uint32_t descriptorBits63To60Policy() override {
        calls.push_back("descriptorBits63To60Policy");
        return bits63To60Answer;
    }
    // Leaves no entry in calls, so tests that compare the log or expect it to be empty do not
    // notice this question.
    bool implementationOption16() override { return false; }
};

// Gives only the outcome: security, types, shareability and the notes on how they were forced.
// Tests use it when two records should agree in result although they hold different source fields.
std::string resolvedText(const DescriptorAttributes& d) {
    std::ostringstream os;
    d.printResolved(os);
    return os.str();
}

// Also covers unresolved records, for which it prints the raw source fields. For resolved
// short-format and MAIR records it appends those fields to the resolved text.
std::string description(const DescriptorAttributes& d) {
    std::ostringstream os;
    os << d;
    return os.str();
}

TEST(DescriptorAttributes, ShortFormatWithoutRemap) {
    struct Case {
        uint32_t texcb;
        const char* s0;
        const char* s1;
    };
    // With bit 4 of texcb set, the low two TEX bits choose the outer type and C:B the inner one,
    // both in the order nc, rawaWB, raWT, raWB. 0x19 is 11001, so C:B 01 gives inner rawaWB and
    // TEX 10 gives outer raWT. One cacheable level is enough to make shareability follow S, as
    // 0x14 shows with inner nc, while 0x10 has nc twice and gets sys.
    const Case cases[] = {
        {0x00, "ns-so-osh", "ns-so-osh"},
        {0x01, "ns-dv-osh", "ns-dv-osh"},
        {0x02, "ns-iraWT-oraWT-nsh", "ns-iraWT-oraWT-ish"},
        {0x03, "ns-iraWB-oraWB-nsh", "ns-iraWB-oraWB-ish"},
        {0x04, "ns-inc-onc-sys", "ns-inc-onc-sys"},
        {0x05, "ns-iwaWT-owaWT-osh", "ns-iwaWT-owaWT-osh"},
        {0x06, "ns-iwaWB-owaWB-ish", "ns-iwaWB-owaWB-ish"},
        {0x07, "ns-irawaWB-orawaWB-nsh", "ns-irawaWB-orawaWB-ish"},
        {0x08, "ns-dv-nsh", "ns-dv-nsh"},
        {0x10, "ns-inc-onc-sys", "ns-inc-onc-sys"},
        {0x12, "ns-iraWT-onc-nsh", "ns-iraWT-onc-ish"},  // inner C:B = 10, outer TEX = 00
        {0x19, "ns-irawaWB-oraWT-nsh", "ns-irawaWB-oraWT-ish"},
        {0x1F, "ns-iraWB-oraWB-nsh", "ns-iraWB-oraWB-ish"},
        {0x14, "ns-inc-orawaWB-nsh", "ns-inc-orawaWB-ish"},
    };
    for (const Case& c : cases)
        for (bool s : {false, true}) {
            // A new policy for each record keeps the log free of earlier questions, which the
            // check for 00000 depends on.
            ReferencePolicy policy;
            DescriptorAttributes d = DescriptorAttributes::makeTexcb(c.texcb, s, true);
            EXPECT_FALSE(d.isResolved());
            EXPECT_TRUE(d.setTre(false, policy));
            EXPECT_TRUE(d.isResolved());
            EXPECT_EQ(resolvedText(d), s ? c.s1 : c.s0) << std::hex << c.texcb << " S" << s;
            if (c.texcb == 0) {
                EXPECT_TRUE(policy.calls.empty()) << "00000 asks nothing";
            }
        }
    for (uint32_t texcb = 0x09; texcb <= 0x0F; ++texcb) {
        ReferencePolicy policy;
        DescriptorAttributes d = DescriptorAttributes::makeTexcb(texcb, false, true);
        d.setTre(false, policy);
        EXPECT_EQ(resolvedText(d), "ns-iwaWT-owaWT-osh") << texcb;
        // Comparing the entire log shows that a reserved value costs one question and that its
        // shareability comes from that same answer, with no separate shareability call.
        EXPECT_EQ(policy.calls, std::vector<std::string>{"reservedTexcb"});
    }
}

TEST(DescriptorAttributes, RegistersDoNotMatterWithoutRemap) {
    // The register values name region 6 and a reserved TRn everywhere, which would change the
    // result if they were used.
    for (uint32_t texcb = 0; texcb < 32; ++texcb) {
        ReferencePolicy plainPolicy;
        DescriptorAttributes plain = DescriptorAttributes::makeTexcb(texcb, true, true);
        plain.setTre(false, plainPolicy);

        // Registers that arrive before TRE leave traces in the record, and region 6 already
        // consults the policy at that point, so only the resolved text is compared here. In the
        // opposite order the record is resolved beforehand, so both words must stay identical and
        // the policy must not be asked.
        ReferencePolicy beforePolicy;
        DescriptorAttributes before = DescriptorAttributes::makeTexcb(texcb, true, true);
        before.setRemapRegisters(0xFFFFFFFF, 0xFFFFFFFF, beforePolicy);
        before.setTre(false, beforePolicy);
        EXPECT_EQ(resolvedText(before), resolvedText(plain)) << texcb;

        ReferencePolicy afterPolicy;
        DescriptorAttributes after = plain;
        EXPECT_FALSE(after.setRemapRegisters(0xFFFFFFFF, 0xFFFFFFFF, afterPolicy));
        EXPECT_TRUE(afterPolicy.calls.empty()) << texcb;
        EXPECT_EQ(after.word0(), plain.word0());
        EXPECT_EQ(after.word1(), plain.word1());
    }
}

TEST(DescriptorAttributes, TexRemap) {
    // In PRRR, TRn takes two bits at 2n, DS0, DS1, NS0 and NS1 follow at bits 16 to 19, and NOSn
    // is one bit at 24 + n. DS applies to device regions and NS to normal ones; the digit is the
    // value of S that selects the bit.
    constexpr uint32_t DS0 = 1u << 16, DS1 = 1u << 17, NS0 = 1u << 18, NS1 = 1u << 19;
    const auto tr = [](uint32_t n, uint32_t type) { return type << (2 * n); };
    const auto nos = [](uint32_t n) { return 1u << (24 + n); };
    // NMRR holds the inner type IRn at bit 2n and the outer type ORn at 2n + 16. nmrr(2, 1, 2) is
    // 1 << 4 | 2 << 20 = 0x200010, which makes region 2 inner rawaWB and outer raWT.
    const auto nmrr = [](uint32_t n, uint32_t ir, uint32_t orr) {
        return (ir << (2 * n)) | (orr << (2 * n + 16));
    };
    struct Case {
        uint32_t n;
        bool s;
        uint32_t prrr, nmrr;
        const char* expected;
        int remappedDeviceArgument;  // -1: not asked
    };
    // Shareability takes two steps: the DS or NS bit chosen by S decides whether the region is
    // shareable at all, then NOSn turns osh into ish. Region 1 with S 0, DS0 and NOS1 passes ish
    // to the policy; with only DS1 set it passes nsh, because that bit belongs to S 1. The text
    // reads osh in each device row with type 1, since that is the policy's fixed answer.
    const Case cases[] = {
        {0, false, tr(0, 0), 0, "ns-so-osh", -1},
        {1, false, tr(1, 1), 0, "ns-dv-osh", nsh},
        {1, false, tr(1, 1) | DS1, 0, "ns-dv-osh", nsh},  // DS of the other S value
        {1, false, tr(1, 1) | DS0 | nos(1), 0, "ns-dv-osh", ish},
        {1, true, tr(1, 1) | DS1, 0, "ns-dv-osh", osh},
        {2, false, tr(2, 2), nmrr(2, 1, 2), "ns-irawaWB-oraWT-nsh", -1},
        {2, false, tr(2, 2) | NS1, nmrr(2, 1, 2), "ns-irawaWB-oraWT-nsh", -1},
        {3, true, tr(3, 2) | NS1 | nos(3), nmrr(3, 3, 0), "ns-iraWB-onc-ish", -1},
        {3, true, tr(3, 2) | NS1, nmrr(3, 3, 0), "ns-iraWB-onc-osh", -1},
        {5, false, tr(5, 2) | NS0, nmrr(5, 0, 3), "ns-inc-oraWB-osh", -1},
        {7, false, tr(7, 3), 0, "ns-dv-ish-used_reserved_TRn_encoding", -1},
        {4, false, tr(4, 3) | tr(5, 2), 0, "ns-dv-ish-used_reserved_TRn_encoding", -1},
        {6, false, 0, 0, "ns-inaWT-onaWB-osh", -1},
        {6, true, 0xFFFFFFFF, 0xFFFFFFFF, "ns-inaWT-onaWB-osh", -1},
    };
    for (const Case& c : cases)
        for (uint32_t high = 0; high < 4; ++high)  // TEX[2:1] do not matter
            for (bool registersFirst : {false, true}) {
                // n is TEX[0]:C:B, and high fills the two bits above it. For n 3 and high 2 the
                // value is 2 << 3 | 3 = 19, or 10011, which must resolve exactly like 00011.
                const uint32_t texcb = (high << 3) | c.n;
                ReferencePolicy policy;
                DescriptorAttributes d = DescriptorAttributes::makeTexcb(texcb, c.s, true);
                bool registersAnswer;
                if (registersFirst) {
                    registersAnswer = d.setRemapRegisters(c.prrr, c.nmrr, policy);
                    EXPECT_FALSE(d.isResolved());
                    EXPECT_TRUE(d.setTre(true, policy));
                } else {
                    EXPECT_TRUE(d.setTre(true, policy));
                    EXPECT_FALSE(d.isResolved()) << "TRE 1 waits for the registers";
                    registersAnswer = d.setRemapRegisters(c.prrr, c.nmrr, policy);
                }
                SCOPED_TRACE(testing::Message() << "n " << c.n << " texcb " << texcb
                                                << (registersFirst ? " registers first" : ""));
                EXPECT_TRUE(d.isResolved());
                EXPECT_EQ(resolvedText(d), c.expected);
                // The answer of setRemapRegisters says whether the register contents counted, not
                // whether the call resolved the record. Region 6 gets false in both orders, even
                // when the registers come last and this very call completes the resolution.
                EXPECT_EQ(registersAnswer, c.n != 6) << "region 6 supplied complete";
                EXPECT_EQ(d.region6Complete(), c.n == 6 ? 1u : 0u);
                if (c.remappedDeviceArgument < 0) {
                    EXPECT_TRUE(policy.remappedDeviceArguments.empty());
                } else {
                    ASSERT_EQ(policy.remappedDeviceArguments.size(), 1u);
                    EXPECT_EQ(policy.remappedDeviceArguments[0], c.remappedDeviceArgument);
                }
            }
}

TEST(DescriptorAttributes, Region6RedirectedToAnotherRegion) {
    struct RedirectingPolicy : ReferencePolicy {
        int32_t remapRegion6(uint32_t, bool, MemType&, MemType&, Shareability&) override {
            return 0x7A;  // low 3 bits: region 2
        }
    } policy;
    DescriptorAttributes d = DescriptorAttributes::makeTexcb(0x06, false, false);
    // Region 2 is set to normal memory with IR2 1 and OR2 3, hence inner rawaWB and outer raWB.
    // NS0 is clear and S is 0, so it is nsh. Because region 6 now takes its result from the
    // registers, the answer is true and region6Complete stays 0.
    EXPECT_TRUE(d.setRemapRegisters(2u << 4, (1u << 4) | (3u << 20), policy));
    EXPECT_TRUE(d.setTre(true, policy));
    EXPECT_EQ(resolvedText(d), "s-irawaWB-oraWB-nsh");
    EXPECT_EQ(d.region6Complete(), 0u);
}

// The four records reach the resolved state by different routes: at creation, by TRE 0, by the
// MAIR registers and by resolveStage2. Afterwards each call that could resolve a record must
// answer false, change neither word and ask nothing, whatever values it is given.
TEST(DescriptorAttributes, ResolvedRecordsNeverChange) {
    ReferencePolicy policy;
    std::vector<DescriptorAttributes> records;
    records.push_back(DescriptorAttributes::makeFault());
    DescriptorAttributes texcb = DescriptorAttributes::makeTexcb(0x03, true, true);
    texcb.setTre(false, policy);
    records.push_back(texcb);
    DescriptorAttributes mair = DescriptorAttributes::makeMairIndex(1, sh10_ish, true);
    mair.setRemapRegisters(0xFF00, 0, policy);
    records.push_back(mair);
    DescriptorAttributes stage2 = DescriptorAttributes::makeStage2(6, sh10_nsh, 0, true);
    stage2.resolveStage2(policy, false);
    records.push_back(stage2);
    for (DescriptorAttributes d : records) {
        ASSERT_TRUE(d.isResolved());
        const uint32_t w0 = d.word0(), w1 = d.word1();
        // Resolving the records above has already filled the log, so without this the check for an
        // empty log would fail on old entries.
        policy.calls.clear();
        EXPECT_FALSE(d.setTre(true, policy));
        EXPECT_FALSE(d.setTre(false, policy));
        EXPECT_FALSE(d.setRemapRegisters(0x12345678, 0x9ABCDEF0, policy));
        EXPECT_FALSE(d.resolveStage2(policy, true));
        EXPECT_EQ(d.word0(), w0);
        EXPECT_EQ(d.word1(), w1);
        EXPECT_TRUE(policy.calls.empty());
    }
}

// A fault record is complete from creation and needs no policy. Its stream output is just
// InitFault, while printResolved still lists the types and shareability, so the two texts are not
// interchangeable for this kind.
TEST(DescriptorAttributes, Fault) {
    const DescriptorAttributes d = DescriptorAttributes::makeFault();
    EXPECT_EQ(d.word0(), 0xC400FFFFu);
    EXPECT_EQ(d.word1(), 0u);
    EXPECT_TRUE(d.isResolved());
    EXPECT_EQ(d.kind(), DescriptorAttributes::Fault);
    EXPECT_EQ(resolvedText(d), "s-iFAULT-oFAULT-nsh");
    EXPECT_EQ(description(d), "InitFault");
    uint32_t warnings = 0;
    d.collectWarnings(warnings);
    EXPECT_EQ(warnings, 0u);
}

TEST(DescriptorAttributes, MairIndexResolvesOnlyOnRegisters) {
    ReferencePolicy policy;
    // The first register is filled with 0x44, which would read as inc-onc-osh. Expecting
    // write-back types therefore proves that index 5 selects the second register.
    DescriptorAttributes d = DescriptorAttributes::makeMairIndex(5, sh10_ish, true);
    EXPECT_FALSE(d.setTre(true, policy));
    EXPECT_FALSE(d.resolveStage2(policy, true));
    EXPECT_FALSE(d.setTre(false, policy));
    EXPECT_FALSE(d.isResolved());
    EXPECT_EQ(description(d), "ns-AttrIndex:5");
    // AttrIndx 5: byte 1 of MAIR1.
    EXPECT_TRUE(d.setRemapRegisters(0x44444444, 0x0000FF00, policy));
    EXPECT_TRUE(d.isResolved());
    EXPECT_EQ(resolvedText(d), "ns-irawaWB-orawaWB-ish");
    EXPECT_EQ(description(d), "ns-irawaWB-orawaWB-ish-AttrIndex:5");
}

TEST(DescriptorAttributes, MairAttributes) {
    struct Case {
        uint32_t attribute;
        uint32_t sh;
        bool v8DeviceTypes;
        int32_t outerNibbleAnswer;
        MemType inner, outer;
        Shareability shareability;
        // True when the policy supplied a type, not merely when it was asked: 0x1F with answer -1
        // keeps waWTtr and stays false. When true, the attribute byte is kept in the top eight
        // bits of word1.
        bool impDef;
        int mairDeviceCalls;
    };
    // The high nibble describes the outer level and the low nibble the inner one: 0xBA gives outer
    // rawaWT from B and inner raWT from A. The SH field counts only if some level is cacheable or
    // the type is FAULT. Device types and nc on both levels are osh regardless, so 0x44 never
    // reaches the policy's sys even with sh10_unpred.
    const Case cases[] = {
        {0x44, sh10_nsh, true, -1, nc, nc, osh, false, 0},
        {0x44, sh10_unpred, true, -1, nc, nc, osh, false, 0},
        {0xFF, sh10_nsh, true, -1, rawaWB, rawaWB, nsh, false, 0},
        {0xFF, sh10_osh, true, -1, rawaWB, rawaWB, osh, false, 0},
        {0xFF, sh10_ish, true, -1, rawaWB, rawaWB, ish, false, 0},
        {0xFF, sh10_unpred, true, -1, rawaWB, rawaWB, sys, false, 0},
        {0x40, sh10_ish, true, -1, FAULT, FAULT, ish, true, 0},
        {0x00, sh10_ish, true, -1, so, so, osh, false, 0},
        {0x04, sh10_nsh, true, -1, dv, dv, osh, false, 0},
        {0x08, sh10_nsh, true, -1, nGRE, nGRE, osh, false, 0},
        {0x0C, sh10_nsh, true, -1, GRE, GRE, osh, false, 0},
        {0x0C, sh10_nsh, false, -1, FAULT, FAULT, nsh, true, 2},
        {0x01, sh10_nsh, true, -1, FAULT, FAULT, nsh, true, 2},
        {0xBA, sh10_ish, true, -1, raWT, rawaWT, ish, false, 0},
        {0x8C, sh10_ish, true, -1, naWB, naWT, ish, false, 0},
        {0x4F, sh10_osh, true, -1, rawaWB, nc, osh, false, 0},
        // Outer nibble 0001 (write-through transient): the policy may keep or replace it.
        {0x1F, sh10_ish, true, -1, rawaWB, waWTtr, ish, false, 0},
        {0x1F, sh10_ish, true, static_cast<int32_t>(raWB), rawaWB, raWB, ish, true, 0},
        // A device answer for the outer level decides the inner one too.
        {0x10, sh10_ish, true, static_cast<int32_t>(dv), dv, dv, osh, true, 0},
    };
    for (const Case& c : cases) {
        ReferencePolicy policy;
        policy.v8DeviceTypes = c.v8DeviceTypes;
        policy.outerNibbleAnswer = c.outerNibbleAnswer;
        DescriptorAttributes d = DescriptorAttributes::makeMairIndex(2, c.sh, true);
        // Index 2 selects bits 16 to 23 of the first register, so attribute 0xFF is passed as
        // 0x00FF0000.
        EXPECT_TRUE(d.setRemapRegisters(c.attribute << 16, 0, policy));
        SCOPED_TRACE(testing::Message() << std::hex << "attribute 0x" << c.attribute);
        EXPECT_EQ(d.innerType(), c.inner);
        EXPECT_EQ(d.outerType(), c.outer);
        EXPECT_EQ(d.shareability(), c.shareability);
        // Starts at 0 so that an output left unwritten can be told from a reported attribute. The
        // pointer is optional, and passing null must give the same answer.
        uint32_t attribute = 0;
        EXPECT_EQ(d.impDefMairAttribute(&attribute), c.impDef);
        EXPECT_EQ(d.impDefMairAttribute(nullptr), c.impDef);
        EXPECT_EQ(attribute, c.impDef ? c.attribute : 0u);
        EXPECT_EQ(d.word1() >> 24, c.impDef ? c.attribute : 0u);
        int deviceCalls = 0;
        for (const std::string& call : policy.calls) deviceCalls += call == "mairDeviceAttribute";
        // The device question is put once per level, so an attribute without a defined device type
        // counts 2.
        EXPECT_EQ(deviceCalls, c.mairDeviceCalls);
        uint32_t warnings = 0;
        d.collectWarnings(warnings);
        // Only one bit is compared because a row may raise others: 0xFF with sh10_unpred also
        // takes its shareability from the policy.
        EXPECT_EQ(warnings & DescriptorAttributes::WARN_IMPDEF_MAIR,
                  c.impDef ? DescriptorAttributes::WARN_IMPDEF_MAIR : 0u);
    }
}

// An inner nibble of 0 under a normal outer nibble has no decoded type to fall back on, so -1
// leaves UNPRED for the inner level only. In 0xF0 the outer F still decodes to rawaWB, and nothing
// is recorded as implementation defined because the policy supplied nothing.
TEST(DescriptorAttributes, MairInnerNibbleZeroWithoutPolicyAnswerIsUnpredictable) {
    struct SilentPolicy : ReferencePolicy {
        int32_t mairNormalNibble(uint32_t, bool) override { return -1; }
    } policy;
    DescriptorAttributes d = DescriptorAttributes::makeMairIndex(0, sh10_nsh, false);
    d.setRemapRegisters(0xF0, 0, policy);
    EXPECT_EQ(d.innerType(), UNPRED);
    EXPECT_EQ(d.outerType(), rawaWB);
    EXPECT_EQ(resolvedText(d), "s-iUNPRED-orawaWB-nsh");
    EXPECT_EQ(d.impDefMair(), 0u);
}

TEST(DescriptorAttributes, UnpredictableShareability) {
    ReferencePolicy policy;
    DescriptorAttributes cacheable = DescriptorAttributes::makeStage2(15, sh10_unpred, 0, true);
    cacheable.resolveStage2(policy, false);
    EXPECT_EQ(cacheable.shareability(), sys);
    EXPECT_EQ(cacheable.usedUnpredSh(), 1u);
    uint32_t warnings = 0;
    cacheable.collectWarnings(warnings);
    EXPECT_EQ(warnings, DescriptorAttributes::WARN_UNPRED_SH);

    // MemAttr 1 is device memory, which is osh whatever the SH field says. The unpredictable field
    // value is then not used, so there must be neither a question nor a flag.
    DescriptorAttributes device = DescriptorAttributes::makeStage2(1, sh10_unpred, 0, true);
    // The cacheable record above did ask for the unpredictable shareability, and that entry would
    // make the loop below fail.
    policy.calls.clear();
    device.resolveStage2(policy, false);
    EXPECT_EQ(device.shareability(), osh);
    EXPECT_EQ(device.usedUnpredSh(), 0u);
    for (const std::string& call : policy.calls) EXPECT_NE(call, "unpredictableShareability");
}

TEST(DescriptorAttributes, Stage2MemAttr) {
    struct Case {
        uint32_t memAttr;
        MemType inner, outer;
        bool unpredictable;
    };
    // The upper two bits give the outer level and the lower two the inner one: 6 is 01 10, so
    // outer nc and inner naWT. Upper bits 00 mean device memory, with the lower bits choosing the
    // type. Lower bits 00 under a non-zero upper half, which are 4, 8 and 12, have no meaning and
    // go to the policy.
    const Case cases[] = {
        {0, so, so, false},       {1, dv, dv, false},      {2, nGRE, nGRE, false},
        {3, GRE, GRE, false},     {4, FAULT, FAULT, true}, {5, nc, nc, false},
        {6, naWT, nc, false},     {7, naWB, nc, false},    {8, FAULT, FAULT, true},
        {9, nc, naWT, false},     {10, naWT, naWT, false}, {11, naWB, naWT, false},
        {12, FAULT, FAULT, true}, {13, nc, naWB, false},   {14, naWT, naWB, false},
        {15, naWB, naWB, false},
    };
    for (const Case& c : cases) {
        ReferencePolicy policy;
        DescriptorAttributes d = DescriptorAttributes::makeStage2(c.memAttr, sh10_ish, 0, true);
        // The answer is false although the call resolves the record, so callers must use
        // isResolved to learn whether a stage-2 record is done.
        EXPECT_FALSE(d.resolveStage2(policy, false));
        EXPECT_TRUE(d.isResolved());
        EXPECT_EQ(d.innerType(), c.inner) << c.memAttr;
        EXPECT_EQ(d.outerType(), c.outer) << c.memAttr;
        EXPECT_EQ(d.usedUnpredS2MemAttr(), c.unpredictable ? 1u : 0u) << c.memAttr;
        uint32_t warnings = 0;
        d.collectWarnings(warnings);
        EXPECT_EQ(warnings, c.unpredictable ? DescriptorAttributes::WARN_UNPRED_S2_MEMATTR : 0u);
    }
    // Without the v8 device types, 2 and 3 are open cases too.
    for (uint32_t memAttr : {2u, 3u}) {
        ReferencePolicy policy;
        policy.v8DeviceTypes = false;
        DescriptorAttributes d = DescriptorAttributes::makeStage2(memAttr, sh10_nsh, 0, false);
        d.resolveStage2(policy, false);
        EXPECT_EQ(d.innerType(), FAULT);
        EXPECT_EQ(d.usedUnpredS2MemAttr(), 1u);
    }
    // setTre and setRemapRegisters resolve a stage-2 record as without FWB.
    ReferencePolicy policy;
    DescriptorAttributes viaTre = DescriptorAttributes::makeStage2(6, sh10_ish, 0, true);
    EXPECT_FALSE(viaTre.setTre(true, policy));
    EXPECT_EQ(resolvedText(viaTre), "ns-inaWT-onc-ish");
    DescriptorAttributes viaRegisters = DescriptorAttributes::makeStage2(6, sh10_ish, 0, true);
    EXPECT_FALSE(viaRegisters.setRemapRegisters(0, 0, policy));
    EXPECT_EQ(resolvedText(viaRegisters), "ns-inaWT-onc-ish");
}

TEST(DescriptorAttributes, Stage2ForcedWriteBack) {
    struct Case {
        uint32_t memAttr;
        const char* expected;
        bool unpredictable;
    };
    // With FWB only the lower three bits choose the result: 14 is 1110 and resolves like 6, with
    // the set top bit flagged. The value 4, which is an open case without FWB, reads as nc here
    // and is not flagged. SH survives only for the write-back rows; device and nc become osh.
    const Case cases[] = {
        {0, "ns-so-osh-FWB", false},
        {1, "ns-dv-osh-FWB", false},
        {2, "ns-nGRE-osh-FWB", false},
        {3, "ns-GRE-osh-FWB", false},
        {4, "ns-inc-onc-osh-FWB", false},
        {5, "ns-inc-onc-osh-FWB", false},
        {6, "ns-inaWB-onaWB-ish-force-by-FWB", false},
        {7, "ns-inaWB-onaWB-ish-FWB", false},
        {8, "ns-so-osh-FWB", true},  // MemAttr[3] set under FWB is noted
        {14, "ns-inaWB-onaWB-ish-force-by-FWB", true},
    };
    for (const Case& c : cases) {
        ReferencePolicy policy;
        DescriptorAttributes d = DescriptorAttributes::makeStage2(c.memAttr, sh10_ish, 0, true);
        d.resolveStage2(policy, true);
        EXPECT_EQ(resolvedText(d), c.expected) << c.memAttr;
        EXPECT_EQ(d.usedUnpredS2MemAttr(), c.unpredictable ? 1u : 0u) << c.memAttr;
        EXPECT_EQ(d.fwbApplied(), 1u);
    }
}

TEST(DescriptorAttributes, Bits63To60) {
    struct Case {
        uint32_t bits, answer, kept;
    };
    // The four bits are two halves of two bits. Answer 0 clears them, 2 keeps a half only if it is
    // 11, and 1 or the out-of-range 5 keeps them unchanged. With answer 2, 0x7 is 01 11 and
    // becomes 0x3, while 0xA is 10 10 and becomes 0.
    const Case cases[] = {
        {0x7, 2, 0x3}, {0x7, 0, 0x0}, {0x7, 1, 0x7}, {0xD, 2, 0xC},
        {0xF, 2, 0xF}, {0xA, 2, 0x0}, {0x7, 5, 0x7},
    };
    for (const Case& c : cases) {
        ReferencePolicy policy;
        policy.bits63To60Answer = c.answer;
        DescriptorAttributes d = DescriptorAttributes::makeStage2(15, sh10_ish, c.bits, true);
        d.resolveStage2(policy, false);
        EXPECT_EQ(d.bits63To60(), c.kept) << c.bits << " answer " << c.answer;
        // The warning depends on the bits that were kept, not on those in the descriptor: 0x7
        // warns under answer 1, but not under answer 2, which has removed its 01 half.
        const bool hasHalf01 = (c.kept & 3) == 1 || (c.kept >> 2) == 1;
        uint32_t warnings = 0;
        d.collectWarnings(warnings);
        EXPECT_EQ(warnings, hasHalf01 ? DescriptorAttributes::WARN_BITS_63_60 : 0u);
    }
}

TEST(DescriptorAttributes, Descriptions) {
    ReferencePolicy policy;
    DescriptorAttributes texcb = DescriptorAttributes::makeTexcb(0x02, true, true);
    EXPECT_EQ(description(texcb), "ns-texcb:00010-S:1");
    // TRE 1 without the registers does not resolve the record, so the text gains only the TRE
    // field.
    texcb.setTre(true, policy);
    EXPECT_EQ(description(texcb), "ns-texcb:00010-S:1-TRE:1");
    // Region 2 normal, IR 1, OR 2, NS1 and NOS2 set: inner shareable if normal.
    texcb.setRemapRegisters((2u << 4) | (1u << 19) | (1u << 26), (1u << 4) | (2u << 20), policy);
    EXPECT_EQ(description(texcb),
              "ns-irawaWB-oraWT-ish-texcb:00010-S:1-TRE:1-normal-IR:1-OR:2-remapped_sh_if_normal:"
              "ish-remapped_sh_if_device:nsh");

    DescriptorAttributes reserved = DescriptorAttributes::makeTexcb(0x01, false, false);
    // TR1 is 3, the reserved encoding. Until TRE is known the text lists the shareability from the
    // registers for both possible region types, here nsh twice. Once TRE 1 arrives, the policy's
    // device type and ish take precedence in the resolved part, while the register values remain
    // in the tail.
    reserved.setRemapRegisters(3u << 2, 0, policy);
    EXPECT_EQ(description(reserved),
              "s-texcb:00001-S:0-reserved-mem-type-remapped_sh_if_normal:nsh-remapped_sh_if_"
              "device:nsh");
    reserved.setTre(true, policy);
    EXPECT_EQ(description(reserved),
              "s-dv-ish-used_reserved_TRn_encoding-texcb:00001-S:0-TRE:1-reserved-mem-type-"
              "remapped_sh_if_normal:nsh-remapped_sh_if_device:nsh-used_reserved_TRn_encoding");

    DescriptorAttributes region6 = DescriptorAttributes::makeTexcb(0x06, false, true);
    // The policy is consulted as soon as the registers arrive, but its types are not printed
    // because TRE is still unknown and could be 0.
    region6.setRemapRegisters(0, 0, policy);
    EXPECT_EQ(description(region6),
              "ns-texcb:00110-S:0-so-remapped_sh_if_normal:nsh-remapped_sh_if_device:nsh-imp-"
              "def-supplied-complete-attributes");

    DescriptorAttributes stage2 = DescriptorAttributes::makeStage2(6, sh10_osh, 0, false);
    EXPECT_EQ(description(stage2), "MemAttr:memattr_oNC_iWT-iso-oso-nsh");
    // Resolved stage-2 text no longer names MemAttr, unlike short-format and MAIR records, which
    // keep their source fields at the end.
    stage2.resolveStage2(policy, false);
    EXPECT_EQ(description(stage2), "s-inaWT-onc-osh");

    DescriptorAttributes mair = DescriptorAttributes::makeMairIndex(3, sh10_nsh, false);
    EXPECT_EQ(description(mair), "s-AttrIndex:3");
    mair.setRemapRegisters(0x44u << 24, 0, policy);
    EXPECT_EQ(description(mair), "s-inc-onc-osh-AttrIndex:3");
}

// Each argument has more bits than its field, and whole words are compared so that a spill into a
// neighbour shows. trn(7) must become 3 << 5 = 0x60; without the mask it would also set bit 7.
TEST(DescriptorAttributes, FieldSettersMaskToTheirWidth) {
    DescriptorAttributes d = DescriptorAttributes::makeTexcb(0xFF, true, true);
    EXPECT_EQ(d.texcb(), 0x1Fu);
    EXPECT_EQ(d.word0(), (0x1Fu << 16) | (1u << 21) | (1u << 29));
    d.trn(7);
    EXPECT_EQ(d.trn(), 3u);
    EXPECT_EQ(d.word1(), 3u << 5);
    d.mairAttribute(0x1AB);
    EXPECT_EQ(d.word1(), (3u << 5) | (0xABu << 24));
    const DescriptorAttributes s2 = DescriptorAttributes::makeStage2(0x1F, 7, 0x1F, false);
    EXPECT_EQ(s2.word0(), (1u << 30) | (0xFu << 16) | (3u << 27));
    EXPECT_EQ(s2.word1(), 0xFu << 12);
}

// The second argument is the architecture version: 2 and 3 are device types for 8 but reserved for
// 7. The remaining checks tie the separate classifiers to the table behind stage2MemAttrTypes, so
// changing one of them alone fails here.
TEST(DescriptorAttributes, Stage2Classification) {
    for (uint32_t v = 0; v < 16; ++v) {
        EXPECT_EQ(s2MemAttrIsDevice(v, 8), v < 4) << v;
        EXPECT_EQ(s2MemAttrIsDevice(v, 7), v < 2) << v;
        EXPECT_EQ(s2MemAttrIsReserved(v, 8), v == 4 || v == 8 || v == 12) << v;
        EXPECT_EQ(s2MemAttrIsReserved(v, 7), v == 2 || v == 3 || v == 4 || v == 8 || v == 12);
        MemTypePair types;
        const bool listed = stage2MemAttrTypes(v, types);
        EXPECT_EQ(listed, !s2MemAttrIsReserved(v, 8)) << v;
        // types holds a usable pair only if the value is listed, so it must not be read for the
        // reserved ones.
        if (listed) {
            EXPECT_EQ(s2MemAttrIsInnerCacheable(v), memTypeIsCacheable(types.inner)) << v;
            EXPECT_EQ(s2MemAttrIsOuterCacheable(v), memTypeIsCacheable(types.outer)) << v;
        }
    }
    // A value beyond four bits is not masked down: 16 & 0xF would be 0, and 16 is not treated as
    // reserved either.
    EXPECT_FALSE(s2MemAttrIsReserved(16, 8));
}

}  // namespace descriptor_attributes_test
