// The board and the top under configure and the life cycle: what each child's control port is
// handed and in which order (counting doubles put behind the ports), the "ETFR" register of the
// compositions and the clock timer threads, the debug maps and the parameter proxies of the
// real tree (processors and debug access port from the real core-model library), the order of
// terminate's releases, and the instance names handed down.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/skiv/DebugProxies.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "framework/tq/component/TQControlProtocol.h"
#include "platform/board/KDR_TQB2.h"
#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"
#include "tests/board/BoardBench.h"
#include "tests/board/TopBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace board_debug {

using boardbench::Board;
using topbench::Top;

// ---- Counting doubles behind a composition's child control ports ----

// What the doubles received, in call order: "<child> <behaviour>".
struct CallLog {
    std::vector<std::string> calls;
    std::vector<std::string> of(const std::string& behaviour) const {
        std::vector<std::string> out;
        const std::string tail = " " + behaviour;
        for (const std::string& c : calls)
            if (c.size() > tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0)
                out.push_back(c.substr(0, c.size() - tail.size()));
        return out;
    }
};

// Stands where a child's "$control" was; `withStep` false leaves its step unbound.
class CountingChild {
  public:
    CountingChild(std::string name, CallLog& log, bool withStep = true)
        : name(std::move(name)), log(log) {
        control.configure.bindMember<&CountingChild::onConfigure>(this);
        control.populateSKIVMap.bindMember<&CountingChild::onPopulate>(this);
        control.disconnect.bindMember<&CountingChild::onDisconnect>(this);
        control.terminate.bindMember<&CountingChild::onTerminate>(this);
        if (withStep) control.step.bindMember<&CountingChild::onStep>(this);
    }
    std::string name;
    tq::Params configured;
    std::function<void()> atTerminate;
    tq::TQControlProtocol control;

  private:
    void onConfigure(const tq::Params& p) {
        configured = p;
        log.calls.push_back(name + " configure");
    }
    void onPopulate(tq::SKIVMap&, const std::string& prefix) {
        log.calls.push_back(name + " populateSKIVMap" + (prefix.empty() ? "" : " " + prefix));
    }
    void onDisconnect() { log.calls.push_back(name + " disconnect"); }
    void onTerminate() {
        if (atTerminate) atTerminate();
        log.calls.push_back(name + " terminate");
    }
    void onStep() { log.calls.push_back(name + " step"); }
    CallLog& log;
};

std::vector<std::string> childNames(const GeneratedComponent& g) {
    std::vector<std::string> out;
    for (const ChildSpec& c : g.getDescription().childTable) out.push_back(c.name);
    return out;
}

// Puts a double behind every child control port of `g` (the real children stay, unreached).
struct Doubles {
    Doubles(GeneratedComponent& g, const std::vector<std::string>& stepless = {}) {
        for (size_t i = 0; i < g.getDescription().childTable.size(); ++i) {
            const std::string name = g.getDescription().childTable.items[i].name;
            const bool step = std::find(stepless.begin(), stepless.end(), name) == stepless.end();
            made.push_back(std::make_unique<CountingChild>(name, log, step));
            Builtin__ControlProtocol_EA* port = g.childControlPort(i);
            port->disconnectAll();
            EXPECT_TRUE(port->connectTo(&made.back()->control)) << name;
        }
    }
    CountingChild& at(const std::string& name) {
        for (auto& d : made)
            if (d->name == name) return *d;
        throw std::logic_error("no double " + name);
    }
    CallLog log;
    std::vector<std::unique_ptr<CountingChild>> made;
};

// The board's children in creation order, and those it governs through a parameter filter
// (each gets a parameter proxy, in this order): both from the board's child table, whose
// contents tests/recorded/board_children.txt holds.
std::vector<std::string> boardTable(bool governedOnly) {
    std::vector<std::string> out;
    for (const ChildSpec& c : Component__KDR_TQB2::description.childTable)
        if (c.makeFilter != nullptr || !governedOnly) out.push_back(c.name);
    return out;
}
const std::vector<std::string>& boardChildren() {
    static const std::vector<std::string> names = boardTable(false);
    return names;
}
const std::vector<std::string>& boardProxied() {
    static const std::vector<std::string> names = boardTable(true);
    return names;
}

