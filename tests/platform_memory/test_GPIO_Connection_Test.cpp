// The GPIO loop-back rig on real ports: what its lines are sent for the GPIO data it is given,
// with the test enable off and on, through its life cycle, and fed by real GPIO blocks whose
// data software writes over a bus.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "models/gpio/GPIO1_Connection_Test.h"
#include "models/gpio/GPIO_Connection_Test.h"
#include "models/gpio/GPIO_Port_Transfer.h"
#include "models/gpio/NUBRA_GPIO.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_memory/MemoryBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace gpio_connection_test {

using State = tq::Signal::State;
using States = std::vector<State>;
constexpr uint32_t kLines = Component__GPIO_Connection_Test::kLineCount;

// Records each state sent to a signal input, repeats included, in order of arrival. The port is
// bound to this object's address, so an instance must stay where it was constructed; a copy's port
// could still report to the original.
struct SignalLine {
    SignalLine() { port.setValue.bindMember<&SignalLine::take>(this); }
    void take(State s) { seen.push_back(s); }
    Signal_EA port;
    States seen;
};
// The same recorder for the ext_irq_test lines, whose ports are StateSignal_EA. The address
// binding applies here too, which is why the bench holds these in a fixed array and not in a
// container that relocates its elements.
struct StateLine {
    StateLine() { port.setValue.bindMember<&StateLine::take>(this); }
    void take(State s) { seen.push_back(s); }
    StateSignal_EA port;
    States seen;
};

// The board's side of the rig: drivers of the two GPIO data inputs, every output watched.
struct RigBench {
    explicit RigBench(bool enabled) {
        tq::Params p;
        // When disabled, the parameter is left out altogether, so the component's own default of
        // "false" is what gets tested.
        if (enabled) p["GPIO_test_enable"] = "true";
        rig = std::make_unique<Component__GPIO_Connection_Test>("top.GPIO_connection_test",
                                                                &context, p);
        // The inputs and the watched outputs are connected before init and reset, so anything
        // those two calls send would be recorded.
        EXPECT_TRUE(gpio0.connectTo(rig->findPort("GPIO0_Out")));
        EXPECT_TRUE(gpio1.connectTo(rig->findPort("GPIO1_Out")));
        EXPECT_TRUE(rig->findPort("warm_reset_test")->connectTo(&warmReset.port));
        EXPECT_TRUE(rig->findPort("cpu_halt_test")->connectTo(&cpuHalt.port));
        EXPECT_TRUE(rig->findPort("ext_nmi_test")->connectTo(&extNmi.port));
        for (uint32_t i = 0; i < kLines; ++i)
            EXPECT_TRUE(
                rig->findPort("ext_irq_test[" + std::to_string(i) + "]")->connectTo(&irq[i].port));
        rig->init();
        rig->reset(0);
    }
    // Lines of ext_irq_test that were sent anything.
    std::vector<uint32_t> irqLinesDriven() const {
        std::vector<uint32_t> out;
        // Walks the lines by index, so the result is ascending whatever order the lines were
        // driven in.
        for (uint32_t i = 0; i < kLines; ++i)
            if (!irq[i].seen.empty()) out.push_back(i);
        return out;
    }
    // Counts every state on every output, so zero means complete silence and an exact number rules
    // out stray sends elsewhere.
    size_t sent() const {
        size_t n = warmReset.seen.size() + cpuHalt.seen.size() + extNmi.seen.size();
        for (const StateLine& l : irq) n += l.seen.size();
        return n;
    }
    // Forgets only what was recorded; the rig keeps its latched data and selector, so a test can
    // set a selector, clear, and then look at the next write alone.
    void clear() {
        warmReset.seen.clear();
        cpuHalt.seen.clear();
        extNmi.seen.clear();
        for (StateLine& l : irq) l.seen.clear();
    }

    // Declared before the rig, which is given its address: members are destroyed in reverse order,
    // so the context outlives the rig.
    busbench::NullContext context;
    std::unique_ptr<Component__GPIO_Connection_Test> rig;
    Value_EA gpio0, gpio1;
    SignalLine warmReset, cpuHalt, extNmi;
    StateLine irq[kLines];
};

