// The UART's description, register map and character tick against real SystemC time: bus and
// debugger accesses, transmission and reception with their interrupts and overruns, the baud
// divider, an unconnected terminal and the shutdown triggers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "framework/tq/clock/ClockDivider.h"
#include "host/SKIVRecords.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_uart/UartBench.h"
#include "tests/support/ExpectedReports.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace uart_registers {

using uart_bench::UartRig;
using U = Component__NUBRA_UART;
using Seen = std::vector<uint32_t>;

constexpr uint32_t kSet = 0;    // asserted
constexpr uint32_t kClear = 1;  // deasserted
constexpr uint32_t kData = 0x000, kState = 0x004, kCtrl = 0x008, kInt = 0x00C, kBaud = 0x010;
constexpr uint64_t kCharacter = 160;  // input-clock cycles per character at BaudDiv 16

TEST(NUBRA_UART, DescriptionParametersAndPorts) {
    const ComponentDescription& d = U::description;
    EXPECT_STREQ(d.name, "NUBRA_UART");
    EXPECT_STREQ(d.version, "11.8.59");
    EXPECT_STREQ(d.text, "ZYL NUBRA UART Module");
    EXPECT_STREQ(d.componentType, "Peripheral");
    EXPECT_EQ(findDescribedComponent("NUBRA_UART"), &d);
    EXPECT_EQ(findGeneratedSKIVClass("NUBRA_UART"), nullptr);

    const port_lists::ExpectedComponent* ports = port_lists::findPortList("NUBRA_UART");
    ASSERT_NE(ports, nullptr);
    EXPECT_EQ(port_lists::compareDescription(d, *ports), "");
    ASSERT_EQ(d.childTable.size(), 3u);
    EXPECT_STREQ(d.childTable.items[0].name, "pvbusslave");
    EXPECT_STREQ(d.childTable.items[1].name, "clk_divider");
    EXPECT_STREQ(d.childTable.items[2].name, "timer");

    struct Parameter {
        uint32_t id;
        const char* name;
        uint32_t type;
        const char* defaultText;
        bool runTime;
        const char* description;
    };
    const Parameter expected[] = {
        {0x10000074, "out_file", ksnapi::SKIV_PARAM_STRING, "", false,
         "Output file to hold data written by the UART (use '-' to send all output to stdout)"},
        {0x10000075, "in_file", ksnapi::SKIV_PARAM_STRING, "", false,
         "Input file for data to be read by the UART"},
        {0x10000076, "unbuffered_output", ksnapi::SKIV_PARAM_BOOL, "false", false,
         "Unbuffered output"},
        {0x10000077, "in_file_escape_sequence", ksnapi::SKIV_PARAM_STRING, "##", false,
         "Input file escape sequence"},
        {0x10000078, "shutdown_on_eot", ksnapi::SKIV_PARAM_BOOL, "false", false,
         "Shutdown simulation when a EOT (ASCII 4) char is transmitted (useful for regression "
         "tests when semihosting is not available)"},
        {0x10000079, "shutdown_tag", ksnapi::SKIV_PARAM_STRING, "", true,
         "Shutdown simulation when a string is transmitted"},
    };
    const auto& defs = describedRecords(d).definitions;
    ASSERT_EQ(defs.size(), std::size(expected) + 1);  // and the closing record
    for (size_t i = 0; i < std::size(expected); ++i) {
        const Parameter& p = expected[i];
        SCOPED_TRACE(p.name);
        EXPECT_EQ(defs[i].id, p.id);
        EXPECT_STREQ(defs[i].name, p.name);
        EXPECT_EQ(defs[i].dataType, p.type);
        EXPECT_STREQ(defs[i].defaultString, p.defaultText);
        EXPECT_EQ(defs[i].isRunTime != 0, p.runTime);
        EXPECT_STREQ(defs[i].description, p.description);
    }
    EXPECT_EQ(defs.back().id, 0u);
}

