// The step add-on: unit checks, argument order and the three delegates.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceStep.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::TestServiceHost;

namespace {

// A model that steps instructions only.
class StepBench : public ::testing::Test {
  protected:
    // The delegates are bound to this fixture object, so the fields below play the part of the
    // model's state.
    void SetUp() override {
        step.setStepSetupDelegate(StepSetupDelegate::bind<StepBench, &StepBench::setup>(this));
        step.setRemainingStepsDelegate(
            StepCountDelegate::bind<StepBench, &StepBench::remainingSteps>(this));
        step.setStepCounterDelegate(StepCountDelegate::bind<StepBench, &StepBench::counter>(this));
    }
    // Only "instruction" is known here, although the add-on also lets "cycle" through. A cycle
    // request thus passes the add-on's own check and fails in the model, which yields a different
    // message under the same error code.
    OrviErrorCode setup(uint64_t steps, const std::string& unit) {
        if (unit != "instruction") return E_unit_not_supported;
        remaining = steps;
        return E_ok;
    }
    OrviErrorCode remainingSteps(uint64_t& out, const std::string& unit) {
        if (unit != "instruction") return E_unit_not_supported;
        out = remaining;
        return E_ok;
    }
    // The unit is ignored, so "cycle" succeeds for this function alone.
    OrviErrorCode counter(uint64_t& out, const std::string&) {
        // This is 2^64 - 16, expected below as 18446744073709551600. A signed or floating-point
        // conversion on the way out would change it.
        out = 0xFFFFFFFFFFFFFFF0;
        return E_ok;
    }

    TestServiceHost host;
    OrviInstanceStep step{&host};
    // No row expects 99, so reading it back would reveal a step_setup that never reached the
    // model.
    uint64_t remaining = 99;
};

TEST_F(StepBench, UnitsArgumentsAndDelegates) {
    EXPECT_EQ(host.order, (std::vector<std::string>{"step_setup", "step_getRemainingSteps",
                                                    "step_getStepCounterValue"}));
    EXPECT_EQ(host.owners["step_setup"], "OrviInstanceStep");
    // The rows share one fixture and run in order, since each successful step_getRemainingSteps
    // row reads what the step_setup row before it stored. Units are case sensitive. The row with a
    // bogus unit and no steps shows that a missing argument is reported before the unit is judged.
    struct Case {
        const char* fn;
        const char* params;
        const char* answer;
    } cases[] = {
        {"step_setup", "{steps:3,unit:'instruction'}", "null"},
        {"step_getRemainingSteps", "{unit:'instruction'}", "3"},
        {"step_setup", "{steps:0,unit:'instruction'}", "null"},
        {"step_getRemainingSteps", "{unit:'instruction'}", "0"},
        {"step_setup", "{steps:1,unit:'Instruction'}",
         "error 0xE126: The unit must be one of instruction or cycle"},
        {"step_getRemainingSteps", "{unit:'cycles'}",
         "error 0xE126: The unit must be one of instruction or cycle"},
        {"step_setup", "{unit:'bogus'}", "error 0xE11A: Missing mandatory argument."},
        {"step_setup", "{steps:1,unit:'cycle'}",
         "error 0xE126: Failed to set the remaining step count"},
        {"step_getRemainingSteps", "{unit:'cycle'}",
         "error 0xE126: Failed to get the remaining step count"},
        {"step_getStepCounterValue", "{unit:'cycle'}", "18446744073709551600"},
        {"step_getStepCounterValue", "{}", "error 0xE11A: Missing mandatory argument."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host.call(c.fn, c.params).json(), c.answer) << c.fn << c.params;
}

// The texts are those of a failing delegate; only the code, 0xE13B, tells that no delegate was
// set.
TEST(StepDefaults, WithoutDelegatesEveryFunctionIsNotImplemented) {
    TestServiceHost host;
    OrviInstanceStep step(&host);
    EXPECT_EQ(host.call("step_setup", "{steps:1,unit:'instruction'}").error(),
              "error 0xE13B: Failed to set the remaining step count");
    EXPECT_EQ(host.call("step_getRemainingSteps", "{unit:'instruction'}").error(),
              "error 0xE13B: Failed to get the remaining step count");
    EXPECT_EQ(host.call("step_getStepCounterValue", "{unit:'cycle'}").error(),
              "error 0xE13B: Failed to get the step count");
    // The constructor has already attached the add-on to the host, and attaching it a second time
    // throws.
    EXPECT_THROW(step.attachTo(host), OrviInternalError);
}

}  // namespace
