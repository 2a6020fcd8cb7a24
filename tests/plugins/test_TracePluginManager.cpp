// The plug-in manager over the real plug-in lists and test plug-in libraries: naming, loading
// once, parameter blocks, options, instantiation and the messages of each failure.
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/plugin/TracePluginInstancesManager.h"
#include "framework/tq/plugin/TracePluginManager.h"
#include "host/InterfaceRegistry.h"
#include "tests/plugins/PluginTestSupport.h"

using plugintest::pluginLog;
using plugintest::pluginPath;
using plugintest::ScopedEnv;
using tq::TracePluginManagerImpl;

namespace {

// Names come out grouped by library record, not in the order of the entries: a later entry for an
// already loaded library appears before the names of the next library.
std::vector<std::string> instanceNames(const TracePluginManagerImpl& manager) {
    std::vector<std::string> names;
    for (const auto& record : manager.plugins())
        for (const auto& name : record->instanceNames) names.push_back(name);
    return names;
}

std::vector<std::string> parameterNames(TracePluginManagerImpl& manager) {
    std::vector<std::string> names;
    for (const auto& info : manager.getPluginParameterInfos()) names.push_back(info.name);
    return names;
}

// The values the engine hands back: every description's default.
std::vector<ksnapi::SKIVParameterValue_t> defaults(TracePluginManagerImpl& manager) {
    // Values are built in the order of the descriptions and carry their ids, so values[i] belongs
    // to description i. Tests rely on this when they change one value by its position.
    std::vector<ksnapi::SKIVParameterValue_t> values;
    for (const auto& info : manager.getPluginParameterInfos())
        values.emplace_back(info.id, info.dataType, info.defaultValue, info.defaultString);
    return values;
}

// Sets both plug-in lists for one scope. It has to be alive when parsePluginEnvironment runs. A
// null trace list leaves only QN_PLUGINS in play.
struct Lists {
    ScopedEnv trace;
    ScopedEnv plugins;
    Lists(const char* traceList, const std::string& pluginList)
        : trace("QN_TRACE_PLUGINS", traceList), plugins("QN_PLUGINS", pluginList.c_str()) {}
};

}  // namespace

TEST(TracePluginManager, EmptyListsGiveNothing) {
    ScopedEnv trace("QN_TRACE_PLUGINS", nullptr);
    ScopedEnv plugins("QN_PLUGINS", nullptr);
    std::unique_ptr<tq::TracePluginManager> manager(tq::createTracePluginManager());
    // Missing lists are no error: parsing succeeds, and the later steps return empty results that
    // callers can use without a special case.
    EXPECT_TRUE(manager->parsePluginEnvironment());
    EXPECT_TRUE(manager->getPluginParameterInfos().empty());
    EXPECT_TRUE(manager->createPluginInstances({}).empty());
}

