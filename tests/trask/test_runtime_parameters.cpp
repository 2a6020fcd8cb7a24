// Component runtime parameters: listing, reading and writing parameters through the debug
// interface's parameter behaviours, and the start-up push of run-time values.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "../clocks/ClockBench.h"
#include "framework/skiv/ComponentRuntimeParameters.h"
#include "framework/tq/component/ComponentWithSchedulerAccess.h"
#include "tests/support/ExpectedReports.h"

using namespace ksnapi;

namespace {

// Puts a parameter component between two ends: the debug port, through which the tests list, read
// and write, and a map that stands for the component's run-time values. Bench assembles both and
// captures what is printed while the start-up push runs. Requests come in by name or id and are
// matched against the description table. Values are then taken from the map or from the
// construction parameters, and writes go to the map unless a check or the component refuses them.
SKIVParameterInfo_t describe(uint32_t id, const char* name, uint32_t type, uint32_t runTime,
                             int64_t lo = 0, int64_t hi = 0) {
    return SKIVParameterInfo_t(id, name, type, "", runTime, lo, hi, 0, "");
}

// The fourth argument separates init-time parameters (0) from run-time ones (1): "size" and
// "label" are fixed at construction, the other three can be written. Tests use both the position
// and the id, so the order matters as well.
const SKIVParameterInfo_t kDescriptions[] = {
    describe(0x10000001, "size", SKIV_PARAM_INT, 0, 0, 1000),
    describe(0x10000002, "label", SKIV_PARAM_STRING, 0),
    describe(0x10000003, "level", SKIV_PARAM_INT, 1, 0, 15),
    describe(0x10000004, "verbose", SKIV_PARAM_BOOL, 1),
    describe(0x10000005, "mode", SKIV_PARAM_STRING, 1),
};

// The component's side: run-time values in a map; "mode" refuses "bad".
struct Parameters : tq::ComponentRuntimeParameters {
    Parameters(const tq::TargetInfoEntry& entry, const tq::Params& params, tq::SKIVProtocol* source,
               tq::ComponentWithSchedulerAccess* owner)
        : ComponentRuntimeParameters(entry, params, source, owner) {
        // Has to run in this constructor and not in the base's: the push calls the virtual
        // setRuntimeParameter, which reaches this override, and finds values and sets constructed,
        // only once the base part is finished.
        initFromInitTimeParameters();
    }
    bool getRuntimeParameter(const std::string& name, int64_t& i, std::string& t) override {
        auto it = values.find(name);
        // False means that the component holds no value under this name. "size" and "label" always
        // end here, because only run-time parameters are stored.
        if (it == values.end()) return false;
        i = it->second.first;
        t = it->second.second;
        return true;
    }
    bool setRuntimeParameter(const std::string& name, int64_t i, const std::string& t) override {
        // Logged before the refusal below, so sets lists every attempt while values holds only
        // accepted ones.
        sets.push_back(name + "=" + std::to_string(i) + "/" + t);
        if (t == "bad") return false;
        values[name] = {i, t};
        return true;
    }
    std::map<std::string, std::pair<int64_t, std::string>> values;
    std::vector<std::string> sets;
};

struct Bench {
    // Members are built in declaration order: the simulation must exist before owner takes its
    // address, and parameters comes after everything it is given. On destruction the order is
    // reversed, so it goes before the things it refers to.
    explicit Bench(tq::Params params) : owner("top:dev", &sim) {
        // Must match the length of kDescriptions, since the entry holds only a pointer to the
        // table.
        entry.parameterCount = 5;
        entry.parameters = kDescriptions;
        // The push happens inside the constructor call, so capturing has to begin before it to
        // catch the warnings.
        testing::internal::CaptureStdout();
        parameters = std::make_unique<Parameters>(entry, params, &debugPort, &owner);
        startOutput = testing::internal::GetCapturedStdout();
    }
    clocktest::Simulation sim;
    tq::ComponentWithSchedulerAccess owner;
    tq::TargetInfoEntry entry;
    tq::SKIVProtocol debugPort;  // the debug interface's end
    std::unique_ptr<Parameters> parameters;
    std::string startOutput;
};

tq::Params standardParams() {
    tq::Params p;
    p["size"] = "0x10";
    p["label"] = "uart";
    p["level"] = "3";
    p["verbose"] = "true";
    p["mode"] = "fast";
    return p;
}

}  // namespace

