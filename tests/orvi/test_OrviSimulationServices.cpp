// The services holder, the simulation-time service and the simulation service on an instance
// over the in-process hub, with a recording event add-on.
#include <gtest/gtest.h>

#include "OrviTestHub.h"
#include "protocol/orvi/OrviInstanceSimulation.h"
#include "protocol/orvi/OrviInstanceSimulationTime.h"
#include "protocol/orvi/OrviRequest.h"

using namespace orvitest;

namespace {

using BreakpointAddOn = CountingAddOn<OrviInstanceServices::kBreakpoint>;
using TableAddOn = CountingAddOn<OrviInstanceServices::kTable>;

// The engine's instance and a client instance, the event add-on installed.
struct Bench {
    Bench() {
        OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kEvent,
                                              &RecordingEventAddOn::create);
        OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kBreakpoint,
                                              &BreakpointAddOn::create);
        OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kTable, &TableAddOn::create);
        testing::internal::CaptureStdout();
        engine.reset(new OrviInstance(&hub, "framework.SimulationEngine", 2));
        client.reset(new OrviInstance(&hub, "client", 2));
        testing::internal::GetCapturedStdout();
        events = engine->getServices().find<RecordingEventAddOn>();
    }
    ~Bench() {
        client.reset();
        engine.reset();
        for (unsigned s = 0; s < OrviInstanceServices::kSlotCount; ++s)
            OrviInstanceServices::setAddOnCreator(OrviInstanceServices::Slot(s), nullptr);
    }
    Response call(const std::string& method,
                  const std::function<void(OrviU64JsonWriterScope&)>& params = {}) {
        OrviRequest request;
        request.beginRequest(method, 1);
        if (params) params(request.params());
        client->sendRequestAndWait(request, false);
        Response r;
        r.code = request.getErrorCode();
        if (r.code == 0) {
            OrviU64JsonReader result = request.resultReader();
            readValue(result, r.result);
        } else {
            r.message = request.getErrorMessage();
        }
        return r;
    }
    TestHub hub;
    std::unique_ptr<OrviInstance> engine;
    std::unique_ptr<OrviInstance> client;
    RecordingEventAddOn* events = nullptr;
};

OrviValueMap objectOf(const OrviValue& v) {
    OrviValueMap map;
    OrviU64JsonReader r(v);
    readObjectMap(r, map);
    return map;
}

TEST(OrviSimulationServices, HolderCreatesAddOnsLazily) {
    Bench b;
    ASSERT_NE(b.events, nullptr);  // the event add-on comes with the holder
    EXPECT_NE(b.events->find("ORVI_STATE_CHANGED"), nullptr);
    OrviInstanceServices& s = b.engine->getServices();
    EXPECT_EQ(&s, &b.engine->getServices());
    EXPECT_EQ(s.find<TableAddOn>(), nullptr);
    int tables = TableAddOn::created;
    EXPECT_NE(s.get<TableAddOn>(), nullptr);
    EXPECT_EQ(s.get<TableAddOn>(), s.get<TableAddOn>());
    EXPECT_EQ(TableAddOn::created, tables + 1);
    EXPECT_EQ(s.findAddOn(OrviInstanceServices::kMemory), nullptr);
    EXPECT_EQ(s.getAddOn(OrviInstanceServices::kMemory), nullptr);  // no creator installed
    s.setCanonicalRnScheme("dwarf");
    EXPECT_EQ(b.engine->getProperties().at("register.canonicalRnScheme").toString(), "dwarf");
}

TEST(OrviSimulationServices, BreakpointAddOnBringsTheEventAddOn) {
    OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kBreakpoint,
                                          &BreakpointAddOn::create);
    OrviInstance loose(nullptr, "", 2);
    OrviInstanceServices services(loose);  // no event creator installed yet: no event add-on
    EXPECT_EQ(services.findAddOn(OrviInstanceServices::kEvent), nullptr);
    OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kEvent,
                                          &RecordingEventAddOn::create);
    services.getAddOn(OrviInstanceServices::kBreakpoint);
    EXPECT_NE(services.findAddOn(OrviInstanceServices::kEvent), nullptr);
    OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kEvent, nullptr);
    OrviInstanceServices::setAddOnCreator(OrviInstanceServices::kBreakpoint, nullptr);
}

