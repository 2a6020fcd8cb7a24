// Register access events and register breakpoints of the register event records: a model hands
// its read and update emitters to the records, a client sets breakpoints and subscribes over the
// in-process hub, and the model's accesses reach the client as events and hits.
#include <gtest/gtest.h>

#include "OrviTestHub.h"
#include "debug/orvi/services/OrviInstanceBreakpoint.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviRegisterEventEmitter.h"
#include "debug/orvi/services/OrviRegisterEvents.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "protocol/orvi/OrviInstanceSimulationTime.h"
#include "protocol/orvi/OrviRequest.h"

using namespace orvitest;

namespace {

struct Received {
    std::string source;
    OrviValueMap fields;
};

// A client instance that records the events it is sent.
struct Client {
    explicit Client(TestHub& hub) : instance(&hub, "client", 2) {
        instance.registerEventCallback<Client, &Client::onEvent>(this, "ec_record", "records",
                                                                 "Client");
    }
    OrviErrorCode onEvent(uint64_t esId, const OrviValueMap& fields, uint64_t, uint64_t, bool,
                          std::string&) {
        events.push_back({sources[esId], fields});
        return E_ok;
    }
    void subscribe(uint64_t target, const std::string& source) {
        uint64_t evSrcId = 0, esId = 0;
        ASSERT_EQ(
            instance.getNonThrowingCallAdapter().event_getEventSource(target, source, evSrcId),
            E_ok)
            << source;
        OrviEventStreamCreateOptions options;
        options.ecFunc = "ec_record";
        ASSERT_EQ(instance.getNonThrowingCallAdapter().eventStream_create(
                      target, evSrcId, instance.getInstId(), options, esId),
                  E_ok);
        sources[esId] = source;
    }
    // Answers the bptId, or the error as "error 0x...".
    std::string setBreakpoint(uint64_t target, const std::string& type, uint64_t rscId,
                              const char* rwMode, bool dontStop = false) {
        OrviRequest r;
        r.beginRequest("breakpoint_set", target);
        r.params().addMember(OrviU64JsonKey("type"), type);
        if (type == "register")
            r.params().addMember(OrviU64JsonKey("rscId"), rscId);
        else {
            r.params().addMember(OrviU64JsonKey("address"), rscId);
            r.params().addMember(OrviU64JsonKey("spaceId"), uint64_t(0));
        }
        if (rwMode) r.params().addMember(OrviU64JsonKey("rwMode"), std::string(rwMode));
        if (dontStop) r.params().addMember(OrviU64JsonKey("dontStop"), true);
        if (!instance.sendRequestAndWait(r, false)) return errorText(r);
        OrviU64JsonReader reader = r.resultReader();
        return std::to_string(reader.readU64());
    }
    std::string deleteBreakpoint(uint64_t target, uint64_t bptId) {
        OrviRequest r;
        r.beginRequest("breakpoint_delete", target);
        r.params().addMember(OrviU64JsonKey("bptId"), bptId);
        return instance.sendRequestAndWait(r, false) ? "ok" : errorText(r);
    }
    // The stored rwMode of a breakpoint ("" when absent).
    std::string storedRwMode(uint64_t target, uint64_t bptId) {
        OrviRequest r;
        r.beginRequest("breakpoint_getList", target);
        r.params().addMember(OrviU64JsonKey("bptId"), bptId);
        if (!instance.sendRequestAndWait(r, false)) return errorText(r);
        OrviU64JsonReader reader = r.resultReader();
        OrviU64JsonArrayReader list = reader.openArray();
        if (!list.nextElement()) return "none";
        OrviU64JsonReader element = list.reader().nextValueReader();
        OrviValueMap entry;
        readObjectMap(element, entry);
        return entry.count("rwMode") ? entry["rwMode"].toString() : std::string();
    }
    static std::string errorText(const OrviRequest& r) {
        char code[16];
        std::snprintf(code, sizeof code, "%X", unsigned(r.getErrorCode()));
        return std::string("error 0x") + code;
    }

