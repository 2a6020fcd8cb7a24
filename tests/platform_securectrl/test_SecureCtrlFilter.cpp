// The bus security filter between "mem_gating_filter_in" and "mem_gating_filter_out": real
// accesses from a master of their own through the block's mapper to a memory, with the
// registers set through the block's bus slaves.
#include <gtest/gtest.h>

#include <vector>

#include "tests/platform_securectrl/SecureCtrlBench.h"

namespace securectrl_bench {
namespace filter {

using S = Component__TQB2_SecureCtrl;
using R = FilterRig::Result;
constexpr uint32_t BS = S::BoardSecure, BN = S::BoardNonSecure, SS = S::SubsystemSecure;

constexpr As kSecPriv{true, false, false};
constexpr As kSecUser{false, false, false};
constexpr As kNsPriv{true, true, false};
constexpr As kNsUser{false, true, false};
constexpr As kNsDebug{false, true, true};

// Board secure block.
constexpr uint32_t kCtrl = 0x000, kSecErr = 0x008, kAhbSel = 0x020, kApbSel = 0x030,
                   kAhbSap = 0x040, kApbSap = 0x050, kFlashCtrl = 0x1000, kFlashIdx = 0x1018,
                   kFlashLut = 0x101C, kSramCtrl = 0x3000;
// Board non-secure block.
constexpr uint32_t kAhbNsap = 0x030, kApbNsap = 0x040;
// Subsystem secure block.
constexpr uint32_t kSecRespCfg = 0x010;

struct Write {
    uint32_t block, offset, value;
};

tq::Params params(int platformType, bool disableGating = false) {
    tq::Params p;
    p["platform_type"] = std::to_string(platformType);
    p["DISABLE_GATING"] = disableGating ? "true" : "false";
    return p;
}

struct Case {
    const char* what;
    int platformType;
    std::vector<Write> setup;
    uint64_t address;
    bool isRead;
    As as;
    R expected;
    int pulses;
    uint32_t secErrState;
    bool disableGating = false;
};

// CTRL keeps its reset value (bit 16 set: refusals outside the gated memories are bus errors)
// unless a case writes it.
// clang-format off
const std::vector<Case> kCases = {
    // APB slots (kind 5).
    {"ns user, APB slot selected, no NSAP bit", 0, {{BS, kApbSel, 2}}, 0x40021000, true, kNsUser,
     R::Aborted, 1, 0x20},
    {"same access privileged", 0, {{BS, kApbSel, 2}}, 0x40021000, true, kNsPriv, R::Passed, 0, 0},
    {"ns user with NSAP bit", 0, {{BS, kApbSel, 2}, {BN, kApbNsap, 2}}, 0x40021000, true, kNsUser,
     R::Passed, 0, 0},
    {"ns user, NSAP of another slot", 0, {{BS, kApbSel, 2}, {BN, kApbNsap, 4}}, 0x40021000, false,
     kNsUser, R::Aborted, 1, 0x20},
    {"secure user, secure alias, SAP bit", 0, {{BS, kApbSap, 2}}, 0x50021000, true, kSecUser,
     R::Passed, 0, 0},
    {"secure user, secure alias, no SAP bit", 0, {}, 0x50021000, true, kSecUser, R::Aborted, 1,
     0x20},
    {"secure privileged, secure alias, no SEL needed", 0, {}, 0x50021000, true, kSecPriv, R::Passed,
     0, 0},
    {"ns to the secure alias, all bits set", 0,
     {{BS, kApbSel, 0x177}, {BS, kApbSap, 0x177}, {BN, kApbNsap, 0x0103}}, 0x50021000, true,
     kNsPriv, R::Aborted, 1, 0x20},
    {"secure to the ns alias without SEL", 0, {}, 0x40021000, true, kSecPriv, R::Aborted, 1, 0x20},
    {"secure user to the ns alias needs SAP", 0, {{BS, kApbSel, 2}}, 0x40021000, true, kSecUser,
     R::Aborted, 1, 0x20},
    // AHB slots (kind 6).
    {"AHB slot, ns user with SEL and NSAP", 0, {{BS, kAhbSel, 2}, {BN, kAhbNsap, 2}}, 0x40011000,
     true, kNsUser, R::Passed, 0, 0},
    {"AHB slot, ns user without NSAP", 0, {{BS, kAhbSel, 2}}, 0x40011000, true, kNsUser, R::Aborted,
     1, 0x10},
    {"AHB slot, secure user to its alias with SAP", 0, {{BS, kAhbSap, 2}}, 0x50011000, true,
     kSecUser, R::Passed, 0, 0},
    // Bit 16 regions (kind 8).
    {"bit 16 region, ns without SEL", 0, {}, 0x41000000, true, kNsPriv, R::Aborted, 1, 0x10},
    {"bit 16 region, ns with SEL", 0, {{BS, kAhbSel, 0x10000}}, 0x41100000, true, kNsPriv,
     R::Passed, 0, 0},
    {"bit 16 region, ns user without NSAP", 0, {{BS, kAhbSel, 0x10000}}, 0x41000000, true, kNsUser,
     R::Aborted, 1, 0x10},
    {"bit 16 region, ns user with NSAP", 0, {{BS, kAhbSel, 0x10000}, {BN, kAhbNsap, 0x10000}},
     0x41000000, true, kNsUser, R::Passed, 0, 0},
    {"board bit 16 region is open on the subsystem map", 2, {}, 0x41000000, true, kSecUser,
     R::Passed, 0, 0},
    // AHBSELCTRL0 bit 17 region (kind 7).
    {"bit 17 region, ns user with SEL bit 17", 0, {{BS, kAhbSel, 0x20000}}, 0x40200000, true,
     kNsUser, R::Passed, 0, 0},
    {"bit 17 region, ns without SEL bit 17", 0, {}, 0x40200000, true, kNsPriv, R::Aborted, 1, 0x10},
    {"bit 17 region, ns to the secure alias", 0, {{BS, kAhbSel, 0x20000}}, 0x50200000, true,
     kNsPriv, R::Aborted, 1, 0x10},
    {"bit 17 region, secure user to the secure alias", 0, {}, 0x50200000, true, kSecUser, R::Passed,
     0, 0},
    // Write-blocked gated memory: answered without record or pulse.
    {"blocked flash write, no error response", 0, {{BS, kFlashCtrl, 0x20}}, 0x00001000, false,
     kNsPriv, R::ReadAsZero, 0, 0},
    {"blocked flash write, error response", 0, {{BS, kFlashCtrl, 0x30}}, 0x00001000, false, kNsPriv,
     R::Aborted, 0, 0},
    {"blocked flash write, secure", 0, {{BS, kFlashCtrl, 0x20}}, 0x10001000, false, kSecPriv,
     R::Aborted, 0, 0},
    {"blocked SRAM write", 0, {{BS, kSramCtrl, 0x20}}, 0x20000000, false, kNsPriv, R::ReadAsZero, 0,
     0},
    // A read of blocked flash goes to the gate: no block is flagged, so the non-secure alias
    // refuses it, records SecErrState bit 0 and pulses.
    {"read of blocked flash goes to the gate", 0, {{BS, kFlashCtrl, 0x20}}, 0x00001000, true,
     kNsPriv, R::ReadAsZero, 1, 0x1},
    {"flash gate, secure to its alias, unflagged", 0, {}, 0x10001000, true, kSecUser, R::Passed, 0,
     0},
    {"flash gate, secure to a flagged block", 0,
     {{BS, kFlashCtrl, 1}, {BS, kFlashIdx, 0}, {BS, kFlashLut, 0xFFFFFFFF}}, 0x10000000, true,
     kSecPriv, R::Aborted, 0, 0},
    {"flash gate, ns to a flagged block", 0,
     {{BS, kFlashCtrl, 1}, {BS, kFlashIdx, 0}, {BS, kFlashLut, 0xFFFFFFFF}}, 0x00000000, true,
     kNsUser, R::Passed, 0, 0},
    {"SRAM gate refusal sets bit 1", 0, {{BS, kSramCtrl, 0x10}}, 0x20000000, true, kNsPriv,
     R::Aborted, 1, 0x2},
    {"SRAM gate, ns to the secure alias", 0, {}, 0x30000000, true, kNsPriv, R::ReadAsZero, 1, 0x2},
    // Reserved regions (kind 13).
    {"reserved ns alias, secure", 0, {}, 0x00800000, true, kSecPriv, R::Aborted, 0, 0},
    {"reserved ns alias, ns, CTRL bit 16 set", 0, {}, 0x00800000, true, kNsPriv, R::Aborted, 0, 0},
    {"reserved ns alias, ns, CTRL bit 16 clear", 0, {{BS, kCtrl, 0}}, 0x00800000, true, kNsPriv,
     R::ReadAsZero, 0, 0},
    {"reserved secure alias, ns: pulse, no bit", 0, {}, 0x10800000, true, kNsPriv, R::Aborted, 1,
     0},
    {"reserved secure alias, ns, read as zero", 0, {{BS, kCtrl, 0}}, 0x10800000, false, kNsUser,
     R::ReadAsZero, 1, 0},
    {"board override record passes", 0, {}, 0x22000000, true, kNsUser, R::Passed, 0, 0},
    {"board override record, last word", 0, {}, 0x22FFFFFC, false, kNsUser, R::Passed, 0, 0},
    {"past the override record is reserved", 0, {}, 0x23000000, true, kNsPriv, R::Aborted, 0, 0},
    {"past 32 bits, ns", 0, {}, 0x100000000ull, true, kNsPriv, R::Aborted, 1, 0},
    {"past 32 bits, secure", 0, {}, 0x140000000ull, true, kSecPriv, R::Aborted, 0, 0},
    {"open region", 0, {}, 0x58000000, true, kNsUser, R::Passed, 0, 0},
    // Switches that pass everything.
    {"debug access to a reserved range", 0, {}, 0x10800000, true, kNsDebug, R::Passed, 0, 0},
    {"debug access to an unselected slot", 0, {}, 0x40021000, false, kNsDebug, R::Passed, 0, 0},
    {"gating disabled, reserved", 0, {}, 0x10800000, true, kNsUser, R::Passed, 0, 0, true},
    {"gating disabled, blocked flash", 0, {{BS, kFlashCtrl, 0x30}}, 0x00001000, false, kNsUser,
     R::Passed, 0, 0, true},
    // Subsystem platforms: only the reserved regions are refused.
    {"subsystem flash", 2, {}, 0x00001000, true, kNsUser, R::Passed, 0, 0},
    {"subsystem SRAM", 2, {{BS, kSramCtrl, 0x20}}, 0x20000000, false, kNsUser, R::Passed, 0, 0},
    {"board APB slots are open on the subsystem map", 2, {}, 0x40020000, true, kNsUser, R::Passed,
     0, 0},
    {"subsystem override record", 2, {}, 0x90000000, true, kNsUser, R::Passed, 0, 0},
    {"subsystem reserved, SECRESPCFG 0", 2, {}, 0x40005000, true, kNsPriv, R::ReadAsZero, 1, 0},
    {"subsystem reserved, SECRESPCFG 1", 2, {{SS, kSecRespCfg, 1}}, 0x40005000, true, kNsPriv,
     R::Aborted, 1, 0},
    {"subsystem reserved, secure", 2, {}, 0x40005000, true, kSecPriv, R::Aborted, 0, 0},
    {"subsystem reserved ns alias, ns", 2, {}, 0x60000000, true, kNsPriv, R::ReadAsZero, 0, 0},
    {"subsystem reserved ns alias, platform 1", 1, {}, 0x50087000, true, kNsPriv, R::ReadAsZero, 0,
     0},
};
// clang-format on

TEST(SecureCtrlFilter, DecisionsByRegionAndAttributes) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        FilterRig rig(params(c.platformType, c.disableGating));
        for (const Write& w : c.setup) rig.write32(w.block, w.offset, w.value);
        rig.takeSent();
        EXPECT_EQ(rig.access(c.address, c.isRead, c.as), c.expected);
        EXPECT_EQ(rig.takePulses(), c.pulses);
        EXPECT_EQ(rig.ctrl->secErrState, c.secErrState);
    }
}

