// DVM messages: text forms, bus encoding both ways, well-formedness and combining answers.
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/pv/dvm/DVMMessages.h"

namespace dvm_messages_test {

using namespace DVM;

// Streams through the base reference, so the one operator covers each kind of message. Tests also
// compare these strings instead of fields, which covers just what the text shows.
std::string text(const Message& message) {
    std::ostringstream os;
    os << message;
    return os.str();
}

// T can't be deduced from a lambda passed as a std::function, so callers name it. Fields that set
// leaves alone keep their defaults, and several cases below rely on those defaults.
template <class T>
std::unique_ptr<Message> make(std::function<void(T&)> set) {
    auto message = std::make_unique<T>();
    set(*message);
    return message;
}

// A case holds a factory instead of a message because a vector copies its elements out of an
// initializer list and a unique_ptr can't be copied.
struct TextCase {
    const char* what;
    std::function<std::unique_ptr<Message>()> build;
    const char* expected;
};

// The optional pieces come in the order vmid, asid, address, then leaf or stage1, with the domain
// last. A TLB invalidate prints its domain even when it is inner, while the other kinds leave
// inner out and print just other domains. Malformed messages get the prefix ERROR- and are still
// printed.
TEST(DvmMessageText, EachKindPrintsItsFormWithOptionalPiecesInOrder) {
    const std::vector<TextCase> cases = {
        {"tlb by va with vmid, asid, leaf",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 m.regime = REGIME_GUEST;
                 m.security = SECURITY_NS;
                 m.vmid_valid = m.asid_valid = m.address_valid = m.leaf = true;
                 m.vmid = 3;
                 m.asid = 17;
                 // Twelve significant digits, printed zero-padded to sixteen.
                 m.address = 0x123456789ab0;
             });
         },
         "tlbinv-guest-ns-vmid:3-asid:17-va:0x0000123456789ab0-leaf-inner"},
        {"tlb of all hyp and guest entries",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 m.regime = REGIME_HYP_AND_GUEST;
                 m.security = SECURITY_NS;
             });
         },
         "tlbinv-hyp+guest-ns-inner"},
        {"the same for the secure side is malformed",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 m.regime = REGIME_HYP_AND_GUEST;
                 // Regime hyp+guest is well formed with SECURITY_NS alone, so this one change from
                 // the case above brings the ERROR- prefix.
                 m.security = SECURITY_S;
             });
         },
         "ERROR-tlbinv-hyp+guest-s-inner"},
        {"tlb by ipa",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 m.regime = REGIME_GUEST;
                 m.security = SECURITY_NS;
                 // The ipa flag has no value of its own: it changes the label of the address field
                 // from va to ipa.
                 m.vmid_valid = m.ipa = m.address_valid = true;
                 m.vmid = 1;
                 m.address = 0x1000;
             });
         },
         "tlbinv-guest-ns-vmid:1-ipa:0x0000000000001000-inner"},
        {"tlb stage 1, outer",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 m.regime = REGIME_HYP;
                 m.security = SECURITY_S;
                 m.stage1_only = true;
                 m.domain = DOMAIN_OUTER;
             });
         },
         "tlbinv-hyp-s-stage1-outer"},
        {"tlb of an unknown regime",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 // A value with no enumerator prints as <unknown> and makes the message malformed.
                 // The rest of the text still follows.
                 m.regime = static_cast<regime_t>(9);
                 m.security = SECURITY_S;
             });
         },
         "ERROR-tlbinv-<unknown>-s-inner"},
        {"bpinv", [] { return std::make_unique<BranchPredictorInvalidate>(); }, "bpinv"},
        {"bpinv by va, outer",
         [] {
             return make<BranchPredictorInvalidate>([](BranchPredictorInvalidate& m) {
                 m.address_valid = true;
                 m.va = 0xffff00001230;
                 m.domain = DOMAIN_OUTER;
             });
         },
         "bpinv-va:0x0000ffff00001230-outer"},
        {"phyicinv with pa and vaindex",
         [] {
             return make<PhysicalInstructionCacheInvalidate>(
                 [](PhysicalInstructionCacheInvalidate& m) {
                     m.security = SECURITY_S;
                     m.pa_valid = m.vaindex_valid = true;
                     m.pa = 0x8000;
                     m.vaindex = 0x3000;
                 });
         },
         "phyicinv-s-pa:0x0000000000008000-vaindex:0x0000000000003000"},
        {"phyicinv for both sides is malformed",
         [] { return std::make_unique<PhysicalInstructionCacheInvalidate>(); },
         "ERROR-phyicinv-s+ns"},
        {"phyicinv: a vaindex without pa is malformed and not printed",
         [] {
             return make<PhysicalInstructionCacheInvalidate>(
                 [](PhysicalInstructionCacheInvalidate& m) {
                     m.security = SECURITY_NS;
                     m.vaindex_valid = true;
                     // The value is set so that the test can tell it is left out: without a valid
                     // pa the index would otherwise show up as vaindex:0x5000.
                     m.vaindex = 0x5000;
                     m.domain = DOMAIN_OUTER;
                 });
         },
         "ERROR-phyicinv-ns-outer"},
        {"virticinv guest",
         [] {
             return make<VirtualInstructionCacheInvalidate>(
                 [](VirtualInstructionCacheInvalidate& m) {
                     m.regime = REGIME_GUEST;
                     m.security = SECURITY_NS;
                     m.vmid_valid = m.asid_valid = m.va_valid = true;
                     m.vmid = 2;
                     m.asid = 5;
                     m.va = 0x4000;
                 });
         },
         "virticinv-guest-ns-vmid:2-asid:5-va:0x0000000000004000"},
        {"virticinv reserved",
         [] {
             // Security is left at its default, which prints as s+ns. The reserved regime alone is
             // enough to make the message malformed.
             return make<VirtualInstructionCacheInvalidate>(
                 [](VirtualInstructionCacheInvalidate& m) { m.regime = REGIME_RESERVED; });
         },
         "ERROR-virticinv-reserved-s+ns"},
        {"sync inner", [] { return std::make_unique<Sync>(); }, "sync"},
        {"sync outer", [] { return make<Sync>([](Sync& m) { m.domain = DOMAIN_OUTER; }); },
         "sync-outer"},
        {"sync of domain 7",
         [] { return make<Sync>([](Sync& m) { m.domain = static_cast<domain_t>(7); }); },
         "sync-<unknown>"},
        {"hint outer", [] { return make<Hint>([](Hint& m) { m.domain = DOMAIN_OUTER; }); },
         "hint-outer"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(text(*c.build()), c.expected) << c.what;
}

