// The board's signal nets inside the real top: a line driven where its source sits, and
// recording peers on the ports it must reach and on ports it must not reach.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/tq/port/Signal.h"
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
    tq::Signal port;
    std::vector<State> seen;
};

struct End {
    const char* component;
    const char* port;
};

struct Case {
    const char* what;
    End driver;                 // a port on the driven net
    std::vector<End> reached;   // each sees the asserted value once
    std::vector<End> untouched; // each sees nothing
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
         {{"kdr_tqb2.nubra_sysctrl", "wdogreset"}, {"kdr_tqb2.ktx700", "po_reset"}},
         {}},
        {"the subsystem's power-on reset stays on its side",
         {"kdr_tqb2.ktx700.qubis_systemcontrol", "po_reset"},
         {},
         {{"kdr_tqb2.nubra_sysctrl", "wdogreset"}}},
        {"dma2's security modifier interrupt to the subsystem",
         {"kdr_tqb2.dma2_securitymodifier", "irq"},
         {{"kdr_tqb2.ktx700", "msc_in[2]"}},
         {{"kdr_tqb2.ktx700", "msc_in[3]"}}},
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

}  // namespace signal_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