TEST(GPIO_Connection_Test, RecordsPortsAndTheEnableParameter) {
    const ComponentDescription* const rig[] = {&Component__GPIO_Port_Transfer::description,
                                               &Component__GPIO1_Connection_Test::description,
                                               &Component__GPIO_Connection_Test::description};
    // Runs parallel to rig[]: entry k is the expected debug target version of component k, and
    // only the composite's differs from "1.0".
    const char* const debugVersions[] = {"1.0", "1.0", "11.8.59"};
    for (size_t k = 0; k < 3; ++k) {
        const ComponentDescription& d = *rig[k];
        SCOPED_TRACE(d.name);
        EXPECT_EQ(findDescribedComponent(d.name), &d);
        EXPECT_EQ(findGeneratedSKIVClass(d.name), nullptr);
        EXPECT_STREQ(d.version, "1.0");
        EXPECT_STREQ(d.text, "");
        EXPECT_STREQ(d.componentType, "");
        EXPECT_STREQ(d.debugTargetVersionText(), debugVersions[k]);
        EXPECT_EQ(d.etfrRegisterId(), 0u);
        const port_lists::ExpectedComponent* expected = port_lists::findPortList(d.name);
        ASSERT_NE(expected, nullptr);
        EXPECT_EQ(port_lists::compareDescription(d, *expected), "");
        // An assertion and not an expectation, because items[0] is read next.
        ASSERT_EQ(d.parameterTable.size(), 1u);
        const ParameterSpec& p = d.parameterTable.items[0];
        EXPECT_EQ(p.id, 0x10000069u);
        EXPECT_STREQ(p.name, "GPIO_test_enable");
        EXPECT_STREQ(p.defaultString, "false");
        EXPECT_STREQ(p.description, "Enable GPIO connection test");
    }
    // The composite's value reaches both children.
    busbench::NullContext context;
    tq::Params p;
    p["GPIO_test_enable"] = "true";
    Component__GPIO_Connection_Test on("top.rig", &context, p);
    Component__GPIO_Connection_Test off("top.rig_off", &context, tq::Params());
    ASSERT_EQ(on.getChildren().size(), 2u);
    EXPECT_TRUE(on.testEnable);
    // The cast to a reference throws if the child has another type, so this also fixes the order
    // of the children: port transfer first, interrupt test second. The reset test below relies on
    // the same order.
    EXPECT_TRUE(dynamic_cast<Component__GPIO_Port_Transfer&>(*on.getChildren()[0]).testEnable);
    EXPECT_TRUE(dynamic_cast<Component__GPIO1_Connection_Test&>(*on.getChildren()[1]).testEnable);
    EXPECT_FALSE(dynamic_cast<Component__GPIO_Port_Transfer&>(*off.getChildren()[0]).testEnable);
    EXPECT_FALSE(dynamic_cast<Component__GPIO1_Connection_Test&>(*off.getChildren()[1]).testEnable);
}

TEST(GPIO_Connection_Test, DisabledDrivesNothing) {
    RigBench bench(false);
    // Covers bits that would drive a signal and non-zero selectors: 0x2000 selects 4 and 0x0800
    // selects 1. Writing 0x8000 and then 0x7FFF to GPIO1 flips all sixteen bits, so a leak on any
    // of them would show.
    for (uint32_t v : {0x0400u, 0xC000u, 0x2000u, 0x0800u, 0xFFFFu}) {
        bench.gpio0.setValue(v);
        bench.gpio1.setValue(0x8000);
        bench.gpio1.setValue(0x7FFF);
    }
    EXPECT_EQ(bench.sent(), 0u);
}

