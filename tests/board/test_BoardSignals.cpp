// The board's signal nets inside the real top: a line driven where its source sits, and
// recording peers on the ports it must reach and on ports it must not reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/tq/clock/ClockSignal.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/port/ValuePort64.h"
#include "models/display/TQB2_TouchScreen.h"
#include "models/display/TQB2_Visualisation.h"
#include "tests/board/TopBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace signal_test {

using topbench::Top;
using State = tq::Signal::State;

// A component of the top by its dotted path ("kdr_tqb2.GPIO2").
tq::ComponentBase* componentAt(Top& t, const std::string& path) {
    tq::ComponentBase* at = t.made.get();
    size_t from = 0;
    while (at && from <= path.size()) {
        const size_t dot = path.find('.', from);
        const std::string name = path.substr(from, dot == std::string::npos ? dot : dot - from);
        std::vector<tq::ComponentBase*> children;
        if (auto* generated = dynamic_cast<GeneratedComponent*>(at))
            for (tq::ComponentBase* c : generated->getChildren()) children.push_back(c);
        else if (auto* plain = dynamic_cast<tq::Component*>(at))
            for (tq::ComponentBase* c : plain->getChildren()) children.push_back(c);
        tq::ComponentBase* next = nullptr;
        for (tq::ComponentBase* c : children)
            if (c->getName() == name) next = c;
        at = next;
        if (dot == std::string::npos) break;
        from = dot + 1;
    }
    return at;
}

// A port by name, an array element as "name[index]".
tq::Port* portAt(Top& t, const std::string& path, const std::string& port) {
    tq::ComponentBase* c = path.empty() ? t.made.get() : componentAt(t, path);
    if (!c) return nullptr;
    const size_t bracket = port.find('[');
    if (bracket == std::string::npos) return c->findPort(port.c_str());
    const std::string name = port.substr(0, bracket);
    return c->findPort(name.c_str(), static_cast<uint32_t>(std::stoul(port.substr(bracket + 1))));
}

struct Probe {
    Probe() { port.setValue.bindMember<&Probe::record>(this); }
    void record(State s) { seen.push_back(s); }
    bool lastIs(State s) const { return !seen.empty() && seen.back() == s; }
    tq::Signal port;
    std::vector<State> seen;
};

struct End {
    const char* component;
    const char* port;
};

struct Case {
    const char* what;
    End driver;                  // a port on the driven net
    std::vector<End> reached;    // each sees the asserted value once
    std::vector<End> untouched;  // each sees nothing
};

// Drives the case's line Set, then Clear again.
void runCase(Top& t, const Case& c) {
    SCOPED_TRACE(c.what);
    std::vector<std::unique_ptr<Probe>> reached, untouched;
    auto attach = [&](const End& e, std::vector<std::unique_ptr<Probe>>& into) {
        tq::Port* p = portAt(t, e.component, e.port);
        EXPECT_NE(p, nullptr) << e.component << "." << e.port;
        into.push_back(std::make_unique<Probe>());
        if (p) {
            EXPECT_TRUE(into.back()->port.connectTo(p)) << e.component << "." << e.port;
        }
    };
    for (const End& e : c.reached) attach(e, reached);
    for (const End& e : c.untouched) attach(e, untouched);
    tq::Signal driver;
    tq::Port* source = portAt(t, c.driver.component, c.driver.port);
    EXPECT_NE(source, nullptr) << c.driver.component << "." << c.driver.port;
    if (!source || !driver.connectTo(source)) {
        ADD_FAILURE() << "driver not joined";
        return;
    }
    driver.setValue(State::Set);
    // A reset also resets the children on the way, which may clear their lines again.
    for (size_t i = 0; i < reached.size(); ++i)
        EXPECT_EQ(std::count(reached[i]->seen.begin(), reached[i]->seen.end(), State::Set), 1)
            << c.reached[i].component << "." << c.reached[i].port;
    for (size_t i = 0; i < untouched.size(); ++i)
        EXPECT_TRUE(untouched[i]->seen.empty())
            << c.untouched[i].component << "." << c.untouched[i].port;
    driver.setValue(State::Clear);
}