struct TimeOwner {
    OrviErrorCode run() {
        ++runs;
        return runCode;
    }
    OrviErrorCode stop() { return stopCode; }
    OrviErrorCode get(uint64_t& t, uint64_t& hz, bool& r) {
        ++gets;
        t = ticks;
        hz = 1000000000;
        r = running;
        return getCode;
    }
    int runs = 0, gets = 0;
    OrviErrorCode runCode = 0, stopCode = 0, getCode = 0;
    uint64_t ticks = 1234;
    bool running = false;
};

TEST(OrviSimulationServices, SimulationTime) {
    Bench b;
    OrviInstanceSimulationTime time(b.engine.get(), b.events);
    // With no delegates every function answers E_not_implemented with its message.
    struct Case {
        const char* method;
        const char* message;
    } cases[] = {{"simulationTime_run", "Failed to run simulation time"},
                 {"simulationTime_stop", "Failed to stop simulation time"},
                 {"simulationTime_get", "Failed to get simulation time"}};
    for (const Case& c : cases) {
        Response r = b.call(c.method);
        EXPECT_EQ(r.code, E_not_implemented) << c.method;
        EXPECT_EQ(r.message, c.message) << c.method;
    }
    TimeOwner owner;
    time.setSimTimeRunDelegate(
        OrviInstanceSimulationTime::RunDelegate::bind<TimeOwner, &TimeOwner::run>(&owner));
    time.setSimTimeStopDelegate(
        OrviInstanceSimulationTime::StopDelegate::bind<TimeOwner, &TimeOwner::stop>(&owner));
    time.setSimTimeGetDelegate(
        OrviInstanceSimulationTime::GetDelegate::bind<TimeOwner, &TimeOwner::get>(&owner));
    EXPECT_EQ(b.call("simulationTime_run").code, 0);
    EXPECT_EQ(owner.runs, 1);
    OrviSimulationTime t;
    ASSERT_EQ(b.client->getNonThrowingCallAdapter().getSimulationTime(t), E_ok);
    EXPECT_EQ(t.ticks, 1234u);
    EXPECT_EQ(t.tickHz, 1000000000u);
    owner.getCode = E_value_not_available;
    Response failed = b.call("simulationTime_get");
    EXPECT_EQ(failed.code, E_value_not_available);
    EXPECT_TRUE(failed.result.isNull());
    owner.getCode = 0;

    // The event source and its fields.
    RecordedSource* source = b.events->find("ORVI_SIMULATION_TIME_EVENT");
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->description,
              "This event is emitted whenever the simulation time starts or stops progressing.");
    std::vector<std::string> names;
    for (auto& f : source->fields) names.push_back(f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"TICKS", "TICK_HZ", "RUNNING", "REASON", "INST_ID"}));
    ASSERT_EQ(source->fields[3].enums.size(), 4u);
    EXPECT_EQ(source->fields[3].enums[3].symbol, "EVENT_COUNTER_OVERFLOW");

    // No enabled stream: nothing happens, not even a get.
    int gets = owner.gets;
    time.notifySimulationTimeEvent(3);
    EXPECT_EQ(owner.gets, gets);
    source->streams->enabled = 1;
    struct Emit {
        bool running;
        int32_t reason;
        std::vector<std::string> fields;
    } emits[] = {{true, 3, {"TICKS", "TICK_HZ", "RUNNING"}},
                 {false, 3, {"TICKS", "TICK_HZ", "RUNNING", "REASON"}},
                 {false, 0, {"TICKS", "TICK_HZ", "RUNNING"}}};
    for (const Emit& e : emits) {
        owner.running = e.running;
        time.notifySimulationTimeEvent(e.reason);
        const RecordedEvent& ev = source->streams->events.back();
        std::vector<std::string> got;
        for (auto& f : ev.fields) got.push_back(f.first);
        EXPECT_EQ(got, e.fields);
        EXPECT_EQ(ev.time, 1234u);
    }
    EXPECT_EQ(source->streams->events[1].fields[3].second.toS64(), 3);

    // A second add-on on the same instance fails at its first registration.
    try {
        OrviInstanceSimulationTime second(b.engine.get());
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_NE(e.getMessage().find("simulationTime_run): function is already registered"),
                  std::string::npos);
    }
}

