// The serial port as the platform lists and builds it: its record and factory entries, ports and
// children, the forced bus window, the debug register table, the undefined parameter ids and
// "clkout" running from "clk" through the prescaler in real SystemC time.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <systemc>

#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/MasterClock.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_ssp/SspBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace ssp_description {

using Ssp = Component__SQ417_SSP_TQB2;

// Reaches the same component by three routes: the description registry, which must return the very
// object `Ssp::description`; the generated-class lookup, which must not know the name; and the
// factory with its target info entries.
TEST(SspDescription, RecordAndFactoryEntries) {
    const ComponentDescription* d = findDescribedComponent("SQ417_SSP_TQB2");
    ASSERT_EQ(d, &Ssp::description);
    EXPECT_EQ(findGeneratedSKIVClass("SQ417_SSP_TQB2"), nullptr);  // the description's own

    // The deleter hands the factory back through `release()`, so it is returned even when an
    // ASSERT below leaves the test early.
    std::unique_ptr<tq::ComponentFactory, void (*)(tq::ComponentFactory*)> factory(
        SQ417_SSP_TQB2_GetFactory(), [](tq::ComponentFactory* f) { f->release(); });
    ASSERT_NE(factory, nullptr);
    // The empty instance name selects the component's own entry, the same one that comes first in
    // the list gathered below.
    const tq::TargetInfoEntry* own = factory->findTargetInfo("");
    ASSERT_TRUE(own && own->targetInfo);
    EXPECT_STREQ(own->targetInfo->targetName, "SQ417_SSP_TQB2");
    EXPECT_STREQ(own->targetInfo->version, "0.0.2479");
    EXPECT_STREQ(own->targetInfo->description, "ZYL Tovalink Synchronous Serial Port(SQ417)");
    EXPECT_STREQ(own->targetInfo->componentType, "Peripheral");
    EXPECT_EQ(own->parameterCount, 0u);
    std::vector<std::string> entries;
    for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i)
        entries.push_back(factory->getTargetInfo(i)->instanceName);
    // Stops the test before the two indexed checks if the list is too short. Entries after
    // "prescaler" are allowed and not looked at.
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[0], "");
    EXPECT_EQ(entries[1], "prescaler");

    // The debugger identity carries its own version string, separate from the factory's. Its
    // register index counts from 0, so 18 is the nineteenth entry, which `DebugRegisterTable`
    // finds at the back of the table.
    const GeneratedSKIVIdentity id = d->debugIdentity();
    EXPECT_STREQ(id.targetName, "SQ417_SSP_TQB2");
    EXPECT_STREQ(id.targetVersion, "11.8.59");
    EXPECT_EQ(id.etfrRegister, 18u);  // after the 18 own registers
}