    OrviInstance instance;
    std::map<uint64_t, std::string> sources;
    std::vector<Received> events;
};

// The model: two registers, one read emitter over both, one update emitter over CTRL only.
struct Model {
    explicit Model(TestHub& hub) : instance(&hub, "component.timer", 2) {
        OrviInstanceServices& s = instance.getServices();
        OrviRegisterEvents& records = *s.get<OrviRegisterEvents>();
        s.beginResourceGroup("Core", "Core registers");
        records.beginRegisterReadEvent("REG_READ", reads);
        records.beginRegisterUpdateEvent("REG_UPDATE", updates);
        ctrl = s.addRegister("CTRL", 32, "Control").rscId;
        records.finalizeRegisterUpdateEvents();
        data = s.addRegister("DATA", 16, "Data").rscId;
        records.finalizeRegisterReadEvents();
    }
    // Declared first: the instance's holder goes before the emitters here.
    OrviRegisterEventEmitter reads;
    OrviRegisterEventEmitter updates;
    OrviInstance instance;
    uint64_t ctrl = 0;
    uint64_t data = 0;
};

// The simulation engine's instance with its simulation-time service, counting stops.
struct Engine {
    explicit Engine(TestHub& hub)
        : instance(&hub, "framework.SimulationEngine", 2), time(&instance) {
        time.setSimTimeStopDelegate(
            OrviInstanceSimulationTime::StopDelegate::bind<Engine, &Engine::stop>(this));
        time.setSimTimeGetDelegate(
            OrviInstanceSimulationTime::GetDelegate::bind<Engine, &Engine::get>(this));
    }
    OrviErrorCode stop() {
        ++stops;
        return E_ok;
    }
    OrviErrorCode get(uint64_t& ticks, uint64_t& hz, bool& running) {
        ticks = 500;
        hz = 100000000;
        running = true;
        return E_ok;
    }
    OrviInstance instance;
    OrviInstanceSimulationTime time;
    int stops = 0;
};

class RegisterBreakpoints : public ::testing::Test {
  protected:
    void SetUp() override {
        installOrviServiceAddOnCreators();
        testing::internal::CaptureStdout();
        engine.reset(new Engine(hub));
        model.reset(new Model(hub));
        client.reset(new Client(hub));
        testing::internal::GetCapturedStdout();
    }
    uint64_t comp() const { return model->instance.getInstId(); }

