// The parameter definitions the factories of the memory devices and the GPIO loop-back rig list
// for the component itself: ids, names, types, ranges, defaults and descriptions, in order.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "models/gpio/GPIO1_Connection_Test.h"
#include "models/gpio/GPIO_Connection_Test.h"
#include "models/gpio/GPIO_Port_Transfer.h"
#include "models/memory/RAMDevice.h"
#include "models/memory/WarningMemory.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace parameter_definitions {

// These aliases hold the API's type codes as uint32_t, the type of Definition::type, so every
// table row can be compared directly with a listed parameter's dataType.
constexpr uint32_t kText = ksnapi::SKIV_PARAM_STRING, kFlag = ksnapi::SKIV_PARAM_BOOL,
                   kInt = ksnapi::SKIV_PARAM_INT;

// One expected parameter. The run-time flag and the value range have no field here because the
// test expects the same ones of every row: not run-time, and the full int64_t range.
struct Definition {
    uint32_t id;
    const char* name;
    uint32_t type;
    // A text parameter has 0 here and carries its real default in defaultString, as "warning" does
    // with "Invalid access".
    int64_t defaultValue;
    // Compared as text, so the spelling counts: "0xdfdfdfcf" has to be lower-case hex, while
    // read_data's default is a plain "0".
    const char* defaultString;
    const char* description;
};

const Definition kGpioTest[] = {
    {0x10000069, "GPIO_test_enable", kFlag, 0, "false", "Enable GPIO connection test"},
};
// The size default is 2^32, one more than 32 bits can hold, which is why defaultValue is 64 bits
// wide. It also keeps the fill patterns positive although their top bit is set.
const Definition kRam[] = {
    {0x10000073, "size", kInt, 0x100000000, "0x100000000", "Memory Size"},
    {0x1000006a, "fill1", kInt, 0xDFDFDFCF, "0xdfdfdfcf",
     "Fill pattern 1, initialise memory at start of simulation with alternating fill1, fill2 "
     "pattern"},
    {0x1000006b, "fill2", kInt, 0xCFDFDFDF, "0xcfdfdfdf",
     "Fill pattern 2, initialise memory at start of simulation with alternating fill1, fill2 "
     "pattern"},
};
// Rows stand in listing order, not id order (56, 57, 54, 55, 59, 58), and the test compares by
// index. Sorting them would break it.
const Definition kWarning[] = {
    {0x10000056, "warn_on_reads", kFlag, 1, "true", "Warn on reads"},
    {0x10000057, "warn_on_writes", kFlag, 1, "true", "Warn on writes"},
    {0x10000054, "abort_on_reads", kFlag, 0, "false", "Abort on reads (read 0 if false)"},
    {0x10000055, "abort_on_writes", kFlag, 0, "false", "Abort on writes (ignore if false)"},
    {0x10000059, "read_data", kInt, 0, "0", "Data to return on reads, if not aborting"},
    {0x10000058, "warning", kText, 0, "Invalid access", "Warning string"},
};

// N is deduced from the table, so a row added there raises the expected parameter count with no
// other change.
template <size_t N>
std::vector<Definition> rows(const Definition (&table)[N]) {
    return {table, table + N};
}

TEST(ParameterDefinitions, OwnListingsHoldTheDefinitionsInOrder) {
    const struct {
        const ComponentDescription* component;
        std::vector<Definition> expected;
    } cases[] = {
        {&Component__GPIO_Port_Transfer::description, rows(kGpioTest)},
        {&Component__GPIO1_Connection_Test::description, rows(kGpioTest)},
        {&Component__GPIO_Connection_Test::description, rows(kGpioTest)},
        {&Component__RAMDevice::description, rows(kRam)},
        {&Component__WarningMemory::description, rows(kWarning)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.component->name);
        tq::ComponentFactory* factory = c.component->getFactory();
        const tq::TargetInfoEntry* own = factory->findTargetInfo("");
        ASSERT_NE(own, nullptr);
        // Has to stop the test on a mismatch: the loop below indexes own->parameters by the
        // expected count and would run past a shorter listing.
        ASSERT_EQ(own->parameterCount, c.expected.size());
        for (size_t i = 0; i < c.expected.size(); ++i) {
            const Definition& e = c.expected[i];
            const ksnapi::SKIVParameterInfo_t& p = own->parameters[i];
            SCOPED_TRACE(e.name);
            EXPECT_EQ(p.id, e.id);
            EXPECT_STREQ(p.name, e.name);
            EXPECT_EQ(p.dataType, e.type);
            EXPECT_EQ(p.isRunTime, 0u);
            EXPECT_EQ(p.minValue, std::numeric_limits<int64_t>::min());
            EXPECT_EQ(p.maxValue, std::numeric_limits<int64_t>::max());
            EXPECT_EQ(p.defaultValue, e.defaultValue);
            EXPECT_STREQ(p.defaultString, e.defaultString);
            EXPECT_STREQ(p.description, e.description);
        }
        // Released only after the last read of own and its parameters, which were obtained through
        // this factory.
        factory->release();
    }
}

}  // namespace parameter_definitions
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