TEST(SspDescription, PortsChildrenAndTheForcedWindow) {
    const port_lists::ExpectedComponent* expected = port_lists::findPortList("SQ417_SSP_TQB2");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(port_lists::compareDescription(Ssp::description, *expected), "");

    tq::SimulationContext& context = ssp_bench::simulation();
    tq::Params params;
    // Asks for twice the window on purpose: the bus slave must still report 0x1000 below, which
    // shows that the value given here does not get through.
    params["busslave.size"] = "0x2000";  // the port keeps its own window
    params["prescaler.mul"] = "3";
    tq::ComponentFactory* factory = SQ417_SSP_TQB2_GetFactory();
    std::unique_ptr<tq::ComponentBase> made(factory->instantiate("top.ssp", &context, params));
    // The factory goes back before the component is used; from here on `made` alone owns the
    // component, and `ssp` is only a typed view of it.
    factory->release();
    auto* ssp = dynamic_cast<Ssp*>(made.get());
    ASSERT_NE(ssp, nullptr);
    std::vector<std::string> names = port_lists::publishedNames(*expected);
    // Sorted because `tableNames` is compared element by element, so this checks which ports exist
    // and not the order they are described in.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(port_lists::tableNames(*ssp), names);
    // The order of the children matters: the same index picks the child and its filter, 0 for the
    // prescaler without a filter and 1 for the bus slave with one.
    ASSERT_EQ(ssp->getChildren().size(), 2u);
    EXPECT_NE(dynamic_cast<tq::ClockDivider*>(ssp->getChildren()[0]), nullptr);
    auto* slave = dynamic_cast<pv::BusSlave*>(ssp->getChildren()[1]);
    ASSERT_NE(slave, nullptr);
    EXPECT_EQ(slave->size(), 0x1000u);
    EXPECT_EQ(ssp->childFilter(0), nullptr);
    ASSERT_NE(ssp->childFilter(1), nullptr);
    const ksnapi::SKIVParameterInfo_t* size = ssp->childFilter(1)->findEntry("size");
    ASSERT_NE(size, nullptr);
    EXPECT_EQ(size->id, 0x90000073u);
    EXPECT_STREQ(size->name, "size");
    EXPECT_EQ(size->dataType, uint32_t(ksnapi::SKIV_PARAM_INT));
    EXPECT_STREQ(size->description, "Addressable range of device (0 means 2^64)");
    EXPECT_EQ(size->isRunTime, 0u);
    EXPECT_EQ(size->minValue, std::numeric_limits<int64_t>::min());
    EXPECT_EQ(size->maxValue, std::numeric_limits<int64_t>::max());
    EXPECT_EQ(size->defaultValue, 0);
    EXPECT_STREQ(size->defaultString, "0");

    // Walks the life cycle in order: the debug interface is there after `configure` and gone after
    // `terminate`. The status value 7 needs the reset; on a freshly built port the same read gives
    // 4.
    ssp->configure(tq::Params());
    ASSERT_NE(ssp->debugInterface(), nullptr);
    ssp->init();
    ssp->reset(0);
    EXPECT_EQ(ssp->registerRead(0x0C), 7u);
    ssp->terminate();
    EXPECT_EQ(ssp->debugInterface(), nullptr);
}

TEST(SspDescription, DebugRegisterTable) {
    tq::SimulationContext& context = ssp_bench::simulation();
    Ssp ssp("top.ssp", &context, tq::Params());
    // Creates the interface directly, without `configure`, so the table can be checked on a port
    // that was never initialised or reset.
    tq::SKIVBase* skiv = ssp.createDebugInterface(nullptr);
    ASSERT_NE(skiv, nullptr);
    struct Row {
        const char* name;
        uint32_t offset;
        const char* description;
    };
    // Row order is part of the contract: debug accesses name a register by its position here, so
    // SSPDR is 2 and SSPSR is 3, while `registerId` holds the bus offset.
    const Row rows[] = {
        {"SSPCR0", 0x00, "Control register 0"},
        {"SSPCR1", 0x04, "Control register 1"},
        {"SSPDR", 0x08, "FIFO data"},
        {"SSPSR", 0x0C, "Status"},
        {"SSPCPSR", 0x10, "Clock prescale"},
        {"SSPIMSC", 0x14, "Interrupt mask set/clear"},
        {"SSPRIS", 0x18, "Raw interrupt status"},
        {"SSPMIS", 0x1C, "Masked interrupt status"},
        {"SSPICR", 0x20, "Interrupt clear"},
        {"SSPDMACR", 0x24, "DMA control"},
        {"SSPPeriphID0", 0xFE0, "Peripheral ID bits 7:0"},
        {"SSPPeriphID1", 0xFE4, "Peripheral ID bits 15:8"},
        {"SSPPeriphID2", 0xFE8, "Peripheral ID bits 23:16"},
        {"SSPPeriphID3", 0xFEC, "Peripheral ID bits 31:24"},
        {"SSPVrelID0", 0xFF0, "Tovalink ID bits 7:0"},
        {"SSPVrelID1", 0xFF4, "Tovalink ID bits 15:8"},
        {"SSPVrelID2", 0xFF8, "Tovalink ID bits 23:16"},
        {"SSPVrelID3", 0xFFC, "Tovalink ID bits 31:24"},
    };
    const auto& table = skiv->registerTable();
    // The extra entry is ETFR. This must be an ASSERT, as the loop indexes `table` by the row
    // count.
    ASSERT_EQ(table.size(), std::size(rows) + 1);
    for (size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        EXPECT_STREQ(table[i].name, rows[i].name);
        EXPECT_EQ(table[i].registerId, rows[i].offset);
        EXPECT_STREQ(table[i].description, rows[i].description);
        EXPECT_STREQ(table[i].groups, "Default");
        EXPECT_EQ(table[i].bitsWide, 32u);
        // Rows 0 to 9 end with SSPDMACR and carry no attribute, not even SSPSR, whose writes are
        // ignored; the eight identification registers from row 10 on are read-only.
        EXPECT_EQ(table[i].attribute, i >= 10 ? uint32_t(ksnapi::SKIV_REG_READ_ONLY) : 0u);
    }
    // ETFR has no bus offset in the map; its id 1 cannot collide with the other rows, whose
    // offsets are multiples of 4.
    EXPECT_STREQ(table.back().name, "ETFR");
    EXPECT_EQ(table.back().registerId, 1u);
    ssp.terminate();
}