struct SimulationOwner {
    OrviErrorCode params(std::vector<ResourceInfo>& list) {
        ++asked;
        list.clear();
        for (const char* n :
             {"component.root.ram", "component.root.ram.bank0", "component.root.ramdevice"}) {
            ResourceInfo info;
            info.name = n;
            list.push_back(info);
        }
        return 0;
    }
    OrviErrorCode set(const InstantiationParameterValue& v) {
        if (v.name == "refused") return E_unsupported_argument_value;
        values.push_back(v.name);
        return 0;
    }
    OrviErrorCode instantiate(InstantiationResult&) { return 0; }
    // The engine's refusals.
    OrviErrorCode reset(uint64_t options) {
        lastOptions = options;
        if (!(options & OrviInstanceSimulation::kAllowPartialReset))
            return E_full_reset_not_supported;
        if (running) return E_simulation_running;
        return 0;
    }
    OrviErrorCode shutdown() { return 0; }
    int asked = 0;
    std::vector<std::string> values;
    uint64_t lastOptions = 99;
    bool running = false;
};

std::vector<std::string> namesOf(const Response& r) {
    std::vector<std::string> names;
    OrviU64JsonReader reader(r.result);
    OrviU64JsonArrayReader a = reader.openArray();
    while (a.nextElement()) {
        OrviU64JsonReader e = reader.nextValueReader();
        OrviValueMap m;
        readObjectMap(e, m);
        names.push_back(m.at("name").toString());
    }
    return names;
}