// A route the filter passes holds for reads and writes alike (a grant made over it may serve
// both), except where a gated memory blocks its writes: a read's route there serves reads only.
TEST(SecureCtrlFilter, RoutesHoldForBothDirectionsUnlessWritesAreBlocked) {
    struct DirectionCase {
        const char* what;
        int platformType;
        std::vector<Write> setup;
        uint64_t address;
        bool isRead;
        As as;
        bool both;
    };
    // clang-format off
    const DirectionCase cases[] = {
        {"open region, read", 0, {}, 0x58000000, true, kNsUser, true},
        {"open region, write", 0, {}, 0x58000000, false, kNsUser, true},
        {"flash, writes open", 0, {}, 0x10001000, true, kSecUser, true},
        {"flash, writes blocked", 0, {{BS, kFlashCtrl, 0x20}}, 0x10001000, true, kSecUser, false},
        {"SRAM, writes open", 0, {}, 0x20000000, true, kNsPriv, true},
        {"SRAM, writes blocked", 0, {{BS, kSramCtrl, 0x20}}, 0x20000000, true, kNsPriv, false},
        {"subsystem SRAM, writes blocked", 2, {{BS, kSramCtrl, 0x20}}, 0x20000000, true, kNsUser,
         true},
    };
    // clang-format on
    for (const DirectionCase& c : cases) {
        SCOPED_TRACE(c.what);
        FilterRig rig(params(c.platformType));
        for (const Write& w : c.setup) rig.write32(w.block, w.offset, w.value);
        pv::TransactionAttributes a;
        a.flags = (c.as.privileged ? uint32_t(pv::TransactionAttributes::PRIVILEGED) : 0u) |
                  (c.as.nonSecure ? uint32_t(pv::TransactionAttributes::NON_SECURE) : 0u);
        busbench::BareRemapRequest request(c.address, c.isRead, a);
        EXPECT_EQ(rig.ctrl->remap(request), KDR_TQB2_QXEv8M_QKT_NMS::MemGating::kRoute);
        EXPECT_EQ(request.bothDirections != 0, c.both);
    }
}