// If the caller's flags leaked in, vmid 17 would print in upper-case, prefixed hex and the address
// padding would be stars. Expected are decimal ids, lower-case hex digits and zero padding.
TEST(DvmMessageText, NumbersIgnoreAndKeepTheCallersStreamState) {
    TLBInvalidate m;
    m.regime = REGIME_GUEST;
    m.security = SECURITY_NS;
    m.vmid_valid = m.asid_valid = m.address_valid = true;
    m.vmid = 17;
    m.asid = 255;
    m.address = 0xabcdef0;
    std::ostringstream os;
    os << std::hex << std::uppercase << std::setfill('*') << std::showbase;
    // Taken after the manipulators, so it holds the caller's odd state. The fill character is not
    // part of flags() and needs its own check below.
    const auto flags = os.flags();
    os << m;
    EXPECT_EQ(os.str(), "tlbinv-guest-ns-vmid:17-asid:255-va:0x000000000abcdef0-inner");
    EXPECT_EQ(os.flags(), flags);
    EXPECT_EQ(os.fill(), '*');
}

// Each enumeration has its own stream operator, and values between or beyond the enumerators must
// give <unknown> and not a number. Value 1 of error_response_t is such a gap, so DVM_ERROR is not
// 1.
TEST(DvmMessageText, EnumerationsPrintAlone) {
    // A generic lambda keeps the enum type of its argument. A parameter of type int would print
    // the number instead of the name.
    auto show = [](auto value) {
        std::ostringstream os;
        os << value;
        return os.str();
    };
    const std::vector<std::pair<std::string, std::string>> cases = {
        {show(KIND_TLB_INVALIDATE), "tlbinv"},
        {show(KIND_BRANCH_PREDICTOR_INVALIDATE), "bpinv"},
        {show(KIND_PHYSICAL_INSTRUCTION_CACHE_INVALIDATE), "phyicinv"},
        {show(KIND_VIRTUAL_INSTRUCTION_CACHE_INVALIDATE), "virticinv"},
        {show(KIND_SYNC), "sync"},
        {show(static_cast<kind_t>(5)), "<unknown>"},
        {show(KIND_HINT), "hint"},
        {show(KIND_SIMULATOR), "simulator"},
        {show(REGIME_HYP_AND_GUEST), "hyp+guest"},
        {show(REGIME_RESERVED), "reserved"},
        {show(REGIME_GUEST), "guest"},
        {show(REGIME_HYP), "hyp"},
        {show(REGIME_MONITOR), "monitor"},
        {show(static_cast<regime_t>(5)), "<unknown>"},
        {show(SECURITY_S_AND_NS), "s+ns"},
        {show(SECURITY_RESERVED), "reserved"},
        {show(SECURITY_S), "s"},
        {show(SECURITY_NS), "ns"},
        {show(static_cast<security_t>(4)), "<unknown>"},
        {show(DOMAIN_INNER), "inner"},
        {show(DOMAIN_OUTER), "outer"},
        {show(static_cast<domain_t>(2)), "<unknown>"},
        {show(DVM_OK), "ok"},
        {show(DVM_ERROR), "error"},
        {show(static_cast<error_response_t>(1)), "<unknown>"},
    };
    for (const auto& [got, expected] : cases) EXPECT_EQ(got, expected);
}