TEST(SspDescription, UndefinedParameterIds) {
    tq::SimulationContext& context = ssp_bench::simulation();
    Ssp ssp("top.ssp", &context, tq::Params());
    int64_t value = 0;
    std::string text;
    // Both calls run inside one capture, so the comparison below also fixes the order of the
    // messages and that nothing else is printed. Ids appear with eight hex digits: 0x1 becomes
    // 0x00000001.
    const std::string out = ssp_bench::SspRig::printed([&] {
        EXPECT_NE(ssp.parameter_read_func(0x10000073, &value), ksnapi::SKIV_STATUS_OK);
        EXPECT_NE(ssp.parameter_write_string_func(0x1, text), ksnapi::SKIV_STATUS_OK);
    });
    EXPECT_EQ(out,
              "error: Component__SQ417_SSP_TQB2::parameter_read_func: undefined parameter id "
              "'0x10000073'\n"
              "error: Component__SQ417_SSP_TQB2::parameter_write_string_func: undefined "
              "parameter id '0x00000001'\n");
}

// "clkout" is "clk" times the prescaler's ratio: its ticks over a stretch of real simulated time.
TEST(SspDescription, ClockOutputThroughThePrescaler) {
    tq::SimulationContext& context = ssp_bench::simulation();
    tq::Params oneMegahertz;
    oneMegahertz["mul"] = "1000000";
    tq::MasterClock master("top:clock", &context);
    // Multiplies the master clock up to 1 MHz, one tick per microsecond, which keeps the expected
    // counts easy to derive.
    tq::ClockDivider source("top:clk1MHz", &context, oneMegahertz);
    ASSERT_TRUE(source.findPort("clk_in")->connectTo(master.findPort("clk_out")));
    tq::Params params;
    params["prescaler.mul"] = "3";
    params["prescaler.div"] = "2";
    Ssp ssp("top.ssp", &context, params);
    ASSERT_TRUE(ssp.findPort("clk")->connectTo(source.findPort("clk_out")));
    tq::ClockSignal input, output;
    // Taps the source clock beside the port, so input and output are counted over the same stretch
    // of time.
    ASSERT_TRUE(input.connectTo(source.findPort("clk_out")));
    ASSERT_TRUE(output.connectTo(ssp.findPort("clkout")));
    // The ratio already shows in the rate before `init`: 1000000 * 3 / 2 = 1500000, exact in a
    // double.
    EXPECT_EQ(output.rateInHz(), 1.5e6);
    ssp.init();
    // SystemC time is shared by the whole program and may have advanced in earlier tests, so only
    // differences are compared.
    const uint64_t inputBefore = input.currentTicks(), outputBefore = output.currentTicks();
    // 200 microseconds at 1 MHz give 200 input ticks, and 200 * 3 / 2 = 300 output ticks.
    sc_core::sc_start(200, sc_core::SC_US);
    EXPECT_EQ(input.currentTicks() - inputBefore, 200u);
    EXPECT_EQ(output.currentTicks() - outputBefore, 300u);
}

}  // namespace ssp_description
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