TEST(BoardSignals, EachNetReachesItsReceiversOnly) {
    const Case cases[] = {
        {"IRQ0[127] reaches processor 0 only",
         {"kdr_tqb2", "IRQ0[127]"},
         {{"cpu0", "intisr[127]"}},
         {{"cpu1", "intisr[127]"}, {"cpu0", "intisr[126]"}}},
        {"IRQ1[0] reaches processor 1 only",
         {"kdr_tqb2", "IRQ1[0]"},
         {{"cpu1", "intisr[0]"}},
         {{"cpu0", "intisr[0]"}}},
        {"NMI reaches both processors",
         {"kdr_tqb2", "NMI"},
         {{"cpu0", "intnmi"}, {"cpu1", "intnmi"}},
         {}},
        {"the watchdog's interrupt through the NMI gate",
         {"kdr_tqb2.nubra_watchdog", "irq_out"},
         {{"cpu0", "intnmi"}, {"cpu1", "intnmi"}},
         {}},
        {"po_reset_pulsed[1] reaches processor 1 only",
         {"kdr_tqb2", "po_reset_pulsed[1]"},
         {{"cpu1", "poreset"}},
         {{"cpu0", "poreset"}}},
        {"warm_reset_pulsed reaches both processors",
         {"kdr_tqb2", "warm_reset_pulsed"},
         {{"cpu0", "sysreset"}, {"cpu1", "sysreset"}},
         {}},
        {"the secure block's dbgen_out through its gate to both processors",
         {"kdr_tqb2.tqb2_secure_control_register_block", "dbgen_out"},
         {{"cpu0", "dbgen"}, {"cpu1", "dbgen"}},
         {{"cpu0", "niden"}}},
        {"the subsystem's spniden_out through its gate",
         {"kdr_tqb2.ktx700", "spniden_out"},
         {{"cpu0", "spniden"}, {"cpu1", "spniden"}},
         {{"cpu0", "spiden"}}},
        {"the subsystem's niden_out through its gate",
         {"kdr_tqb2.ktx700", "niden_out"},
         {{"cpu0", "niden"}, {"cpu1", "niden"}},
         {{"cpu0", "dbgen"}, {"cpu1", "spniden"}}},
        {"the secure block's spiden_out through its gate",
         {"kdr_tqb2.tqb2_secure_control_register_block", "spiden_out"},
         {{"cpu0", "spiden"}, {"cpu1", "spiden"}},
         {{"cpu0", "spniden"}, {"cpu1", "niden"}}},
        {"the secure block's cpuwait_out[0] reaches processor 0's wait",
         {"kdr_tqb2.tqb2_secure_control_register_block", "cpuwait_out[0]"},
         {{"cpu0", "cpuwait"}},
         {{"cpu1", "cpuwait"}}},
        {"the subsystem's cpuwait_out[1] reaches processor 1's wait",
         {"kdr_tqb2.ktx700", "cpuwait_out[1]"},
         {{"cpu1", "cpuwait"}},
         {{"cpu0", "cpuwait"}}},
        {"GPIO2's interrupt on gpio_2 and both GPIO gates",
         {"kdr_tqb2.GPIO2", "GPIO_Intr"},
         {{"kdr_tqb2.signal_router", "gpio_2"},
          {"kdr_tqb2.signal_router", "gpio_0_2"},
          {"kdr_tqb2.signal_router", "gpio_1_3"}},
         {{"kdr_tqb2.signal_router", "gpio_3"}}},
        {"GPIO3's interrupt on gpio_3 only",
         {"kdr_tqb2.GPIO3", "GPIO_Intr"},
         {{"kdr_tqb2.signal_router", "gpio_3"}},
         {{"kdr_tqb2.signal_router", "gpio_1_3"}, {"kdr_tqb2.signal_router", "gpio_0_2"}}},
        {"a UART overflow through the overflow gate",
         {"kdr_tqb2.UART2", "rxOvrInt"},
         {{"kdr_tqb2.signal_router", "uart_overflow_0_1_2"}},
         {{"kdr_tqb2.signal_router", "uart2_rx"}}},
        {"the watchdog's reset to the system controller and the subsystem",
         {"kdr_tqb2.nubra_watchdog", "reset_out"},
         {{"kdr_tqb2.nubra_sysctrl", "wdogreset"},
          {"kdr_tqb2.ktx700", "po_reset"},
          {"cpu0", "poreset"},
          {"cpu1", "poreset"}},
         {}},
        {"the subsystem's power-on reset stays on its side",
         {"kdr_tqb2.ktx700.qubis_systemcontrol", "po_reset"},
         {},
         {{"kdr_tqb2.nubra_sysctrl", "wdogreset"}}},
        {"dma2's security modifier interrupt to the subsystem",
         {"kdr_tqb2.dma2_securitymodifier", "irq"},
         {{"kdr_tqb2.ktx700", "msc_in[2]"},
          {"kdr_tqb2.tqb2_secure_control_register_block", "msc_in[2]"}},
         {{"kdr_tqb2.ktx700", "msc_in[3]"},
          {"kdr_tqb2.tqb2_secure_control_register_block", "msc_in[3]"}}},
        {"UART0's receive interrupt on line 0 of both processors",
         {"kdr_tqb2.UART0", "rxInt"},
         {{"cpu0", "intisr[0]"}, {"cpu1", "intisr[0]"}},
         {{"cpu0", "intisr[1]"}, {"cpu0", "intisr[32]"}}},
        {"UART0's transmit interrupt on line 1",
         {"kdr_tqb2.UART0", "txInt"},
         {{"cpu0", "intisr[1]"}, {"cpu1", "intisr[1]"}},
         {{"cpu0", "intisr[0]"}}},
        {"the board's timer 0 on line 8",
         {"kdr_tqb2.tqb2_timer0", "irq_out"},
         {{"cpu0", "intisr[8]"}},
         {{"cpu0", "intisr[3]"}}},
        {"dma0's combined interrupt on line 52",
         {"kdr_tqb2.dma0", "intr"},
         {{"cpu0", "intisr[52]"}},
         {}},
    };
    Top t;
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    for (const Case& c : cases) runCase(t, c);
}