TEST(OrviSimulationServices, InstantiationParameters) {
    Bench b;
    OrviInstanceSimulation sim(b.engine.get());
    SimulationOwner owner;
    using S = OrviInstanceSimulation;
    sim.setGetInstantiationParameterInfoDelegate(
        S::GetInstantiationParameterInfoDelegate::bind<SimulationOwner, &SimulationOwner::params>(
            &owner),
        S::kAskOnce);
    sim.setSetInstantiationParameterValueDelegate(
        S::SetInstantiationParameterValueDelegate::bind<SimulationOwner, &SimulationOwner::set>(
            &owner));
    auto info = [&](const char* prefix) {
        return namesOf(
            b.call("simulation_getInstantiationParameterInfo", [&](OrviU64JsonWriterScope& p) {
                if (prefix) p.addMember(OrviU64JsonKey("prefix"), std::string(prefix));
            }));
    };
    EXPECT_EQ(info(nullptr).size(), 3u);
    EXPECT_EQ(info("component.root.ram"),
              (std::vector<std::string>{"component.root.ram", "component.root.ram.bank0"}));
    EXPECT_TRUE(info("nothing").empty());
    EXPECT_EQ(owner.asked, 1);  // asked once, kept
    sim.setGetInstantiationParameterInfoDelegate(
        S::GetInstantiationParameterInfoDelegate::bind<SimulationOwner, &SimulationOwner::params>(
            &owner),
        S::kAskEveryTime);
    info(nullptr);
    info(nullptr);
    EXPECT_EQ(owner.asked, 3);

    auto setValues = [&](std::vector<std::string> names, bool dropValue = false) {
        return b.call("simulation_setInstantiationParameterValues", [&](OrviU64JsonWriterScope& p) {
            p.addMemberName(OrviU64JsonKey("data"));
            OrviU64JsonWriterScope a = p.writer().beginArray();
            for (auto& n : names) {
                a.beginElement();
                OrviU64JsonWriterScope o = p.writer().beginObject();
                o.addMember(OrviU64JsonKey("name"), n);
                if (!dropValue) o.addMember(OrviU64JsonKey("value"), uint64_t(1));
            }
        });
    };
    EXPECT_EQ(setValues({"a", "b"}).code, 0);
    // A refused value is answered with the delegate's code; the ones before it stay set.
    Response refused = setValues({"c", "refused", "d"});
    EXPECT_EQ(refused.code, E_unsupported_argument_value);
    EXPECT_EQ(refused.message, S::kParameterRefusedMessage);
    EXPECT_EQ(owner.values, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(setValues({"e"}, true).code, E_unknown_member);
    EXPECT_EQ(b.call("simulation_setInstantiationParameterValues").code,
              E_missing_mandatory_argument);
}

TEST(OrviSimulationServices, InstantiateResetAndShutdown) {
    Bench b;
    OrviInstanceSimulation sim(b.engine.get());
    SimulationOwner owner;
    using S = OrviInstanceSimulation;
    // Never set: instantiate fails softly and the functions stay.
    Response soft = b.call("simulation_instantiate");
    EXPECT_FALSE(objectOf(soft.result).at("success").toBool());
    EXPECT_EQ(b.call("simulation_reset").code, E_function_not_supported_by_instance);
    EXPECT_EQ(b.call("simulation_requestShutdown").code, E_not_implemented);

    sim.setInstantiateDelegate(
        S::InstantiateDelegate::bind<SimulationOwner, &SimulationOwner::instantiate>(&owner));
    sim.setResetDelegate(S::ResetDelegate::bind<SimulationOwner, &SimulationOwner::reset>(&owner));
    sim.setRequestShutdownDelegate(
        S::RequestShutdownDelegate::bind<SimulationOwner, &SimulationOwner::shutdown>(&owner));
    EXPECT_TRUE(objectOf(b.call("simulation_instantiate").result).at("success").toBool());
    EXPECT_FALSE(b.engine->getFunctionDecoder().isRegistered("simulation_instantiate"));
    EXPECT_EQ(b.call("simulation_instantiate").code, E_function_not_supported_by_instance);

    Response full = b.call("simulation_reset");
    EXPECT_EQ(full.code, E_full_reset_not_supported);
    EXPECT_EQ(full.message, "Failed to reset simulation.");
    EXPECT_EQ(owner.lastOptions, 0u);
    auto partial = [&] {
        return b.call("simulation_reset", [](OrviU64JsonWriterScope& p) {
            p.addMember(OrviU64JsonKey("allowPartialReset"), true);
        });
    };
    owner.running = true;
    EXPECT_EQ(partial().code, E_simulation_running);
    owner.running = false;
    EXPECT_EQ(partial().code, 0);
    EXPECT_EQ(b.call("simulation_requestShutdown").code, 0);
    try {
        sim.enterInstantiatedState();
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_NE(e.getMessage().find("No function by that name registered"), std::string::npos);
    }
}

TEST(OrviSimulationServices, PhasesAndWaits) {
    Bench b;
    OrviInstanceSimulation sim(b.engine.get());
    try {
        sim.notifySimPhase(0, 5);
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(), "OrviInstanceSimulation has not been set up to emit events.");
    }
    sim.setEventHandler(*b.events);
    for (int32_t bad : {20, -1}) {
        try {
            sim.notifySimPhase(0, bad);
            ADD_FAILURE();
        } catch (OrviInternalError& e) {
            EXPECT_EQ(e.getMessage(), "Invalid simulation phase");
        }
    }
    EXPECT_STREQ(orviSimPhaseName(11), "ORVI_SIM_PHASE_INITIAL_RESET_LEAVE");
    EXPECT_STREQ(orviSimPhaseName(20), "Invalid simulation phase");
    EXPECT_STREQ(orviSimPhaseDescription(-1), "Invalid simulation phase");
    for (int32_t p = 0; p < kOrviSimPhaseCount; ++p) {
        RecordedSource* s = b.events->find(orviSimPhaseName(p));
        ASSERT_NE(s, nullptr) << p;
        EXPECT_EQ(s->description, orviSimPhaseDescription(p));
        EXPECT_TRUE(s->fields.empty());
    }
    b.events->find("ORVI_SIM_PHASE_INIT")->streams->enabled = 1;
    sim.notifySimPhase(77, ORVI_SIM_PHASE_INIT);
    ASSERT_EQ(b.events->find("ORVI_SIM_PHASE_INIT")->streams->events.size(), 1u);
    EXPECT_EQ(b.events->find("ORVI_SIM_PHASE_INIT")->streams->events[0].time, 77u);

    // Two waits before phase 11 are answered, in order, when it is announced; a later one at once.
    OrviRequest first(true), second(true);
    for (OrviRequest* r : {&first, &second}) {
        r->beginRequest("simulation_waitForInstantiation", 1);
        b.client->sendRequestAndWait(*r, false);
        EXPECT_FALSE(r->hasResponseArrived());
    }
    sim.notifySimPhase(0, ORVI_SIM_PHASE_INITIAL_RESET);
    EXPECT_FALSE(first.hasResponseArrived());
    size_t before = b.hub.routed.size();
    sim.notifySimPhase(0, ORVI_SIM_PHASE_INITIAL_RESET_LEAVE);
    EXPECT_TRUE(first.hasResponseArrived());
    EXPECT_TRUE(second.hasResponseArrived());
    ASSERT_GE(b.hub.routed.size(), before + 2);
    EXPECT_EQ(b.hub.routed[before][1], first.getRequestId());
    EXPECT_EQ(b.hub.routed[before + 1][1], second.getRequestId());
    EXPECT_EQ(b.call("simulation_waitForInstantiation").code, 0);
    EXPECT_TRUE(sim.isInstantiated());
}

