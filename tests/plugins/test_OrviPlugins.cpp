// Orvi plug-ins through the plug-in manager, with a stand-in for the engine's Orvi instance and
// a real library that exports only the Orvi entry point.
#include <gtest/gtest.h>

#include <cstring>

#include "framework/tq/plugin/TracePluginManager.h"
#include "tests/plugins/OrviPluginCallsDouble.h"
#include "tests/plugins/PluginTestSupport.h"

using orvi::r0master::ResourceInfo;
using plugintest::OrviPluginCallsDouble;
using plugintest::pluginPath;
using plugintest::ScopedEnv;

namespace {

ResourceInfo resource(uint64_t id, const char* name, const char* type, uint64_t bitWidth,
                      std::vector<uint64_t> min, std::vector<uint64_t> max,
                      std::vector<uint64_t> def, bool initOnly = true) {
    ResourceInfo r;
    r.rscId = id;
    r.name = name;
    r.descr = std::string("about ") + name;
    r.type = type;
    r.bitWidth = bitWidth;
    r.isParameter = true;
    r.parameterInfo.min = std::move(min);
    r.parameterInfo.max = std::move(max);
    r.parameterInfo.defaultData = std::move(def);
    r.parameterInfo.initOnly = initOnly;
    return r;
}

std::vector<ksnapi::SKIVParameterValue_t> defaults(tq::TracePluginManager& manager) {
    std::vector<ksnapi::SKIVParameterValue_t> values;
    for (const auto& info : manager.getPluginParameterInfos())
        values.emplace_back(info.id, info.dataType, info.defaultValue, info.defaultString);
    return values;
}

struct OrviFixture : testing::Test {
    const std::string path = pluginPath("orvi");
    OrviPluginCallsDouble orvi;
    ScopedEnv trace{"QN_TRACE_PLUGINS", nullptr};

    void SetUp() override {
        ResourceInfo level = resource(5, "level", "numeric", 32, {0}, {100}, {7});
        ResourceInfo label = resource(6, "label", "string", 0, {}, {}, {});
        label.parameterInfo.defaultString = "none";
        orvi.plugins[path] = {{10, false, {}}, {11, true, {}}, {12, true, {level, label}}};
    }
};

}  // namespace

TEST_F(OrviFixture, LoadsOnceAndInstantiatesOnEverySupportingFactory) {
    ScopedEnv plugins("QN_PLUGINS", "|level=9|A=" + path + ";B=" + path);
    tq::TracePluginManagerImpl manager;
    manager.setOrviInstance(&orvi);
    manager.parsePluginEnvironment();
    // One plugin_load; the first supporting factory has no parameters, so the next is asked.
    EXPECT_EQ(orvi.calls,
              (std::vector<std::string>{"plugin_load " + path, "check 10 plugin_instantiate",
                                        "check 11 plugin_instantiate", "params 11",
                                        "check 12 plugin_instantiate", "params 12"}));
    const auto infos = manager.getPluginParameterInfos();
    ASSERT_EQ(infos.size(), 4u);
    EXPECT_STREQ(infos[0].name, "A.level");
    EXPECT_STREQ(infos[0].description, "A.about level");
    EXPECT_EQ(infos[0].dataType, 3u);
    EXPECT_EQ(infos[0].maxValue, 100);
    EXPECT_EQ(infos[0].defaultValue, 7);
    EXPECT_EQ(infos[0].isRunTime, 0u);
    EXPECT_STREQ(infos[1].name, "A.label");
    EXPECT_EQ(infos[1].dataType, 1u);
    EXPECT_STREQ(infos[1].defaultString, "none");
    EXPECT_STREQ(infos[3].name, "B.label");

    orvi.calls.clear();
    EXPECT_TRUE(manager.createPluginInstances(defaults(manager)).empty());
    EXPECT_EQ(orvi.calls, (std::vector<std::string>{
                              "instantiate 11 A level=[9] label='none'",
                              "instantiate 12 A level=[9] label='none'",
                              "instantiate 11 B level=[7] label='none'",
                              "instantiate 12 B level=[7] label='none'",
                          }));
}

TEST_F(OrviFixture, FailuresAreReportedAndLaterEntriesGoOn) {
    orvi.plugins[path][0].supportsInstantiate = true;
    orvi.plugins[path][0].instantiateSucceeds = false;
    const std::string other = pluginPath("trace");
    ScopedEnv plugins("QN_PLUGINS", "A=" + path + ";T=" + other);
    tq::TracePluginManagerImpl manager;
    manager.setOrviInstance(&orvi);
    manager.parsePluginEnvironment();
    testing::internal::CaptureStderr();
    const auto created = manager.createPluginInstances(defaults(manager));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Failed to instantiate plugin \"" + path + "\" instance \"A\".\n");
    // The first factory failed: the others are not asked.
    EXPECT_EQ(orvi.calls.back(), "instantiate 10 A level=[7] label='none'");
    ASSERT_EQ(created.size(), 1u);
    created[0]->Release();
}

