// What the factories of the board's GPIO, system controller, UART, watchdog and of the two clock
// timer threads publish before any instance exists: their records, their parameter definitions
// and their children's entries, in order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "models/gpio/NUBRA_GPIO.h"
#include "models/scheduling/ClockTimerThread.h"
#include "models/scheduling/ClockTimerThread64.h"
#include "models/serial/NUBRA_UART.h"
#include "models/system/NUBRA_SysCtrl.h"
#include "models/timers/NUBRA_Watchdog.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace peripheral_records {

// A component's factory, given back at the end of the scope.
struct FactoryHold {
    // Each hold pairs one getFactory() with one release(), so the two calls stay balanced however
    // the scope is left.
    explicit FactoryHold(const ComponentDescription& d) : factory(d.getFactory()) {}
    // A failed ASSERT_ returns from the test body at once; releasing here rather than at the end
    // of a loop body covers that exit too.
    ~FactoryHold() { factory->release(); }
    // A copy would release the same factory a second time, so copying and assignment are ruled
    // out.
    FactoryHold(const FactoryHold&) = delete;
    FactoryHold& operator=(const FactoryHold&) = delete;
    tq::ComponentFactory* factory;
};

// What both clock timer threads' descriptions say after their first sentence.
const char* const kThreadText =
    " The main difference to the ClockTimer component is that the ClockTimerThread runs the "
    "signal() callback from a proper scheduler thread. This mean that the signal() function may "
    "directly or indirectly invoke wait() functions to wait for time or events. This is not "
    "allowed for the ClockTimer component which does not use a thread. Components which issue "
    "bus transactions from within the timer signal() callback must use ClockTimerThread(64) "
    "rather than ClockTimer(64).";

// For each row the factory's entries are read by index: entry 0 is the component itself, and the
// later ones are its descendants, named by dotted path relative to it. The second half checks the
// definition list, which is one longer than the published parameter count.
TEST(PeripheralRecords, RecordsAndTheirChildrenInOrder) {
    struct Row {
        const ComponentDescription* description;
        const char* type;
        // Counts the real parameters only, without the closing definition.
        uint32_t parameters;
        std::string text;  // the description, in full
        // The instance names after the own entry: a child appears only where its factory
        // describes something (a bus slave's or a clock timer's factory describes nothing).
        std::vector<std::string> entries;
    };
    // A parent comes before its own children, and nested names carry the parent's prefix:
    // ClockTimerThread expects "timer", then "timer.thread" and "timer.thread_event", the two
    // names of the ClockTimerThread64 row under "timer.".
    const Row rows[] = {
        {&Component__NUBRA_GPIO::description,
         "Peripheral",
         0,
         "ZYL Tovalink General Purpose Input/Output",
         {}},
        {&Component__NUBRA_SysCtrl::description,
         "Peripheral",
         0,
         "Veltra-M Simple System Control",
         {}},
        {&Component__NUBRA_UART::description,
         "Peripheral",
         6,
         "ZYL NUBRA UART Module",
         {"clk_divider"}},
        {&Component__NUBRA_Watchdog::description, "Peripheral", 1, "ZYL Watchdog Module", {}},
        {&Component__ClockTimerThread64::description,
         "Clocking",
         0,
         std::string("A ClockTimerThread64 is a drop-in replacement for ClockTimer64.") +
             kThreadText,
         {"thread", "thread_event"}},
        {&Component__ClockTimerThread::description,
         "Clocking",
         0,
         std::string("A ClockTimerThread(64) is a drop-in replacement for a ClockTimer(64) "
                     "component.") +
             kThreadText,
         {"timer", "timer.thread", "timer.thread_event"}},
    };
    for (const Row& row : rows) {
        const ComponentDescription& d = *row.description;
        SCOPED_TRACE(d.name);
        // Declared before the entries are read, so the factory is held while own and r refer to
        // what it handed out.
        const FactoryHold hold(d);
        tq::ComponentFactory* factory = hold.factory;
        std::vector<std::string> entries;
        // Starts at 1 to pass over the component's own entry; with a count of 1 the list stays
        // empty, as the GPIO row expects.
        for (uint32_t i = 1; i < factory->getTargetInfoCount(); ++i)
            entries.push_back(factory->getTargetInfo(i)->instanceName);
        // Comparing whole vectors catches a missing, extra or reordered child alike.
        EXPECT_EQ(entries, row.entries);
        const tq::TargetInfoEntry& own = *factory->getTargetInfo(0);
        EXPECT_EQ(own.instanceName, "");
        const ksnapi::SKIVTargetInfo_t& r = *own.targetInfo;
        // The STREQ form compares characters; EXPECT_EQ on two C strings would compare their
        // addresses.
        EXPECT_STREQ(r.targetName, d.name);
        EXPECT_STREQ(r.version, "11.8.59");
        EXPECT_STREQ(r.componentType, row.type);
        EXPECT_EQ(r.description, row.text);
        // The count is published twice, in the record and in the entry around it, and both must
        // agree with the row.
        EXPECT_EQ(r.numberOfParameters, row.parameters);
        EXPECT_EQ(own.parameterCount, row.parameters);
        EXPECT_STREQ(r.instanceName, "");
        EXPECT_FALSE(r.executesSoftware);
        EXPECT_EQ(r.isHardwareModel, 0u);

        // The definition list ends with the closing definition.
        const std::vector<ksnapi::SKIVParameterInfo_t>& defs = describedRecords(d).definitions;
        // Stops the test on a mismatch, since back() on an empty vector is undefined. The UART has
        // 6 parameters and so 7 definitions; the GPIO has 0 and still has 1.
        ASSERT_EQ(defs.size(), row.parameters + 1);
        const ksnapi::SKIVParameterInfo_t& closing = defs.back();
        EXPECT_EQ(closing.id, 0u);
        EXPECT_STREQ(closing.name, "");
        EXPECT_EQ(closing.dataType, ksnapi::SKIV_PARAM_BOOL);
        EXPECT_EQ(closing.isRunTime, 1);
        EXPECT_EQ(closing.minValue, 0);
        // The cast compares the bit pattern: all 64 bits set would read as -1 in a signed field,
        // below the minimum of 0.
        EXPECT_EQ(uint64_t(closing.maxValue), 0xFFFFFFFFFFFFFFFFu);
        EXPECT_STREQ(closing.defaultString, "0");
    }
}