TEST(GPIO_Connection_Test, Gpio0BitsDriveResetHaltAndNmi) {
    RigBench bench(true);
    EXPECT_EQ(bench.sent(), 0u) << "init and reset drive nothing";
    // Bit 10 drives warm reset, bit 14 the CPU halt and bit 15 the NMI.
    const struct {
        uint32_t data;
        State warmReset, cpuHalt, extNmi;
    } cases[] = {
        {0x0400, State::Set, State::Clear, State::Clear},
        {0x4000, State::Clear, State::Set, State::Clear},
        {0x8000, State::Clear, State::Clear, State::Set},
        {0xFFFF, State::Set, State::Set, State::Set},
        {0x0000, State::Clear, State::Clear, State::Clear},
        {0xFFFF0000, State::Clear, State::Clear, State::Clear},  // only bits 15:0 count
    };
    for (const auto& c : cases) {
        // With the records emptied for each case, the comparisons below demand exactly one state
        // per signal per write, and a zero bit has to be sent as Clear, not left out.
        bench.clear();
        bench.gpio0.setValue(c.data);
        SCOPED_TRACE(c.data);
        EXPECT_EQ(bench.warmReset.seen, States{c.warmReset});
        EXPECT_EQ(bench.cpuHalt.seen, States{c.cpuHalt});
        EXPECT_EQ(bench.extNmi.seen, States{c.extNmi});
        EXPECT_EQ(bench.irqLinesDriven(), std::vector<uint32_t>{}) << "GPIO0 only picks a line";
    }
    bench.clear();
    bench.gpio0.setValue(0x0400);  // unchanged: sent again
    EXPECT_EQ(bench.warmReset.seen, States{State::Set});
}

// The selected line is given all sixteen bits, bit 0 first, and ends in the state of bit 15.
TEST(GPIO_Connection_Test, Gpio1SetsTheLevelOfTheSelectedLine) {
    RigBench bench(true);
    const struct {
        uint32_t selector;
        int line;  // -1: none
    } selectors[] = {{0, -1}, {1, 33}, {2, 34}, {3, 35}, {4, 9}, {5, 10}, {6, 11}, {7, 12}};
    for (const auto& s : selectors) {
        SCOPED_TRACE(s.selector);
        bench.gpio0.setValue(s.selector << 11);
        // The selector write has itself sent reset, halt and NMI states, which must go before the
        // sends of GPIO1 are counted.
        bench.clear();
        bench.gpio1.setValue(0x8000);
        if (s.line < 0) {
            EXPECT_EQ(bench.sent(), 0u);
            // Selector 0 has no line, and going on would index irq with -1.
            continue;
        }
        EXPECT_EQ(bench.irqLinesDriven(), std::vector<uint32_t>{uint32_t(s.line)});
        // 0x8000 has bits 0 to 14 clear and bit 15 set, which gives fifteen Clear states and then
        // one Set.
        States expected(15, State::Clear);
        expected.push_back(State::Set);
        EXPECT_EQ(bench.irq[s.line].seen, expected);
        // Sixteen in total means the GPIO1 write reached no output but the selected line.
        EXPECT_EQ(bench.sent(), 16u);
    }

    bench.gpio0.setValue(0x2000);  // selector 4: line 9
    bench.gpio1.setValue(0x8000);
    EXPECT_EQ(bench.irq[9].seen.back(), State::Set);
    bench.clear();
    bench.gpio1.setValue(0x7FFF);
    // The mirror image: 0x7FFF gives fifteen Set states, then Clear from bit 15.
    States expected(15, State::Set);
    expected.push_back(State::Clear);
    EXPECT_EQ(bench.irq[9].seen, expected);

    // A new selector drives nothing by itself; line 9 keeps what it was last sent.
    bench.gpio1.setValue(0x8000);
    bench.clear();
    bench.gpio0.setValue(0x0800);
    // Only the interrupt lines are checked, since the GPIO0 write does send states on the other
    // three signals.
    EXPECT_EQ(bench.irqLinesDriven(), std::vector<uint32_t>{});
    bench.gpio1.setValue(0x0000);
    EXPECT_EQ(bench.irqLinesDriven(), std::vector<uint32_t>{33});
    EXPECT_EQ(bench.irq[33].seen.back(), State::Clear);
    EXPECT_TRUE(bench.irq[9].seen.empty());
}