// With the subsystem in use its router's table places the board's interrupts.
TEST(BoardSignals, InterruptLinesOfTheSubsystemsTable) {
    const Case cases[] = {
        {"UART0's receive interrupt on line 32 of both processors",
         {"kdr_tqb2.UART0", "rxInt"},
         {{"cpu0", "intisr[32]"}, {"cpu1", "intisr[32]"}},
         {{"cpu0", "intisr[0]"}}},
        {"UART0's transmit on line 33",
         {"kdr_tqb2.UART0", "txInt"},
         {{"cpu0", "intisr[33]"}},
         {{"cpu0", "intisr[1]"}}},
        {"the subsystem's timer 0 on line 3",
         {"kdr_tqb2.ktx700.timer0", "irq_out"},
         {{"cpu0", "intisr[3]"}, {"cpu1", "intisr[3]"}},
         {{"cpu0", "intisr[8]"}}},
    };
    Top t(topbench::Params{{"kdr_tqb2.platform_type", "1"}});
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    for (const Case& c : cases) runCase(t, c);
}

// The watchdog's reset is the board's power-on reset: the board's children (UART0's baud
// divisor) and, through the subsystem's power-on reset, the subsystem's (its system control's
// second vector table) go back to their reset values.
TEST(BoardSignals, TheWatchdogsResetResetsTheBoardAndTheSubsystem) {
    Top t(topbench::Params{{"kdr_tqb2.platform_type", "1"}});
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    t.made->reset(0);
    topbench::MasterOf master(t.child("cpu0"), "pvbus_m");
    ASSERT_NE(master.generator, nullptr);
    pv::TransactionGenerator& bus = *master.generator;
    bus.setMasterId(0);
    bus.setNonSecure(false);
    bus.setPrivileged(true);
    struct Register {
        const char* what;
        uint64_t address;
        uint32_t written, atReset;
    };
    const Register registers[] = {
        {"UART0's baud divisor (16 at reset)", 0x40200010, 0x40, 16},
        {"the subsystem's INITSVTOR1", 0x50021114, 0x10002000, 0x10000000},
    };
    for (const Register& r : registers) {
        uint32_t word = 0;
        ASSERT_TRUE(bus.write32(r.address, r.written)) << r.what;
        ASSERT_TRUE(bus.read32(r.address, &word)) << r.what;
        ASSERT_EQ(word, r.written) << r.what;
    }
    tq::Signal watchdog;
    tq::Port* reset = portAt(t, "kdr_tqb2.nubra_watchdog", "reset_out");
    ASSERT_NE(reset, nullptr);
    ASSERT_TRUE(watchdog.connectTo(reset));
    watchdog.setValue(State::Set);
    watchdog.setValue(State::Clear);
    for (const Register& r : registers) {
        uint32_t word = 0;
        ASSERT_TRUE(bus.read32(r.address, &word)) << r.what;
        EXPECT_EQ(word, r.atReset) << r.what;
    }
}