// Parameters are matched by position, so a changed order fails even when every definition is still
// present. Ids are compared as fixed numbers, so renumbering fails too.
TEST(PeripheralRecords, UartAndWatchdogDefinitions) {
    struct Definition {
        uint32_t id;
        const char* name;
        uint32_t type;
        int runTime;
        const char* defaultString;
        const char* text;
    };
    const Definition uart[] = {
        {0x10000074, "out_file", ksnapi::SKIV_PARAM_STRING, 0, "",
         "Output file to hold data written by the UART (use '-' to send all output to stdout)"},
        {0x10000075, "in_file", ksnapi::SKIV_PARAM_STRING, 0, "",
         "Input file for data to be read by the UART"},
        {0x10000076, "unbuffered_output", ksnapi::SKIV_PARAM_BOOL, 0, "false", "Unbuffered output"},
        {0x10000077, "in_file_escape_sequence", ksnapi::SKIV_PARAM_STRING, 0, "##",
         "Input file escape sequence"},
        {0x10000078, "shutdown_on_eot", ksnapi::SKIV_PARAM_BOOL, 0, "false",
         "Shutdown simulation when a EOT (ASCII 4) char is transmitted (useful for regression "
         "tests when semihosting is not available)"},
        {0x10000079, "shutdown_tag", ksnapi::SKIV_PARAM_STRING, 1, "",
         "Shutdown simulation when a string is transmitted"},
    };
    const Definition watchdog[] = {
        {0x1000007B, "simhalt", ksnapi::SKIV_PARAM_BOOL, 1, "false", "Halt on reset."}};
    // The two arrays differ in length and decay to pointers here, so each count is taken with
    // std::size while the array type is still known.
    struct Owner {
        const ComponentDescription* description;
        const Definition* first;
        size_t count;
    } const owners[] = {{&Component__NUBRA_UART::description, uart, std::size(uart)},
                        {&Component__NUBRA_Watchdog::description, watchdog, std::size(watchdog)}};
    for (const Owner& o : owners) {
        const FactoryHold hold(*o.description);
        const tq::TargetInfoEntry& own = *hold.factory->getTargetInfo(0);
        // Must stop on a mismatch: the loop below indexes parameters up to o.count and would run
        // past the end of a shorter list.
        ASSERT_EQ(own.parameterCount, o.count);
        for (size_t i = 0; i < o.count; ++i) {
            const Definition& want = o.first[i];
            const ksnapi::SKIVParameterInfo_t& got = own.parameters[i];
            SCOPED_TRACE(want.name);
            EXPECT_EQ(got.id, want.id);
            EXPECT_STREQ(got.name, want.name);
            EXPECT_EQ(got.dataType, want.type);
            EXPECT_EQ(got.isRunTime, want.runTime);
            EXPECT_STREQ(got.defaultString, want.defaultString);
            EXPECT_STREQ(got.description, want.text);
            // These parameters span the full signed 64-bit range, strings and booleans included,
            // unlike the closing definition with its minimum of 0.
            EXPECT_EQ(got.minValue, INT64_MIN);
            EXPECT_EQ(got.maxValue, INT64_MAX);
            // The numeric default stays 0 even where defaultString holds text, such as "##" for
            // in_file_escape_sequence.
            EXPECT_EQ(got.defaultValue, 0);
        }
    }
}

}  // namespace peripheral_records
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