TEST(TracePluginManager, NamesAreUniqueAcrossBothListsAndLibrariesLoadOnce) {
    const std::string a = pluginPath("trace");
    const std::string b = pluginPath("trace_v0");
    // Five entries over two libraries. The first list is read before the second, so its entry gets
    // the plain name, and the next two unnamed ones get the suffixes 0 and 1. B and C bring their
    // own names.
    Lists lists(a.c_str(), a + ";" + a + ";B=" + b + ";C=" + a);
    TracePluginManagerImpl manager;
    manager.parsePluginEnvironment();
    // Entries with the same path share a record, so five entries give two records, and each record
    // collects the names of its instances.
    ASSERT_EQ(manager.plugins().size(), 2u);
    EXPECT_EQ(manager.plugins()[0]->instanceNames,
              (std::vector<std::string>{"test_plugin_trace", "test_plugin_trace0",
                                        "test_plugin_trace1", "C"}));
    EXPECT_EQ(manager.plugins()[1]->instanceNames, std::vector<std::string>{"B"});
    EXPECT_EQ(pluginLog("trace"), "GetCAInterface\n");  // one load, one entry call

    const std::vector<std::string> names = parameterNames(manager);
    ASSERT_EQ(names.size(), 16u);  // four blocks of four; B has no parameters
    // With four parameters to a block, index 4 starts the second instance and index 15 is the last
    // parameter of C. Each full name consists of the plug-in type, the instance name and the
    // parameter's own name, which may itself contain dots.
    EXPECT_EQ(names[0], "TESTTRACE.test_plugin_trace.level");
    EXPECT_EQ(names[3], "TESTTRACE.test_plugin_trace.group.depth");
    EXPECT_EQ(names[4], "TESTTRACE.test_plugin_trace0.level");
    EXPECT_EQ(names[15], "TESTTRACE.C.group.depth");
    const auto infos = manager.getPluginParameterInfos();
    // The ids shown to the engine are simply positions in the combined list. The plug-in's own
    // ids, 7 to 10, stay hidden until instantiation.
    for (size_t i = 0; i < infos.size(); ++i) EXPECT_EQ(infos[i].id, i);
    // Start positions follow the order of the entries. Three blocks of four come before B, so B
    // starts at 12. It adds nothing, and C starts at 12 as well. Equal start positions are
    // therefore normal for an instance without parameters.
    EXPECT_EQ(manager.firstParameterIndex().at("B"), 12u);
    EXPECT_EQ(manager.firstParameterIndex().at("C"), 12u);

    // Each instance gets its own block with the plug-in's own ids; B gets nothing.
    const auto created = manager.createPluginInstances(defaults(manager));
    ASSERT_EQ(created.size(), 5u);
    // Instances are created record by record, so C comes before B although B stands earlier in the
    // list. The older plug-in kind gets the general "TRACE" prefix instead of a type of its own.
    EXPECT_STREQ(created[3]->GetName(), "TESTTRACE.C");
    EXPECT_STREQ(created[4]->GetName(), "TRACE.B");
    // Each log line shows the number of values followed by the plug-in's own ids: the manager has
    // cut the combined list into blocks and translated 0 to 15 back to 7 to 10.
    EXPECT_EQ(pluginLog("trace"),
              "GetCAInterface\n"
              "instantiate TESTTRACE.test_plugin_trace n=4 7=5 8=0 9=none 10=2\n"
              "instantiate TESTTRACE.test_plugin_trace0 n=4 7=5 8=0 9=none 10=2\n"
              "instantiate TESTTRACE.test_plugin_trace1 n=4 7=5 8=0 9=none 10=2\n"
              "instantiate TESTTRACE.C n=4 7=5 8=0 9=none 10=2\n");
    EXPECT_EQ(pluginLog("trace_v0"), "GetCAInterface\ninstantiate TRACE.B n=0\n");
    // No instances manager takes over these objects, so the test has to release them itself, while
    // the library is still loaded.
    for (auto* instance : created) instance->Release();
}

TEST(TracePluginManager, OptionsOverrideValuesByShortName) {
    const std::string a = pluginPath("trace");
    // Options are matched by the last part of the parameter name, so "depth" reaches
    // "group.depth". The same library appears three times, which shows that the options of one
    // entry do not leak into the next.
    Lists lists(nullptr, "|level=0x10||depth=010||label=hello||bogus=1|X=" + a + ";|flag|Y=" + a +
                             ";|level=12abc||flag=yes|Z=" + a);
    TracePluginManagerImpl manager;
    manager.parsePluginEnvironment();
    auto values = defaults(manager);
    values[0].intValue = 99;  // the command line's value of X's level: the option wins
    testing::internal::CaptureStderr();
    const auto created = manager.createPluginInstances(values);
    // An option that matches no parameter only causes a warning with the full instance name. The
    // instance is still created with the options that did match.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Warning: Unknown parameter |bogus=1| for TESTTRACE.X\n");
    // For X, 0x10 is read as 16 and the leading zero makes 010 octal, giving 8. For Y, the bare
    // "flag" counts as 1. For Z, "12abc" stops after the digits and gives 12, while "yes" is no
    // recognised true word and gives 0.
    EXPECT_EQ(pluginLog("trace"),
              "GetCAInterface\n"
              "instantiate TESTTRACE.X n=4 7=16 8=0 9=hello 10=8\n"
              "instantiate TESTTRACE.Y n=4 7=5 8=1 9=none 10=2\n"
              "instantiate TESTTRACE.Z n=4 7=12 8=0 9=none 10=2\n");
    // Applied options are consumed.
    EXPECT_TRUE(manager.instanceOptions().at("X").empty());
    for (auto* instance : created) instance->Release();
}