// The first word is what encode() returns, and the second comes back through its reference
// argument.
struct EncodeCase {
    const char* what;
    std::function<std::unique_ptr<Message>()> build;
    uint64_t first;
    uint64_t second;
};

// Bits 14:12 of the first word hold the kind, 11:10 the regime code, 9:8 the security, and bit 0
// says that the second word carries an address. The cases change a few fields at a time so that a
// wrong shift shows up in one place.
TEST(DvmMessageEncoding, FirstAndSecondWordsOfEachKind) {
    const std::vector<EncodeCase> cases = {
        {"bpinv", [] { return std::make_unique<BranchPredictorInvalidate>(); }, 0x1000, 0},
        {"bpinv by va drops bits 3:0",
         [] {
             return make<BranchPredictorInvalidate>([](BranchPredictorInvalidate& m) {
                 m.address_valid = true;
                 // The low nibble 7 is dropped, giving ...def0, and the valid address adds bit 0
                 // to 0x1000.
                 m.va = 0x123456789abcdef7;
             });
         },
         0x1001, 0x123456789abcdef0},
        {"phyicinv with pa and vaindex",
         [] {
             return make<PhysicalInstructionCacheInvalidate>(
                 [](PhysicalInstructionCacheInvalidate& m) {
                     m.security = SECURITY_S;
                     m.pa_valid = m.vaindex_valid = true;
                     m.pa = 0x12345;
                     // Bits 27:12 are 0xabcd and move to bits 31:16, while the top digit f is
                     // lost. The low half 0x2261 is kind 0x2000, security S 0x200, 0x60 for the
                     // valid index and 0x1 for the valid pa.
                     m.vaindex = 0xfabcd000;  // bits 27:12 only
                 });
         },
         0xabcd2261, 0x12340},
        {"virticinv hyp with every field",
         [] {
             return make<VirtualInstructionCacheInvalidate>(
                 [](VirtualInstructionCacheInvalidate& m) {
                     // Regime code 3 in bits 11:10 and security 3 in bits 9:8 make the digit f of
                     // 0x3f61. The 0x60 comes from the two valid ids, and above them stand vmid
                     // 0x12 in bits 31:24 and asid 0x34 in bits 23:16.
                     m.regime = REGIME_HYP;
                     m.security = SECURITY_NS;
                     m.vmid_valid = m.asid_valid = m.va_valid = true;
                     m.vmid = 0x12;
                     m.asid = 0x34;
                     m.va = 0x5678;
                 });
         },
         0x12343f61, 0x5670},
        {"virticinv monitor keeps the low two bits of its regime",
         [] {
             // The low two bits of REGIME_MONITOR are clear, so the regime adds nothing to 0x3000.
             // A TLB invalidate translates the same regime to code 1 instead.
             return make<VirtualInstructionCacheInvalidate>(
                 [](VirtualInstructionCacheInvalidate& m) { m.regime = REGIME_MONITOR; });
         },
         0x3000, 0},
        {"virticinv: an ASID wider than 8 bits leaves the VMID alone",
         [] {
             return make<VirtualInstructionCacheInvalidate>(
                 [](VirtualInstructionCacheInvalidate& m) {
                     m.vmid_valid = m.asid_valid = true;
                     m.vmid = 0x12;
                     // Nine bits wide on purpose. Unmasked, bit 8 would land on bit 24 and turn
                     // vmid 0x12 into 0x13; masked, the asid is 0xff and the word starts with
                     // 0x12ff.
                     m.asid = 0x1ff;
                 });
         },
         0x12ff3060, 0},
        {"sync", [] { return std::make_unique<Sync>(); }, 0xc000, 0},
        {"hint", [] { return std::make_unique<Hint>(); }, 0x6000, 0},
        {"tlb monitor is bus code 1",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 // Code 1 in bits 11:10 gives 0x400, and security S adds 0x200.
                 m.regime = REGIME_MONITOR;
                 m.security = SECURITY_S;
             });
         },
         0x600, 0},
        {"tlb 16-bit asid split over bits 23:16 and 39:32",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 m.regime = REGIME_GUEST;
                 m.security = SECURITY_NS;
                 m.asid_valid = true;
                 // The low byte 0xcd goes to bits 23:16 and the high byte 0xab to bits 39:32. The
                 // remaining 0xb20 is guest 0x800, security NS 0x300 and the asid valid bit 0x20.
                 m.asid = 0xabcd;
             });
         },
         0xab00cd0b20, 0},
        {"tlb ipa wins over stage 1",
         [] {
             return make<TLBInvalidate>(
                 [](TLBInvalidate& m) { m.ipa = m.stage1_only = m.leaf = true; });
         },
         0x18, 0},
        {"tlb stage 1",
         [] { return make<TLBInvalidate>([](TLBInvalidate& m) { m.stage1_only = true; }); }, 0x4,
         0},
        {"tlb address bits 56:4 packed into both words",
         [] {
             return make<TLBInvalidate>([](TLBInvalidate& m) {
                 m.address_valid = true;
                 // Of 64 set bits, 53 survive: eight in bits 47:40 of the first word and 45 in
                 // bits 47:3 of the second. The lowest 1 of the first word is the valid bit.
                 m.address = 0xffffffffffffffff;
             });
         },
         0xff0000000001, 0xfffffffffff8},
    };
    for (const EncodeCase& c : cases) {
        // Starts with a value no case expects, so a kind without an address must still write zero
        // to the second word.
        uint64_t second = 0xdead;
        EXPECT_EQ(c.build()->encode(second), c.first) << c.what;
        EXPECT_EQ(second, c.second) << c.what;
    }
}

