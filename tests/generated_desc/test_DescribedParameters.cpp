// A described component's parameters: the records and definitions its description yields, the
// members read from the instance's parameters, the accessors by id and the name lookup.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "tests/bus_bench/BusBench.h"
#include "tests/generated_desc/TestPeripheral.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace described_parameters {

using namespace test_peripheral;

// A description whose only use is its records: the warning memory's parameter table.
struct WarningParams : GeneratedComponent {
    // The table passes no type for a parameter: it follows from the member. A bool comes out as
    // SKIV_PARAM_BOOL, an int64_t as SKIV_PARAM_INT and a std::string as SKIV_PARAM_STRING, so
    // changing a member's type changes the definitions expected below.
    bool warn_on_reads, warn_on_writes, abort_on_reads, abort_on_writes;
    int64_t read_data;
    std::string warning;
};
using W = WarningParams;
// The ids are not ascending (0x10000056 comes before 0x10000054), which lets the first test tell
// declaration order from id order. Defaults are given as text, whatever the member's type.
constexpr ParameterSpec kWarningParameters[] = {
    parameter<&W::warn_on_reads>(0x10000056, "warn_on_reads", "true", "Warn on reads"),
    parameter<&W::warn_on_writes>(0x10000057, "warn_on_writes", "true", "Warn on writes"),
    parameter<&W::abort_on_reads>(0x10000054, "abort_on_reads", "false",
                                  "Abort on reads (read 0 if false)"),
    parameter<&W::abort_on_writes>(0x10000055, "abort_on_writes", "false",
                                   "Abort on writes (ignore if false)"),
    parameter<&W::read_data>(0x10000059, "read_data", "0",
                             "Data to return on reads, if not aborting"),
    parameter<&W::warning>(0x10000058, "warning", "Invalid access", "Warning string"),
};
// Kept at namespace scope so that its address stays the same for the whole run: the first test
// asks for its records twice and expects the same object both times.
const ComponentDescription kWarningDescription =
    ComponentDescription("WarningMemory", nullptr, nullptr)
        .record("11.8.59", "Memory that prints warnings, and RAZ/WIs or aborts", "Peripheral")
        .parameters(kWarningParameters);

// Compares one definition field by field. The numeric default and its text are separate arguments
// because a definition carries both: "0x10" is kept as written next to the value 16. runTime is 0
// except for the closing definition.
void expectDefinition(const ksnapi::SKIVParameterInfo_t& d, uint32_t id, const char* name,
                      uint32_t type, int64_t min, int64_t max, int64_t value, const char* text,
                      uint32_t runTime = 0) {
    // A failure below is reported at a line of this helper, so the trace adds which parameter was
    // being compared.
    SCOPED_TRACE(name);
    EXPECT_EQ(d.id, id);
    EXPECT_STREQ(d.name, name);
    EXPECT_EQ(d.dataType, type);
    EXPECT_EQ(d.isRunTime, runTime);
    EXPECT_EQ(d.minValue, min);
    EXPECT_EQ(d.maxValue, max);
    EXPECT_EQ(d.defaultValue, value);
    EXPECT_STREQ(d.defaultString, text);
}

