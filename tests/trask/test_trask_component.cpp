// The generated-component base: names and properties, "$control" and the children behind it,
// the message channel and its queue, the parameter getters, the multi-threading-domain check
// and the debug hook-up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/skiv/TraskComponent.h"
#include "framework/tq/param/ParameterGetters.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "framework/tq/trace/EventSource.h"
#include "protocol/orvi/OrviInstance.h"
#include "tests/clocks/ClockBench.h"

using tq::TraskComponent;

namespace {

// A generated component as far as the base goes: it may set its debug interface and binds a
// "populateSKIVMap" that enters its name.
struct Generated : TraskComponent {
    Generated(const char* name, tq::SimulationContext* context = nullptr,
              const TraskComponent::PropertyEntry* properties = nullptr,
              const tq::Params& params = {})
        : TraskComponent(name, context, params, properties) {
        getControlPort().populateSKIVMap.bindMember<&Generated::populate>(this);
    }
    void populate(tq::SKIVMap& map, const std::string& prefix) {
        map[prefix + getName()] = nullptr;
    }
    void setDebugInterface(tq::SKIVBase* base) { skiv = base; }
    void addParameterDescription(const ksnapi::SKIVParameterInfo_t& info) {
        parameterDescriptions.push_back(info);
    }
};

// The parent's end of "$control": records the messages that reach it.
struct Parent {
    explicit Parent(TraskComponent& child) {
        port.message.bindMember<&Parent::message>(this);
        port.connectTo(&child.getControlPort());
    }
    void message(const std::string& text, int level) {
        received.push_back(std::to_string(level) + ":" + text);
    }
    tq::TQControlProtocol port;
    std::vector<std::string> received;
};

}  // namespace

TEST(TraskComponent, NamesFromTheInstanceName) {
    struct Case {
        const char* instance;
        const char* name;
        const char* path;
        const char* below;
    } cases[] = {
        {"top:a:b", "b", "top:a.b", "b"},
        {"plain", "plain", "plain", "plain"},
        {"top.board:uart0", "uart0", "top.board.uart0", "board.uart0"},
    };
    for (const Case& c : cases) {
        Generated g(c.instance);
        EXPECT_EQ(g.getName(), c.name);
        EXPECT_EQ(g.getHierarchicalName(), c.path);
        EXPECT_EQ(g.getInstanceName(), c.below);
        EXPECT_EQ(g.childInstanceName("t"), std::string(c.path) + ":t");
    }
}

TEST(TraskComponent, PropertiesFromTheTable) {
    const TraskComponent::PropertyEntry table[] = {{"bytes", "1\0x", 3},
                                                   {"text", "abc", 0},
                                                   {"text", "replaced", 0},
                                                   {nullptr, "x", 0},
                                                   {"after", "end", 0}};
    Generated g("g", nullptr, table);
    EXPECT_EQ(g.getProperties().size(), 2u);
    EXPECT_EQ(g.getProperties().at("bytes"), std::string("1\0x", 3));
    EXPECT_EQ(g.getProperties().at("text"), "replaced");
    const TraskComponent::PropertyEntry empty[] = {{nullptr, "v", 0}, {"k", "v", 0}};
    EXPECT_TRUE(Generated("e", nullptr, empty).getProperties().empty());
    EXPECT_TRUE(Generated("n", nullptr, nullptr).getProperties().empty());
}

TEST(TraskComponent, ControlPortReachesEveryDirectChildOnly) {
    auto* top = new Generated("top");
    auto* child = new Generated("top:child");
    auto* grandchild = new Generated("top.child:leaf");
    top->addChild(child);
    child->addChild(grandchild);
    tq::SKIVMap map;
    top->collectChildren(map, "ignored.");
    EXPECT_EQ(map.size(), 1u);
    EXPECT_EQ(map.count("top.child"), 1u);

    // An empty node name passes the caller's prefix on.
    Generated nameless("");
    nameless.addChild(new Generated("x"));
    tq::SKIVMap second;
    nameless.collectChildren(second, "pre.");
    EXPECT_EQ(second.count("pre.x"), 1u);
    delete top;
}

