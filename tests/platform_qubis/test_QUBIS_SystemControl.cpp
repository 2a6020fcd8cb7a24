// The system control block with a probe on every output and a driver on every input: its
// registers, secure debug enables, the reset evaluation (alone and re-entered through a rig
// that resets the block from its own reset lines, as the subsystem does), the boot controls
// and the window onto the power dependency control matrix.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>

#include "models/power/PDCM.h"
#include "models/system/QUBIS_SystemControl.h"
#include "tests/platform_qubis/QubisBench.h"
#include "tests/power/PowerBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace qubis_sysctrl {

using qubis_bench::Block;
using qubis_bench::paramsOf;
using qubis_bench::SignalProbe;
using qubis_bench::State;
using qubis_bench::States;
using qubis_bench::ValueProbe;
using Ctrl = Component__QUBIS_SystemControl;

constexpr uint32_t kStat = 0x000, kSet = 0x004, kClr = 0x008, kSyndrome = 0x100, kMask = 0x104,
                   kSwReset = 0x108, kGretreg = 0x10C, kSvtor0 = 0x110, kSvtor1 = 0x114,
                   kCpuWait = 0x118, kBusWait = 0x11C, kWicCtrl = 0x120;

const char* const kRequestPorts[] = {
    nullptr,
    "nonsecure_watchdog_reset_request",
    "secure_watchdog_reset_request",
    "slow_clock_watchdog_reset_request",
    "system_reset_cpu0_reset_request",
    "system_reset_cpu1_reset_request",
    "lockup_cpu0_reset_request",
    "lockup_cpu1_reset_request",
    "external_warm_reset_request",
};
const char* const kDebugOut[] = {"dbgen_out", "niden_out", "spiden_out", "spniden_out"};
const char* const kDebugIn[] = {"dbgen_in", "niden_in", "spiden_in", "spniden_in"};

struct Rig {
    struct Options {
        const char* type = "2";
        bool initsvtor1 = true;  // a probe on initsvtor[1]
        bool nested = false;     // po_reset resets at level 0, warm_reset at level 1
        bool init = true;
        bool reset = true;
    };
    explicit Rig(Options o) : b("QUBIS_SystemControl", paramsOf({{"platform_type", o.type}})) {
        for (int k = 0; k < 4; ++k) {
            b.probe(kDebugOut[k], debugOut[k]);
            b.drive(kDebugIn[k], debugIn[k]);
        }
        b.probe("initsvtor[0]", svtor[0]);
        if (o.initsvtor1) b.probe("initsvtor[1]", svtor[1]);
        for (int n = 0; n < 2; ++n) {
            b.probe("cpuwait_out[" + std::to_string(n) + "]", cpuwait[n]);
            b.probe("wicenable_out[" + std::to_string(n) + "]", wic[n]);
        }
        for (int i = 1; i <= 8; ++i) b.drive(kRequestPorts[i], request[i]);
        if (o.nested) {
            poReset.then = [this](State s) { resetOn(s, 0); };
            warmReset.then = [this](State s) { resetOn(s, 1); };
        }
        b.probe("po_reset", poReset);
        b.probe("warm_reset", warmReset);
        if (o.init) b->init();
        if (o.reset) b->reset(0);
    }
    Rig() : Rig(Options()) {}

    void resetOn(State s, int level) {
        if (s != State::Set) return;
        ++nestedResets;
        b->reset(level);
    }
    void clearProbes() {
        for (auto* p : {&debugOut[0], &debugOut[1], &debugOut[2], &debugOut[3], &cpuwait[0],
                        &cpuwait[1], &wic[0], &wic[1], &poReset, &warmReset})
            p->seen.clear();
        svtor[0].seen.clear();
        svtor[1].seen.clear();
    }
    uint32_t read(uint32_t offset) { return b.bus.read32(offset); }
    void write(uint32_t offset, uint32_t value) { b.bus.write32(offset, value); }
    Ctrl& ctrl() { return b.as<Ctrl>(); }

    Block b;
    SignalProbe debugOut[4];
    Signal_EA debugIn[4];
    ValueProbe svtor[2];
    SignalProbe cpuwait[2], wic[2];
    Signal_EA request[9];
    SignalProbe poReset, warmReset;
    int nestedResets = 0;
};