TEST(DescribedParameters, DefinitionsInDeclarationOrderThenTheClosingOne) {
    // Bound by reference, not copied: the last check of this test compares addresses.
    const DescribedRecords& r = describedRecords(kWarningDescription);
    EXPECT_EQ(r.targetInfo.id, 0u);
    EXPECT_STREQ(r.targetInfo.targetName, "WarningMemory");
    EXPECT_STREQ(r.targetInfo.instanceName, "");
    EXPECT_STREQ(r.targetInfo.version, "11.8.59");
    EXPECT_STREQ(r.targetInfo.description, "Memory that prints warnings, and RAZ/WIs or aborts");
    EXPECT_STREQ(r.targetInfo.componentType, "Peripheral");
    // Counts the declared parameters only. The closing definition makes the list one longer, 7
    // entries for 6 parameters.
    EXPECT_EQ(r.targetInfo.numberOfParameters, 6u);
    EXPECT_FALSE(r.targetInfo.executesSoftware);
    EXPECT_EQ(r.targetInfo.isHardwareModel, 0u);
    // ASSERT rather than EXPECT, because the indexing up to 6 below would run past a shorter list.
    ASSERT_EQ(r.definitions.size(), 7u);
    const uint32_t order[] = {0x10000056, 0x10000057, 0x10000054,
                              0x10000055, 0x10000059, 0x10000058};
    for (size_t i = 0; i < 6; ++i) EXPECT_EQ(r.definitions[i].id, order[i]) << i;
    // A parameter declared without a range gets the full int64_t range, even a flag. The text
    // "true" becomes the numeric default 1.
    expectDefinition(r.definitions[0], 0x10000056, "warn_on_reads", ksnapi::SKIV_PARAM_BOOL,
                     INT64_MIN, INT64_MAX, 1, "true");
    expectDefinition(r.definitions[2], 0x10000054, "abort_on_reads", ksnapi::SKIV_PARAM_BOOL,
                     INT64_MIN, INT64_MAX, 0, "false");
    expectDefinition(r.definitions[4], 0x10000059, "read_data", ksnapi::SKIV_PARAM_INT, INT64_MIN,
                     INT64_MAX, 0, "0");
    // For a string the numeric default is 0 and the real default is found only in defaultString.
    expectDefinition(r.definitions[5], 0x10000058, "warning", ksnapi::SKIV_PARAM_STRING, INT64_MIN,
                     INT64_MAX, 0, "Invalid access");
    // The closing definition has id 0, an empty name and an empty range, with its minimum 0 above
    // its maximum -1. It is also the one expected with isRunTime 1.
    expectDefinition(r.definitions[6], 0, "", ksnapi::SKIV_PARAM_BOOL, 0, -1, 0, "0", 1);
    // The same objects on every query.
    EXPECT_EQ(&describedRecords(kWarningDescription), &r);
}

TEST(DescribedParameters, RangesDefaultsAndLongTexts) {
    const DescribedRecords& r = describedRecords(Component__TestPeripheral::description);
    // Five parameters and the closing definition.
    ASSERT_EQ(r.definitions.size(), 6u);
    expectDefinition(r.definitions[1], kDividerId, "divider", ksnapi::SKIV_PARAM_INT, 1, 0x100,
                     0x10, "0x10");
    expectDefinition(r.definitions[2], kOffsetId, "offset", ksnapi::SKIV_PARAM_INT, -8, 8, -2,
                     "-2");
    // 0x100000000 is 2 to the power 32, one more than 32 bits can hold, so the default has to be
    // parsed at 64 bits.
    expectDefinition(r.definitions[3], kSizeId, "size", ksnapi::SKIV_PARAM_INT, INT64_MIN,
                     INT64_MAX, 0x100000000, "0x100000000");

    // A text longer than a record field is cut and stays terminated.
    const std::string longText(3000, 'x');
    ksnapi::SKIVParameterInfo_t cut(1, longText.c_str(), 3, longText.c_str(), 0, 0, 0, 0,
                                    longText.c_str());
    // 1023 of the 3000 characters remain, leaving one byte for the terminator in a field of 1024.
    // Building a std::string from the field depends on that terminator.
    EXPECT_EQ(std::string(cut.name).size(), 1023u);
    EXPECT_EQ(std::string(cut.description).size(), 1023u);
    EXPECT_EQ(std::string(cut.defaultString).size(), 1023u);
}

class PeripheralParameters : public ::testing::Test {
  protected:
    // Each call replaces the component, so a reference returned by an earlier call dangles
    // afterwards. Without arguments the component is built from an empty bag and takes its
    // declared defaults.
    Component__TestPeripheral& make(const tq::Params& params = {}) {
        component = std::make_unique<Component__TestPeripheral>("top.per", &bench.context, params);
        return *component;
    }
    // Declared before the component, so it is destroyed after it: the component was given the
    // address of this bench's context.
    busbench::BusBench bench;
    std::unique_ptr<Component__TestPeripheral> component;
};