// The regime needs translating in both directions here, since the bus code of a monitor invalidate
// is not the enumerator's own low bits.
TEST(DvmMessageEncoding, TlbInvalidateRoundTripsEveryEncodedField) {
    TLBInvalidate m;
    m.regime = REGIME_MONITOR;
    m.security = SECURITY_S;
    m.vmid_valid = m.asid_valid = m.leaf = m.stage1_only = m.address_valid = true;
    m.vmid = 0x7f;
    m.asid = 0xbeef;
    // Exactly bits 56:4 are set, the whole range the encoding carries, so the address must come
    // back unchanged.
    m.address = 0x01fffffffffffff0;
    uint64_t second = 0;
    const uint64_t first = m.encode(second);
    EXPECT_EQ((first >> 10) & 3, 1u);

    TLBInvalidate back;
    back.decode(first, second);
    EXPECT_EQ(back.regime, REGIME_MONITOR);
    EXPECT_EQ(back.security, SECURITY_S);
    EXPECT_TRUE(back.vmid_valid && back.asid_valid && back.leaf && back.stage1_only &&
                back.address_valid);
    // Stage 1 and ipa exclude each other on the bus, so decoding stage 1 must not set ipa as well.
    EXPECT_FALSE(back.ipa);
    EXPECT_EQ(back.vmid, 0x7fu);
    EXPECT_EQ(back.asid, 0xbeefu);
    EXPECT_EQ(back.address, 0x01fffffffffffff0u);
    // The text also shows the domain, which is not encoded. It matches because both messages keep
    // the default.
    EXPECT_EQ(text(back), text(m));

    // Bits 3:0 and above 56 are not carried; each address bit lands on its own place.
    for (unsigned bit = 0; bit < 64; ++bit) {
        // One set bit at a time finds swapped positions, which the all-ones address above can't
        // show. For example, bit 3 comes back as 0 and bit 4 as 0x10.
        TLBInvalidate one;
        one.address_valid = true;
        one.address = uint64_t(1) << bit;
        const uint64_t w1 = one.encode(second);
        TLBInvalidate decoded;
        decoded.decode(w1, second);
        EXPECT_EQ(decoded.address, bit >= 4 && bit <= 56 ? one.address : 0) << "bit " << bit;
    }
}