TEST(SecureCtrlFilter, SecErrStateReadsAndClearsWhatTheFilterRecorded) {
    FilterRig rig;
    rig.write32(BS, kApbSel, 2);
    EXPECT_EQ(rig.readAt(0x40021000, kNsUser), R::Aborted);
    EXPECT_EQ(rig.readAt(0x40011000, kNsPriv), R::Aborted);  // AHB slot without SEL
    EXPECT_EQ(rig.read32(BS, kSecErr), 0x30u);
    rig.write32(BS, kSecErr, 0x20);
    EXPECT_EQ(rig.read32(BS, kSecErr), 0x10u);
}

// A refusal drops its route: every refused access is decided, recorded and pulsed again,
// whether it ends in a bus error or reads as zero.
TEST(SecureCtrlFilter, EveryRefusedAccessPulsesAgain) {
    for (uint32_t ctrl : {0x0001000Fu, 0x0000000Fu}) {
        SCOPED_TRACE(ctrl);
        FilterRig rig;
        rig.write32(BS, kCtrl, ctrl);
        rig.takeSent();
        const R expected = ctrl & 0x10000 ? R::Aborted : R::ReadAsZero;
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.readAt(0x40021004 + 4 * i, kNsUser), expected);
            EXPECT_EQ(rig.writeAt(0x40021000, kNsUser), expected);
        }
        EXPECT_EQ(rig.takePulses(), 6);
        // The gate's refusals in a page whose blocks agree are pulsed every time too.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(rig.readAt(0x30000000, kNsPriv), R::ReadAsZero);
        EXPECT_EQ(rig.takePulses(), 3);
        EXPECT_TRUE(rig.memory.seen.empty());
    }
}

