// The debuggable-state and per-instance execution add-ons: the flag goes to and comes from
// the model's delegates.
#include <gtest/gtest.h>

#include "debug/orvi/services/OrviInstanceDebuggableState.h"
#include "tests/orvi_services/ServiceTestHost.h"

using namespace orvi::r0master;
using orvi::r0master::test::TestServiceHost;

namespace {

// Stands in for the model behind both add-ons. The flag is stored and returned even when code is
// an error, so a test can make a delegate fail without changing what it records. The delegates
// point at this object, so the add-on must not call them once it is gone.
struct FlagModel {
    OrviErrorCode set(bool value) {
        sets.push_back(value);
        flag = value;
        return code;
    }
    OrviErrorCode get(bool& out) {
        out = flag;
        return code;
    }
    // A template because the two add-on classes share the setter names and the delegate types.
    template <class AddOn>
    void install(AddOn& addOn) {
        addOn.setSetDelegate(FlagSetDelegate::bind<FlagModel, &FlagModel::set>(this));
        addOn.setGetDelegate(FlagGetDelegate::bind<FlagModel, &FlagModel::get>(this));
    }
    std::vector<bool> sets;
    bool flag = false;
    OrviErrorCode code = E_ok;
};

TEST(DebuggableState, RequestDefaultsToTrueAndAcknowledgeAsksTheModel) {
    TestServiceHost host;
    OrviInstanceDebuggableState state(&host);
    EXPECT_EQ(host.order, (std::vector<std::string>{"debuggableState_setRequest",
                                                    "debuggableState_getAcknowledge"}));
    // The functions are registered even without delegates, and then answer with 0xE13B.
    EXPECT_EQ(host.call("debuggableState_setRequest").error(),
              "error 0xE13B: Failed to set debuggable-state-request flag");
    EXPECT_EQ(host.call("debuggableState_getAcknowledge").error(),
              "error 0xE13B: Failed to get debuggable-state-acknowledged flag");
    FlagModel model;
    model.install(state);
    EXPECT_EQ(host.call("debuggableState_setRequest").json(), "null");
    EXPECT_EQ(host.call("debuggableState_getAcknowledge").json(), "true");
    EXPECT_EQ(host.call("debuggableState_setRequest", "{request:false}").json(), "null");
    EXPECT_EQ(host.call("debuggableState_getAcknowledge").json(), "false");
    // The first call gave no request member, so it set true; the second passed false.
    EXPECT_EQ(model.sets, (std::vector<bool>{true, false}));
    // A number is not taken as a flag, not even a nonzero one.
    EXPECT_EQ(host.call("debuggableState_setRequest", "{request:3}").code,
              E_argument_type_mismatch);

    TestServiceHost other;
    // Caught by hand because the message is compared, which EXPECT_THROW alone does not do.
    try {
        state.attachTo(other);
        ADD_FAILURE() << "attached twice";
    } catch (const OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(), "DebuggableState add-on already attached to an OrviInstance");
    }
    // The refusal must come before anything is registered, so the second host stays empty.
    EXPECT_TRUE(other.functions.empty());
}

TEST(PerInstanceExecution, EnableIsRequiredAndTheStateIsAnObject) {
    TestServiceHost host;
    OrviInstancePerInstanceExecution execution(&host);
    EXPECT_EQ(host.owners["perInstanceExecution_getState"], "OrviInstancePerInstanceExecution");
    FlagModel model;
    model.install(execution);
    EXPECT_EQ(host.call("perInstanceExecution_setState").error(),
              "error 0xE11A: Missing mandatory argument.");
    // Unlike request above, enable has no default, and the model is not called when it is missing.
    EXPECT_TRUE(model.sets.empty());
    EXPECT_EQ(host.call("perInstanceExecution_setState", "{enable:true}").json(), "null");
    EXPECT_EQ(host.call("perInstanceExecution_getState").json(), "{\"enable\":true}");
    // From here both delegates report an error, and each function answers with its own message.
    model.code = E_io_error;
    EXPECT_EQ(host.call("perInstanceExecution_setState", "{enable:false}").message,
              "Failed to set execution state");
    EXPECT_EQ(host.call("perInstanceExecution_getState").message, "Failed to get execution state");
}

}  // namespace