TEST(QUBIS_SystemControl, StoredRegisters) {
    Rig rig;
    struct Case {
        uint32_t offset;
        uint32_t written;
        uint32_t read;
    };
    const Case cases[] = {
        {kMask, 0xFFFFFFFF, 0xF2},
        {kSyndrome, 0xFFFFFFFF, 0x3FF},
        {kGretreg, 0xFFFFFFFF, 0xFFFF},
        {kWicCtrl, 0x3, 0x00030003},
        {kWicCtrl, 0xFFFFFFFE, 0x00020002},
        {kBusWait, 0xFFFFFFFF, 0},
        {kSet, 0xFFFFFFFF, 0},
        {kClr, 0x0, 0},
        {kSvtor0, 0x1000007F, 0x10000040},
    };
    for (const Case& c : cases) {
        rig.write(c.offset, c.written);
        EXPECT_EQ(rig.read(c.offset), c.read) << std::hex << c.offset;
    }
    EXPECT_EQ(rig.svtor[0].seen, std::vector<uint32_t>{0x10000040});
    EXPECT_EQ(rig.wic[0].seen, (States{State::Set, State::Clear}));
    EXPECT_EQ(rig.wic[1].seen, (States{State::Set, State::Set}));

    // A warm reset keeps them all; a power-on reset restores them.
    rig.write(kMask, 0x12);
    rig.write(kGretreg, 0xBEEF);
    rig.b->reset(1);
    EXPECT_EQ(rig.read(kGretreg), 0xBEEFu);
    EXPECT_EQ(rig.read(kMask), 0x12u);
    EXPECT_EQ(rig.read(kSyndrome), 0x3FFu);
    EXPECT_EQ(rig.read(kSvtor0), 0x10000040u);
    rig.b->reset(0);
    const Case afterPowerOn[] = {{kGretreg, 0, 0},         {kMask, 0, 0},
                                 {kSyndrome, 0, 0x1},      {kSvtor0, 0, 0x10000000},
                                 {kSvtor1, 0, 0x10000000}, {kWicCtrl, 0, 0}};
    for (const Case& c : afterPowerOn)
        EXPECT_EQ(rig.read(c.offset), c.read) << std::hex << c.offset;
    EXPECT_EQ(rig.svtor[0].seen.size(), 1u);  // the reset value is not driven
}

TEST(QUBIS_SystemControl, VectorTableNeedsAConnectedOutput) {
    Rig::Options o;
    o.initsvtor1 = false;
    Rig bare(o);
    bare.write(kSvtor1, 0x1000007F);
    EXPECT_EQ(bare.read(kSvtor1), 0x10000000u);
    Rig rig;
    rig.write(kSvtor1, 0x2000007F);
    EXPECT_EQ(rig.read(kSvtor1), 0x20000040u);
    EXPECT_EQ(rig.svtor[1].seen, std::vector<uint32_t>{0x20000040});
    EXPECT_TRUE(rig.svtor[0].seen.empty());
    // INITSVRTOR1 is on the bus only.
    for (const ksnapi::SKIVRegInfo_t& info : rig.b.debugInterface().registerInfos())
        EXPECT_STRNE(info.name, "INITSVRTOR1");
}

TEST(QUBIS_SystemControl, SecureDebugEnables) {
    Rig rig;
    for (auto& out : rig.debugOut) EXPECT_EQ(out.seen, States{State::Clear});  // the reset's
    rig.clearProbes();
    rig.write(kSet, 0x03);
    EXPECT_EQ(rig.read(kStat), 0x2u);
    EXPECT_EQ(rig.debugOut[0].seen, States{State::Set});
    for (int k = 1; k < 4; ++k) EXPECT_EQ(rig.debugOut[k].seen, States{State::Clear});
    rig.write(kClr, 0x01);
    EXPECT_EQ(rig.debugOut[0].seen.back(), State::Clear);
    EXPECT_EQ(rig.read(kStat), 0x2u);
    rig.debugIn[0].setValue(State::Set);
    EXPECT_EQ(rig.debugOut[0].seen.back(), State::Clear);  // still selected
    rig.write(kClr, 0x02);
    EXPECT_EQ(rig.debugOut[0].seen.back(), State::Set);  // handed back to dbgen_in
    EXPECT_EQ(rig.read(kStat), 0x1u);
    rig.debugIn[3].setValue(State::Set);
    EXPECT_EQ(rig.debugOut[3].seen.back(), State::Set);
    rig.write(kSet, 0x80);  // spniden selected, value clear
    EXPECT_EQ(rig.debugOut[3].seen.back(), State::Clear);
    EXPECT_EQ(rig.read(kStat), 0xC1u);
    rig.write(kStat, 0xFF);  // read-only in effect
    EXPECT_EQ(rig.read(kStat), 0xC1u);

    // Platform type 0 reports but never drives.
    Rig::Options o;
    o.type = "0";
    Rig old(o);
    old.write(kSet, 0xFF);
    old.debugIn[1].setValue(State::Set);
    EXPECT_EQ(old.read(kStat), 0xAEu);
    for (auto& out : old.debugOut) EXPECT_TRUE(out.seen.empty());
}

