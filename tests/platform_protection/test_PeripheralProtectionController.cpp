// The peripheral protection controller on the shared bus bench: sixteen windows, one per port,
// each leading through the controller to a memory of its own. Which mappers announce a map
// change is read from the windows the change reaches the master through.
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "models/protection/QUBIS_PeripheralProtectionController.h"
#include "tests/platform_protection/ProtectionBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace ppc_test {

using protection_bench::Access;
using protection_bench::kNonSecure;
using protection_bench::kSecure;
using protection_bench::ProtectionBus;
using PPC = Component__QUBIS_PeripheralProtectionController;
using Windows = std::vector<size_t>;
using Seen = std::vector<uint32_t>;

// A refusal shows up in irq.seen as a 0, so a raised interrupt is the low value here.
constexpr uint32_t kAsserted = 0;
constexpr uint64_t kPort = 0x1000;
// A secure access without privilege: port 8 lets it through once its cfg_ap bit is set, although
// its cfg_nonsec bit stays clear.
constexpr Access kUnprivileged{false, false, 0, 0, false};
// Gets through where the same access without the debug flag is refused, even on a port that is
// switched off.
constexpr Access kDebugNonSecure{true, false, 0, 0, true};

struct Rig {
    explicit Rig(const tq::Params& params = {})
        : ppc("top.apb_ppc", protection_bench::sharedSimulation(), params) {
        for (uint32_t n = 0; n < PPC::kPorts; ++n)
            base[n] = bus.attach(ppc.findPort("pvbus_s[" + std::to_string(n) + "]"), kPort,
                                 ppc.findPort("pvbus_m[" + std::to_string(n) + "]"));
        EXPECT_TRUE(ppc.findPort("ppc_irq")->connectTo(&irq.port));
        EXPECT_TRUE(nonsec.connectTo(ppc.findPort("cfg_nonsec")));
        EXPECT_TRUE(ap.connectTo(ppc.findPort("cfg_ap")));
        EXPECT_TRUE(secResp.connectTo(ppc.findPort("cfg_sec_resp")));
        EXPECT_TRUE(idau.connectTo(ppc.findPort("idau_invalidate_region")));
        // All lines are joined by now, so whatever init and reset send on them reaches the probes.
        ppc.init();
        ppc.reset(0);
    }
    // Reads word 0x10 of port n: false on a bus error; *value gets what came back.
    bool read(uint32_t n, const Access& a, uint32_t* value = nullptr) {
        // The preset differs from both expected results, 0 for a refusal and 0x5A5A5A5A from
        // memory, so a read that leaves v untouched cannot pass for either.
        uint32_t v = 0xDEADBEEF;
        const bool ok = bus.read32(base[n] + 0x10, &v, a);
        if (value) *value = v;
        return ok;
    }
    // Opens a route on every port and forgets the map changes so far.
    void touchAll() {
        // With default parameters these secure reads all pass and leave each memory's count at 1,
        // which the debugger test later builds on.
        for (uint32_t n = 0; n < PPC::kPorts; ++n) read(n, kSecure);
        bus.takeMapChanges();
        irq.seen.clear();
    }
    // Counts the accesses that got as far as memory n, which tells a zero made by the controller
    // from data that was really fetched.
    size_t reached(uint32_t n) { return bus.memory(n).seen.size(); }

    // Members are built in this order and destroyed in reverse, so bus and irq exist before ppc is
    // connected to them and outlive it.
    ProtectionBus bus;
    protection_bench::StateLineProbe irq;
    PPC ppc;
    ValueState_EA nonsec, ap, secResp;
    Value_64_EA idau;
    uint64_t base[PPC::kPorts] = {};
};

