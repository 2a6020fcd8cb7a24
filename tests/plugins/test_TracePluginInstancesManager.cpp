// The instances manager: parameter interfaces as debug targets, registration with the
// simulation and the single release.
#include <gtest/gtest.h>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/TracePluginInstancesManager.h"
#include "tests/plugins/PluginTestSupport.h"

using plugintest::ScopedEnv;

namespace {

// Stands in for a plug-in and records what the manager does to it. The status is what registration
// answers, and the parameters flag decides whether the instance offers its parameter interface at
// all.
class FakeInstance : public PXT::v0::PluginInstance, public ksnapi::ParameterInterface {
  public:
    FakeInstance(const char* name, uint32_t status, bool parameters)
        : name_(name), status_(status), parameters_(parameters) {}

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        // The cast picks the ParameterInterface base, so the pointer handed out is the one reached
        // through that base. Other names get null, and the requested revision is not looked at.
        if (parameters_ && std::string(name) == "ParameterInterface0")
            return static_cast<ksnapi::ParameterInterface*>(this);
        return nullptr;
    }
    uint32_t RegisterSimulation(ksnapi::CAInterface* simulation) override {
        // Counted before the null check, so a registration without a simulation is counted too.
        registered++;
        if (!simulation) return status_;
        // The three flags are overwritten by each call that has a simulation, so they describe the
        // latest registration only. The last one asks the registry for its own base interface and
        // expects the very same address back.
        sawComponents = simulation->ObtainInterface("tq.ComponentRegistry", 0, nullptr) != nullptr;
        sawTrace = simulation->ObtainInterface("SystemTraceInterface1", 0, nullptr) != nullptr;
        sawSelf = simulation->ObtainInterface("ksnapi.CAInterface", 0, nullptr) == simulation;
        return status_;
    }
    // Only counts, because the tests keep these objects on the stack and a real deletion would be
    // wrong. The count also shows whether a release is repeated.
    void Release() override { released++; }
    // The pointer refers to the member string and stays valid only while the instance exists.
    const char* GetName() override { return name_.c_str(); }

    ksnapi::SKIVReturn_t GetParameters(uint32_t, uint32_t, uint32_t* actual,
                                       ksnapi::SKIVParameterInfo_t*) override {
        *actual = 42;
        // Zero together with the marker value 42 identifies this method. The other three parameter
        // methods answer 4, so a call sent to the wrong one would be noticed. The count pointer is
        // written without a check and must not be null.
        return 0;
    }
    ksnapi::SKIVReturn_t GetParameterInfo(const char*, ksnapi::SKIVParameterInfo_t*) override {
        return 4;
    }
    ksnapi::SKIVReturn_t GetParameterValues(uint32_t, uint32_t*,
                                            ksnapi::SKIVParameterValue_t*) override {
        return 4;
    }
    ksnapi::SKIVReturn_t SetParameters(uint32_t, ksnapi::SKIVParameterValue_t*,
                                       ksnapi::SKIVFactoryErrorMessage_t*) override {
        return 4;
    }

    int registered = 0;
    int released = 0;
    bool sawComponents = false;
    bool sawTrace = false;
    bool sawSelf = false;

  private:
    std::string name_;
    uint32_t status_;
    bool parameters_;
};

// The simulation's global registry with its component registry and, optionally, the trace
// registry component.
struct TracePluginInstancesManagerSimulation {
    // The registries hold pointers to one another, and each is declared before the one that refers
    // to it. Destruction runs in reverse, so none of them outlives something it points to.
    ksnapi::CAInterfaceRegistry systemTrace{"systemTrace", false};
    ksnapi::CAInterfaceRegistry pxt{"pxt", false};
    tq::SimpleComponentRegistry components{nullptr};
    ksnapi::CAInterfaceRegistry global{"global", false};
    explicit TracePluginInstancesManagerSimulation(bool withTrace) {
        pxt.RegisterInterface("SystemTraceInterface1", 0, &systemTrace);
        // Without the trace option the pxt registry still exists but is not registered as a
        // component. The lookup then breaks at "pxtRegistry", after the component registry itself
        // has been found.
        if (withTrace) components.registerComponent("pxtRegistry", &pxt);
        global.RegisterInterface("tq.ComponentRegistry", 0, &components);
    }
};

}  // namespace

TEST(TracePluginInstancesManager, StatusNames) {
    // Besides known codes, the rows probe a number just past a named one, a large one and a
    // negative one. All three give the fallback text rather than null.
    const std::pair<int64_t, const char*> cases[] = {
        {0, "OK"},         {1, "GeneralError"},      {3, "IllegalArgument"},
        {8, "TargetBusy"}, {11, "PermissionDenied"}, {12, "(unknown)"},
        {40, "(unknown)"}, {-1, "(unknown)"},
    };
    for (const auto& c : cases) EXPECT_STREQ(tq::pluginStatusName(c.first), c.second) << c.first;
}