// request x mask x type -> the lines asserted and the syndrome, from a power-on reset state.
TEST(QUBIS_SystemControl, ResetEvaluation) {
    struct Case {
        const char* type;
        std::vector<int> requests;
        uint32_t mask;
        bool po, warm;
        uint32_t syndrome;
    };
    const Case cases[] = {
        {"2", {1}, 0x00, false, false, 0x001}, {"2", {1}, 0x02, true, false, 0x003},
        {"2", {2}, 0x00, true, false, 0x005},  {"2", {3}, 0x00, true, false, 0x009},
        {"2", {4}, 0x00, false, false, 0x001}, {"2", {4}, 0x10, false, true, 0x011},
        {"2", {5}, 0x20, false, true, 0x021},  {"2", {5}, 0x10, false, false, 0x001},
        {"2", {6}, 0x40, true, false, 0x041},  {"2", {7}, 0x80, true, false, 0x081},
        {"2", {8}, 0x00, false, true, 0x101},  {"2", {2, 8}, 0x00, true, true, 0x105},
        {"1", {2}, 0x00, true, false, 0x005},  {"3", {7}, 0xF2, true, false, 0x081},
        {"0", {4}, 0x00, false, true, 0x001},  {"0", {5}, 0x00, false, true, 0x001},
        {"0", {2}, 0x00, false, false, 0x001}, {"0", {8}, 0x00, false, false, 0x001},
        {"0", {6}, 0xF2, false, false, 0x001},
    };
    for (const Case& c : cases) {
        Rig::Options o;
        o.type = c.type;
        Rig rig(o);
        rig.write(kMask, c.mask);
        rig.clearProbes();
        for (int r : c.requests) rig.request[r].setValue(State::Set);
        std::string trace = std::string("type ") + c.type + " request";
        for (int r : c.requests) trace += " " + std::to_string(r);
        SCOPED_TRACE(trace);
        EXPECT_EQ(rig.poReset.seen, c.po ? States{State::Set} : States{});
        EXPECT_EQ(rig.warmReset.seen, c.warm ? States{State::Set} : States{});
        EXPECT_EQ(rig.read(kSyndrome), c.syndrome);
        // Releasing the requests releases the lines.
        for (int r : c.requests) rig.request[r].setValue(State::Clear);
        if (c.po) {
            EXPECT_EQ(rig.poReset.seen.back(), State::Clear);
        }
        if (c.warm) {
            EXPECT_EQ(rig.warmReset.seen.back(), State::Clear);
        }
    }
}

TEST(QUBIS_SystemControl, MaskingAStandingRequestWaitsForTheNextEvaluation) {
    Rig rig;
    rig.clearProbes();
    rig.request[1].setValue(State::Set);
    rig.write(kMask, 0x02);
    EXPECT_TRUE(rig.poReset.seen.empty());
    rig.write(kSwReset, 0);  // any evaluation picks it up
    EXPECT_EQ(rig.poReset.seen, States{State::Set});
    EXPECT_EQ(rig.read(kSyndrome), 0x3u);
}

TEST(QUBIS_SystemControl, SoftwareResetStaysRequested) {
    Rig rig;
    rig.clearProbes();
    rig.write(kSwReset, 0x200);
    EXPECT_EQ(rig.warmReset.seen, States{State::Set});
    EXPECT_EQ(rig.read(kSyndrome), 0x201u);
    EXPECT_EQ(rig.read(kSwReset), 0u);
    rig.b->reset(1);
    EXPECT_EQ(rig.warmReset.seen.back(), State::Clear);
    rig.request[1].setValue(State::Clear);  // the next evaluation asserts it again
    EXPECT_EQ(rig.warmReset.seen, (States{State::Set, State::Clear, State::Set}));
    rig.write(kSwReset, 0);
    EXPECT_EQ(rig.warmReset.seen.back(), State::Clear);

    Rig::Options o;
    o.type = "0";
    Rig old(o);
    old.clearProbes();
    old.write(kSwReset, 0x200);
    EXPECT_TRUE(old.warmReset.seen.empty());
    EXPECT_EQ(old.read(kSyndrome), 0x1u);
}