// A child found by its name, so that no test counts a child's place in a table.
template <class Parent>
tq::ComponentBase& childNamed(Parent& parent, const std::string& name) {
    for (tq::ComponentBase* c : parent.getChildren())
        if (c->getName() == name) return *c;
    throw std::logic_error(parent.getName() + " has no child " + name);
}

const std::vector<std::string> kTopChildren = {"cpu0",     "cpu1",     "kdr_tqb2",
                                               "idau",     "dap",      "masterclock",
                                               "clk25Mhz", "clk25khz", "aborting_warning_memory"};

tq::Params paramsOf(const boardbench::Params& given) {
    tq::Params p;
    for (const auto& [key, value] : given) p[key] = value;
    return p;
}

std::vector<std::string> keysOf(const tq::SKIVMap& map) {
    std::vector<std::string> out;
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
}

ksnapi::SKIV* skivOf(ksnapi::CAInterface* i) {
    return i ? static_cast<ksnapi::SKIV*>(i->ObtainInterface("ksnapi.SKIV2", 0, nullptr)) : nullptr;
}

// ---- configure and the fan-out, with doubles ----

TEST(BoardDebug, ConfigureAndTheMapWalkEachChildOnceInChildOrder) {
    Board board;
    ASSERT_EQ(childNames(*board), boardChildren());
    Doubles d(*board);
    board->configure(paramsOf(
        {{"UART0.out_file", "-"}, {"UART0", "x"}, {"UART0x.out_file", "y"}, {"cpu_name", "z"}}));
    EXPECT_EQ(d.log.of("configure"), boardChildren());
    EXPECT_EQ(d.log.of("populateSKIVMap"), boardChildren());
    // Configure walks first, then configure's own map walk.
    EXPECT_EQ(d.log.calls.size(), 2 * boardChildren().size());
    EXPECT_EQ(d.log.calls.front(), "tqb2_audio configure");
    EXPECT_EQ(d.log.calls[boardChildren().size()], "tqb2_audio populateSKIVMap");
    // Only UART0 has a share, and only the entry named by its name and a dot.
    for (auto& child : d.made) {
        if (child->name == "UART0") continue;
        EXPECT_TRUE(child->configured.empty()) << child->name;
    }
    ASSERT_EQ(d.at("UART0").configured.size(), 1u);
    EXPECT_EQ(d.at("UART0").configured["out_file"].str(), "-");
    // The doubles gave nothing, so the map holds the board alone and no proxy was made.
    EXPECT_EQ(keysOf(board->ownSKIVMap()), std::vector<std::string>{"kdr_tqb2"});
    EXPECT_EQ(board->ownSKIVMap().at("kdr_tqb2"), board->debugInterface());
    EXPECT_TRUE(board->parameterProxies().empty());
}

TEST(BoardDebug, TheTopsShareReachesTheBoardsChildAfterBothSlices) {
    Top t;
    auto& board = dynamic_cast<Component__KDR_TQB2&>(*t.child("kdr_tqb2"));
    Doubles d(board);
    t.made->configure(paramsOf({{"kdr_tqb2.UART0.out_file", "-"}, {"UART0.out_file", "no"}}));
    ASSERT_EQ(d.log.of("configure").size(), boardChildren().size());
    ASSERT_EQ(d.at("UART0").configured.size(), 1u);
    EXPECT_EQ(d.at("UART0").configured["out_file"].str(), "-");
    EXPECT_TRUE(d.at("UART1").configured.empty());
}

TEST(BoardDebug, TheTopConfiguresItsNineChildrenInOrder) {
    Top t;
    ASSERT_EQ(childNames(*t.made), kTopChildren);
    Doubles d(*t.made);
    t.made->configure(paramsOf({{"cpu0.x", "1"}, {"kdr_tqb2.y", "2"}}));
    EXPECT_EQ(d.log.of("configure"), kTopChildren);
    EXPECT_EQ(d.log.of("populateSKIVMap"), kTopChildren);
    EXPECT_EQ(d.at("cpu0").configured["x"].str(), "1");
    EXPECT_EQ(d.at("kdr_tqb2").configured["y"].str(), "2");
    EXPECT_TRUE(d.at("dap").configured.empty());
}