TEST(TraskComponent, MessagesQueueUntilForwardedAndKeepTheirOrder) {
    Generated g("top:g");
    Parent parent(g);
    g.message("early", TraskComponent::Warning);
    g.messagef(TraskComponent::Info, "n=%d", 3);
    EXPECT_TRUE(parent.received.empty());
    g.flushQueuedMessages(false);  // still queueing: nothing happens
    EXPECT_EQ(g.queuedMessages().size(), 2u);
    g.forwardQueuedMessages();
    g.message("late", TraskComponent::Error);
    EXPECT_EQ(parent.received, (std::vector<std::string>{"0:early", "1:n=3", "-1:late"}));
}

TEST(TraskComponent, FlushPrintsWithLevelPrefixes) {
    Generated g("g");
    Parent parent(g);
    for (int level : {-1, 0, 1, 2, 7}) g.message("m" + std::to_string(level), level);
    testing::internal::CaptureStdout();
    g.flushQueuedMessages(true);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "ERROR: m-1\nWARNING: m0\nINFO: m1\nDEBUG: m2\nm7\n");
    EXPECT_EQ(parent.received.size(), 5u) << "forwarded as well, the link being bound";
    EXPECT_TRUE(g.queuedMessages().empty());
}

TEST(TraskComponent, AFatalMessageWithNobodyToReceiveItPrintsTheQueueAndAborts) {
    // The queue and the fatal text go to standard output; the dying child sends it to
    // standard error, where the death test looks.
    EXPECT_DEATH(
        {
            dup2(STDERR_FILENO, STDOUT_FILENO);
            Generated g("g");
            g.message("queued", TraskComponent::Warning);
            g.message("it is over", TraskComponent::Fatal);
        },
        "WARNING: queued\nFATAL ERROR: it is over\n");
    // With the link bound and queuing over, a fatal message is the receiver's business.
    Generated g("g");
    Parent parent(g);
    g.forwardQueuedMessages();
    g.markPriorErrors();
    if (g.hasPriorErrors()) g.message(TraskComponent::kPriorErrorsShutdown, TraskComponent::Fatal);
    EXPECT_EQ(parent.received, std::vector<std::string>{"-2:Shutting down due to prior errors."});
}

TEST(TraskComponent, SerializationWithoutAnImplementationIsReported) {
    Generated g("top:uart");
    Parent parent(g);
    g.forwardQueuedMessages();
    struct NoVisitor : cp::SerializationInterface {
        void report(const char*) override {}
        void field(const char*, std::string&) override { ADD_FAILURE(); }
        void field(const char*, bool&) override {}
        void field(const char*, double&) override {}
        void field(const char*, int64_t&) override {}
        void field(const char*, int32_t&) override {}
        void field(const char*, int16_t&) override {}
        void field(const char*, int8_t&) override {}
        void field(const char*, uint64_t&) override {}
        void field(const char*, uint32_t&) override {}
        void field(const char*, uint16_t&) override {}
        void field(const char*, uint8_t&) override {}
        void start_object(const char*) override { ADD_FAILURE(); }
        void end_object(const char*) override {}
        void start_array(const char*, uint64_t*) override {}
        void end_array(const char*) override {}
        bool isSaving() override { return true; }
    } visitor;
    g.serialize("state", visitor);
    EXPECT_EQ(
        parent.received,
        std::vector<std::string>{
            "-1:uart : component needs serialization, but it hasn't been implemented yet!\n"});
}

