// The security modifier on the shared bus bench: the non-secure attribute that leaves it, by
// the master's security, the region label the access carries and the two settings; blocking,
// its interrupt, and the map changes that "convertToSecure" causes.
#include <gtest/gtest.h>

#include <vector>

#include "models/protection/SecurityModifier.h"
#include "tests/platform_filters/FilterBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace security_modifier_test {

using filter_bench::Attributes;
using filter_bench::FilterBus;
using filter_bench::StateLineProbe;
using pv::TransactionAttributes;
constexpr uint64_t kAddress = FilterBus::kBase + 0x5010;
constexpr uint32_t kSecureLabel = 0x2;

tq::Params settings(int64_t nsToS, int64_t sToNs) {
    tq::Params p;
    p["behaviour_ns_to_s"] = static_cast<long long>(nsToS);
    p["behaviour_s_to_ns"] = static_cast<long long>(sToNs);
    return p;
}

struct Rig {
    explicit Rig(const tq::Params& params = {}, bool withIrq = true)
        : modifier("top.dma0_securitymodifier", &bus.bench.context, params) {
        bus.attach(modifier.findPort("pvbus_s"), modifier.findPort("pvbus_m"));
        if (withIrq) {
            EXPECT_TRUE(modifier.findPort("irq")->connectTo(&irq.port));
        }
        EXPECT_TRUE(master.connectTo(modifier.findPort("convertToSecure")));
        modifier.init();
        modifier.reset(0);
    }
    void secure(bool on) { master.setValue(on ? tq::Signal::Set : tq::Signal::Clear); }
    FilterBus bus;
    Component__SecurityModifier modifier;
    StateLineProbe irq;
    Signal_EA master;
};

TEST(SecurityModifier, SecurityLeavesByMasterLabelAndSetting) {
    struct Case {
        int64_t nsToS, sToNs;
        bool secureMaster, secureRegion, arrivesNonSecure;
        bool passes, leavesNonSecure;
    };
    const Case cases[] = {
        // Defaults: the master's security goes out.
        {1, 1, false, true, false, true, true},
        {1, 1, false, false, false, true, true},
        {1, 1, true, true, true, true, false},  // the incoming bit is ignored
        {1, 1, true, false, false, true, false},
        // Non-secure master into secure space.
        {2, 1, false, true, true, true, false},
        {0, 1, false, true, true, false, false},
        {0, 1, false, false, true, true, true},
        {3, 1, false, true, true, true, true},
        {-1, 1, false, true, true, true, true},
        // Secure master into non-secure space.
        {1, 0, true, false, false, false, false},
        {1, 0, true, true, false, true, false},
        {1, 2, true, false, false, true, true},
        {1, 3, true, false, false, true, false},
    };
    for (const Case& c : cases) {
        Rig rig(settings(c.nsToS, c.sToNs));
        rig.secure(c.secureMaster);
        Attributes a;
        a.nonSecure = c.arrivesNonSecure;
        a.userFlags = c.secureRegion ? kSecureLabel : 0;
        const char* what = c.passes ? "passes" : "blocked";
        for (bool isRead : {true, false}) {
            const bool ok = isRead ? rig.bus.read32(kAddress, a) : rig.bus.write32(kAddress, 7, a);
            EXPECT_EQ(ok, c.passes) << what << " ns_to_s " << c.nsToS << " s_to_ns " << c.sToNs;
        }
        const auto& seen = rig.bus.memory->seen;
        if (c.passes) {
            ASSERT_EQ(seen.size(), 2u);
            for (const auto& s : seen)
                EXPECT_EQ((s.attributes.flags & TransactionAttributes::NON_SECURE) != 0,
                          c.leavesNonSecure)
                    << c.nsToS << " " << c.sToNs << " " << c.secureMaster << c.secureRegion;
            EXPECT_TRUE(rig.irq.seen.empty());
        } else {
            EXPECT_TRUE(seen.empty());
            EXPECT_EQ(rig.irq.seen, (std::vector<uint32_t>{0, 0}));  // once per blocked access
        }
    }
}

TEST(SecurityModifier, ABlockWithoutIrqStillAborts) {
    Rig rig(settings(0, 1), false);
    Attributes a;
    a.userFlags = kSecureLabel;
    EXPECT_FALSE(rig.bus.read32(kAddress, a));
    EXPECT_TRUE(rig.bus.memory->seen.empty());
}

TEST(SecurityModifier, ConvertToSecureChangesTheMapOnlyWhenItChanges) {
    Rig rig;
    EXPECT_FALSE(rig.modifier.secureMaster);
    ASSERT_TRUE(rig.bus.read32(kAddress));  // a route for the change to drop
    rig.bus.takeWholeMapChanges();
    rig.secure(true);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 1u);
    rig.secure(true);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 0u);
    rig.secure(false);
    EXPECT_EQ(rig.bus.takeWholeMapChanges(), 1u);
    // Init makes the master non-secure again; reset leaves it.
    rig.secure(true);
    rig.modifier.reset(0);
    EXPECT_TRUE(rig.modifier.secureMaster);
    rig.modifier.init();
    EXPECT_FALSE(rig.modifier.secureMaster);
}

// A setting written while running decides the very next access, on a page already routed
// too; a block is never kept as a route.
TEST(SecurityModifier, RunTimeSettingsAndBlocks) {
    Rig rig;
    Attributes a;
    a.userFlags = kSecureLabel;
    ASSERT_TRUE(rig.bus.read32(kAddress, a));
    ASSERT_TRUE(rig.bus.read32(kAddress, a));
    int64_t block = 0;
    ASSERT_EQ(rig.modifier.parameter_write_func(0x10000071, &block), 0u);
    EXPECT_FALSE(rig.bus.read32(kAddress, a));
    EXPECT_FALSE(rig.bus.read32(kAddress, a));
    EXPECT_EQ(rig.irq.seen, (std::vector<uint32_t>{0, 0}));
    int64_t convert = 2;
    ASSERT_EQ(rig.modifier.parameter_write_func(0x10000071, &convert), 0u);
    ASSERT_TRUE(rig.bus.read32(kAddress, a));
    ASSERT_EQ(rig.bus.memory->seen.size(), 3u);
    EXPECT_TRUE(rig.bus.memory->seen[1].attributes.flags & TransactionAttributes::NON_SECURE);
    EXPECT_FALSE(rig.bus.memory->seen[2].attributes.flags & TransactionAttributes::NON_SECURE);
}

}  // namespace security_modifier_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