// Decoding into a message already in use clears the valid flags but leaves the old numbers behind.
// A reader must therefore check the flag before using vmid, asid or an address.
TEST(DvmMessageEncoding, DecodingKeepsValuesWhoseValidBitIsClear) {
    TLBInvalidate tlb;
    tlb.vmid = 9;
    tlb.asid = 0x1234;
    tlb.address = 0x5550;
    tlb.vmid_valid = tlb.asid_valid = tlb.address_valid = true;
    // Neither word carries the domain, so decoding must leave this setting alone.
    tlb.domain = DOMAIN_OUTER;
    // The first word has no valid bit set, while the second is deliberately not zero. Copying it
    // regardless would replace address 0x5550.
    tlb.decode(0x0, 0xffff0);
    EXPECT_FALSE(tlb.vmid_valid || tlb.asid_valid || tlb.address_valid);
    EXPECT_EQ(tlb.vmid, 9u);
    EXPECT_EQ(tlb.asid, 0x1234u);
    EXPECT_EQ(tlb.address, 0x5550u);
    EXPECT_EQ(tlb.domain, DOMAIN_OUTER);

    VirtualInstructionCacheInvalidate vici;
    vici.va = 0x7770;
    // Kind bits only: bit 0 is clear, so 0x1230 in the second word is ignored and va stays 0x7770.
    vici.decode(0x3000, 0x1230);
    EXPECT_EQ(vici.va, 0x7770u);
}

