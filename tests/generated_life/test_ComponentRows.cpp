// The per-component rows of the platform's generated components (children in child order, and
// how many of them are filtered, each of which gets one parameter proxy), checked against the
// description of every component linked into the program; and the life cycle run on every
// described component. Rows of components not yet described are counted, not failed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/clocks/ClockBench.h"
#include "tests/generated_life/LifeBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace component_rows {

struct Row {
    const char* component;
    std::vector<const char*> children;  // empty with a count: only the count is checked
    size_t childCount;
    size_t proxies;
};

const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        // First and second unit.
        {"NUBRA_GPIO", {"busslave"}, 1, 1},
        {"NUBRA_SysCtrl", {"busslave"}, 1, 1},
        {"NUBRA_UART", {"pvbusslave", "clk_divider", "timer"}, 3, 0},
        {"NUBRA_Watchdog", {"busslave", "clocktimer"}, 2, 1},
        {"ClockTimerThread64", {"timer", "thread", "thread_event"}, 3, 0},
        {"ClockTimerThread", {"timer"}, 1, 0},
        // The board's children and which are filtered: tests/recorded/board_children.txt
        // (KDR_TQB2.ChildrenAsRecorded).
        {"KDR_TQB2_QXEv8M_QKT",
         {"cpu0", "cpu1", "kdr_tqb2", "idau", "dap", "masterclock", "clk25Mhz", "clk25khz",
          "aborting_warning_memory"},
         9,
         8},
        {"GPIO1_Connection_Test", {}, 0, 0},
        {"GPIO_Connection_Test", {"GPIO0_port_trans", "GPIO1_port_test"}, 2, 2},
        {"GPIO_Port_Transfer", {}, 0, 0},
        {"QUBIS_PeripheralProtectionController",
         {"bus_mapper0", "bus_mapper1", "bus_mapper2", "bus_mapper3", "bus_mapper4", "bus_mapper5",
          "bus_mapper6", "bus_mapper7", "bus_mapper8", "bus_mapper9", "bus_mapper10",
          "bus_mapper11", "bus_mapper12", "bus_mapper13", "bus_mapper14", "bus_mapper15"},
         16,
         0},
        {"LabellerIdauSecurity", {"pvbusmodifier", "idau_busmaster", "remap_busmaster"}, 3, 0},
        {"TQB2_VGA", {"pvbusslave1", "pvbusslave"}, 2, 0},
        {"OrGate", {}, 0, 0},
        {"SQ558_DMAC", {"busslave", "busmaster0", "busmaster1", "timer"}, 4, 1},
        {"RAMDevice", {"bus_slave"}, 1, 1},
        {"SchedulerThread", {}, 0, 0},
        {"SchedulerThreadEvent", {}, 0, 0},
        {"WarningMemory", {"busslave"}, 1, 0},
        {"CounterModule", {"timer"}, 1, 0},
        {"FPGA_SysCtrl", {"clockdivider", "pvbusslave", "callBack100HzCounter"}, 3, 1},
        {"PVBusExclusiveSquasher", {"bus_modifier"}, 1, 0},
        {"PVBusRouter", {"mapper"}, 1, 0},
        {"SecurityModifier", {"pvbusmodifier"}, 1, 0},
        // Third unit: counts of children and filtered children.
        {"NUBRA_DualTimer", {}, 5, 1},
        {"NUBRA_Timer", {}, 3, 1},
        {"QUBIS_AccessControlGate", {}, 1, 0},
        {"QUBIS_MemoryProtectionController", {}, 3, 1},
        {"TQB2_Audio", {}, 1, 1},
        {"TQB2_LCD", {}, 0, 0},
        {"TQB2_SecureCtrl", {}, 6, 4},
        {"TQB2_Visualisation", {}, 2, 1},
        {"SQ417_SSP_TQB2", {}, 2, 1},
        {"QUBIS_CPUIdentity", {"busslave"}, 1, 1},
        {"QUBIS_SystemInfo", {"busslave"}, 1, 1},
        {"QUBIS_MessageHandlingUnit", {"busslave"}, 1, 1},
        {"QUBIS_SystemControl", {"busslave", "busmaster"}, 2, 1},
        {"KTX700", {}, 62, 39},
        {"SignalRouter", {}, 0, 0},
    };
    return table;
}

size_t filteredChildren(const ComponentDescription& d) {
    size_t n = 0;
    for (const ChildSpec& c : d.childTable) n += c.makeFilter != nullptr;
    return n;
}

TEST(ComponentRows, EveryDescribedPlatformComponentMatchesItsRow) {
    size_t checked = 0;
    for (const Row& row : rows()) {
        const ComponentDescription* d = findDescribedComponent(row.component);
        if (!d) continue;
        SCOPED_TRACE(row.component);
        ++checked;
        ASSERT_EQ(d->childTable.size(), row.childCount);
        for (size_t i = 0; i < row.children.size(); ++i)
            EXPECT_STREQ(d->childTable.items[i].name, row.children[i]) << "child " << i;
        EXPECT_EQ(filteredChildren(*d), row.proxies);
    }
    std::printf("%zu of %zu component rows described so far\n", checked, rows().size());
}

// Each described component made by its factory: configure gives it one interface, its map one
// entry per interface of the subtree, one proxy per filtered child; terminate releases them.
// The context is a simulation with the interface registry that components with clocks, timers
// and scheduler threads need, shared by all of them (one per process).
TEST(ComponentRows, LifeCycleOfEveryDescribedComponent) {
    clocktest::Simulation context;
    for (const ComponentDescription* d : describedComponents()) {
        SCOPED_TRACE(d->name);
        tq::ComponentFactory* factory = d->getFactory();
        ASSERT_NE(factory, nullptr);
        std::unique_ptr<tq::ComponentBase> made(
            factory->instantiate(std::string("top:") + d->name, &context, tq::Params()));
        factory->release();
        auto* g = dynamic_cast<GeneratedComponent*>(made.get());
        ASSERT_NE(g, nullptr);
        ASSERT_EQ(g->getChildren().size(), d->childTable.size());
        g->configure(tq::Params());
        ASSERT_NE(g->debugInterface(), nullptr);
        EXPECT_EQ(g->ownSKIVMap().at(d->name), g->debugInterface());
        // Every filtered child with a debug interface gets a proxy; the identity-only targets
        // of the power dependency matrix and the clock dividers are debug interfaces. The
        // panel's idler is the stand-in of a program without the display library (as this one
        // is), which has none.
        const size_t lacking = std::string(d->name) == "TQB2_Visualisation" ? 1 : 0;
        EXPECT_EQ(g->parameterProxies().size(), filteredChildren(*d) - lacking);
        g->init();
        g->reset(0);
        g->step();
        g->interconnect();
        g->disconnect();
        g->terminate();
        EXPECT_EQ(g->debugInterface(), nullptr);
        for (ksnapi::SKIV* proxy : g->parameterProxies()) EXPECT_EQ(proxy, nullptr);
    }
}

}  // namespace component_rows
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