// Wired as in the subsystem: the block is reset from inside its own reset lines.
TEST(QUBIS_SystemControl, ResetsReenterTheBlock) {
    Rig::Options o;
    o.nested = true;
    Rig rig(o);
    rig.clearProbes();
    rig.write(kGretreg, 0x55);
    rig.request[2].setValue(State::Set);
    EXPECT_EQ(rig.nestedResets, 1);
    EXPECT_EQ(rig.poReset.seen, (States{State::Set, State::Clear}));
    EXPECT_EQ(rig.read(kSyndrome), 0x1u);
    EXPECT_EQ(rig.read(kGretreg), 0u);
    EXPECT_FALSE(rig.ctrl().po_reset_level);
    // The reset forgot the request; the line's next value is evaluated afresh.
    rig.request[2].setValue(State::Set);
    EXPECT_EQ(rig.nestedResets, 2);

    Rig warm(o);
    warm.write(kMask, 0x10);
    warm.write(kGretreg, 0x66);
    warm.write(kSyndrome, 0x80);
    warm.clearProbes();
    warm.request[4].setValue(State::Set);
    EXPECT_EQ(warm.nestedResets, 1);
    EXPECT_EQ(warm.warmReset.seen, (States{State::Set, State::Clear}));
    EXPECT_TRUE(warm.poReset.seen.empty());
    EXPECT_EQ(warm.read(kSyndrome), 0x90u);
    EXPECT_EQ(warm.read(kGretreg), 0x66u);
    EXPECT_FALSE(warm.ctrl().warm_reset_level);
}

TEST(QUBIS_SystemControl, CpuWait) {
    Rig::Options lazy;
    lazy.reset = false;
    for (const char* type : {"1", "2", "3"}) {
        SCOPED_TRACE(type);
        lazy.type = type;
        Rig rig(lazy);
        EXPECT_EQ(rig.read(kCpuWait), 0x2u);
        EXPECT_TRUE(rig.cpuwait[1].seen.empty());  // init drives nothing
        rig.b->reset(0);
        EXPECT_EQ(rig.cpuwait[0].seen, States{State::Clear});
        EXPECT_EQ(rig.cpuwait[1].seen, States{State::Set});
        rig.write(kCpuWait, 0);
        EXPECT_EQ(rig.cpuwait[1].seen.back(), State::Clear);
        EXPECT_EQ(rig.cpuwait[0].seen.size(), 1u);
        rig.write(kCpuWait, 0xFFFFFFFD);
        EXPECT_EQ(rig.read(kCpuWait), 0x1u);
        for (int level : {0, 1, 2}) {
            rig.b->reset(level);
            EXPECT_EQ(rig.read(kCpuWait), 0x1u) << "level " << level;
            EXPECT_EQ(rig.cpuwait[0].seen.back(), State::Set);
            EXPECT_EQ(rig.cpuwait[1].seen.back(), State::Clear);
        }
    }
    tq::Params p = paramsOf({{"platform_type", "2"}, {"cpu0wait", "true"}, {"cpu1wait", "false"}});
    Block b("QUBIS_SystemControl", p);
    b->init();
    EXPECT_EQ(b.bus.read32(kCpuWait), 0x1u);

    lazy.type = "0";
    Rig old(lazy);
    old.write(kCpuWait, 0);
    EXPECT_EQ(old.read(kCpuWait), 0x2u);
    old.b->reset(0);
    EXPECT_TRUE(old.cpuwait[0].seen.empty());
    EXPECT_TRUE(old.cpuwait[1].seen.empty());
    EXPECT_EQ(old.read(kCpuWait), 0x2u);
}