// A net an OR gate drives is asserted while any of its sources is: each source alone asserts
// it, and with every source asserted it clears with the last of them only.
TEST(BoardSignals, GatedNetsHoldUntilEverySourceClears) {
    struct Gated {
        const char* what;
        std::vector<End> sources;
        End receiver;
    };
    constexpr const char* kSecureBlock = "kdr_tqb2.tqb2_secure_control_register_block";
    constexpr const char* kSubsystem = "kdr_tqb2.ktx700";
    const Gated cases[] = {
        {"the six UART overflows",
         {{"kdr_tqb2.UART0", "txOvrInt"},
          {"kdr_tqb2.UART0", "rxOvrInt"},
          {"kdr_tqb2.UART1", "txOvrInt"},
          {"kdr_tqb2.UART1", "rxOvrInt"},
          {"kdr_tqb2.UART2", "txOvrInt"},
          {"kdr_tqb2.UART2", "rxOvrInt"}},
         {"kdr_tqb2.signal_router", "uart_overflow_0_1_2"}},
        {"NMI: the watchdog and the subsystem",
         {{"kdr_tqb2.nubra_watchdog", "irq_out"}, {kSubsystem, "NMI"}},
         {"cpu1", "intnmi"}},
        {"dbgen", {{kSecureBlock, "dbgen_out"}, {kSubsystem, "dbgen_out"}}, {"cpu0", "dbgen"}},
        {"niden", {{kSecureBlock, "niden_out"}, {kSubsystem, "niden_out"}}, {"cpu1", "niden"}},
        {"spiden", {{kSecureBlock, "spiden_out"}, {kSubsystem, "spiden_out"}}, {"cpu0", "spiden"}},
        {"spniden",
         {{kSecureBlock, "spniden_out"}, {kSubsystem, "spniden_out"}},
         {"cpu1", "spniden"}},
        {"processor 0's wait",
         {{kSecureBlock, "cpuwait_out[0]"}, {kSubsystem, "cpuwait_out[0]"}},
         {"cpu0", "cpuwait"}},
        {"processor 1's wait",
         {{kSecureBlock, "cpuwait_out[1]"}, {kSubsystem, "cpuwait_out[1]"}},
         {"cpu1", "cpuwait"}},
    };
    Top t;
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    for (const Gated& c : cases) {
        SCOPED_TRACE(c.what);
        Probe probe;
        tq::Port* receiver = portAt(t, c.receiver.component, c.receiver.port);
        ASSERT_NE(receiver, nullptr);
        ASSERT_TRUE(probe.port.connectTo(receiver));
        std::vector<std::unique_ptr<tq::Signal>> drivers;
        for (const End& e : c.sources) {
            tq::Port* p = portAt(t, e.component, e.port);
            ASSERT_NE(p, nullptr) << e.component << "." << e.port;
            drivers.push_back(std::make_unique<tq::Signal>());
            ASSERT_TRUE(drivers.back()->connectTo(p)) << e.component << "." << e.port;
        }
        for (size_t i = 0; i < drivers.size(); ++i) {
            SCOPED_TRACE(testing::Message() << c.sources[i].component << "." << c.sources[i].port);
            drivers[i]->setValue(State::Set);
            EXPECT_TRUE(probe.lastIs(State::Set)) << "alone";
            drivers[i]->setValue(State::Clear);
            EXPECT_TRUE(probe.lastIs(State::Clear)) << "alone";
        }
        for (auto& d : drivers) d->setValue(State::Set);
        for (size_t i = 0; i + 1 < drivers.size(); ++i) {
            drivers[i]->setValue(State::Clear);
            EXPECT_TRUE(probe.lastIs(State::Set)) << "held by the others, " << i + 1 << " cleared";
        }
        drivers.back()->setValue(State::Clear);
        EXPECT_TRUE(probe.lastIs(State::Clear)) << "every source cleared";
    }
}