// The factory lists the UART's own entry and its children's under their names; the children
// are made in order and the internal ports reach them.
TEST(NUBRA_UART, FactoryEntriesAndChildren) {
    tq::ComponentFactory* factory = NUBRA_UART_GetFactory();
    ASSERT_NE(factory, nullptr);
    std::vector<std::string> names;
    for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i)
        names.push_back(factory->getTargetInfo(i)->instanceName);
    // The own entry first; children whose factories describe themselves under their names.
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.front(), "");
    EXPECT_NE(std::find(names.begin(), names.end(), "clk_divider"), names.end());
    factory->release();

    UartRig rig;
    const auto& children = rig.uart->getChildren();
    ASSERT_EQ(children.size(), 3u);
    EXPECT_EQ(children[0]->getHierarchicalName(), "top.uart0.pvbusslave");
    EXPECT_EQ(children[1]->getHierarchicalName(), "top.uart0.clk_divider");
    EXPECT_EQ(children[2]->getHierarchicalName(), "top.uart0.timer");
    // The internal ports reach the children: rate and timer control.
    rig.uart->clockRate.set(1, 8);
    auto* divider = dynamic_cast<tq::ClockDivider*>(children[1]);
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->getMultiplier().getFrequency(), UartRig::kClockHz / 8.0);
    EXPECT_EQ(rig.uart->clockSignal.rateInHz(), UartRig::kClockHz / 8.0);
    rig.uart->timerControl.set(3);
    EXPECT_EQ(rig.uart->timerControl.remaining(), 3u);
}

// The whole life cycle through the factory and the port holder, in a context without an engine
// or a scheduler, as the generic component checks make it: only the clock children complain.
TEST(NUBRA_UART, LifeCycleThroughTheFactoryWithoutAScheduler) {
    busbench::NullContext context;
    testing::internal::CaptureStdout();
    tq::ComponentFactory* factory = NUBRA_UART_GetFactory();
    std::unique_ptr<tq::ComponentBase> made(
        factory->instantiate("top:uart9", &context, tq::Params()));
    factory->release();
    auto* uart = dynamic_cast<U*>(made.get());
    ASSERT_NE(uart, nullptr);
    uart->configure(tq::Params());
    ASSERT_NE(uart->debugInterface(), nullptr);
    uart->init();
    uart->reset(0);
    EXPECT_EQ(uart->baudDiv, 16u);
    uart->registerWrite(0x8, 0x03);
    uart->registerWrite(0x0, 'x');
    EXPECT_EQ(uart->tick(), 10u);
    uart->disconnect();
    uart->terminate();
    EXPECT_EQ(uart->debugInterface(), nullptr);

    MT::Component__NUBRA_UART holder(new U("top:uart8", &context, tq::Params()));
    EXPECT_TRUE(holder.allConnected());
    EXPECT_NE(holder.holderPort("serial_out"), nullptr);
    std::istringstream printed(testing::internal::GetCapturedStdout());
    for (std::string line; std::getline(printed, line);)
        EXPECT_NE(line.find("global interface registry not available"), std::string::npos) << line;
}

TEST(NUBRA_UART, UndefinedParameterIdsNameTheClass) {
    UartRig rig;
    int64_t value = 0;
    std::string text;
    testing::internal::CaptureStdout();
    EXPECT_EQ(rig.uart->parameter_read_func(0x10000069, &value), 1u);
    EXPECT_EQ(rig.uart->parameter_read_string_func(0x10000076, text), 1u);  // not a text
    EXPECT_EQ(rig.uart->parameter_write_func(0x10000074, &value), 1u);      // not a number
    EXPECT_EQ(rig.uart->parameter_write_string_func(0x1000007A, text), 1u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error: Component__NUBRA_UART::parameter_read_func: undefined parameter id "
              "'0x10000069'\n"
              "error: Component__NUBRA_UART::parameter_read_string_func: undefined parameter id "
              "'0x10000076'\n"
              "error: Component__NUBRA_UART::parameter_write_func: undefined parameter id "
              "'0x10000074'\n"
              "error: Component__NUBRA_UART::parameter_write_string_func: undefined parameter id "
              "'0x1000007a'\n");
    EXPECT_TRUE(rig.uart->out_file.empty());
}