TEST(TraskComponent, ParameterGetters) {
    tq::Params p;
    p["big"] = "20";
    p["hex"] = "0x10";
    p["empty"] = "";
    p["no"] = "False";
    p["yes"] = "on";
    struct IntCase {
        const char* name;
        int64_t def, lo, hi, expected;
    } ints[] = {
        {"big", 5, 0, 10, 10},   {"big", 5, 0, -1, 20},    {"hex", 5, 0, 100, 16},
        {"empty", 5, 0, 100, 5}, {"absent", 7, 0, 100, 7}, {"absent", 200, 0, 100, 100},
        {"big", 5, 30, 40, 30},
    };
    for (const IntCase& c : ints)
        EXPECT_EQ(tq::getIntParameter(p, c.name, c.def, c.lo, c.hi), c.expected) << c.name;
    EXPECT_EQ(tq::getIntParameter(p, "hex", 5u), 16u);
    EXPECT_EQ(tq::getIntParameter(p, "absent", 5u), 5u);
    EXPECT_FALSE(tq::getBoolParameter(p, "no", true));
    EXPECT_TRUE(tq::getBoolParameter(p, "yes", false));
    EXPECT_FALSE(tq::getBoolParameter(p, "empty", true));
    EXPECT_TRUE(tq::getBoolParameter(p, "absent", true));
    EXPECT_EQ(tq::getStringParameter(p, "hex", "d"), "0x10");
    EXPECT_EQ(tq::getStringParameter(p, "empty", "d"), "");
    EXPECT_EQ(tq::getStringParameter(p, "absent", "d"), "d");
}

TEST(TraskComponent, AMultiThreadingDomainProblemIsOneErrorAndAPriorError) {
    const TraskComponent::PropertyEntry bad[] = {{"mtdomains", "a(", 0}, {nullptr, nullptr, 0}};
    Generated g("top:g", nullptr, bad);
    Parent parent(g);
    tq::MTDomainsSpec spec;
    g.parseMTDomains(spec);
    EXPECT_TRUE(spec.hasErrors);
    EXPECT_TRUE(g.hasPriorErrors());
    ASSERT_EQ(g.queuedMessages().size(), 1u);
    EXPECT_EQ(g.queuedMessages().front().level, TraskComponent::Error);
    EXPECT_EQ(g.queuedMessages().front().text.rfind(
                  "top.g: Having difficulty parsing the mtdomains property:-\n    a(\n", 0),
              0u);

    Generated fine("top:f");
    tq::MTDomainsSpec clean;
    fine.parseMTDomains(clean);
    EXPECT_FALSE(fine.hasPriorErrors());
    EXPECT_TRUE(fine.queuedMessages().empty());
}

namespace {

struct AdapterLog {
    std::vector<std::string> events;
};

struct RecordingAdapter : tq::ComponentOrviAdapter {
    RecordingAdapter(AdapterLog& log, orvi::r0master::OrviInstance* instance) : log(log) {
        name = instance->getName();
        log.events.push_back("create " + name);
    }
    ~RecordingAdapter() override { log.events.push_back("destroy " + name); }
    void addEventSourcesFromTrace(ksnapi::CAInterface* trace) override {
        auto* t = static_cast<tq::ComponentTrace*>(trace);
        log.events.push_back("trace " + std::to_string(t->GetTraceSourceCount()));
    }
    AdapterLog& log;
    std::string name;
};

struct RecordingFactory : tq::ComponentOrviAdapterFactory {
    std::unique_ptr<tq::ComponentOrviAdapter> createAdapter(
        orvi::r0master::OrviInstance* instance, ksnapi::SKIV* skiv,
        tq::v1_scheduler::SchedulerInterfaceForComponents* s) override {
        seenSkiv = skiv;
        seenScheduler = s;
        return std::make_unique<RecordingAdapter>(log, instance);
    }
    AdapterLog log;
    ksnapi::SKIV* seenSkiv = nullptr;
    tq::v1_scheduler::SchedulerInterfaceForComponents* seenScheduler = nullptr;
};

struct FactoryInstall {
    explicit FactoryInstall(tq::ComponentOrviAdapterFactory* f) {
        tq::setComponentOrviAdapterFactory(f);
    }
    ~FactoryInstall() { tq::setComponentOrviAdapterFactory(nullptr); }
};

}  // namespace