TEST_F(PeripheralParameters, MembersFromTheBagWithDefaultsAndClamps) {
    Component__TestPeripheral& d = make();
    EXPECT_TRUE(d.enable);
    EXPECT_EQ(d.divider, 0x10u);
    EXPECT_EQ(d.offset, -2);
    EXPECT_EQ(d.size, 0x100000000u);
    EXPECT_EQ(d.label, "dev");

    tq::Params params;
    params["enable"] = "false";
    params["divider"] = "0x1000";  // above the range
    params["offset"] = "-100";     // below it
    params["size"] = "0x1FFFFFFFF";
    params["label"] = "";  // present, even empty
    // This destroys the component behind d. Only e may be used from here on.
    Component__TestPeripheral& e = make(params);
    EXPECT_FALSE(e.enable);
    // 0x1000 is brought down to the maximum 0x100, and below, -100 is brought up to the minimum
    // -8. Values outside the range are neither refused nor replaced by the default.
    EXPECT_EQ(e.divider, 0x100u);
    EXPECT_EQ(e.offset, -8);
    EXPECT_EQ(e.size, 0x1FFFFFFFFu);
    // An entry that is present but empty wins over the default "dev"; only a missing entry yields
    // the default.
    EXPECT_EQ(e.label, "");
}

TEST_F(PeripheralParameters, MapAndDescriptionsFromTheOwnFactoryEntry) {
    Component__TestPeripheral& d = make();
    const auto& names = d.parameterNames();
    // Five and not six: the closing definition is not part of the map, nor of the component's own
    // descriptions below.
    ASSERT_EQ(names.size(), 5u);
    EXPECT_EQ(names.at(kEnableId), "enable");
    EXPECT_EQ(names.at(kLabelId), "label");
    ASSERT_EQ(d.ownParameterDescriptions().size(), 5u);
    EXPECT_EQ(d.ownParameterDescriptions()[0].id, kEnableId);
    EXPECT_EQ(d.ownParameterDescriptions()[4].id, kLabelId);
}

TEST_F(PeripheralParameters, NameLookup) {
    Component__TestPeripheral& d = make();
    EXPECT_EQ(d.parameterIdFromName("divider"), kDividerId);
    EXPECT_EQ(d.parameterIdFromName("label"), kLabelId);
    // An empty name has its own answer, all ones, and does not match the closing definition, whose
    // name is empty and whose id is 0. An unknown name gives 0.
    EXPECT_EQ(d.parameterIdFromName(""), 0xFFFFFFFFu);
    EXPECT_EQ(d.parameterIdFromName("nothing"), 0u);
    // The lookup distinguishes upper and lower case.
    EXPECT_EQ(d.parameterIdFromName("Divider"), 0u);
}

TEST_F(PeripheralParameters, IntegerAccessorsByStorageKind) {
    Component__TestPeripheral& d = make();
    struct Case {
        uint32_t id;
        int64_t written;
        int64_t readBack;
    };
    // The stored width decides what survives. For the signed member, 0x180000000 keeps the low 32
    // bits 0x80000000, which read back as INT32_MIN. For the flag, 0x100000000 has 32 zero low
    // bits and still gives 1, so the comparison with 0 must see all 64 bits.
    const Case cases[] = {
        {kDividerId, 0x1FFFFFFFF, 0xFFFFFFFF},  // unsigned 32: the low 32 bits, zero-extended
        {kDividerId, 0xFFFFFFFF, 0xFFFFFFFF},   //
        {kOffsetId, 0xFFFFFFFF, -1},            // signed 32: sign-extended
        {kOffsetId, 0x180000000, INT32_MIN},    //
        {kSizeId, 0x1FFFFFFFF, 0x1FFFFFFFF},    // wide: the whole value
        {kSizeId, -1, -1},                      //
        {kEnableId, 2, 1},                      // flag: value != 0
        {kEnableId, 0x100000000, 1},            //
        {kEnableId, 0, 0},                      //
        {kDividerId, 12, 12},                   // no range check here
    };
    for (const Case& c : cases) {
        int64_t value = c.written;
        EXPECT_EQ(d.parameter_write_func(c.id, &value), 0u) << std::hex << c.id;
        // A start value that no case expects, so a read that reports success without storing
        // anything fails the comparison.
        int64_t read = 0x5A5A;
        EXPECT_EQ(d.parameter_read_func(c.id, &read), 0u);
        EXPECT_EQ(read, c.readBack) << std::hex << c.id << " " << c.written;
    }
    d.divider = 0x10;
    int64_t v = 0x1FFFFFFFF;
    d.parameter_write_func(kDividerId, &v);
    // The member itself holds 0xFFFFFFFF although the declared maximum is 0x100: the clamping done
    // at construction does not apply to this accessor.
    EXPECT_EQ(d.divider, 0xFFFFFFFFu);
}