// This kind does not survive a trip through decode and encode unchanged, so bus words must not be
// compared with the words they were decoded from.
TEST(DvmMessageEncoding, PhysicalInvalidateLosesTheVirtualIndexAndKeepsTheLowNibbleOnDecode) {
    PhysicalInstructionCacheInvalidate m;
    // The first word is 0x2361: kind, security NS, the 0x60 that marks a virtual index, and a
    // valid pa. Decoding drops the index mark, so encoding again gives 0x2301.
    m.decode(0x2000 | 0x60 | 0x301, 0x1234567f);
    EXPECT_EQ(m.security, SECURITY_NS);
    EXPECT_TRUE(m.pa_valid);
    EXPECT_FALSE(m.vaindex_valid);
    // The last digit f is still there after decoding; only encode() clears it, giving 0x12345670
    // below.
    EXPECT_EQ(m.pa, 0x1234567fu);
    uint64_t second = 0;
    EXPECT_EQ(m.encode(second), 0x2301u);
    EXPECT_EQ(second, 0x12345670u);
}

TEST(DvmMessageEncoding, VirtualInvalidateKeepsTheBusRegimeCode) {
    VirtualInstructionCacheInvalidate vici;
    // Regime code 1 sits in bits 11:10. This kind takes it as the reserved regime, which is
    // malformed, whereas the TLB invalidate further down reads the same code as the monitor
    // regime.
    vici.decode(0x3400, 0);
    EXPECT_EQ(vici.regime, REGIME_RESERVED);
    EXPECT_FALSE(vici.isWellFormed());
    EXPECT_EQ(text(vici), "ERROR-virticinv-reserved-s+ns");

    TLBInvalidate tlb;
    tlb.decode(0x400, 0);
    EXPECT_EQ(tlb.regime, REGIME_MONITOR);

    VirtualInstructionCacheInvalidate full;
    full.regime = REGIME_GUEST;
    full.security = SECURITY_NS;
    full.vmid_valid = full.asid_valid = full.va_valid = true;
    full.vmid = 0xa5;
    full.asid = 0x5a;
    // The low nibble is clear because encoding would drop it, and the texts could then not match.
    full.va = 0xffffffffffff0;
    uint64_t second = 0;
    const uint64_t first = full.encode(second);
    VirtualInstructionCacheInvalidate back;
    back.decode(first, second);
    EXPECT_EQ(text(back), text(full));
}

// Codes 5 and 7 have no message and give a null pointer, so callers must test the result before
// using it. Bit 15 plays no part: 0x4000 and 0xc000 both make a Sync.
TEST(DvmMessageEncoding, CreateFromEncodingMakesTheKindOfBits14To12) {
    // The second member is an int so that -1 can stand for a null result beside the real kinds.
    const std::vector<std::pair<uint64_t, int>> cases = {
        {0x0000, KIND_TLB_INVALIDATE},
        {0x1000, KIND_BRANCH_PREDICTOR_INVALIDATE},
        {0x2000, KIND_PHYSICAL_INSTRUCTION_CACHE_INVALIDATE},
        {0x3000, KIND_VIRTUAL_INSTRUCTION_CACHE_INVALIDATE},
        {0x4000, KIND_SYNC},
        {0xc000, KIND_SYNC},
        {0x5000, -1},
        {0x6000, KIND_HINT},
        {0x7000, -1},
        {0xffff7fff, -1},
    };
    for (const auto& [first, kind] : cases) {
        std::unique_ptr<Message> m = createFromEncoding(first, 0);
        if (kind < 0) {
            EXPECT_EQ(m, nullptr) << std::hex << first;
        } else {
            // Must be an assertion that ends the test, since the next line dereferences the
            // pointer.
            ASSERT_NE(m, nullptr) << std::hex << first;
            EXPECT_EQ(int(m->kind), kind) << std::hex << first;
        }
    }
    // The second word is decoded too: 0xabc loses its low nibble and prints as 0xab0, unlike the
    // physical address above, which keeps it.
    std::unique_ptr<Message> bp = createFromEncoding(0x1001, 0xabc);
    EXPECT_EQ(text(*bp), "bpinv-va:0x0000000000000ab0");
}