TEST(ComponentRuntimeParameters, ListsAndFindsDescriptions) {
    Bench b(standardParams());
    SKIVParameterInfo_t out[8];
    uint32_t actual = 99;
    EXPECT_EQ(b.debugPort.GetParameters(1, 2, &actual, out), SKIV_STATUS_OK);
    EXPECT_EQ(actual, 2u);
    EXPECT_STREQ(out[0].name, "label");
    EXPECT_STREQ(out[1].name, "level");
    // Fewer records than asked for are not an error: from position 3 only "verbose" and "mode" are
    // left.
    EXPECT_EQ(b.debugPort.GetParameters(3, 8, &actual, out), SKIV_STATUS_OK);
    EXPECT_EQ(actual, 2u);
    // A start equal to the number of parameters is still valid and gives an empty page; one
    // further is an illegal argument.
    EXPECT_EQ(b.debugPort.GetParameters(5, 8, &actual, out), SKIV_STATUS_OK);
    EXPECT_EQ(actual, 0u);
    EXPECT_EQ(b.debugPort.GetParameters(6, 8, &actual, out), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(b.debugPort.GetParameters(0, 8, nullptr, out), SKIV_STATUS_IllegalArgument);

    SKIVParameterInfo_t one;
    EXPECT_EQ(b.debugPort.GetParameterInfo("mode", &one), SKIV_STATUS_OK);
    EXPECT_EQ(one.id, 0x10000005u);
    // Names are compared in full, so "mod" does not find "mode".
    EXPECT_EQ(b.debugPort.GetParameterInfo("mod", &one), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(b.debugPort.GetParameterInfo("mode", nullptr), SKIV_STATUS_IllegalArgument);
}

TEST(ComponentRuntimeParameters, StartUpPushesRunTimeValuesConverted) {
    Bench b(standardParams());
    EXPECT_EQ(b.startOutput, "");
    // Only run-time parameters are pushed, in table order. Each comes with its number and its
    // text: "true" turns into 1, and the string "fast" has the number 0.
    EXPECT_EQ(b.parameters->sets,
              (std::vector<std::string>{"level=3/3", "verbose=1/true", "mode=0/fast"}));
}

TEST(ComponentRuntimeParameters, StartUpReportsMissingAndInvalidValues) {
    qntest::ExpectReports reports("top.dev: ");
    tq::Params p;
    p["level"] = "99";
    p["mode"] = "bad";
    Bench b(p);
    // A failure does not stop the push: 99 exceeds the maximum of 15, the missing "verbose" gives
    // two warnings, and "bad" is refused by the component. "size" and "label" are missing too but
    // bring no warning, as they are not pushed.
    EXPECT_EQ(b.startOutput,
              "WARNING: top.dev: 'level': value is out of range\n\n"
              "WARNING: top.dev: internal error: parameter 'verbose' not found (runtime "
              "parameters will not be properly initialized from init-time params)\n\n"
              "WARNING: top.dev: 'verbose': invalid boolean value\n\n"
              "WARNING: top.dev: 'mode': error while setting parameter\n\n");
}

TEST(ComponentRuntimeParameters, ReadsValuesFromTheComponentOrTheConstructionParameters) {
    Bench b(standardParams());
    SKIVParameterValue_t values[5];
    // The id is the only input needed; the call fills in the type and the value.
    for (int i = 0; i < 5; ++i) values[i].parameterID = kDescriptions[i].id;
    uint32_t actual = 0;
    ASSERT_EQ(b.debugPort.GetParameterValues(5, &actual, values), SKIV_STATUS_OK);
    EXPECT_EQ(actual, 5u);
    // The map has no "size", so the number is converted from the construction text.
    EXPECT_EQ(values[0].intValue, 16);  // "0x10"
    EXPECT_EQ(values[0].dataType, SKIV_PARAM_INT);
    EXPECT_STREQ(values[1].stringValue, "uart");
    EXPECT_EQ(values[2].intValue, 3);
    EXPECT_EQ(values[3].intValue, 1);
    EXPECT_STREQ(values[4].stringValue, "fast");

    // An init-time integer without a construction value stops the list there.
    tq::Params partial = standardParams();
    partial.erase("size");
    Bench c(partial);
    SKIVParameterValue_t two[2];
    // The run-time "level" comes first and succeeds; the init-time "size" then fails, so the count
    // of 1 tells how many records were filled before the stop.
    two[0].parameterID = kDescriptions[2].id;
    two[1].parameterID = kDescriptions[0].id;
    EXPECT_EQ(c.debugPort.GetParameterValues(2, &actual, two), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(actual, 1u);
    two[0].parameterID = 0x777;
    EXPECT_EQ(c.debugPort.GetParameterValues(1, &actual, two), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(actual, 0u);
}

TEST(ComponentRuntimeParameters, WritesRunTimeValuesAndReportsRefusals) {
    Bench b(standardParams());
    SKIVFactoryErrorMessage_t error;
    // Each refusal has its own message, but the code alone is not unique: 11 stands both for an
    // init-time parameter and for a value the component rejects.
    struct Case {
        SKIVParameterValue_t value;
        SKIVReturn_t status;
        uint32_t code;
        const char* message;
    } cases[] = {
        {SKIVParameterValue_t(0x10000003, SKIV_PARAM_INT, 7, ""), SKIV_STATUS_OK, 0, ""},
        {SKIVParameterValue_t(0x999, SKIV_PARAM_INT, 7, ""), SKIV_STATUS_IllegalArgument, 10,
         "unknown parameter ID"},
        {SKIVParameterValue_t(0x10000001, SKIV_PARAM_INT, 7, ""), SKIV_STATUS_IllegalArgument, 11,
         "cannot set init-time parameter"},
        {SKIVParameterValue_t(0x10000003, SKIV_PARAM_INT, 16, ""), SKIV_STATUS_IllegalArgument, 8,
         "value is out of range"},
        {SKIVParameterValue_t(0x10000003, SKIV_PARAM_STRING, 1, ""), SKIV_STATUS_IllegalArgument, 7,
         "type mispatch"},
        {SKIVParameterValue_t(0x10000005, SKIV_PARAM_STRING, 0, "bad"), SKIV_STATUS_IllegalArgument,
         11, "error while setting parameter"},
    };
    for (Case& c : cases) {
        // Cleared for every row, otherwise the successful case could not prove that code and
        // message stay empty, and a leftover could pass for a new report.
        error = SKIVFactoryErrorMessage_t(0, 0, "", 0);
        EXPECT_EQ(b.debugPort.SetParameters(1, &c.value, &error), c.status) << c.message;
        EXPECT_EQ(error.errorCode, c.code) << c.message;
        EXPECT_STREQ(error.message, c.message);
    }
    // Records before a failing one stay set.
    SKIVParameterValue_t two[] = {SKIVParameterValue_t(0x10000003, SKIV_PARAM_INT, 9, "9"),
                                  SKIVParameterValue_t(0x10000001, SKIV_PARAM_INT, 1, "")};
    EXPECT_EQ(b.debugPort.SetParameters(2, two, &error), SKIV_STATUS_IllegalArgument);
    // The error names the record that failed, here the second, while the 9 written by the first
    // remains in the map.
    EXPECT_EQ(error.erroneousParameterId, 0x10000001u);
    EXPECT_EQ(b.parameters->values["level"].first, 9);
    // The single record is valid, so the refusal is due to the missing error pointer. An empty
    // request with a pointer succeeds.
    EXPECT_EQ(b.debugPort.SetParameters(1, two, nullptr), SKIV_STATUS_IllegalArgument);
    EXPECT_EQ(b.debugPort.SetParameters(0, two, &error), SKIV_STATUS_OK);
}