TEST(NUBRA_UART, RegisterMapThroughTheBus) {
    UartRig rig;
    struct Case {
        uint32_t offset;
        uint32_t value;
    };
    const Case after[] = {
        {kData, 0},    {kState, 0},   {kCtrl, 0},    {kInt, 0},     {kBaud, 16},
        {0xFD0, 0x04}, {0xFD4, 0},    {0xFD8, 0},    {0xFDC, 0},    {0xFE0, 0x21},
        {0xFE4, 0xB8}, {0xFE8, 0x1B}, {0xFEC, 0x00}, {0xFF0, 0x0D}, {0xFF4, 0xF0},
        {0xFF8, 0x05}, {0xFFC, 0xB1}, {0x014, 0},    {0x800, 0},    {0xFCC, 0},
    };
    for (const Case& c : after) {
        if (c.offset >= 0x014) rig.write(c.offset, 0xFF);  // ignored
        EXPECT_EQ(rig.read(c.offset), c.value) << std::hex << c.offset;
    }
    // Every register keeps the low 8 bits; Ctrl keeps bits 7:6 without effect.
    rig.write(kBaud, 0x1B2);
    EXPECT_EQ(rig.read(kBaud), 0xB2u);
    rig.write(kCtrl, 0xFFFFFFC0);
    EXPECT_EQ(rig.read(kCtrl), 0xC0u);
    EXPECT_FALSE(rig.uart->characterClockRunning());
    // Writes use the exact offset: a byte below a word boundary changes nothing.
    for (uint32_t offset : {0x1u, 0x2u, 0x3u, 0x9u, 0x11u}) {
        ASSERT_TRUE(rig.bus.write(offset, 0, 0x7F));
        EXPECT_EQ(rig.uart->data, 0u);
        EXPECT_EQ(rig.uart->state, 0u);
        EXPECT_EQ(rig.uart->ctrl, 0xC0u);
        EXPECT_EQ(rig.uart->baudDiv, 0xB2u);
    }
    // Reads use the word: lanes of the 32-bit value, side effects of the word's register.
    uint64_t value = 0xEE;
    ASSERT_TRUE(rig.bus.read(0x8, 0, value));
    EXPECT_EQ(value, 0xC0u);
    ASSERT_TRUE(rig.bus.read(0x9, 0, value));
    EXPECT_EQ(value, 0u);
    ASSERT_TRUE(rig.bus.read(0xFE5, 1, value));  // odd halfword: open reads refuse nothing
    EXPECT_EQ(value, 0u);
    rig.uart->state = U::kRxFull;
    rig.uart->data = 0x5A;
    ASSERT_TRUE(rig.bus.read(0x3, 0, value));  // the top lane of Data: still a Data read
    EXPECT_EQ(value, 0u);
    EXPECT_EQ(rig.uart->state, 0u);
}

TEST(NUBRA_UART, ConstructionLeavesZerosAndResetRestoresTheDivisor) {
    UartRig rig;
    U bare("top.uart1", &rig.clocks.sim, tq::Params());
    EXPECT_EQ(bare.data | bare.state | bare.ctrl | bare.intStatus | bare.baudDiv, 0u);

    rig.write(kCtrl, 0x3F);
    rig.write(kBaud, 3);
    rig.write(kData, 0x41);
    rig.uart->intStatus = 0xF;
    rig.uart->reset(0);
    EXPECT_EQ(rig.uart->data | rig.uart->state | rig.uart->ctrl | rig.uart->intStatus, 0u);
    EXPECT_EQ(rig.uart->baudDiv, 16u);
    EXPECT_EQ(rig.uart->transmitHolding(), 0u);
    for (const auto* p : {&rig.txInt, &rig.rxInt, &rig.txOvrInt, &rig.rxOvrInt})
        EXPECT_EQ(p->seen, Seen{kClear});
}

TEST(NUBRA_UART, DebuggerRegistersRunTheRegisterRoutines) {
    UartRig rig;
    const auto& table = rig.uart->debugInterface()->registerTable();
    const char* names[] = {"NUBRA_UART_Data", "NUBRA_UART_State",   "NUBRA_UART_Ctrl",
                           "NUBRA_UART_Int",  "NUBRA_UART_BaudDiv", "ETFR"};
    ASSERT_EQ(table.size(), std::size(names));
    for (size_t i = 0; i < std::size(names); ++i) {
        EXPECT_STREQ(table[i].name, names[i]);
        if (i < 5) {
            EXPECT_EQ(table[i].registerId, 4 * i);
        }
    }
    rig.debugWrite("NUBRA_UART_BaudDiv", 0x1234);
    EXPECT_EQ(rig.uart->baudDiv, 0x34u);
    EXPECT_EQ(rig.debugRead("NUBRA_UART_BaudDiv"), 0x34u);

    rig.uart->state = U::kRxFull;
    rig.uart->data = 0x61;
    EXPECT_EQ(rig.debugRead("NUBRA_UART_State"), U::kRxFull);
    EXPECT_EQ(rig.debugRead("NUBRA_UART_Data"), 0x61u);
    EXPECT_EQ(rig.uart->state, 0u);  // the read took the character

    // A debugger write of Data transmits at the next tick.
    rig.write(kBaud, 16);
    rig.write(kCtrl, 0x01);
    rig.debugWrite("NUBRA_UART_Data", 0x142);
    EXPECT_EQ(rig.read(kState), U::kTxFull);
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.peer.sent, (std::vector<uint16_t>{0x42}));
}