// Regime and security are plain numbers so that rows can hold values without an enumerator, such
// as regime 5. The columns follow the order of the members, and in the security column 2 is
// SECURITY_S and 3 is SECURITY_NS.
struct TlbShape {
    uint32_t regime, security;
    bool vmid, asid, ipa, stage1, address;
    int64_t extension;
    bool wellFormed;
};

// Most rows differ from a neighbour in one column, which shows the rule. In regime 2 with security
// 3, asid, stage1 or address without a vmid is malformed, but no operand at all is fine. An ipa
// needs an address or a positive extension: with vmid and ipa but no address, extension 0 fails
// and 3 passes.
TEST(DvmMessageWellFormedness, TlbInvalidateByRegime) {
    const std::vector<TlbShape> cases = {
        {0, 3, 0, 0, 0, 0, 0, 0, true},   {0, 2, 0, 0, 0, 0, 0, 0, false},
        {0, 0, 0, 0, 0, 0, 0, 0, false},  {1, 3, 1, 0, 0, 0, 0, 0, false},
        {2, 0, 1, 0, 0, 0, 0, 0, false},  {2, 2, 0, 0, 0, 0, 0, 0, true},
        {2, 2, 0, 0, 0, 0, 0, -1, false}, {2, 2, 0, 0, 1, 0, 1, -1, true},
        {2, 2, 0, 0, 1, 0, 0, 0, false},  {2, 2, 0, 0, 1, 0, 0, 1, true},
        {2, 3, 0, 0, 0, 0, 0, 0, true},   {2, 3, 0, 1, 0, 0, 0, 0, false},
        {2, 3, 0, 0, 0, 1, 0, 0, false},  {2, 3, 0, 0, 0, 0, 1, 0, false},
        {2, 3, 1, 1, 0, 1, 1, 0, true},   {2, 3, 1, 0, 0, 0, 0, -1, false},
        {2, 3, 1, 0, 1, 0, 0, 0, false},  {2, 3, 1, 0, 1, 0, 0, 3, true},
        {3, 2, 0, 1, 0, 0, 1, 0, true},   {3, 3, 0, 0, 0, 0, 0, 0, true},
        {3, 3, 1, 0, 0, 0, 0, 0, false},  {3, 0, 0, 0, 0, 0, 0, 0, false},
        {4, 2, 0, 0, 0, 0, 0, 0, true},   {4, 3, 0, 0, 0, 0, 0, 0, false},
        {5, 2, 0, 0, 0, 0, 0, 0, false},
    };
    for (const TlbShape& c : cases) {
        TLBInvalidate m;
        m.regime = static_cast<regime_t>(c.regime);
        m.security = static_cast<security_t>(c.security);
        m.vmid_valid = c.vmid;
        m.asid_valid = c.asid;
        m.ipa = c.ipa;
        m.stage1_only = c.stage1;
        m.address_valid = c.address;
        // Part of the rules in its own right: -1 is rejected in a plain guest invalidate but
        // accepted together with ipa and an address.
        m.extension = c.extension;
        EXPECT_EQ(m.isWellFormed(), c.wellFormed) << text(m) << " extension " << c.extension;
        // Calling rfind with position 0 tests for a prefix. The printed marker and isWellFormed()
        // must agree for each row.
        EXPECT_EQ(text(m).rfind("ERROR-", 0) == 0, !c.wellFormed) << text(m);
    }
}

// Has no ipa, stage1 or extension columns, and the expected answer is the last of the flags.
struct ViciShape {
    uint32_t regime, security;
    bool vmid, asid, va, wellFormed;
};