// Two drivers on one net: the receiver keeps the value set last, whichever driver set it.
TEST(BoardSignals, TwoDriversOnANetTheValueSetLastHolds) {
    struct Shared {
        const char* what;
        End first, second;
        End receiver;
    };
    const Shared cases[] = {
        {"IRQ0[5] from the router and the subsystem",
         {"kdr_tqb2.signal_router", "IRQ0[5]"},
         {"kdr_tqb2.ktx700", "IRQ0[5]"},
         {"cpu0", "intisr[5]"}},
        {"IRQ1[70] from the router and the subsystem",
         {"kdr_tqb2.signal_router", "IRQ1[70]"},
         {"kdr_tqb2.ktx700", "IRQ1[70]"},
         {"cpu1", "intisr[70]"}},
        {"NMI from its gate and the GPIO test component",
         {"kdr_tqb2.nmi_or_gate", "output"},
         {"kdr_tqb2.GPIO_connection_test", "ext_nmi_test"},
         {"cpu0", "intnmi"}},
        {"the subsystem's warm reset from the test component and the board's input",
         {"kdr_tqb2.GPIO_connection_test", "warm_reset_test"},
         {"kdr_tqb2", "warm_reset"},
         {"kdr_tqb2.ktx700", "warm_reset"}},
        {"the router's dual-timer input from both timer outputs",
         {"kdr_tqb2.tqb2_nubra_dualtimer", "irq_out0"},
         {"kdr_tqb2.tqb2_nubra_dualtimer", "irq_out1"},
         {"kdr_tqb2.signal_router", "dual_timer"}},
    };
    Top t;
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    for (const Shared& c : cases) {
        SCOPED_TRACE(c.what);
        Probe probe;
        tq::Port* receiver = portAt(t, c.receiver.component, c.receiver.port);
        ASSERT_NE(receiver, nullptr);
        ASSERT_TRUE(probe.port.connectTo(receiver));
        tq::Signal first, second;
        tq::Port* a = portAt(t, c.first.component, c.first.port);
        tq::Port* b = portAt(t, c.second.component, c.second.port);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        ASSERT_TRUE(first.connectTo(a));
        ASSERT_TRUE(second.connectTo(b));
        first.setValue(State::Set);
        EXPECT_TRUE(probe.lastIs(State::Set)) << "first set";
        second.setValue(State::Clear);
        EXPECT_TRUE(probe.lastIs(State::Clear)) << "second cleared while the first is set";
        second.setValue(State::Set);
        first.setValue(State::Clear);
        EXPECT_TRUE(probe.lastIs(State::Clear)) << "first cleared while the second is set";
        first.setValue(State::Set);
        EXPECT_TRUE(probe.lastIs(State::Set)) << "first set again";
        first.setValue(State::Clear);
        second.setValue(State::Clear);
    }
}