TEST(NUBRA_UART, TransmitsOneCharacterPerTickAndRaisesTxInt) {
    UartRig rig;
    rig.write(kCtrl, 0x05);
    EXPECT_TRUE(rig.uart->characterClockRunning());
    rig.write(kData, 0x41);
    EXPECT_EQ(rig.read(kState), U::kTxFull);
    rig.runCycles(kCharacter - 1);
    EXPECT_TRUE(rig.peer.sent.empty());
    EXPECT_EQ(rig.read(kState), U::kTxFull);
    rig.runCycles(1);
    EXPECT_EQ(rig.peer.sent, (std::vector<uint16_t>{0x41}));
    EXPECT_EQ(rig.sentCycles(), (std::vector<uint64_t>{kCharacter}));
    EXPECT_EQ(rig.read(kState), 0u);
    EXPECT_EQ(rig.read(kInt), U::kTxInt);
    EXPECT_EQ(rig.txInt.seen, Seen{kSet});
    EXPECT_EQ(UartRig::cyclesOf(rig.txInt.times[0]), kCharacter);
    rig.write(kInt, 0x1);
    EXPECT_EQ(rig.read(kInt), 0u);
    EXPECT_EQ(rig.txInt.seen, (Seen{kSet, kClear}));

    // The tick keeps its phase: a character written mid-way goes at the next multiple of 160.
    rig.runCycles(50);
    rig.write(kData, 0xC3);  // sent as the byte value, not sign-extended
    rig.runCycles(kCharacter);
    rig.write(kData, 0x0A);
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.peer.sent, (std::vector<uint16_t>{0x41, 0xC3, 0x0A}));
    EXPECT_EQ(rig.sentCycles(), (std::vector<uint64_t>{160, 320, 480}));

    // RX enable alone keeps the tick, and the transmitter does not look at TX enable.
    rig.write(kCtrl, 0x02);
    rig.write(kData, 0x21);
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.peer.sent.back(), 0x21);
    // Neither enabled: the tick stops and a character waits.
    rig.write(kCtrl, 0x00);
    EXPECT_FALSE(rig.uart->characterClockRunning());
    rig.write(kData, 0x22);
    rig.runCycles(4 * kCharacter);
    EXPECT_EQ(rig.peer.sent.size(), 4u);
    EXPECT_EQ(rig.read(kState), U::kTxFull);
}

// A sent character raises the transmit interrupt only while Ctrl bit 2 enables it; without
// it Int bit 0 stays clear and txInt is never driven, whichever enable keeps the tick.
TEST(NUBRA_UART, TxIntOnlyWhenItsEnableIsSet) {
    struct Case {
        uint32_t ctrl;
        bool raised;
    };
    UartRig rig;
    for (const Case c : {Case{0x01, false}, Case{0x02, false}, Case{0x0B, false}, Case{0x05, true},
                         Case{0x06, true}, Case{0x03, false}}) {
        SCOPED_TRACE(c.ctrl);
        rig.write(kInt, 0xF);
        rig.txInt.seen.clear();
        rig.peer.sent.clear();
        rig.write(kCtrl, c.ctrl);
        rig.write(kData, 'A');
        rig.runCycles(kCharacter);
        EXPECT_EQ(rig.peer.text(), "A");
        EXPECT_EQ(rig.read(kInt) & U::kTxInt, c.raised ? U::kTxInt : 0u);
        EXPECT_EQ(rig.txInt.seen, c.raised ? Seen{kSet} : Seen{});
    }
}