TEST(TracePluginInstancesManager, EmptyListRegistersQuietly) {
    ScopedEnv v1("QN_PLUGINS_VERBOSE", nullptr);
    ScopedEnv v2("QN_TRACE_PLUGINS_VERBOSE", nullptr);
    TracePluginInstancesManagerSimulation simulation(true);
    tq::TracePluginInstancesManager manager({});
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // Having nothing to register counts as success, and neither output stream receives a line.
    EXPECT_TRUE(manager.RegisterInstances(&simulation.global));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(TracePluginInstancesManager, EveryInstanceIsTriedAndFailuresNamed) {
    ScopedEnv v1("QN_PLUGINS_VERBOSE", "0");  // present counts, whatever the value
    FakeInstance good("TRACE.good", 0, false), bad("TRACE.bad", 1, false),
        odd("TRACE.odd", 40, false);
    TracePluginInstancesManagerSimulation simulation(true);
    // The failing instance comes first on purpose: the good one after it is registered only if the
    // loop carries on after an error.
    tq::TracePluginInstancesManager manager({&bad, &good, &odd});
    EXPECT_TRUE(manager.verbose());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    // One failure is enough to make the overall result false, although the good instance was
    // registered and reported on standard output. The closing "aborting" line appears once, after
    // the whole list has been tried.
    EXPECT_FALSE(manager.RegisterInstances(&simulation.global));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Successfully registered plugin \"TRACE.good\" with simulation.\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "RegisterSimulation() call of plugin instance \"TRACE.bad\" returned error "
              "SKIV_STATUS_GeneralError.\n"
              "RegisterSimulation() call of plugin instance \"TRACE.odd\" returned error "
              "SKIV_STATUS_(unknown).\n"
              "Error in plugin detected, aborting.\n");
    for (FakeInstance* i : {&good, &bad, &odd}) {
        EXPECT_EQ(i->registered, 1);
        EXPECT_TRUE(i->sawComponents);
        EXPECT_TRUE(i->sawTrace);
        EXPECT_TRUE(i->sawSelf);
    }

    manager.releaseInstances();
    // The second call must find nothing left to release, which is why each count below is 1 and
    // not 2.
    manager.releaseInstances();
    for (FakeInstance* i : {&good, &bad, &odd}) EXPECT_EQ(i->released, 1);
}

TEST(TracePluginInstancesManager, MissingInterfacesAreReported) {
    ScopedEnv v1("QN_PLUGINS_VERBOSE", nullptr);
    ScopedEnv v2("QN_TRACE_PLUGINS_VERBOSE", nullptr);
    FakeInstance one("TRACE.one", 0, false);
    TracePluginInstancesManagerSimulation simulation(false);
    tq::TracePluginInstancesManager manager({&one});
    testing::internal::CaptureStderr();
    // A missing trace component is reported but does not fail the registration. The instance is
    // still called and finds the component registry, just not the trace interface.
    EXPECT_TRUE(manager.RegisterInstances(&simulation.global));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TracePluginInstancesManager::AddInterface(): component 'pxtRegistry' not found\n");
    EXPECT_TRUE(one.sawComponents);
    EXPECT_FALSE(one.sawTrace);

    ksnapi::CAInterfaceRegistry bare("bare", false);
    tq::TracePluginInstancesManager second({&one});
    testing::internal::CaptureStderr();
    // A registry without a component registry gives two messages, one from the failed lookup and
    // one from the step that needed its result. Registration still returns true, because the
    // instance itself answers 0.
    EXPECT_TRUE(second.RegisterInstances(&bare));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TracePluginInstancesManager::AddInterface(): interface 'tq.ComponentRegistry' not "
              "found (in component (global interface registry))\n"
              "TracePluginInstancesManager::AddInterface(): component registry not found in "
              "global interface registry\n");

    ksnapi::CAInterfaceRegistry target("target", false);
    testing::internal::CaptureStderr();
    // With a null third argument the message calls the source "(global interface registry)", even
    // though the pxt registry is passed here.
    tq::TracePluginInstancesManager::AddInterface(&target, &simulation.pxt, nullptr, "Nothing", 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "TracePluginInstancesManager::AddInterface(): interface 'Nothing' not found (in "
              "component (global interface registry))\n");
    tq::TracePluginInstancesManager::AddInterface(&target, &simulation.pxt, nullptr,
                                                  "SystemTraceInterface1", 0);
    // The target hands out the same object as the source, so AddInterface passes on the pointer
    // and makes no copy of the interface.
    EXPECT_EQ(target.ObtainInterface("SystemTraceInterface1", 0, nullptr), &simulation.systemTrace);
}

TEST(TracePluginInstancesManager, ParameterInterfacesBecomeAdapters) {
    // An empty value is enough to switch the messages on, since the variable only has to be
    // present.
    ScopedEnv v1("QN_TRACE_PLUGINS_VERBOSE", "");
    FakeInstance plain("TRACE.plain", 0, false), withParams("TRACE.params", 0, true);
    tq::TracePluginInstancesManager manager({&plain, &withParams});
    testing::internal::CaptureStdout();
    // The plain instance offers no parameter interface, so it gets neither an entry nor a message.
    // The list can therefore be shorter than the list of instances, and an index into one does not
    // fit the other.
    const auto& entries = manager.getParameterInterfaces();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Adding SKIV interface for plugin TRACE.params\n");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].first, "TRACE.params");
    uint32_t actual = 0;
    // The result 0 and the count 42 can come only from the fake's GetParameters, which shows that
    // the adapter forwards the call to the instance.
    EXPECT_EQ(entries[0].second->SKIVGetParameters(0, 1, &actual, nullptr), 0u);
    EXPECT_EQ(actual, 42u);
    EXPECT_EQ(manager.getParameterInterface(0), entries[0].second);
    // An index past the end gives null rather than an error, so callers can count upwards until
    // they meet it.
    EXPECT_EQ(manager.getParameterInterface(1), nullptr);
    // A second request gives the same list.
    EXPECT_EQ(&manager.getParameterInterfaces(), &entries);
    EXPECT_EQ(manager.getParameterInterfaces().size(), 1u);
    // The test frees the adapter while the manager still lists it, so it relies on the manager not
    // deleting it. Nothing may use the entry after this point.
    delete entries[0].second;
}