// Reset keeps the latched values and the selector; init clears them.
TEST(GPIO_Connection_Test, ResetKeepsTheSelectorInitClearsIt) {
    RigBench bench(true);
    bench.gpio0.setValue(0x1800);  // selector 3: line 35
    bench.clear();
    bench.rig->reset(0);
    EXPECT_EQ(bench.sent(), 0u);
    bench.gpio1.setValue(0x8000);
    EXPECT_EQ(bench.irqLinesDriven(), std::vector<uint32_t>{35});
    auto& test = dynamic_cast<Component__GPIO1_Connection_Test&>(*bench.rig->getChildren()[1]);
    auto& trans = dynamic_cast<Component__GPIO_Port_Transfer&>(*bench.rig->getChildren()[0]);
    EXPECT_EQ(test.state.gpio0Out, 0x1800u);
    EXPECT_EQ(test.state.gpio1Out, 0x8000u);
    EXPECT_EQ(trans.state.gpioOut, 0x1800u);
    bench.clear();
    // A second init on a connected rig must clear the latches without sending anything.
    bench.rig->init();
    EXPECT_EQ(bench.sent(), 0u);
    EXPECT_EQ(test.state.selector, 0u);
    EXPECT_EQ(test.state.gpio0Out, 0u);
    EXPECT_EQ(test.state.gpio1Out, 0u);
    EXPECT_EQ(trans.state.gpioOut, 0u);
    bench.gpio1.setValue(0x8000);
    EXPECT_EQ(bench.sent(), 0u);
}

// The leaf on its own: every connected pin on every update, unconnected pins skipped.
TEST(GPIO_Connection_Test, PortTransferDrivesEveryConnectedPin) {
    busbench::NullContext context;
    tq::Params p;
    p["GPIO_test_enable"] = "true";
    Component__GPIO_Port_Transfer trans("top.trans", &context, p);
    SignalLine pins[16];
    for (uint32_t i = 0; i < 16; ++i) {
        // Pin 7 stays unconnected to show that a gap does not stop pins 8 to 15 from being driven.
        if (i != 7) {
            EXPECT_TRUE(trans.GPIO_out_port[i].connectTo(&pins[i].port));
        }
    }
    Value_EA in;
    EXPECT_TRUE(in.connectTo(trans.findPort("GPIO_Out")));
    trans.init();
    in.setValue(0x8001);
    // The same value twice: each connected pin must be sent its state again, which is why two
    // equal entries are expected below.
    in.setValue(0x8001);
    for (uint32_t i = 0; i < 16; ++i) {
        SCOPED_TRACE(i);
        if (i == 7) continue;
        const State s = (i == 0 || i == 15) ? State::Set : State::Clear;
        EXPECT_EQ(pins[i].seen, (States{s, s}));
    }
}

// Software writes GPIO data over a bus; the rig turns it into board signals.
TEST(GPIO_Connection_Test, FedByGpioBlocksThatSoftwareWrites) {
    RigBench bench(true);
    // Both blocks are mapped at the same base address, so each needs a bus of its own.
    memory_bench::OnTheBus bus0, bus1;
    Component__NUBRA_GPIO gpio0("top.gpio0", &bus0.bench.context, tq::Params());
    Component__NUBRA_GPIO gpio1("top.gpio1", &bus1.bench.context, tq::Params());
    bus0.attach(gpio0);
    bus1.attach(gpio1);
    // The bench's own drivers are detached first, which leaves each GPIO block as the only source
    // of its rig input.
    ASSERT_TRUE(bench.gpio0.disconnectFrom(bench.rig->findPort("GPIO0_Out")));
    ASSERT_TRUE(bench.gpio1.disconnectFrom(bench.rig->findPort("GPIO1_Out")));
    ASSERT_TRUE(gpio0.findPort("GPIO_Out")->connectTo(bench.rig->findPort("GPIO0_Out")));
    ASSERT_TRUE(gpio1.findPort("GPIO_Out")->connectTo(bench.rig->findPort("GPIO1_Out")));
    gpio0.init();
    gpio1.init();

    bus0.write32(0x000, 0x0400);  // DATA
    // The exact match also shows that initialising the GPIO blocks sent nothing to this line.
    EXPECT_EQ(bench.warmReset.seen, States{State::Set});
    EXPECT_EQ(bench.cpuHalt.seen, States{State::Clear});
    bus0.write32(0x004, 0x2000);  // DATAOUT: selector 4, warm reset released
    EXPECT_EQ(bench.warmReset.seen.back(), State::Clear);
    bus1.write32(0x800 + (0x80 << 2), 0x8000);  // the masked high byte: bit 15 only
    EXPECT_EQ(bench.irqLinesDriven(), std::vector<uint32_t>{9});
    EXPECT_EQ(bench.irq[9].seen.back(), State::Set);
}

}  // namespace gpio_connection_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