TEST(NUBRA_UART, SecondWriteWithinACharacterReplacesTheFirst) {
    UartRig rig;
    struct Case {
        uint32_t ctrl;
        bool overrun;
    };
    for (const Case c : {Case{0x05, false}, Case{0x15, true}}) {
        SCOPED_TRACE(c.ctrl);
        rig.peer.sent.clear();
        rig.txOvrInt.seen.clear();
        rig.write(kCtrl, c.ctrl);
        rig.write(kData, 'A');
        rig.write(kData, 'B');
        EXPECT_EQ((rig.read(kInt) & U::kTxOverrunInt) != 0, c.overrun);
        EXPECT_EQ(rig.read(kState), U::kTxFull | (c.overrun ? U::kTxOverrunInt : 0));
        EXPECT_EQ(rig.txOvrInt.seen, c.overrun ? Seen{kSet} : Seen{});
        rig.runCycles(2 * kCharacter);
        EXPECT_EQ(rig.peer.text(), "B");
    }
    // Writing State bit 2 clears the overrun interrupt and releases its line, and only that.
    rig.write(kState, 0x4);
    EXPECT_EQ(rig.read(kInt), U::kTxInt);
    EXPECT_EQ(rig.txOvrInt.seen, (Seen{kSet, kClear}));
    EXPECT_EQ(rig.txInt.seen.back(), kSet);
}

TEST(NUBRA_UART, ReceiveOverrunLatchesUntilStateIsWritten) {
    UartRig rig;
    rig.peer.script = {'x', 'y', 'z'};
    rig.write(kCtrl, 0x22);
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.read(kState), U::kRxFull);
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.read(kState), 0xAu);
    EXPECT_EQ(rig.uart->data, uint32_t('y'));
    EXPECT_EQ(rig.rxOvrInt.seen, Seen{kSet});
    EXPECT_TRUE(rig.rxInt.seen.empty());  // not enabled
    rig.runCycles(3 * kCharacter);
    EXPECT_EQ(rig.peer.receiveCalls, 2u);  // blocked: the terminal is not asked
    EXPECT_EQ(rig.read(kData), uint32_t('y'));
    EXPECT_EQ(rig.read(kState), 0x8u);  // the interrupt stays until cleared

    rig.write(kState, 0x8);
    EXPECT_EQ(rig.read(kState), 0u);
    EXPECT_EQ(rig.rxOvrInt.seen, (Seen{kSet, kClear}));
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.peer.receiveCalls, 3u);
    EXPECT_EQ(rig.read(kData), uint32_t('z'));
    EXPECT_EQ(rig.read(kState), 0u);
}

// The hold line follows State bit 1: up when a character is received, down when Data is read
// or State is written, and driven low at reset. It is driven only when it changes.
TEST(NUBRA_UART, HoldLineFollowsTheReceiveRegister) {
    using Lines = std::vector<uint8_t>;
    constexpr uint8_t kHold = U::kHoldInputLine;
    UartRig rig;
    rig.peer.script = {'a', U::kNoCharacter, U::kNoCharacter, 'b'};
    rig.write(kCtrl, 0x02);
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.peer.lines, Lines{kHold});
    EXPECT_TRUE(rig.uart->holdsInput());
    rig.runCycles(2 * kCharacter);
    EXPECT_EQ(rig.read(kState), U::kRxFull);  // a read of State changes nothing
    EXPECT_EQ(rig.read(kData), uint32_t('a'));
    EXPECT_EQ(rig.read(kData), uint32_t('a'));
    EXPECT_EQ(rig.peer.lines, (Lines{kHold, 0}));
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.peer.lines, (Lines{kHold, 0, kHold}));
    rig.write(kState, 0);
    EXPECT_EQ(rig.peer.lines, (Lines{kHold, 0, kHold, 0}));
    rig.write(kState, U::kRxFull);  // State written with bit 1 holds as well
    rig.uart->reset(0);
    EXPECT_EQ(rig.peer.lines, (Lines{kHold, 0, kHold, 0, kHold, 0}));
    EXPECT_FALSE(rig.uart->holdsInput());
}