// Guest rows depend on security: with 2, asid and va are both needed and vmid is forbidden; with
// 3, vmid is needed and asid and va come together or not at all. Regime 3 takes security 3 with a
// va alone, and regime 0 takes no operand. Regime 4 accepts all three operands or none, but not
// security 1.
TEST(DvmMessageWellFormedness, VirtualInstructionCacheInvalidateByRegime) {
    const std::vector<ViciShape> cases = {
        {0, 0, 0, 0, 0, true},  {0, 3, 0, 0, 0, true},  {0, 2, 0, 0, 0, false},
        {0, 3, 0, 0, 1, false}, {0, 0, 1, 0, 0, false}, {1, 2, 0, 1, 1, false},
        {2, 2, 0, 1, 1, true},  {2, 2, 1, 1, 1, false}, {2, 2, 0, 1, 0, false},
        {2, 3, 1, 0, 0, true},  {2, 3, 1, 1, 1, true},  {2, 3, 1, 1, 0, false},
        {2, 3, 0, 0, 0, false}, {2, 0, 0, 1, 1, false}, {3, 3, 0, 0, 1, true},
        {3, 3, 1, 0, 1, false}, {3, 2, 0, 0, 1, false}, {3, 3, 0, 0, 0, false},
        {4, 0, 1, 1, 1, true},  {4, 2, 0, 0, 0, true},  {4, 3, 0, 0, 0, true},
        {4, 1, 0, 0, 0, false}, {7, 3, 0, 0, 0, false},
    };
    for (const ViciShape& c : cases) {
        VirtualInstructionCacheInvalidate m;
        m.regime = static_cast<regime_t>(c.regime);
        m.security = static_cast<security_t>(c.security);
        m.vmid_valid = c.vmid;
        m.asid_valid = c.asid;
        m.va_valid = c.va;
        EXPECT_EQ(m.isWellFormed(), c.wellFormed) << text(m);
    }
}

// A physical invalidate must name one side, security 2 or 3, and may carry a vaindex only together
// with a pa. Row {2, 0, 1} fails for the missing pa, and {0, 1, 0} for the security alone.
TEST(DvmMessageWellFormedness, PhysicalInstructionCacheInvalidateAndTheAlwaysWellFormedKinds) {
    struct Shape {
        uint32_t security;
        bool pa, vaindex, wellFormed;
    };
    const std::vector<Shape> cases = {{2, 1, 0, true},  {3, 0, 0, true},  {2, 1, 1, true},
                                      {2, 0, 1, false}, {0, 1, 0, false}, {1, 1, 0, false}};
    for (const Shape& c : cases) {
        PhysicalInstructionCacheInvalidate m;
        m.security = static_cast<security_t>(c.security);
        m.pa_valid = c.pa;
        m.vaindex_valid = c.vaindex;
        EXPECT_EQ(m.isWellFormed(), c.wellFormed) << text(m);
    }
    // Default-built messages suffice here, with no field set.
    EXPECT_TRUE(BranchPredictorInvalidate().isWellFormed());
    EXPECT_TRUE(Sync().isWellFormed());
    EXPECT_TRUE(Hint().isWellFormed());
}

// The order of the arguments must not matter, since answers arrive in the order of the neighbours.
TEST(DvmResponses, CombineToTheLargerAsSignedValues) {
    EXPECT_EQ(combineResponses(DVM_OK, DVM_ERROR), DVM_ERROR);
    EXPECT_EQ(combineResponses(DVM_ERROR, DVM_OK), DVM_ERROR);
    EXPECT_EQ(combineResponses(DVM_OK, DVM_OK), DVM_OK);
    // As an unsigned number -1 would be the largest and win; as a signed one it loses to DVM_OK.
    EXPECT_EQ(combineResponses(static_cast<error_response_t>(-1), DVM_OK), DVM_OK);
    // A value without an enumerator is passed on as it is when it is the larger one, and not
    // clamped to DVM_ERROR.
    EXPECT_EQ(combineResponses(static_cast<error_response_t>(5), DVM_ERROR), 5);
}

}  // namespace dvm_messages_test