// A bare block: no probes, no init. Nothing is driven and the window answers 0.
TEST(QUBIS_SystemControl, BareBlockDrivesNothing) {
    Block b("QUBIS_SystemControl", paramsOf({{"platform_type", "2"}}));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    b->reset(0);
    b.bus.write32(kSwReset, 0x200);
    b.bus.write32(kWicCtrl, 0x3);
    b.bus.write32(0x200, 0xFFFFFFFF);
    EXPECT_EQ(b.bus.read32(0x200), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(b.bus.read32(kSyndrome), 0x201u);
    EXPECT_EQ(b.bus.read32(kWicCtrl), 0x00030003u);
    // With a generator but nothing behind the window: reads answer 0, writes drop.
    b->init();
    ASSERT_NE(b.as<Ctrl>().pdcmGenerator(), nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    b.bus.write32(0x204, 0xFFFFFFFF);
    EXPECT_EQ(b.bus.read32(0x204), 0u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The window 0x200-0x24C reaches the real power dependency control matrix.
TEST(QUBIS_SystemControl, PowerMatrixWindow) {
    for (const char* type : {"0", "1", "2", "3"}) {
        SCOPED_TRACE(type);
        powerbench::Simulation simulation;
        Block b("QUBIS_SystemControl", paramsOf({{"platform_type", type}}));
        auto* factory = new PDCM::PDCMComponentFactory;
        std::unique_ptr<PDCM::PDCM> pdcm(
            static_cast<PDCM::PDCM*>(factory->instantiate("top.pdcm", &simulation, {})));
        factory->release();
        ASSERT_TRUE(b->findPort("pdcm_pvbus_m")->connectTo(pdcm->findPort("pvbus_s")));
        b->init();
        b->reset(0);
        pdcm->getControlPort().reset(0);
        const bool forwards = type[0] >= '2';
        EXPECT_EQ(b.bus.read32(0x200), forwards ? 0x107Fu : 0u);
        b.bus.write32(0x210, 0xFFFFFFFF);
        EXPECT_EQ(b.bus.read32(0x210), forwards ? 0x000F0017u : 0u);
        // Offsets between the matrix's registers are not forwarded.
        b.bus.write32(0x21C, 0xFFFFFFFF);
        EXPECT_EQ(b.bus.read32(0x21C), 0u);
        b->terminate();
        EXPECT_EQ(b.as<Ctrl>().pdcmGenerator(), nullptr);
    }
}

// Through the port holder, which joins a port of its own to each published one.
TEST(QUBIS_SystemControl, PowerMatrixWindowBehindThePortHolder) {
    busbench::NullContext context;
    MT::Component__QUBIS_SystemControl holder(
        new Ctrl("top.qubis_systemcontrol", &context, paramsOf({{"platform_type", "2"}})));
    EXPECT_TRUE(holder.allConnected());
    busbench::RecordingMemory memory;
    ASSERT_TRUE(holder.holderPort("pdcm_pvbus_m")->connectTo(&memory));
    auto& ctrl = dynamic_cast<Ctrl&>(*holder.getTarget());
    ctrl.init();
    ASSERT_NE(ctrl.pdcmGenerator(), nullptr);
    ctrl.writeWindow(0x240, 0x5);
    ASSERT_EQ(memory.seen.size(), 1u);
    EXPECT_EQ(memory.seen[0].address, 0x240u);
}

TEST(QUBIS_SystemControl, PowerMatrixAccessesCarryTheirOwnAttributes) {
    Block b("QUBIS_SystemControl", paramsOf({{"platform_type", "2"}}));
    busbench::RecordingMemory memory;
    ASSERT_TRUE(b->findPort("pdcm_pvbus_m")->connectTo(&memory));
    b.bus.write32(0x230, 0x1);  // no generator before init: dropped
    EXPECT_EQ(b.bus.read32(0x230), 0u);
    EXPECT_TRUE(memory.seen.empty());
    b->init();
    b.bus.bench.generator->setMasterId(0x11);
    b.bus.write32(0x244, 0xA1B2C3D4);
    EXPECT_EQ(b.bus.read32(0x244), 0xA1B2C3D4u);
    ASSERT_EQ(memory.seen.size(), 2u);
    for (const auto& a : memory.seen) {
        EXPECT_EQ(a.address, 0x244u);
        EXPECT_EQ(a.log2Width, 2);
        EXPECT_EQ(a.beats, 1u);
        EXPECT_EQ(a.attributes.masterId, 0xFFFFFFFFu);
        EXPECT_EQ(a.attributes.flags, 0u);
        EXPECT_EQ(a.attributes.userFlags & 0xFFFFFFFFu, 0u);
    }
    EXPECT_FALSE(memory.seen[0].read);
    EXPECT_TRUE(memory.seen[1].read);
}

}  // namespace qubis_sysctrl
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