// Data reads what was last written or received, except that a write never takes away a
// received character that is still unread.
TEST(NUBRA_UART, AWriteLeavesAnUnreadCharacterReadable) {
    UartRig rig;
    rig.peer.script = {'a', 'b'};
    rig.write(kCtrl, 0x03);
    rig.write(kData, 'w');
    EXPECT_EQ(rig.read(kData), uint32_t('w'));  // nothing received: the written character
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.read(kData), uint32_t('a'));
    rig.write(kData, 'A');
    rig.runCycles(kCharacter);  // 'A' leaves, 'b' comes
    rig.write(kData, 'B');      // written while 'b' is unread
    EXPECT_EQ(rig.read(kState), U::kTxFull | U::kRxFull);
    EXPECT_EQ(rig.read(kData), uint32_t('b'));
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.peer.text(), "wAB");
}

TEST(NUBRA_UART, ClearingRxIntLeavesAPendingTxInt) {
    UartRig rig;
    rig.peer.script = {'q'};
    rig.write(kCtrl, 0x0F);
    rig.write(kData, 'p');
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.read(kInt), U::kTxInt | U::kRxInt);
    EXPECT_EQ(rig.rxInt.seen, Seen{kSet});
    rig.write(kInt, U::kRxInt);
    EXPECT_EQ(rig.read(kInt), U::kTxInt);
    EXPECT_EQ(rig.rxInt.seen, (Seen{kSet, kClear}));
    EXPECT_EQ(rig.txInt.seen, Seen{kSet});
}

TEST(NUBRA_UART, BaudDivisorSetsTheCharacterTime) {
    qntest::ExpectReports reports("ClockDivider::setRate(");
    UartRig rig;
    rig.write(kBaud, 4);  // both disabled: the divider changes, the tick does not start
    EXPECT_FALSE(rig.uart->characterClockRunning());
    rig.write(kCtrl, 0x01);
    rig.write(kData, 'a');
    rig.runCycles(40);
    rig.write(kData, 'b');
    rig.runCycles(40);
    EXPECT_EQ(rig.sentCycles(), (std::vector<uint64_t>{40, 80}));

    auto* divider = dynamic_cast<tq::ClockDivider*>(rig.uart->getChildren().at(1));
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(divider->getMultiplier().getFrequency(), UartRig::kClockHz / 4.0);

    // A divisor of 0 (a written low byte of 0) stops the clock: nothing moves any more.
    rig.write(kBaud, 0x100);
    EXPECT_EQ(rig.uart->baudDiv, 0u);
    EXPECT_EQ(divider->getMultiplier().getFrequency(), 0.0);
    rig.write(kData, 'c');
    rig.runCycles(100 * kCharacter);
    EXPECT_EQ(rig.peer.text(), "ab");
}

TEST(NUBRA_UART, AnUnconnectedTerminalTakesAndGivesNothing) {
    UartRig::Options options;
    options.connectPeer = false;
    UartRig rig(options);
    testing::internal::CaptureStdout();
    rig.write(kCtrl, 0x0F);
    rig.write(kData, 'A');
    rig.runCycles(3 * kCharacter);
    // Once the character is out the UART has nothing timed: the kernel's own note that a run
    // had nothing to do is not the UART's output.
    std::string printed = testing::internal::GetCapturedStdout();
    const std::regex idleRun(R"re(\nWarning: \(W571\) no activity[^\n]*\nIn file: [^\n]*\n)re");
    printed = std::regex_replace(printed, idleRun, "");
    EXPECT_EQ(printed, "");
    EXPECT_EQ(rig.read(kState), 0u);  // sent (nowhere), nothing received
    EXPECT_EQ(rig.read(kInt), U::kTxInt);
    EXPECT_TRUE(rig.rxInt.seen.empty());
    EXPECT_TRUE(rig.messages.empty());
}

TEST(NUBRA_UART, DisconnectStopsTheTick) {
    UartRig rig;
    rig.write(kCtrl, 0x01);
    rig.uart->disconnect();
    EXPECT_FALSE(rig.uart->characterClockRunning());
    rig.write(kData, 'A');
    rig.runCycles(3 * kCharacter);
    EXPECT_TRUE(rig.peer.sent.empty());
}