// A route kept for one access serves only accesses of the same security and privilege.
TEST(SecureCtrlFilter, RoutesAreNeverSharedAcrossAttributes) {
    FilterRig rig;
    rig.write32(BS, kApbSel, 2);  // slot 1 of the APB peripherals: no SAP, no NSAP bit
    const struct {
        uint64_t address;
        As as;
        R expected;
    } sequence[] = {
        {0x40021000, kSecPriv, R::Passed},
        {0x40021004, kSecPriv, R::Passed},
        {0x40021008, kSecUser, R::Aborted},
        {0x4002100C, kNsPriv, R::Passed},
        {0x40021010, kNsUser, R::Aborted},
        {0x40021014, kSecPriv, R::Passed},
        {0x50021000, kSecPriv, R::Passed},
        {0x50021004, kNsPriv, R::Aborted},
        {0x50021008, kSecUser, R::Aborted},
        {0x5002100C, kSecPriv, R::Passed},
        // A kept non-route answer (reserved, no pulse) differs by security too.
        {0x00800000, kSecPriv, R::Aborted},
        {0x00800004, kNsPriv, R::Aborted},
        {0x00800008, kSecPriv, R::Aborted},
    };
    for (const auto& step : sequence) {
        SCOPED_TRACE(::testing::Message() << std::hex << step.address << " ns " << step.as.nonSecure
                                          << " priv " << step.as.privileged);
        EXPECT_EQ(rig.readAt(step.address, step.as), step.expected);
        EXPECT_EQ(rig.writeAt(step.address, step.as), step.expected);
    }
    rig.write32(BS, kCtrl, 0);  // non-secure refusals outside the gated memories read as zero
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.readAt(0x00800000, kSecPriv), R::Aborted);
        EXPECT_EQ(rig.readAt(0x00800000, kNsPriv), R::ReadAsZero);
        EXPECT_EQ(rig.readAt(0x0080000C, kNsUser), R::ReadAsZero);
        EXPECT_EQ(rig.readAt(0x00800008, kSecUser), R::Aborted);
    }
}