TEST_F(OrviFixture, OrviErrorsSkipOnlyTheirEntry) {
    orvi.throwOnLoad = path;
    const std::string other = pluginPath("trace");
    ScopedEnv plugins("QN_PLUGINS", "A=" + path + ";T=" + other);
    tq::TracePluginManagerImpl manager;
    manager.setOrviInstance(&orvi);
    testing::internal::CaptureStderr();
    manager.parsePluginEnvironment();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("When loading plugin \"" + path + "\":\n", 0), 0u) << err;
    EXPECT_NE(err.find("Error loading plugin"), std::string::npos) << err;
    ASSERT_EQ(manager.plugins().size(), 2u);  // the trace plug-in after it still loads
    EXPECT_EQ(manager.getPluginParameterInfos().size(), 4u);

    orvi.throwOnLoad.clear();
    orvi.throwOnInstantiate = true;
    tq::TracePluginManagerImpl second;
    second.setOrviInstance(&orvi);
    second.parsePluginEnvironment();
    testing::internal::CaptureStderr();
    const auto created = second.createPluginInstances(defaults(second));
    const std::string instErr = testing::internal::GetCapturedStderr();
    EXPECT_NE(instErr.find("no such instance"), std::string::npos) << instErr;
    EXPECT_NE(instErr.find("Failed to instantiate plugin \"" + path + "\" instance \"A\".\n"),
              std::string::npos)
        << instErr;
    ASSERT_EQ(created.size(), 1u);
    created[0]->Release();
}

TEST_F(OrviFixture, WithoutOrviInstanceNothingIsPublished) {
    ScopedEnv plugins("QN_PLUGINS", path);
    tq::TracePluginManagerImpl manager;
    testing::internal::CaptureStderr();
    manager.parsePluginEnvironment();
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "When loading plugin \"" + path +
                  "\":\nNo simlulation engine Orvi instance provided to TracePluginManager.\n"
                  "Forgot to call setOrviInstance()?\n");
    EXPECT_TRUE(manager.getPluginParameterInfos().empty());
    ASSERT_EQ(manager.plugins().size(), 1u);
    EXPECT_EQ(manager.plugins()[0]->instanceNames, std::vector<std::string>{"test_plugin_orvi"});
}

TEST_F(OrviFixture, PrefixedEntriesUseTheResolvedPath) {
    ScopedEnv plugins("QN_PLUGINS", "Q=<<quiet>>" + path);
    tq::TracePluginManagerImpl manager;
    manager.setOrviInstance(&orvi);
    manager.parsePluginEnvironment();
    EXPECT_EQ(orvi.calls.front(), "plugin_load " + path);
    EXPECT_EQ(manager.getPluginParameterInfos().size(), 2u);
    orvi.calls.clear();
    manager.createPluginInstances(defaults(manager));
    EXPECT_EQ(orvi.calls.size(), 2u);
    EXPECT_EQ(orvi.calls[0], "instantiate 11 Q level=[7] label='none'");
}

TEST(OrviPluginParameters, DescriptionsKeepTheirSign) {
    struct Case {
        ResourceInfo r;
        uint32_t dataType;
        int64_t min, max, def;
    };
    const Case cases[] = {
        {resource(1, "s", "numericSigned", 64, {uint64_t(-1)}, {10}, {uint64_t(-5)}), 3, -1, 10,
         -5},
        {resource(1, "s32", "numericSigned", 32, {0xFFFFFFFFull}, {0x7FFFFFFF}, {0}), 3, -1,
         0x7FFFFFFF, 0},
        {resource(1, "u", "numeric", 64, {0}, {~0ull}, {~0ull}), 3, 0, INT64_MAX, -1},
        {resource(1, "big", "", 64, {0x100000000ull}, {0x100000005ull}, {}), 3, 0x100000000ll,
         0x100000005ll, 0},
        {resource(1, "b", "numeric", 1, {0}, {1}, {1}), 2, 0, 1, 1},
        {resource(1, "fp", "numericFp", 64, {}, {}, {}), 0, 0, 0, 0},
        {resource(1, "none", "noValue", 0, {}, {}, {}), 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.r.name);
        const auto d = tq::orviParameterDescription("I", c.r);
        EXPECT_EQ(d.dataType, c.dataType);
        EXPECT_EQ(d.minValue, c.min);
        EXPECT_EQ(d.maxValue, c.max);
        EXPECT_EQ(d.defaultValue, c.def);
    }
    ResourceInfo runTime = resource(0x100000007ull, "r", "numeric", 8, {}, {}, {}, false);
    const auto d = tq::orviParameterDescription("I", runTime);
    EXPECT_EQ(d.id, 7u);
    EXPECT_EQ(d.isRunTime, 1u);
}