TEST(TracePluginManager, OptionTextsConvertByDataType) {
    struct Case {
        uint32_t type;
        const char* text;
        int64_t expected;
    };
    // Type 3 reads a leading number with its base prefix and gives 0 if there is none; a number
    // beyond 64 bits ends as -1. For type 2 an empty text means 1, "t" and "True" give 1, and
    // other words give 0. Numbers are taken as they are, so "0x2" gives 2 and not 1.
    const Case cases[] = {
        {3, "0x10", 16}, {3, "010", 8},  {3, "12abc", 12},
        {3, "abc", 0},   {3, " -1", -1}, {3, "99999999999999999999", -1},
        {3, "", 0},      {2, "", 1},     {2, "t", 1},
        {2, "True", 1},  {2, "f", 0},    {2, "False", 0},
        {2, "yes", 0},   {2, "1", 1},    {2, "0x2", 2},
    };
    for (const Case& c : cases) {
        // The starting value 77 is not an expected result of any row, so a conversion that leaves
        // the value untouched cannot pass.
        ksnapi::SKIVParameterValue_t value(1, c.type, 77, "");
        EXPECT_TRUE(tq::applyPluginOption(value, c.type, c.text));
        EXPECT_EQ(value.intValue, c.expected) << c.type << " '" << c.text << "'";
    }
    ksnapi::SKIVParameterValue_t text(1, 1, 0, "");
    tq::applyPluginOption(text, 1, std::string(2000, 'x'));
    // A longer text is cut without an error: 1023 of the 2000 characters remain, and the
    // terminating zero follows them.
    EXPECT_EQ(std::string(text.stringValue), std::string(1023, 'x'));
    ksnapi::SKIVParameterValue_t other(1, 0, 5, "");
    // A type without a conversion is refused with false and the value keeps its old content, so
    // callers can tell a refused option from one that set 0.
    EXPECT_FALSE(tq::applyPluginOption(other, 0, "7"));
    EXPECT_EQ(other.intValue, 5);
}

TEST(TracePluginManager, FailingEntriesAreReportedAndSkipped) {
    const std::string a = pluginPath("trace");
    // Five entries in one list: a missing file, a quiet missing file, a library without entry
    // points, a good library, and an empty entry after the last semicolon.
    Lists lists(nullptr, "/nonexistent/gone.so;<<quiet>>/nonexistent/quiet.so;" +
                             pluginPath("none") + ";" + a + ";");
    TracePluginManagerImpl manager;
    testing::internal::CaptureStderr();
    manager.parsePluginEnvironment();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("When loading plugin \"/nonexistent/gone.so\":\nError loading plugin: ", 0),
              0u)
        << err;
    // For a quiet failure the "When loading plugin" heading is left out as well, so no trace of
    // the entry reaches the error stream.
    EXPECT_EQ(err.find("quiet.so"), std::string::npos) << err;
    EXPECT_NE(err.find("When loading plugin \"" + pluginPath("none") +
                       "\":\nPlugin does not contain GetCAInterface or Orvi entry points.Is this "
                       "really a valid plugin ?\n"),
              std::string::npos)
        << err;
    // The trailing empty entry fails like an empty path and reserves the empty name.
    EXPECT_NE(err.find("When loading plugin \"\":\nError loading plugin: "), std::string::npos)
        << err;
    // Only the library that loaded has a record, and the failures before it neither stop the
    // parsing nor change its name.
    EXPECT_EQ(instanceNames(manager), std::vector<std::string>{"test_plugin_trace"});
    EXPECT_EQ(manager.firstParameterIndex().count(""), 1u);
    // A failed entry keeps its name in the index map, here "gone" taken from "gone.so". Finding a
    // name in this map therefore does not prove that an instance exists.
    EXPECT_EQ(manager.firstParameterIndex().count("gone"), 1u);
}

TEST(TracePluginManager, PrefixedPathsMakeTheirOwnRecord) {
    const std::string a = pluginPath("trace");
    Lists lists(nullptr, a + ";<<quiet>>" + a);
    TracePluginManagerImpl manager;
    manager.parsePluginEnvironment();
    // The prefixed spelling is not matched with the record already present, so one file gets two
    // records. Their stored paths are equal, because the marker has been removed, so a path does
    // not identify a record. Names are still kept apart across records, hence the suffix 0.
    ASSERT_EQ(manager.plugins().size(), 2u);
    EXPECT_EQ(manager.plugins()[1]->path, a);
    EXPECT_EQ(manager.plugins()[1]->instanceNames, std::vector<std::string>{"test_plugin_trace0"});
}