TEST(PeripheralProtectionController, AfterInitOnlySecurePrivilegedAccessesPass) {
    EXPECT_STREQ(PPC::description.text, "Qubis Subsystem Peripheral Protection Controller");
    EXPECT_EQ(describedConnectionCount(PPC::description), 48u);
    Rig rig;
    ASSERT_EQ(rig.ppc.getChildren().size(), size_t(PPC::kPorts));
    EXPECT_EQ(rig.ppc.getChildren()[15]->getName(), "bus_mapper15");
    EXPECT_EQ(rig.nonsec.getValue(), 0u);
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(0, kSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    EXPECT_TRUE(rig.irq.seen.empty());
    const size_t reached = rig.reached(0);
    // kNonSecure comes twice on purpose: repeating an access that was just refused must raise the
    // interrupt again, giving three entries for three reads.
    for (const Access& a : {kUnprivileged, kNonSecure, kNonSecure}) {
        EXPECT_TRUE(rig.read(0, a, &v));
        EXPECT_EQ(v, 0u);
    }
    EXPECT_EQ(rig.reached(0), reached);
    EXPECT_EQ(rig.irq.seen, (Seen{kAsserted, kAsserted, kAsserted}));  // each refusal again
}

TEST(PeripheralProtectionController, SecurityResponseSelectsTheAnswerWithoutMapChanges) {
    Rig rig;
    rig.touchAll();
    uint32_t v = 0;
    struct Case {
        uint32_t secResp;
        bool ok;
    };
    // Bit 0 alone picks the answer: 1 and 3 give a bus error, 2 and 0 a successful read of zero.
    // Each step flips the result of the one before, so an answer kept from the previous setting
    // would fail.
    for (const Case c : {Case{1, false}, Case{2, true}, Case{3, false}, Case{0, true}}) {
        rig.bus.takeMapChanges();
        rig.secResp.setValue(c.secResp);
        // The new answer must take effect on the next read although no window was told of a
        // change.
        EXPECT_TRUE(rig.bus.takeMapChanges().empty());
        EXPECT_EQ(rig.secResp.getValue(), c.secResp);
        EXPECT_EQ(rig.read(4, kNonSecure, &v), c.ok) << c.secResp;
        if (c.ok) {
            EXPECT_EQ(v, 0u);
        }
    }
}

TEST(PeripheralProtectionController, OnlyThePortsWhoseBitChangedAreTold) {
    Rig rig;
    rig.touchAll();
    // 0x0004 is bit 2, so port 2 alone announces a change; writing the same value again changes no
    // bit and must stay silent.
    rig.nonsec.setValue(0x0004);
    EXPECT_EQ(rig.bus.takeMapChanges(), (Windows{2}));
    rig.nonsec.setValue(0x0004);
    EXPECT_TRUE(rig.bus.takeMapChanges().empty());
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(2, kNonSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    EXPECT_TRUE(rig.irq.seen.empty());
    // The bit moves the port to the non-secure side instead of opening it to both: secure reads
    // are now the ones refused and reported.
    EXPECT_TRUE(rig.read(2, kSecure, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(rig.irq.seen, (Seen{kAsserted}));

    rig.bus.takeMapChanges();
    // 0x0110 is 0x0100 plus 0x0010, bits 8 and 4, hence windows 4 and 8.
    rig.ap.setValue(0x0110);
    EXPECT_EQ(rig.bus.takeMapChanges(), (Windows{4, 8}));
    EXPECT_TRUE(rig.read(8, kUnprivileged, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    EXPECT_EQ(rig.ap.getValue(), 0x0110u);
}

TEST(PeripheralProtectionController, TheIdauLabelRefusesNonSecureAccessesOnEveryPort) {
    Rig rig;
    // With both settings open on all ports, the label is the only reason left for a refusal, as
    // the unlabelled read at the end of each round confirms.
    rig.nonsec.setValue(0xFFFF);
    rig.ap.setValue(0xFFFF);
    Access labelled = kNonSecure;
    labelled.userFlags = protection_bench::kIdauLabel;
    Access unprivilegedLabelled = labelled;
    unprivilegedLabelled.privileged = false;
    for (uint32_t n = 0; n < PPC::kPorts; ++n) {
        uint32_t v = 0;
        EXPECT_TRUE(rig.read(n, labelled, &v));
        EXPECT_EQ(v, 0u) << n;
        EXPECT_TRUE(rig.read(n, unprivilegedLabelled, &v));
        EXPECT_EQ(v, 0u) << n;
        EXPECT_TRUE(rig.read(n, kNonSecure, &v));
        EXPECT_EQ(v, 0x5A5A5A5Au) << n;
    }
    // Two labelled reads are refused per port, 2 * 16 = 32 entries; the third read adds none.
    EXPECT_EQ(rig.irq.seen.size(), 2 * PPC::kPorts);
}

TEST(PeripheralProtectionController, SwitchedOffAndMaskedPorts) {
    tq::Params p;
    // 0xFFFF minus 0x0028 (bits 3 and 5) gives 0xFFD7.
    p["PORTx_ENABLE"] = int64_t(0xFFD7);  // ports 3 and 5 off
    p["NONSEC_MASK"] = int64_t(0x0008);   // port 3 exempt from every check
    Rig rig(p);
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(5, kSecure, &v));
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(rig.reached(5), 0u);
    EXPECT_TRUE(rig.read(5, kDebugNonSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
    EXPECT_EQ(rig.reached(5), 1u);
    // Port 3 is switched off as well as masked, so these reads show that the mask wins over the
    // enable bit.
    for (const Access& a : {kSecure, kNonSecure, kUnprivileged}) {
        EXPECT_TRUE(rig.read(3, a, &v));
        EXPECT_EQ(v, 0x5A5A5A5Au);
    }
    // Port 5 turned a secure read away above, yet the line stayed quiet: a switched-off port
    // refuses without an interrupt, unlike a refusal by attributes.
    EXPECT_TRUE(rig.irq.seen.empty());
}

TEST(PeripheralProtectionController, DisabledGatingPassesEverything) {
    tq::Params p;
    p["DISABLE_GATING"] = true;
    // Every port is switched off too, so only DISABLE_GATING can explain the reads that pass.
    p["PORTx_ENABLE"] = int64_t(0);
    Rig rig(p);
    uint32_t v = 0;
    for (const Access& a : {kSecure, kNonSecure, kUnprivileged}) {
        EXPECT_TRUE(rig.read(7, a, &v));
        EXPECT_EQ(v, 0x5A5A5A5Au);
    }
    EXPECT_TRUE(rig.irq.seen.empty());
}

TEST(PeripheralProtectionController, RegionInvalidationTellsEveryMapperInOrder) {
    Rig rig;
    rig.touchAll();
    // The call itself is the trigger; 0 is enough to make all sixteen mappers announce, from port
    // 0 up to port 15.
    rig.idau.setValue(0);
    Windows all(PPC::kPorts);
    std::iota(all.begin(), all.end(), 0);
    EXPECT_EQ(rig.bus.takeMapChanges(), all);
}

TEST(PeripheralProtectionController, RoutesAreNeverSharedAcrossAttributes) {
    // Accesses alternate on one port so that a route opened for one kind would be caught serving
    // the next. The last two differ in the debug flag: the debug read passes, and the plain
    // non-secure read right after it must still be refused.
    Rig rig;
    const Access sequence[] = {kSecure, kUnprivileged,   kSecure,   kNonSecure,
                               kSecure, kDebugNonSecure, kNonSecure};
    const bool passes[] = {true, false, true, false, true, true, false};
    for (size_t i = 0; i < 7; ++i) {
        const size_t before = rig.reached(6);
        uint32_t v = 0;
        EXPECT_TRUE(rig.read(6, sequence[i], &v));
        // The memory count must grow by 1 for a pass and by 0 for a refusal, so the data value is
        // not the only evidence.
        EXPECT_EQ(rig.reached(6) - before, passes[i] ? 1u : 0u) << i;
        EXPECT_EQ(v, passes[i] ? 0x5A5A5A5Au : 0u) << i;
    }
}

TEST(PeripheralProtectionController, DebuggerParameterWritesDropTheRoutesTheyChange) {
    Rig rig;
    rig.touchAll();
    int64_t mask = 0x0002;
    EXPECT_EQ(rig.ppc.parameter_write_func(0x1000007A, &mask), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.bus.takeMapChanges(), (Windows{1}));
    EXPECT_TRUE(rig.read(1, kNonSecure));
    // One access came from touchAll and one from the read just made.
    EXPECT_EQ(rig.reached(1), 2u);

    rig.bus.takeMapChanges();
    // The result is 0xFFFE: only bit 0 is cleared, so only window 0 is told.
    int64_t enable = 0xFFFF & ~0x0001;
    EXPECT_EQ(rig.ppc.parameter_write_func(0x1000006F, &enable), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.bus.takeMapChanges(), (Windows{0}));
    uint32_t v = 0;
    EXPECT_TRUE(rig.read(0, kSecure, &v));
    EXPECT_EQ(v, 0u);

    rig.bus.takeMapChanges();
    int64_t disable = 1;
    EXPECT_EQ(rig.ppc.parameter_write_func(0x10000006, &disable), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(rig.bus.takeMapChanges().size(), size_t(PPC::kPorts));
    // Port 0 was switched off by the previous write, and a non-secure read now passes it all the
    // same.
    EXPECT_TRUE(rig.read(0, kNonSecure, &v));
    EXPECT_EQ(v, 0x5A5A5A5Au);
}

}  // namespace ppc_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