// Routes decided under old register values are dropped when the registers change.
TEST(SecureCtrlFilter, RegisterChangesRevokeKeptRoutes) {
    FilterRig rig;
    rig.write32(BS, kApbSel, 2);
    rig.write32(BN, kApbNsap, 2);
    EXPECT_EQ(rig.readAt(0x40021000, kNsUser), R::Passed);
    EXPECT_EQ(rig.readAt(0x40021000, kNsUser), R::Passed);
    rig.write32(BN, kApbNsap, 0);
    EXPECT_EQ(rig.readAt(0x40021000, kNsUser), R::Aborted);
    rig.write32(BS, kCtrl, 0);
    EXPECT_EQ(rig.readAt(0x40021000, kNsUser), R::ReadAsZero);
    // Write-blocking the flash takes hold on a page already written.
    EXPECT_EQ(rig.writeAt(0x00000000, kNsPriv), R::ReadAsZero);  // gate: no block flagged
    rig.write32(BS, kFlashCtrl, 1);
    rig.write32(BS, kFlashLut, 0xFFFFFFFF);
    EXPECT_EQ(rig.writeAt(0x00000000, kNsPriv), R::Passed);
    rig.write32(BS, kFlashCtrl, 0x21);
    EXPECT_EQ(rig.writeAt(0x00000000, kNsPriv), R::ReadAsZero);
    EXPECT_EQ(rig.readAt(0x00000000, kNsPriv), R::Passed);
}

// SECRESPCFG chooses the answer of the subsystem platforms' refusals, also of those kept as
// routes (the reserved non-secure alias is answered without pulse and kept): a write of it
// drops them.
TEST(SecureCtrlFilter, SecRespCfgWriteRevokesTheRoutesAnsweredByIt) {
    FilterRig rig(params(2));
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.readAt(0x60000000, kNsPriv), R::ReadAsZero);
        EXPECT_EQ(rig.writeAt(0x60000000, kNsPriv), R::ReadAsZero);
    }
    rig.write32(SS, kSecRespCfg, 1);
    EXPECT_EQ(rig.readAt(0x60000000, kNsPriv), R::Aborted);
    EXPECT_EQ(rig.writeAt(0x60000000, kNsPriv), R::Aborted);
    rig.write32(SS, kSecRespCfg, 0);
    EXPECT_EQ(rig.readAt(0x60000000, kNsPriv), R::ReadAsZero);
    EXPECT_EQ(rig.takePulses(), 0);
}

// With mixed blocks in one page the gate decides access by access on the kept route.
TEST(SecureCtrlFilter, GateDecidesMixedPagesPerAccess) {
    FilterRig rig;
    rig.write32(BS, kFlashCtrl, 1);           // table check on, 256-byte blocks
    rig.write32(BS, kFlashLut, 0x0000000Fu);  // the first 1 KiB of the flash is non-secure
    rig.takeSent();
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(rig.readAt(0x00000000, kNsUser), R::Passed);
        EXPECT_EQ(rig.readAt(0x000003FC, kNsUser), R::Passed);
        EXPECT_EQ(rig.readAt(0x00000400, kNsUser), R::ReadAsZero);
        EXPECT_EQ(rig.writeAt(0x00000800, kNsUser), R::ReadAsZero);
    }
    EXPECT_EQ(rig.takePulses(), 4);
    EXPECT_EQ(rig.ctrl->secErrState, 0x1u);
    // The secure alias of the same page: secure blocks only, refusals are bus errors without
    // record.
    EXPECT_EQ(rig.readAt(0x10000800, kSecPriv), R::Passed);
    EXPECT_EQ(rig.readAt(0x10000000, kSecPriv), R::Aborted);
    EXPECT_EQ(rig.takePulses(), 0);
}

}  // namespace filter
}  // namespace securectrl_bench