TEST_F(PeripheralParameters, RejectedIdsPrintTheirLineAndChangeNothing) {
    Component__TestPeripheral& d = make();
    std::string text;
    struct Case {
        const char* function;
        uint32_t id;
        std::function<uint32_t()> call;
    };
    int64_t value = 7;
    // An id of the wrong kind is refused just like an unknown one: the integer read rejects the
    // string parameter kLabelId, and the string read rejects the integer parameter kDividerId. The
    // lambdas capture by reference, so d, value and text must outlive this array.
    const Case cases[] = {
        {"parameter_read_func", kLabelId, [&] { return d.parameter_read_func(kLabelId, &value); }},
        {"parameter_write_func", 0x10000999,
         [&] { return d.parameter_write_func(0x10000999, &value); }},
        {"parameter_read_string_func", kDividerId,
         [&] { return d.parameter_read_string_func(kDividerId, text); }},
        {"parameter_write_string_func", 0x90000001,
         [&] { return d.parameter_write_string_func(0x90000001, text); }},
    };
    for (const Case& c : cases) {
        // Captured anew for each case, so that each message is compared by itself.
        testing::internal::CaptureStdout();
        EXPECT_EQ(c.call(), 1u);
        char expected[160];
        std::snprintf(expected, sizeof expected,
                      "error: Component__TestPeripheral::%s: undefined parameter id '0x%08x'\n",
                      c.function, c.id);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), expected);
    }
    // The refused read left the caller's variable alone, and the members still hold their
    // defaults.
    EXPECT_EQ(value, 7);
    EXPECT_EQ(d.label, "dev");
    EXPECT_EQ(d.divider, 0x10u);

    // A null value: 3 and silence, whatever the id.
    testing::internal::CaptureStdout();
    EXPECT_EQ(d.parameter_read_func(kDividerId, nullptr), 3u);
    // The null check comes before the id lookup: an unknown id with a null pointer returns 3, not
    // 1, and prints nothing.
    EXPECT_EQ(d.parameter_read_func(0x12345678, nullptr), 3u);
    EXPECT_EQ(d.parameter_write_func(0x12345678, nullptr), 3u);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(PeripheralParameters, TextAccessors) {
    Component__TestPeripheral& d = make();
    std::string text = "other";
    EXPECT_EQ(d.parameter_write_string_func(kLabelId, text), 0u);
    EXPECT_EQ(d.label, "other");
    std::string out;
    EXPECT_EQ(d.parameter_read_string_func(kLabelId, out), 0u);
    EXPECT_EQ(out, "other");
    // Onto itself: unchanged.
    EXPECT_EQ(d.parameter_write_string_func(kLabelId, d.label), 0u);
    // The source was the very member being written, so a write that cleared its target before
    // copying would leave an empty label.
    EXPECT_EQ(d.label, "other");
}

TEST(DescribedParameters, AComponentWithoutParametersRejectsEveryId) {
    busbench::NullContext context;
    Component__TestBare bare("top.bare", &context, {});
    // Only the closing definition is left when no parameter is declared.
    EXPECT_EQ(describedRecords(Component__TestBare::description).definitions.size(), 1u);
    int64_t value = 0;
    std::string text;
    testing::internal::CaptureStdout();
    EXPECT_EQ(bare.parameter_read_func(1, &value), 1u);
    EXPECT_EQ(bare.parameter_write_func(2, &value), 1u);
    EXPECT_EQ(bare.parameter_read_string_func(3, text), 1u);
    EXPECT_EQ(bare.parameter_write_string_func(4, text), 1u);
    // Returns 3 without a message, so the five calls leave only four lines in the captured text.
    EXPECT_EQ(bare.parameter_write_func(4, nullptr), 3u);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "error: Component__TestBare::parameter_read_func: undefined parameter id '0x00000001'\n"
        "error: Component__TestBare::parameter_write_func: undefined parameter id '0x00000002'\n"
        "error: Component__TestBare::parameter_read_string_func: undefined parameter id "
        "'0x00000003'\n"
        "error: Component__TestBare::parameter_write_string_func: undefined parameter id "
        "'0x00000004'\n");
}

}  // namespace described_parameters
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