// An enabled port with nothing to send and nothing coming has no event at every character
// boundary: the terminal is looked at every boundary for a while, then less and less often,
// down to one look every 65536 input-clock cycles or so. The boundaries keep their phase all
// the same: a character written after a long idle goes at the next multiple of 160, and one
// the terminal then offers comes in at a boundary, within the longest gap between looks.
TEST(NUBRA_UART, AnIdlePortHasNoEventAtEveryBoundary) {
    UartRig rig;
    rig.write(kCtrl, 0x03);
    rig.runCycles(10000 * kCharacter);
    EXPECT_LT(rig.peer.receiveCalls, 200u) << "the terminal was asked at every boundary";
    EXPECT_GE(rig.peer.receiveCalls, 64u) << "the terminal was not looked at eagerly at first";
    rig.runCycles(37);
    rig.write(kData, 'i');
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.sentCycles(), (std::vector<uint64_t>{10001 * kCharacter}));

    rig.peer.script = {'x'};
    const uint32_t asked = rig.peer.receiveCalls;
    uint64_t waited = 0;
    while (!(rig.read(kState) & U::kRxFull) && waited < 70000) {
        rig.runCycles(kCharacter);
        waited += kCharacter;
    }
    EXPECT_EQ(rig.read(kState), U::kRxFull) << "nothing came in " << waited << " cycles";
    EXPECT_EQ(rig.read(kData), uint32_t('x'));
    EXPECT_LE(rig.peer.receiveCalls - asked, 2u);
    // Input came: the terminal is looked at every boundary again.
    rig.peer.script = {'y'};
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.read(kState), U::kRxFull);
    EXPECT_EQ(rig.read(kData), uint32_t('y'));
}

// The tag is found wherever it ends in the transmitted stream, once per occurrence.
TEST(NUBRA_UART, ShutdownTagAndEot) {
    UartRig rig;
    struct Case {
        const char* tag;
        bool onEot;
        std::string sent;
        uint32_t shutdowns;
    };
    const Case cases[] = {
        {"END", false, "END", 1},
        {"END", false, "ENEND", 1},
        {"END", false, "EEND", 1},
        {"END", false, "ENDxEND", 2},
        {"END", false, "EN D", 0},
        {"AAB", false, "AAAAB", 1},
        {"ABAC", false, "ABABAC", 1},
        {"", false, "END", 0},
        {"", false, std::string(1, '\x04'), 0},
        {"", true, std::string("a\x04", 2), 1},
        {"Z", true, std::string("Z\x04", 2), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tag + std::string(" / ") + c.sent);
        rig.uart->reset(0);
        std::string tag = c.tag;
        ASSERT_EQ(rig.uart->parameter_write_string_func(0x10000079, tag), 0u);
        int64_t eot = c.onEot;
        ASSERT_EQ(rig.uart->parameter_write_func(0x10000078, &eot), 0u);
        rig.write(kCtrl, 0x01);
        const uint32_t before = rig.engine.shutdowns;
        for (char ch : c.sent) {
            rig.write(kData, static_cast<uint8_t>(ch));
            rig.runCycles(kCharacter);
        }
        EXPECT_EQ(rig.engine.shutdowns - before, c.shutdowns);
        if (c.shutdowns && !c.onEot) {
            EXPECT_EQ(rig.uart->tagPosition(), 0u);
        }
    }
    EXPECT_NE(rig.uart->debugInterface(), nullptr);
}

// A tag changed while running starts from its beginning.
TEST(NUBRA_UART, ShutdownTagChangedWhileRunning) {
    UartRig::Options options;
    options.params["shutdown_tag"] = "OK";
    UartRig rig(options);
    rig.write(kCtrl, 0x01);
    rig.write(kData, 'O');
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.uart->tagPosition(), 1u);
    std::string tag = "K";
    ASSERT_EQ(rig.uart->parameter_write_string_func(0x10000079, tag), 0u);
    rig.write(kData, 'K');
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.engine.shutdowns, 1u);
    // A shorter tag than the position reached must not be read past its end.
    tag = "KKKK";
    ASSERT_EQ(rig.uart->parameter_write_string_func(0x10000079, tag), 0u);
    for (int i = 0; i < 3; ++i) {
        rig.write(kData, 'K');
        rig.runCycles(kCharacter);
    }
    tag = "Q";
    ASSERT_EQ(rig.uart->parameter_write_string_func(0x10000079, tag), 0u);
    rig.write(kData, 'K');
    rig.runCycles(kCharacter);
    EXPECT_EQ(rig.engine.shutdowns, 1u);
    EXPECT_EQ(rig.uart->tagPosition(), 0u);
}

}  // namespace uart_registers
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