TEST(OrviSimulationServices, StateChangedSubscribesOnceAndEmitsWhileStopped) {
    Bench b;
    OrviInstanceSimulationTime time(b.engine.get(), b.events);
    TimeOwner owner;
    time.setSimTimeGetDelegate(
        OrviInstanceSimulationTime::GetDelegate::bind<TimeOwner, &TimeOwner::get>(&owner));
    // The client's own holder publishes ORVI_STATE_CHANGED; its gate subscribes to instance 1.
    b.client->getServices();
    RecordingEventAddOn* clientEvents = b.client->getServices().find<RecordingEventAddOn>();
    RecordedSource* stateChanged = clientEvents->find("ORVI_STATE_CHANGED");
    ASSERT_NE(stateChanged, nullptr);
    EXPECT_EQ(stateChanged->description, OrviInstance::kStateChangedDescription);
    // The recording double's eventStream_create is not served: the first subscription fails
    // and leaves the state at 0, to be tried again.
    testing::internal::CaptureStdout();
    EXPECT_EQ(stateChanged->gate(), E_error_creating_event_stream);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(b.client->getCachedRunState(), OrviInstance::kNotSubscribed);

    // Serve the two calls on the engine's instance and try again.
    struct Stub {
        void getSource(OrviRequestContext& c) {
            OrviU64JsonWriterScope o = c.beginResult().beginObject();
            o.addMember(OrviU64JsonKey("name"), std::string("ORVI_SIMULATION_TIME_EVENT"));
            o.addMember(OrviU64JsonKey("evSrcId"), uint64_t(0));
            o.close();
            instance->sendMessage(c.finishResponse().data());
        }
        void create(OrviRequestContext& c) {
            ++creates;
            instance->sendMessage(c.setResult(OrviValue::fromU64(7)).data());
        }
        OrviInstance* instance;
        int creates = 0;
    } stub{b.engine.get()};
    b.engine->getFunctionDecoder().registerFunction(&stub, &Stub::getSource, "event_getEventSource",
                                                    "{}", "Stub");
    b.engine->getFunctionDecoder().registerFunction(&stub, &Stub::create, "eventStream_create",
                                                    "{}", "Stub");
    EXPECT_EQ(stateChanged->gate(), E_ok);
    EXPECT_EQ(b.client->getCachedRunState(), OrviInstance::kStopped);
    EXPECT_EQ(stateChanged->gate(), E_ok);
    EXPECT_EQ(stub.creates, 1);  // subscribed once

    b.client->notifyStateChanged();  // no stream enabled: nothing
    EXPECT_TRUE(stateChanged->streams->events.empty());
    stateChanged->streams->enabled = 1;
    b.client->notifyStateChanged();
    EXPECT_EQ(stateChanged->streams->events.size(), 1u);

    // A simulation-time event with RUNNING true: nothing is sent while running.
    std::vector<uint64_t> m = makeRequest("ec_OrviInstance_SIMULATION_TIME_EVENT",
                                          b.client->getInstId(), 0, [](OrviU64JsonWriterScope& p) {
                                              p.addMember(OrviU64JsonKey("esId"), uint64_t(7));
                                              p.addMemberName(OrviU64JsonKey("fields"));
                                              {
                                                  OrviU64JsonWriterScope f =
                                                      p.writer().beginObject();
                                                  f.addMember(OrviU64JsonKey("RUNNING"), true);
                                              }
                                              p.addMember(OrviU64JsonKey("time"), uint64_t(0));
                                              p.addMember(OrviU64JsonKey("sInstId"), uint64_t(1));
                                          });
    b.client->getOrviInterface()->orviHandleMessage(m.data());
    EXPECT_EQ(b.client->getCachedRunState(), OrviInstance::kRunning);
    b.client->notifyStateChanged();
    EXPECT_EQ(stateChanged->streams->events.size(), 1u);
    b.client->getFunctionDecoder().unregisterFunction("ec_OrviInstance_SIMULATION_TIME_EVENT");
    b.engine->getFunctionDecoder().unregisterFunction("event_getEventSource");
    b.engine->getFunctionDecoder().unregisterFunction("eventStream_create");
}

}  // namespace