    TestHub hub;
    std::unique_ptr<Engine> engine;
    std::unique_ptr<Model> model;
    std::unique_ptr<Client> client;
};

TEST_F(RegisterBreakpoints, TheRequestedModeIsNarrowedToTheEmittersPresent) {
    OrviInstanceServices& s = model->instance.getServices();
    // The emitters were told their instance, the breakpoint add-on and their sources.
    EXPECT_EQ(model->reads.getInstance(), &model->instance);
    EXPECT_EQ(model->reads.getBreakpointAddOn(), s.find<OrviInstanceBreakpoint>());
    OrviInstanceEvent* events = s.find<OrviInstanceEvent>();
    EXPECT_EQ(events->findEventSource("REG_READ")->evSrcId, model->reads.getEvSrcId());
    EXPECT_EQ(events->findEventSource("REG_UPDATE")->evSrcId, model->updates.getEvSrcId());

    struct Case {
        const char* rwMode;  // null: not given
        bool onCtrl;
        std::string answer;  // "stored:<mode>" or the error
    } cases[] = {
        {nullptr, true, "stored:rw"}, {"rw", true, "stored:rw"},    {"r", true, "stored:r"},
        {"w", true, "stored:w"},      {"", false, "stored:r"},      {"rw", false, "stored:r"},
        {"r", false, "stored:r"},     {"w", false, "error 0xE13D"},
    };
    for (const Case& c : cases) {
        uint64_t rscId = c.onCtrl ? model->ctrl : model->data;
        std::string set = client->setBreakpoint(comp(), "register", rscId, c.rwMode);
        std::string got = set.compare(0, 5, "error") == 0
                              ? set
                              : "stored:" + client->storedRwMode(comp(), std::stoull(set));
        EXPECT_EQ(got, c.answer) << (c.rwMode ? c.rwMode : "(none)") << " on "
                                 << (c.onCtrl ? "CTRL" : "DATA");
    }
    // CTRL got its none, "rw", "r" and "w" breakpoints; DATA its three read ones.
    auto count = [&](const OrviRegisterEventEmitter& e, uint64_t rscId) {
        size_t n = 0;
        for (const BreakpointInfo& b : e.getBreakpoints().get()) n += b.rscId == rscId;
        return n;
    };
    EXPECT_EQ(count(model->reads, model->ctrl), 3u);    // none, "rw", "r"
    EXPECT_EQ(count(model->updates, model->ctrl), 3u);  // none, "rw", "w"
    EXPECT_EQ(count(model->reads, model->data), 3u);
    EXPECT_EQ(count(model->updates, model->data), 0u);
}

TEST_F(RegisterBreakpoints, OtherBreakpointsGoToTheOwnersDelegates) {
    // A register the holder has no emitter for, and a code breakpoint: the owner's affair.
    OrviInstanceServices& s = model->instance.getServices();
    OrviRegisterEvents& records = *s.get<OrviRegisterEvents>();
    uint64_t plain = s.addRegister("PLAIN", 8, "").rscId;
    EXPECT_EQ(client->setBreakpoint(comp(), "register", plain, "r"), "error 0xE13B");
    EXPECT_EQ(client->setBreakpoint(comp(), "code", 0x100, nullptr), "error 0xE13B");

    struct Owner {
        OrviErrorCode set(BreakpointInfo& b) {
            sets.push_back(b.type);
            return E_ok;
        }
        OrviErrorCode remove(const BreakpointInfo& b) {
            removes.push_back(b.type);
            return E_ok;
        }
        std::vector<std::string> sets, removes;
    } owner;
    records.setNextBreakpointSetDelegate(BreakpointSetDelegate::bind<Owner, &Owner::set>(&owner));
    records.setNextBreakpointDeleteDelegate(
        BreakpointDeleteDelegate::bind<Owner, &Owner::remove>(&owner));
    std::string code = client->setBreakpoint(comp(), "code", 0x100, nullptr);
    std::string reg = client->setBreakpoint(comp(), "register", model->ctrl, "w");
    EXPECT_EQ(owner.sets, std::vector<std::string>{"code"});

    // Deleting a register breakpoint the holder set up is the holder's alone; it succeeds
    // without the owner and leaves the emitter.
    EXPECT_EQ(client->deleteBreakpoint(comp(), std::stoull(reg)), "ok");
    EXPECT_TRUE(model->updates.getBreakpoints().empty());
    EXPECT_EQ(client->deleteBreakpoint(comp(), std::stoull(code)), "ok");
    EXPECT_EQ(owner.removes, std::vector<std::string>{"code"});
}

TEST_F(RegisterBreakpoints, AccessesBecomeEventsAndHits) {
    client->subscribe(comp(), "REG_READ");
    client->subscribe(comp(), "REG_UPDATE");
    client->subscribe(comp(), "ORVI_BREAKPOINT_HIT");
    EXPECT_TRUE(model->reads.isActive());

    // No breakpoint yet: events only.
    model->reads.emitRead(model->data, false, 0x1234);
    model->updates.emitUpdate(model->ctrl, true, 1, 3);
    ASSERT_EQ(client->events.size(), 2u);
    EXPECT_EQ(client->events[0].source, "REG_READ");
    EXPECT_EQ(client->events[0].fields["REGISTER"].toU64(), model->data);
    EXPECT_EQ(client->events[0].fields["VALUE"].toU64(), 0x1234u);
    EXPECT_FALSE(client->events[0].fields["DEBUG"].getBoolLenient(true));
    EXPECT_EQ(client->events[1].fields["OLD_VALUE"].toU64(), 1u);
    EXPECT_EQ(client->events[1].fields["NEW_VALUE"].toU64(), 3u);
    EXPECT_TRUE(client->events[1].fields["DEBUG"].getBoolLenient(false));
    client->events.clear();

    std::string stopping = client->setBreakpoint(comp(), "register", model->ctrl, "w");
    std::string quiet = client->setBreakpoint(comp(), "register", model->ctrl, "w", true);
    // A debug access hits nothing; a read of CTRL hits no write breakpoint.
    model->updates.emitUpdate(model->ctrl, true, 3, 4);
    model->reads.emitRead(model->ctrl, false, 4);
    EXPECT_EQ(client->events.size(), 2u);
    EXPECT_EQ(engine->stops, 0);
    client->events.clear();

    // A model write of CTRL: the update event, then one hit per breakpoint, and a stop for the
    // one that stops.
    model->updates.emitUpdate(model->ctrl, false, 4, 9, 77);
    ASSERT_EQ(client->events.size(), 3u);
    EXPECT_EQ(client->events[0].source, "REG_UPDATE");
    for (size_t i : {1u, 2u}) {
        Received& hit = client->events[i];
        EXPECT_EQ(hit.source, "ORVI_BREAKPOINT_HIT");
        EXPECT_EQ(hit.fields["BPT_ID"].toU64(), std::stoull(i == 1 ? stopping : quiet));
        EXPECT_EQ(hit.fields["ACCESS_RW"].toString(), "w");
        std::vector<uint64_t> data;
        hit.fields["ACCESS_DATA"].getU64Array(data);
        EXPECT_EQ(data, std::vector<uint64_t>{9});
    }
    EXPECT_EQ(client->events[2].fields.count("DONT_STOP"), 1u);
    EXPECT_EQ(engine->stops, 1);

    // Without an explicit time the simulation time service gives it.
    client->events.clear();
    model->reads.emitRead(model->data, false, std::vector<uint64_t>{1, 2});
    ASSERT_EQ(client->events.size(), 1u);
    std::vector<uint64_t> wide;
    client->events[0].fields["VALUE"].getU64Array(wide);
    EXPECT_EQ(wide, (std::vector<uint64_t>{1, 2}));
}

TEST(RegisterEventEmitterLifetime, EitherSideMayGoFirst) {
    installOrviServiceAddOnCreators();
    TestHub hub;
    testing::internal::CaptureStdout();
    std::unique_ptr<OrviRegisterEventEmitter> early(new OrviRegisterEventEmitter);
    OrviRegisterEventEmitter late;
    {
        OrviInstance component(&hub, "component.x", 2);
        OrviInstance client(&hub, "client", 2);
        OrviInstanceServices& s = component.getServices();
        OrviRegisterEvents& records = *s.get<OrviRegisterEvents>();
        s.beginResourceGroup("G", "");
        records.beginRegisterReadEvent("A", *early);
        records.beginRegisterUpdateEvent("B", late);
        uint64_t r = s.addRegister("R", 8, "").rscId;
        records.finalizeRegisterReadEvents();
        records.finalizeRegisterUpdateEvents();
        ASSERT_NE(records.findRegisterEmitters(r), nullptr);
        // The read emitter goes: the register keeps only its update emitter.
        early.reset();
        EXPECT_EQ(records.findRegisterEmitters(r)->read, nullptr);
        EXPECT_EQ(records.findRegisterEmitters(r)->update, &late);
        OrviRequest set;
        set.beginRequest("breakpoint_set", component.getInstId());
        set.params().addMember(OrviU64JsonKey("type"), std::string("register"));
        set.params().addMember(OrviU64JsonKey("rscId"), r);
        set.params().addMember(OrviU64JsonKey("rwMode"), std::string("r"));
        EXPECT_FALSE(client.sendRequestAndWait(set, false));
        EXPECT_EQ(set.getErrorCode(), E_error_setting_breakpoint);
    }
    testing::internal::GetCapturedStdout();
    // The instance went first: the emitter no longer reaches it.
    EXPECT_EQ(late.getInstance(), nullptr);
    late.emitUpdate(0, false, 1, 2);
}

TEST(RegisterBreakpointList, RefusesWhatNoRegisterCanHold) {
    RegisterBreakpointList list;
    BreakpointInfo b;
    b.bptId = 3;
    try {
        list.add(b);
        ADD_FAILURE();
    } catch (OrviInternalError& e) {
        EXPECT_EQ(e.getMessage(), RegisterBreakpointList::kInvalidRscId);
    }
    b.rscId = 7;
    b.rwMode = "x";
    EXPECT_THROW(list.add(b), OrviInternalError);
    for (const char* mode : {"", "r", "w", "rw"}) {
        b.rwMode = mode;
        list.add(b);
    }
    b.bptId = 4;
    list.add(b);
    list.remove(3);
    list.remove(99);
    ASSERT_EQ(list.get().size(), 4u);
    EXPECT_EQ(list.get()[0].rwMode, "r");
    EXPECT_EQ(list.get()[3].bptId, 4u);
}

}  // namespace