// Value nets: a value driven where the net's source sits reaches its receivers only.
TEST(BoardSignals, ValueNetsReachTheirReceiversOnly) {
    struct ValueProbe {
        ValueProbe() { port.setValue.bindMember<&ValueProbe::record>(this); }
        void record(uint32_t v) { seen.push_back(v); }
        Value_EA port;
        std::vector<uint32_t> seen;
    };
    const Case cases[] = {
        {"the AHB access value 0 configures the AHB and the APB controller 0",
         {"kdr_tqb2.ktx700", "ahbpppcexp_value[0]"},
         {{"kdr_tqb2.ahb_ppc_qubis_expansion0", "cfg_ap"},
          {"kdr_tqb2.apb_ppc_qubis_expansion0", "cfg_ap"}},
         {{"kdr_tqb2.ahb_ppc_qubis_expansion1", "cfg_ap"},
          {"kdr_tqb2.ahb_ppc_qubis_expansion0", "cfg_nonsec"}}},
        {"the APB access value 0 configures nothing (controller 0 takes the AHB one)",
         {"kdr_tqb2.ktx700", "apbpppcexp_value[0]"},
         {},
         {{"kdr_tqb2.apb_ppc_qubis_expansion0", "cfg_ap"},
          {"kdr_tqb2.apb_ppc_qubis_expansion1", "cfg_ap"}}},
        {"the APB non-secure value 0 to APB controller 0 only",
         {"kdr_tqb2.ktx700", "apbnsppcexp_value[0]"},
         {{"kdr_tqb2.apb_ppc_qubis_expansion0", "cfg_nonsec"}},
         {{"kdr_tqb2.ahb_ppc_qubis_expansion0", "cfg_nonsec"},
          {"kdr_tqb2.apb_ppc_qubis_expansion1", "cfg_nonsec"}}},
        {"the APB access value 1 to APB controller 1",
         {"kdr_tqb2.ktx700", "apbpppcexp_value[1]"},
         {{"kdr_tqb2.apb_ppc_qubis_expansion1", "cfg_ap"}},
         {{"kdr_tqb2.ahb_ppc_qubis_expansion1", "cfg_ap"}}},
        {"processor 0's port loops back to itself",
         {"cpu0", "io_port_out"},
         {{"cpu0", "io_port_in"}},
         {{"cpu1", "io_port_in"}}},
        {"processor 1's port loops back to itself",
         {"cpu1", "io_port_out"},
         {{"cpu1", "io_port_in"}},
         {{"cpu0", "io_port_in"}}},
        {"the second vector-table line to processor 1 only",
         {"kdr_tqb2", "initsvtor[1]"},
         {{"cpu1", "initvtor_s"}},
         {{"cpu0", "initvtor_s"}}},
    };
    constexpr uint32_t kValue = 0x10002000;
    Top t;
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::unique_ptr<ValueProbe>> reached, untouched;
        auto attach = [&](const End& e, std::vector<std::unique_ptr<ValueProbe>>& into) {
            tq::Port* p = portAt(t, e.component, e.port);
            EXPECT_NE(p, nullptr) << e.component << "." << e.port;
            into.push_back(std::make_unique<ValueProbe>());
            if (p) {
                EXPECT_TRUE(into.back()->port.connectTo(p)) << e.component << "." << e.port;
            }
        };
        for (const End& e : c.reached) attach(e, reached);
        for (const End& e : c.untouched) attach(e, untouched);
        Value_EA driver;
        tq::Port* source = portAt(t, c.driver.component, c.driver.port);
        ASSERT_NE(source, nullptr) << c.driver.component << "." << c.driver.port;
        ASSERT_TRUE(driver.connectTo(source));
        driver.setValue(kValue);
        for (size_t i = 0; i < reached.size(); ++i)
            EXPECT_EQ(reached[i]->seen, std::vector<uint32_t>{kValue})
                << c.reached[i].component << "." << c.reached[i].port;
        for (size_t i = 0; i < untouched.size(); ++i)
            EXPECT_TRUE(untouched[i]->seen.empty())
                << c.untouched[i].component << "." << c.untouched[i].port;
    }
}

// The screen's X is the panel's Y and the other way round; the pen goes straight.
TEST(BoardSignals, TheTouchNetsCrossXAndY) {
    Top t;
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    auto* panel =
        dynamic_cast<Component__TQB2_Visualisation*>(componentAt(t, "kdr_tqb2.tqb2_visualisation"));
    auto* screen = dynamic_cast<Component__TQB2_TouchScreen*>(
        componentAt(t, "kdr_tqb2.touchscreen_interface"));
    ASSERT_NE(panel, nullptr);
    ASSERT_NE(screen, nullptr);
    panel->touchX = 111;
    panel->touchY = 222;
    panel->penDown = true;
    EXPECT_EQ(screen->TouchX.getValue(), 222u);
    EXPECT_EQ(screen->TouchY.getValue(), 111u);
    EXPECT_EQ(screen->TouchPenDown.getValue(), 1u);
}