TEST(BoardDebug, StepAndDisconnectReachEveryBoundChildInOrder) {
    {
        Board board;
        // A child without a step handler is skipped; the ones after it are still called.
        Doubles d(*board, {"ktx700", "tqb2_audio"});
        board->step();
        std::vector<std::string> expected = boardChildren();
        expected.erase(std::remove(expected.begin(), expected.end(), "ktx700"), expected.end());
        expected.erase(expected.begin());
        EXPECT_EQ(d.log.of("step"), expected);
        EXPECT_EQ(d.log.of("step").back(), "signal_router");
        board->disconnect();
        EXPECT_EQ(d.log.of("disconnect"), boardChildren());
        EXPECT_EQ(d.log.calls.size(), expected.size() + boardChildren().size());
    }
    Top t;
    Doubles d(*t.made);
    t.made->step();
    ASSERT_EQ(d.log.of("step"), kTopChildren);
    EXPECT_EQ(d.log.of("step")[2], "kdr_tqb2");
}

// ---- The register "ETFR" ----

struct EtfrCase {
    const char* what;
    GeneratedComponent* component;
    const char* debugVersion;  // the version the debug interface names
};

void expectEtfrAtZero(GeneratedComponent& g) {
    tq::SKIVBase* skiv = g.debugInterface();
    ASSERT_NE(skiv, nullptr);
    ksnapi::SKIVTargetFeatures_t features;
    ASSERT_EQ(skiv->SKIVXfaceGetFeatures(&features), ksnapi::SKIV_STATUS_OK);
    EXPECT_TRUE(features.nExtendedTargetFeaturesRegNumValid);
    EXPECT_EQ(features.nExtendedTargetFeaturesRegNum, 0u);
    EXPECT_EQ(features.handledBreakpoints & ksnapi::SKIV_TARGET_FEATURE_BPT_REGISTER, 0);

    ksnapi::SKIVRegInfo_t info[1];
    uint32_t n = 0;
    ASSERT_EQ(skiv->SKIVRegGetMap(ksnapi::SKIV_REG_ALLGROUPS, 0, 1, &n, info),
              ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(info[0].name, "ETFR");
    EXPECT_STREQ(info[0].description, "Extended Target Features");
    EXPECT_EQ(info[0].regNumber, 0u);
    EXPECT_EQ(info[0].bitsWide, 0u);
    EXPECT_EQ(info[0].display, static_cast<uint32_t>(ksnapi::SKIV_REGTYPE_STRING));
    EXPECT_EQ(info[0].attribute, static_cast<uint32_t>(ksnapi::SKIV_REG_READ_ONLY));
    EXPECT_TRUE(info[0].hasSideEffects);

    // Its group is the component's own first group, a pseudo group holding it alone.
    ksnapi::SKIVRegGroup_t group;
    ASSERT_EQ(skiv->SKIVRegGetGroups(0, 1, &n, &group), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_STREQ(group.name, "ExtendedTargetFeatureRegisterGroup");
    EXPECT_TRUE(group.isPseudo);
    EXPECT_EQ(group.numRegsInGroup, 1u);
    ASSERT_EQ(skiv->SKIVRegGetMap(group.groupID, 0, 1, &n, info), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(info[0].regNumber, 0u);

    // Read: the empty text. A write is refused and changes nothing.
    ksnapi::SKIVReg_t value;
    value.regNumber = 0;
    std::fill(std::begin(value.bytes), std::end(value.bytes), uint8_t{0x55});
    ASSERT_EQ(skiv->SKIVRegRead(1, &value, &n, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(n, 1u);
    for (uint8_t b : value.bytes) EXPECT_EQ(b, 0);
    ksnapi::SKIVReg_t written;
    written.regNumber = 0;
    std::memcpy(written.bytes, "features", 8);
    EXPECT_EQ(skiv->SKIVRegWrite(1, &written, &n, true), ksnapi::SKIV_STATUS_PermissionDenied);
    ASSERT_EQ(skiv->SKIVRegRead(1, &value, &n, true), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value.bytes[0], 0);

    // No register breakpoint on it.
    ksnapi::SKIVBptRequest_t request;
    request.type = ksnapi::SKIV_BPT_REGISTER;
    request.regNumber = 0;
    request.triggerType = ksnapi::SKIV_BPT_TRIGGER_ON_READ;
    uint32_t id = 99;
    EXPECT_NE(skiv->SKIVBptSet(&request, &id), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(id, 0u);
}

std::unique_ptr<GeneratedComponent> made(const char* type, clocktest::Simulation& context) {
    const ComponentDescription* d = findDescribedComponent(type);
    if (!d) return nullptr;
    tq::ComponentFactory* factory = d->getFactory();
    std::unique_ptr<tq::ComponentBase> c(
        factory->instantiate(std::string("top:") + type, &context, tq::Params()));
    factory->release();
    auto* g = dynamic_cast<GeneratedComponent*>(c.get());
    if (g) c.release();
    return std::unique_ptr<GeneratedComponent>(g);
}

TEST(BoardDebug, RegisterZeroIsTheEmptyReadOnlyEtfr) {
    Top t;
    testing::internal::CaptureStdout();
    t.made->configure(tq::Params());
    testing::internal::GetCapturedStdout();
    clocktest::Simulation context;
    std::unique_ptr<GeneratedComponent> wide = made("ClockTimerThread64", context);
    std::unique_ptr<GeneratedComponent> narrow = made("ClockTimerThread", context);
    ASSERT_NE(wide, nullptr);
    ASSERT_NE(narrow, nullptr);
    wide->configure(tq::Params());
    narrow->configure(tq::Params());
    const std::vector<EtfrCase> cases = {{"board", &t.generated("kdr_tqb2"), "11.8.59"},
                                         {"top", t.made.get(), ""},
                                         {"ClockTimerThread64", wide.get(), "11.8.59"},
                                         {"ClockTimerThread", narrow.get(), "11.8.59"}};
    for (const EtfrCase& c : cases) {
        SCOPED_TRACE(c.what);
        expectEtfrAtZero(*c.component);
        ksnapi::SKIVTargetFeatures_t features;
        ASSERT_EQ(c.component->debugInterface()->SKIVXfaceGetFeatures(&features),
                  ksnapi::SKIV_STATUS_OK);
        EXPECT_STREQ(features.targetName, c.component->getDescription().name);
        EXPECT_STREQ(features.targetVersion, c.debugVersion);
    }
    // The top lists its two parameters.
    uint32_t n = 9;
    ksnapi::SKIVParameterInfo_t infos[4];
    ASSERT_EQ(t.made->debugInterface()->SKIVGetParameters(0, 4, &n, infos), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(infos[0].name, "NSC_CFG_0");
    EXPECT_STREQ(infos[1].name, "NSC_CFG_1");
}

// The board's parameters through its debug interface: cpu_name as a text, every other one as
// an integer, each reaching the board's own member.
TEST(BoardDebug, TheBoardsParametersThroughItsDebugInterface) {
    Board board({{"cpu_name", "Vuru"}, {"platform_type", "2"}});
    board->configure(tq::Params());
    tq::SKIVBase& skiv = *board->debugInterface();
    std::vector<ksnapi::SKIVParameterInfo_t> infos(32);
    uint32_t n = 0;
    ASSERT_EQ(skiv.SKIVGetParameters(0, 32, &n, infos.data()), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 20u);
    EXPECT_STREQ(infos[0].name, "cpu_name");
    EXPECT_EQ(infos[0].dataType, static_cast<uint32_t>(ksnapi::SKIV_PARAM_STRING));
    for (uint32_t i = 1; i < n; ++i)
        EXPECT_NE(infos[i].dataType, static_cast<uint32_t>(ksnapi::SKIV_PARAM_STRING))
            << infos[i].name;

    ksnapi::SKIVParameterValue_t values[2] = {{0x10000007, ksnapi::SKIV_PARAM_STRING},
                                              {0x1000005F, ksnapi::SKIV_PARAM_INT}};
    ASSERT_EQ(skiv.SKIVGetParameterValues(2, &n, values), ksnapi::SKIV_STATUS_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(values[0].stringValue, "Vuru");
    EXPECT_EQ(values[1].intValue, 2);
    // Each parameter has the one kind of functions: cpu_name no integer ones, the others no
    // text ones.
    ksnapi::SKIVParameterValue_t wrongKind[2] = {{0x10000007, ksnapi::SKIV_PARAM_INT},
                                                 {0x10000069, ksnapi::SKIV_PARAM_STRING}};
    EXPECT_NE(skiv.SKIVGetParameterValues(1, &n, &wrongKind[0]), ksnapi::SKIV_STATUS_OK);
    EXPECT_NE(skiv.SKIVGetParameterValues(1, &n, &wrongKind[1]), ksnapi::SKIV_STATUS_OK);

    ksnapi::SKIVParameterValue_t set[2] = {{0x10000007, ksnapi::SKIV_PARAM_STRING, 0, "Ozo"},
                                           {0x10000069, ksnapi::SKIV_PARAM_BOOL, 1}};
    ksnapi::SKIVFactoryErrorMessage_t error;
    EXPECT_EQ(skiv.SKIVSetParameters(2, set, &error), ksnapi::SKIV_STATUS_OK) << error.message;
    EXPECT_EQ(board->cpu_name, "Ozo");
    EXPECT_TRUE(board->GPIO_test_enable);
}

// ---- Debug maps and proxies of the real tree ----

TEST(BoardDebug, TheTopsMapAndProxiesOverTheRealTree) {
    Top t;
    testing::internal::CaptureStdout();
    t.made->configure(tq::Params());
    testing::internal::GetCapturedStdout();
    auto& board = dynamic_cast<Component__KDR_TQB2&>(t.generated("kdr_tqb2"));
    const std::string top = t.made->getName();
    const tq::SKIVMap& map = t.made->ownSKIVMap();
    ASSERT_EQ(top, "KDR_TQB2_QXEv8M_QKT");
    EXPECT_EQ(map.at(top), t.made->debugInterface());
    EXPECT_EQ(map.at(top + ".kdr_tqb2"), board.debugInterface());
    for (const char* key : {"kdr_tqb2.UART0", "kdr_tqb2.ktx700", "kdr_tqb2.ktx700.mhu0",
                            "kdr_tqb2.ktx700.qubis_systemcontrol", "kdr_tqb2.dma0.timer",
                            "kdr_tqb2.signal_router", "cpu0", "cpu1", "dap", "clk25Mhz"}) {
        ASSERT_EQ(map.count(top + "." + key), 1u) << key;
        EXPECT_NE(map.at(top + "." + key), nullptr) << key;
    }
    EXPECT_EQ(map.at(top + ".kdr_tqb2.UART0"),
              dynamic_cast<GeneratedComponent&>(childNamed(board, "UART0")).debugInterface());
    // Every key is the top's name or below it, and the board's map is the same without it.
    std::vector<std::string> boardKeys;
    for (const auto& [key, target] : map) {
        ASSERT_EQ(key.rfind(top, 0), 0u) << key;
        if (key.rfind(top + ".kdr_tqb2", 0) == 0) {
            boardKeys.push_back(key.substr(top.size() + 1));
            EXPECT_EQ(board.ownSKIVMap().at(boardKeys.back()), target) << key;
        }
    }
    EXPECT_EQ(boardKeys, keysOf(board.ownSKIVMap()));
    EXPECT_GT(boardKeys.size(), boardChildren().size());

    // The board's 34 proxies, in slot order, each in front of its child's interface.
    ASSERT_FALSE(boardProxied().empty());
    ASSERT_EQ(board.parameterProxies().size(), boardProxied().size());
    for (size_t i = 0; i < boardProxied().size(); ++i) {
        auto* proxy = dynamic_cast<SKIVParameterProxy*>(board.parameterProxies()[i]);
        ASSERT_NE(proxy, nullptr) << i;
        EXPECT_EQ(proxy->getTarget(), skivOf(map.at(top + ".kdr_tqb2." + boardProxied()[i])))
            << boardProxied()[i];
    }
    // The top's eight: every governed child (all but masterclock), in slot order; cpu0's
    // stands in front of the library processor's own interface.
    const std::vector<std::string> governed = {
        "cpu0", "cpu1",     "kdr_tqb2", "idau",
        "dap",  "clk25Mhz", "clk25khz", "aborting_warning_memory"};
    for (const std::string& child : governed)
        EXPECT_TRUE(map.count(top + "." + child)) << child << ": no debug interface";
    std::vector<std::string> fronted;
    for (ksnapi::SKIV* p : t.made->parameterProxies()) {
        auto* proxy = dynamic_cast<SKIVParameterProxy*>(p);
        ASSERT_NE(proxy, nullptr);
        for (const std::string& child : kTopChildren) {
            auto it = map.find(top + "." + child);
            if (it != map.end() && skivOf(it->second) == proxy->getTarget())
                fronted.push_back(child);
        }
    }
    EXPECT_EQ(fronted, governed);
    EXPECT_EQ(t.made->parameterProxies().size(), 8u);

    // A second walk under a prefix calls no child and makes no proxy; a key the caller holds
    // keeps its interface.
    Doubles d(board);
    tq::SKIVMap out{{"p.kdr_tqb2.UART0", t.made->debugInterface()}};
    board.populateSKIVMap(out, "p.");
    EXPECT_TRUE(d.log.calls.empty());
    EXPECT_EQ(board.parameterProxies().size(), boardProxied().size());
    EXPECT_EQ(out.size(), board.ownSKIVMap().size());
    EXPECT_EQ(out.at("p.kdr_tqb2"), board.debugInterface());
    EXPECT_EQ(out.at("p.kdr_tqb2.UART0"), t.made->debugInterface());
    EXPECT_EQ(out.at("p.kdr_tqb2.UART1"), board.ownSKIVMap().at("kdr_tqb2.UART1"));
}

// A debugger's integer through a proxy passes the filter's range first.
TEST(BoardDebug, AProxyBoundsTheValueToItsFilter) {
    Board board;
    board->configure(tq::Params());
    const auto slot = std::find(boardProxied().begin(), boardProxied().end(), "mpc_qubis_ssram1") -
                      boardProxied().begin();
    ksnapi::SKIV* proxy = board->parameterProxies().at(slot);
    ASSERT_NE(proxy, nullptr);
    GeneratedComponent& mpc = board.generated("mpc_qubis_ssram1");
    const uint32_t id = mpc.parameterIdFromName("BLK_MAX");
    ASSERT_NE(id, 0u);
    ksnapi::SKIVParameterValue_t value{id, ksnapi::SKIV_PARAM_INT, 0};
    ksnapi::SKIVFactoryErrorMessage_t error;
    EXPECT_EQ(proxy->SKIVSetParameters(1, &value, &error), ksnapi::SKIV_STATUS_OK) << error.message;
    EXPECT_EQ(Board::parameterOf(mpc, "BLK_MAX"), 1);
    value.intValue = 5;
    EXPECT_EQ(proxy->SKIVSetParameters(1, &value, &error), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(Board::parameterOf(mpc, "BLK_MAX"), 5);
}

// ---- terminate ----

// The children are terminated while the proxies and the interface are there; then the
// proxies go, slots cleared, then the interface. A second terminate, or one before configure,
// releases nothing twice (the sanitizer build would report it).
TEST(BoardDebug, TerminateReleasesAfterTheChildrenOnceOnly) {
    Board board;
    board->configure(tq::Params());
    ASSERT_EQ(board->parameterProxies().size(), boardProxied().size());
    Doubles d(*board);
    size_t proxiesWhileLast = 0;
    bool interfaceWhileLast = false;
    d.at("signal_router").atTerminate = [&] {
        for (ksnapi::SKIV* p : board->parameterProxies()) proxiesWhileLast += p != nullptr;
        interfaceWhileLast = board->debugInterface() != nullptr;
    };
    board->terminate();
    EXPECT_EQ(d.log.of("terminate"), boardChildren());
    EXPECT_EQ(proxiesWhileLast, boardProxied().size());
    EXPECT_TRUE(interfaceWhileLast);
    ASSERT_EQ(board->parameterProxies().size(), boardProxied().size());
    for (ksnapi::SKIV* p : board->parameterProxies()) EXPECT_EQ(p, nullptr);
    EXPECT_EQ(board->debugInterface(), nullptr);
    board->terminate();
    EXPECT_EQ(d.log.of("terminate").size(), 2 * boardChildren().size());

    Top fresh;
    fresh.made->terminate();
    fresh.made->terminate();
    EXPECT_EQ(fresh.made->debugInterface(), nullptr);
    EXPECT_TRUE(fresh.made->parameterProxies().empty());
}

TEST(BoardDebug, TheRealTopTerminatedTwiceAfterConfigure) {
    Top t;
    testing::internal::CaptureStdout();
    t.made->configure(tq::Params());
    t.made->init();
    t.made->reset(0);
    t.made->terminate();
    t.made->terminate();
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(t.made->debugInterface(), nullptr);
    EXPECT_EQ(t.generated("kdr_tqb2").debugInterface(), nullptr);
    for (ksnapi::SKIV* p : t.made->parameterProxies()) EXPECT_EQ(p, nullptr);
}

// The components' own terminate work sits before or after the fan-out as each needs: the
// UART's files and the DMA controller's and RAM device's objects go before their children, the
// labeller's observer after them.
TEST(BoardDebug, OwnTerminateWorkAroundTheFanOut) {
    struct Row {
        const char* component;
        std::vector<ActionPlace> places;  // of its terminate actions
    };
    const Row rows[] = {
        {"NUBRA_GPIO", {}},
        {"NUBRA_SysCtrl", {}},
        {"NUBRA_UART", {BeforeChildren}},
        {"NUBRA_Watchdog", {}},
        {"ClockTimerThread64", {}},
        {"ClockTimerThread", {}},
        {"GPIO1_Connection_Test", {}},
        {"GPIO_Connection_Test", {}},
        {"GPIO_Port_Transfer", {}},
        {"QUBIS_PeripheralProtectionController", {}},
        {"LabellerIdauSecurity", {AfterChildren}},
        {"TQB2_VGA", {}},
        {"OrGate", {}},
        {"SQ558_DMAC", {BeforeChildren}},
        {"RAMDevice", {BeforeChildren}},
        {"SchedulerThread", {BeforeChildren}},
        {"SchedulerThreadEvent", {BeforeChildren}},
        {"WarningMemory", {}},
        {"KDR_TQB2", {}},
        {"KDR_TQB2_QXEv8M_QKT", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.component);
        const ComponentDescription* d = findDescribedComponent(row.component);
        ASSERT_NE(d, nullptr);
        std::vector<ActionPlace> places;
        for (const LifeCycleAction& a : d->actionTable)
            if (a.step == LifeCycleStep::Terminate) places.push_back(a.place);
        EXPECT_EQ(places, row.places);
    }
}

// ---- Names ----

TEST(BoardDebug, InstanceNamesHandedDownFromATopCalledT) {
    clocktest::Simulation context;
    {
        tq::ComponentFactory* factory = KDR_TQB2_QXEv8M_QKT_GetFactory();
        testing::internal::CaptureStdout();
        std::unique_ptr<tq::ComponentBase> made(factory->instantiate("T", &context, tq::Params()));
        testing::internal::GetCapturedStdout();
        factory->release();
        auto* top = dynamic_cast<Component__KDR_TQB2_QXEv8M_QKT*>(made.get());
        ASSERT_NE(top, nullptr);
        EXPECT_EQ(top->getHierarchicalName(), "T");
        std::vector<std::string> names;
        for (tq::ComponentBase* c : top->getChildren()) names.push_back(c->getName());
        EXPECT_EQ(names, kTopChildren);
        EXPECT_EQ(top->childInstanceName("cpu0"), "T:cpu0");
        EXPECT_EQ(top->childInstanceName("kdr_tqb2"), "T:kdr_tqb2");
        auto& board = dynamic_cast<Component__KDR_TQB2&>(childNamed(*top, "kdr_tqb2"));
        EXPECT_EQ(board.getName(), "kdr_tqb2");
        EXPECT_EQ(board.getHierarchicalName(), "T.kdr_tqb2");
        EXPECT_EQ(board.childInstanceName("tqb2_audio"), "T.kdr_tqb2:tqb2_audio");
        auto& audio = dynamic_cast<GeneratedComponent&>(childNamed(board, "tqb2_audio"));
        EXPECT_EQ(audio.getName(), "tqb2_audio");
        EXPECT_EQ(audio.getHierarchicalName(), "T.kdr_tqb2.tqb2_audio");
        auto& ktx = dynamic_cast<GeneratedComponent&>(childNamed(board, "ktx700"));
        EXPECT_EQ(ktx.getHierarchicalName(), "T.kdr_tqb2.ktx700");
        EXPECT_EQ(dynamic_cast<GeneratedComponent&>(*ktx.getChildren().at(0))
                      .getHierarchicalName()
                      .rfind("T.kdr_tqb2.ktx700.", 0),
                  0u);
    }
    tq::details::SimulationSingletonRegistry::dropRegistry(&context);
}

}  // namespace board_debug
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