TEST(OrviPluginParameters, ValuesFromText) {
    using V = orvi::r0master::OrviValue;
    const auto words = [](std::vector<uint64_t> w) {
        V v;
        v.setU64Array(w);
        return v;
    };
    ResourceInfo mode = resource(1, "mode", "numeric", 8, {}, {}, {});
    mode.enums.push_back({V::fromU64(3), "fast", ""});
    ResourceInfo choice = resource(1, "choice", "numeric", 1, {}, {}, {});
    choice.enums.push_back({V::fromString("on"), "true", ""});
    const ResourceInfo flag = resource(1, "flag", "numeric", 1, {}, {}, {});
    const ResourceInfo u64 = resource(1, "u", "numeric", 64, {}, {}, {});
    const ResourceInfo s64 = resource(1, "s", "numericSigned", 64, {}, {}, {});
    double twoAndAHalf = 2.5;
    uint64_t twoAndAHalfBits;
    std::memcpy(&twoAndAHalfBits, &twoAndAHalf, sizeof twoAndAHalfBits);
    struct Case {
        ResourceInfo r;
        const char* text;
        orvi::r0master::OrviErrorCode code;
        V value;
    };
    const Case cases[] = {
        // Numbers are arrays of words, whatever the resource's width.
        {mode, "fast", 0, words({3})},
        {mode, "0x10", 0, words({16})},
        {mode, "2k", 0, words({2048})},
        {mode, "slow", orvi::r0master::E_invalid_numeric_value, V()},
        {u64, "18446744073709551616", 0, words({0, 1})},
        {s64, "-1", 0, words({~0ull})},
        {resource(1, "f", "numericFp", 64, {}, {}, {}), "2.5", 0, words({twoAndAHalfBits})},
        {resource(1, "f", "numericFp", 64, {}, {}, {}), "2.5x",
         orvi::r0master::E_invalid_numeric_value, V()},
        {resource(1, "t", "string", 0, {}, {}, {}), " any text ", 0, V::fromString(" any text ")},
        {resource(1, "e", "numeric", 8, {}, {}, {}), "", 0, words({0})},
        // The engine writes a boolean as a word and an unsigned 64-bit value as a signed
        // decimal: both read back as the value they stand for.
        {flag, "true", 0, words({1})},
        {flag, "false", 0, words({0})},
        {choice, "true", 0, V::fromString("on")},  // a symbol comes first
        {u64, "true", orvi::r0master::E_invalid_numeric_value, V()},
        {u64, "-1", 0, words({~0ull})},
        {u64, "-9223372036854775808", 0, words({1ull << 63})},
        {u64, "-9223372036854775809", orvi::r0master::E_invalid_numeric_value, V()},
        {u64, "-0x1", orvi::r0master::E_invalid_numeric_value, V()},
        {u64, "-", orvi::r0master::E_invalid_numeric_value, V()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.r.name) + " " + c.text);
        orvi::r0master::InstantiationParameterValue value;
        EXPECT_EQ(tq::orviParameterValueFromText(value, c.text, c.r), c.code);
        EXPECT_EQ(value.name, c.r.name);
        if (c.code == 0) {
            EXPECT_TRUE(value.value == c.value) << OrviPluginCallsDouble::render(value.value);
        }
    }
}

TEST_F(OrviFixture, DefaultsReachThePluginUnchanged) {
    orvi.plugins[path][2].parameters = {
        resource(1, "flag", "numeric", 1, {0}, {1}, {1}),
        resource(2, "mask", "numeric", 64, {0}, {~0ull}, {~0ull}),
        resource(3, "offset", "numericSigned", 64, {uint64_t(-10)}, {10}, {uint64_t(-5)}),
    };
    ScopedEnv plugins("QN_PLUGINS", "|flag=false|A=" + path + ";B=" + path);
    tq::TracePluginManagerImpl manager;
    manager.setOrviInstance(&orvi);
    manager.parsePluginEnvironment();
    orvi.calls.clear();
    manager.createPluginInstances(defaults(manager));
    EXPECT_EQ(orvi.calls, (std::vector<std::string>{
                              "instantiate 11 A flag=[0] mask=[18446744073709551615] "
                              "offset=[18446744073709551611]",
                              "instantiate 12 A flag=[0] mask=[18446744073709551615] "
                              "offset=[18446744073709551611]",
                              "instantiate 11 B flag=[1] mask=[18446744073709551615] "
                              "offset=[18446744073709551611]",
                              "instantiate 12 B flag=[1] mask=[18446744073709551615] "
                              "offset=[18446744073709551611]",
                          }));
}