// A region written through processor 0's attribution port is announced once to each reader
// that caches the unit's answers.
TEST(BoardSignals, OneInvalidationReachesEachReaderOnce) {
    struct Counter {
        Counter() { port.setValue.bindMember<&Counter::record>(this); }
        void record(uint64_t v) { seen.push_back(v); }
        tq::ValuePort64 port;
        std::vector<uint64_t> seen;
    };
    const End readers[] = {
        {"cpu0", "idau_invalidate_region"},
        {"cpu1", "idau_invalidate_region"},
        {"kdr_tqb2.dma0_idau_labeller", "idau_invalidate_region"},
        {"kdr_tqb2.dma1_idau_labeller", "idau_invalidate_region"},
        {"kdr_tqb2.dma2_idau_labeller", "idau_invalidate_region"},
        {"kdr_tqb2.dma3_idau_labeller", "idau_invalidate_region"},
        {"kdr_tqb2.ktx700", "idau_invalidate_region"},
        {"kdr_tqb2.ahb_ppc_qubis_expansion0", "idau_invalidate_region"},
        {"kdr_tqb2.ahb_ppc_qubis_expansion1", "idau_invalidate_region"},
        {"kdr_tqb2.apb_ppc_qubis_expansion0", "idau_invalidate_region"},
        {"kdr_tqb2.apb_ppc_qubis_expansion1", "idau_invalidate_region"},
        {"kdr_tqb2.apb_ppc_qubis_expansion2", "idau_invalidate_region"},
    };
    Top t(topbench::Params{{"kdr_tqb2.platform_type", "2"}});
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    std::vector<std::unique_ptr<Counter>> counters;
    for (const End& e : readers) {
        tq::Port* p = portAt(t, e.component, e.port);
        ASSERT_NE(p, nullptr) << e.component;
        counters.push_back(std::make_unique<Counter>());
        ASSERT_TRUE(counters.back()->port.connectTo(p)) << e.component;
    }
    topbench::MasterOf idau(t.child("cpu0"), "idau");
    ASSERT_NE(idau.generator, nullptr);
    const uint64_t descriptor[4] = {0x20000000, 0x2FFFFFFF, 0x100, 0};
    ASSERT_TRUE(idau.generator->writeBurst(0x20000000, descriptor, 3, 4, false, nullptr));
    const uint64_t announced = (uint64_t(0x20000000) << 32) | 0x2FFFFFFF;
    for (size_t i = 0; i < counters.size(); ++i)
        EXPECT_EQ(counters[i]->seen, std::vector<uint64_t>{announced}) << readers[i].component;
}

// The clocks as their receivers see them.
TEST(BoardSignals, ClockRatesAtTheirReceivers) {
    struct Case {
        End receiver;
        double hz;
    };
    const Case cases[] = {
        {{"cpu0", "clk_in"}, 25e6},
        {{"cpu1", "clk_in"}, 25e6},
        {{"dap", "clock"}, 25e6},
        {{"cpu0", "stclk"}, 25e3},
        {{"cpu1", "stclk"}, 25e3},
        {{"kdr_tqb2.tqb2_visualisation", "clock_50Hz"}, 50},
        {{"kdr_tqb2.UART0", "clock"}, 25e6},
    };
    Top t;
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    for (const Case& c : cases) {
        tq::Port* p = portAt(t, c.receiver.component, c.receiver.port);
        ASSERT_NE(p, nullptr) << c.receiver.component << "." << c.receiver.port;
        tq::ClockSignal probe;
        ASSERT_TRUE(probe.connectTo(p)) << c.receiver.component;
        EXPECT_DOUBLE_EQ(probe.rateInHz(), c.hz) << c.receiver.component << "." << c.receiver.port;
    }
}

}  // namespace signal_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