TEST(TracePluginManager, InstantiationFailuresAreReported) {
    const std::string a = pluginPath("trace");
    // The test library behaves according to the instance name: "nullinst" gives no instance,
    // "notinst" gives an object without the needed interface, and "ok" works.
    Lists lists(nullptr, "nullinst=" + a + ";notinst=" + a + ";ok=" + a);
    TracePluginManagerImpl manager;
    manager.parsePluginEnvironment();
    testing::internal::CaptureStderr();
    const auto created = manager.createPluginInstances(defaults(manager));
    // Both messages name the library, but only the first names the instance. The second ends
    // without a line break, which the exact comparison depends on.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to instantiate plugin \"" + a +
                  "\" instance \"nullinst\".\n"
                  "Plugin \"" +
                  a +
                  "\" does not implement PluginInstance interface of at least "
                  "revision 0.\nPlease update the plugin to a newer version.");
    // Failed instances leave no null gap, so a position in the result does not correspond to the
    // position of the entry.
    ASSERT_EQ(created.size(), 1u);
    EXPECT_STREQ(created[0]->GetName(), "TESTTRACE.ok");
    created[0]->Release();
}

TEST(TracePluginManager, ManyEntriesOfOneNameStayUnique) {
    const std::string a = pluginPath("trace_v0");
    std::string list = a;
    // One entry plus 102 copies makes 103. The first keeps the plain name and the copies are
    // numbered from 0, so names[100] ends in 99 and names[101] in 100, which covers the step from
    // two digits to three.
    for (int i = 0; i < 102; ++i) list += ";" + a;
    Lists lists(nullptr, list);
    TracePluginManagerImpl manager;
    manager.parsePluginEnvironment();
    const auto names = instanceNames(manager);
    ASSERT_EQ(names.size(), 103u);
    EXPECT_EQ(names[100], "test_plugin_trace_v099");
    EXPECT_EQ(names[101], "test_plugin_trace_v0100");
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
}

TEST(TracePluginManager, RealPluginRunsItsWholeLife) {
    const std::string a = pluginPath("trace");
    {
        // The inner block ends the life of the manager before the final check that the library is
        // gone. The second instance name makes the test plug-in fail its registration.
        Lists lists(nullptr, "one=" + a + ";failreg=" + a);
        std::unique_ptr<tq::TracePluginManager> manager(tq::createTracePluginManager());
        manager->parsePluginEnvironment();
        std::vector<ksnapi::SKIVParameterValue_t> values;
        for (const auto& info : manager->getPluginParameterInfos())
            values.emplace_back(info.id, info.dataType, info.defaultValue, info.defaultString);
        // Declared after the plug-in manager and so destroyed before it: the library's code is
        // still loaded for as long as the instances manager exists.
        tq::TracePluginInstancesManager instances(manager->createPluginInstances(values));

        // Builds the chain that registration follows: the simulation holds the component registry,
        // that holds "pxtRegistry", and that holds the trace interface. The "components=1 trace=1"
        // in the log shows that each plug-in found both ends.
        ksnapi::CAInterfaceRegistry traceRegistry("pxt", false);
        ksnapi::CAInterfaceRegistry systemTrace("trace", false);
        traceRegistry.RegisterInterface("SystemTraceInterface1", 0, &systemTrace);
        tq::SimpleComponentRegistry components(nullptr);
        components.registerComponent("pxtRegistry", &traceRegistry);
        ksnapi::CAInterfaceRegistry simulation("simulation", false);
        simulation.RegisterInterface("tq.ComponentRegistry", 0, &components);

        testing::internal::CaptureStderr();
        // The first instance registers without trouble, yet the result is false because of the
        // second. Its status is a known one, so the message shows a name instead of "(unknown)".
        EXPECT_FALSE(instances.RegisterInstances(&simulation));
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "RegisterSimulation() call of plugin instance \"TESTTRACE.failreg\" returned "
                  "error SKIV_STATUS_InsufficientResources.\n"
                  "Error in plugin detected, aborting.\n");
        instances.releaseInstances();
        instances.releaseInstances();
        // The log fixes the order of the whole run: one entry call, both instantiations, both
        // registrations, then one release each in list order. The instance whose registration
        // failed is released like the other, and the repeated release call adds no line.
        EXPECT_EQ(pluginLog("trace"),
                  "GetCAInterface\n"
                  "instantiate TESTTRACE.one n=4 7=5 8=0 9=none 10=2\n"
                  "instantiate TESTTRACE.failreg n=4 7=5 8=0 9=none 10=2\n"
                  "register TESTTRACE.one components=1 trace=1\n"
                  "register TESTTRACE.failreg components=1 trace=1\n"
                  "release TESTTRACE.one\n"
                  "release TESTTRACE.failreg\n");
    }
    // The manager unloaded the library it loaded.
    EXPECT_FALSE(plugintest::pluginLoaded("trace"));
}