TEST(TraskComponent, DebugHookUpMakesTheOrviInstanceAndItsAdapter) {
    clocktest::Simulation sim;
    RecordingFactory factory;
    FactoryInstall install(&factory);
    const TraskComponent::PropertyEntry table[] = {{"component_name", "NUBRA_UART", 0},
                                                   {"version", "11.8.59", 0},
                                                   {"executes_software", "0x10", 0},
                                                   {"has_skiv", "1", 0},
                                                   {nullptr, nullptr, 0}};
    Generated g("top:uart", &sim, table);
    tq::SKIVBase base("top.uart", nullptr);
    g.setDebugInterface(&base);
    g.addParameterDescription(
        ksnapi::SKIVParameterInfo_t(0x10000001, "baud", 3, "Baud rate", 0, 0, 1000000, 9600, ""));
    g.initDebugInterfaces(nullptr, 0, nullptr, 0, nullptr, 0);
    ASSERT_NE(g.getOrviInstance(), nullptr);
    EXPECT_EQ(g.getOrviInstance()->getName(), "component.top.uart");
    const auto& props = g.getOrviInstance()->getProperties();
    EXPECT_EQ(props.at("componentName").toString(), "NUBRA_UART");
    EXPECT_EQ(props.at("version").toString(), "11.8.59");
    EXPECT_EQ(props.at("executesSoftware").getType(), orvi::r0master::OrviValue::NumberU64);
    EXPECT_EQ(props.at("executesSoftware").getNumber(), 16u);
    EXPECT_EQ(props.count("description"), 0u);
    EXPECT_EQ(factory.seenSkiv, &base);
    EXPECT_EQ(factory.seenScheduler, sim.scheduler);
    EXPECT_EQ(g.getScheduler(), sim.scheduler);
    ksnapi::SKIVParameterInfo_t info;
    EXPECT_EQ(base.SKIVGetParameterInfo("baud", &info), ksnapi::SKIV_STATUS_OK);
    EXPECT_NE(g.getSSKIV(), nullptr);

    // A trace source goes to the component trace, and the adapter hears of it.
    g.registerTraceSource(new tq::EventSource<uint32_t>("SRC", "a source"));
    auto* trace =
        static_cast<tq::ComponentTrace*>(base.ObtainInterface("tq.ComponentTrace", 0, nullptr));
    ASSERT_NE(trace, nullptr);
    EXPECT_NE(trace->FindTraceSource("SRC"), nullptr);

    // A second hook-up: the old adapter goes before its instance is replaced.
    g.initDebugInterfaces(nullptr, 0, nullptr, 0, nullptr, 0);
    EXPECT_EQ(factory.log.events, (std::vector<std::string>{"create component.top.uart", "trace 1",
                                                            "destroy component.top.uart",
                                                            "create component.top.uart"}));
}

TEST(TraskComponent, ABadExecutesSoftwarePropertyThrows) {
    struct Case {
        const char* text;
        const char* what;
        bool range;
    } cases[] = {{"abc", "invalid stoull argument", false},
                 {"0x1ffffffffffffffff", "stoull argument out of range", true}};
    for (const Case& c : cases) {
        const TraskComponent::PropertyEntry table[] = {{"executes_software", c.text, 0},
                                                       {nullptr, nullptr, 0}};
        Generated g("g", nullptr, table);
        try {
            g.initDebugInterfaces(nullptr, 0, nullptr, 0, nullptr, 0);
            ADD_FAILURE() << c.text;
        } catch (const std::out_of_range& e) {
            EXPECT_TRUE(c.range);
            EXPECT_STREQ(e.what(), c.what);
        } catch (const std::invalid_argument& e) {
            EXPECT_FALSE(c.range);
            EXPECT_STREQ(e.what(), c.what);
        }
    }
}

TEST(TraskComponent, WithoutADebugInterfaceTheHooksDoNothing) {
    Generated g("g");
    EXPECT_EQ(g.getSSKIV(), nullptr);
    g.breakpointHit(3);
    g.simShutdown();
    g.skivRefresh(2);
    g.ensureScheduler();
    EXPECT_EQ(g.getScheduler(), nullptr);
    g.initDebugInterfaces(nullptr, 0, nullptr, 0, nullptr, 0);
    ASSERT_NE(g.getOrviInstance(), nullptr);
    EXPECT_EQ(g.getOrviAdapter(), nullptr);
}
