// The export layer's configuration functions: vov_initialize with a recording engine, the
// forwarding to the engine, and the shared text parsers.
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <systemc>

#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SimulationController.h"
#include "runtime/VovConfig.h"

namespace {

class RecordingEngine : public vov::SimulationEngineAccess {
  public:
    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return nullptr;
    }
    vov::vov_simcontrol_if* engineController() override { return nullptr; }
    void loadPlugin(const std::string& s) override { calls.push_back("loadPlugin " + s); }
    void setSingleSubsystem() override { calls.push_back("setSingleSubsystem"); }
    bool getParameter(const std::string& name, std::string& value) override {
        auto it = values.find(name);
        if (it == values.end()) return false;
        value = it->second;
        return true;
    }
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterList() override {
        return {ksnapi::SKIVParameterInfo_t(0, "a.x", ksnapi::SKIV_PARAM_INT, "the x"),
                ksnapi::SKIVParameterInfo_t(1, "a.y", ksnapi::SKIV_PARAM_BOOL, "the y")};
    }
    void setStatisticsRequest(bool on) override {
        calls.push_back(std::string("stat ") + (on ? "on" : "off"));
    }
    bool initialised() override { return initialisedFlag; }
    void startOrviServer(unsigned a, unsigned b) override {
        calls.push_back("startOrviServer " + std::to_string(a) + " " + std::to_string(b));
    }
    void stopOrviServer() override { calls.push_back("stopOrviServer"); }
    std::vector<std::string> calls;
    std::map<std::string, std::string> values;
    bool initialisedFlag = false;
};

RecordingEngine* g_engine = nullptr;
const vov::SimulationEngineFactory kFactory{
    [](const char*, vov::vov_simcontrol_if*) -> vov::SimulationEngineAccess* {
        return g_engine = new RecordingEngine;
    },
    [](vov::SimulationEngineAccess* e) { delete e; }, nullptr};

std::vector<std::string>& infoReports() {
    static std::vector<std::string> reports;
    return reports;
}
void captureReports(const sc_core::sc_report& report, const sc_core::sc_actions&) {
    infoReports().push_back(std::string(report.get_msg_type()) + "|" + report.get_msg());
}

void initialiseWithRecordingEngine() {
    sc_core::sc_report_handler::set_verbosity_level(500);
    sc_core::sc_report_handler::set_handler(captureReports);
    vov::vov_set_simulation_engine_factory(&kFactory);
    vov_initialize("plat", vov::vov_simcontroller_instance());
    ASSERT_NE(g_engine, nullptr);
}

}  // namespace

TEST(VovConfig, InitializeReportsTheVariablesAndQueuesInstructionPrefetch) {
    unsetenv("TARVEX_DISABLE_TA");
    unsetenv("QN_PLUGINS");
    setenv("QN_VOV_STOP_PERIOD", "7", 1);
    setenv("QN_VOV_DISABLE_SKIV_PROXYING", "", 1);
    initialiseWithRecordingEngine();
    std::vector<std::string> expected;
    for (const char* v : vov::kReportedVariables) {
        std::string value = "<not set>";
        if (std::string(v) == "TARVEX_DISABLE_TA" ||
            std::string(v) == "QN_VOV_DISABLE_SKIV_PROXYING")
            value = "0";
        if (std::string(v) == "QN_VOV_STOP_PERIOD") value = "7";
        if (const char* set = std::getenv(v); set && value == "<not set>") value = set;
        expected.push_back(std::string("plat|") + v + "=" + value);
    }
    EXPECT_EQ(infoReports(), expected);
    EXPECT_EQ(vov::environmentVariableLine("QN_PLUGINS"), "QN_PLUGINS=<not set>");
    EXPECT_STREQ(std::getenv("TARVEX_DISABLE_TA"), "0");
    EXPECT_EQ(g_engine->calls,
              std::vector<std::string>{"loadPlugin InstPrefetch=<<internal><InstPrefetch>>"});
}

TEST(VovConfig, InitializeLeavesAUserSettingOfOne) {
    setenv("TARVEX_DISABLE_TA", "1", 1);
    initialiseWithRecordingEngine();
    EXPECT_TRUE(g_engine->calls.empty());
}

TEST(VovConfig, ForwardingFunctions) {
    setenv("TARVEX_DISABLE_TA", "1", 1);
    initialiseWithRecordingEngine();
    vov_set_cpi_file("classes.txt");
    vov_print_statistics(true);
    g_engine->initialisedFlag = true;
    vov_print_statistics(true);
    vov_enable_orvi_server(true);
    vov_enable_orvi_server(false);
    vov::vov_set_single_evs();
    infoReports().clear();
    vov_load_trace_plugin("A");
    vov_load_trace_plugin("B");
    EXPECT_EQ(g_engine->calls,
              (std::vector<std::string>{
                  "loadPlugin |cpi_file=classes.txt|CPIPerClass=<<internal><CPIPerClass>>",
                  "stat on", "stat off", "startOrviServer 7100 7163", "stopOrviServer",
                  "setSingleSubsystem", "loadPlugin A", "loadPlugin B"}));
    EXPECT_EQ(infoReports(), std::vector<std::string>{std::string(vov::VOV_ID_QN_DEPRECATION) +
                                                      "|" + vov::kTracePluginDeprecated});
    const auto descriptions = vov_get_parameter_descriptions();
    EXPECT_EQ(descriptions,
              (std::map<std::string, std::string>{{"a.x", "the x"}, {"a.y", "the y"}}));
}

TEST(VovConfig, TypedParameterGetters) {
    setenv("TARVEX_DISABLE_TA", "1", 1);
    initialiseWithRecordingEngine();
    g_engine->values = {{"big", "40000"},
                        {"max16", "0x7fff"},
                        {"minus", "-1"},
                        {"oct", "017"},
                        {"junk", "12abc"},
                        {"yes", "Yes"},
                        {"yES", "yES"},
                        {"huge", "18446744073709551615"},
                        {"i64max", "9223372036854775807"},
                        {"i64over", "9223372036854775808"}};
    int16_t s16 = 0;
    EXPECT_FALSE(vov_get_parameter("big", s16));
    EXPECT_TRUE(vov_get_parameter("max16", s16));
    EXPECT_EQ(s16, 32767);
    EXPECT_TRUE(vov_get_parameter("minus", s16));
    EXPECT_EQ(s16, -1);
    uint16_t u16 = 0;
    EXPECT_TRUE(vov_get_parameter("big", u16));
    EXPECT_FALSE(vov_get_parameter("minus", u16));
    uint32_t u32 = 0;
    EXPECT_FALSE(vov_get_parameter("minus", u32));
    EXPECT_TRUE(vov_get_parameter("oct", u32));
    EXPECT_EQ(u32, 15u);
    int32_t s32 = 5;
    EXPECT_FALSE(vov_get_parameter("junk", s32));
    EXPECT_FALSE(vov_get_parameter("absent", s32));
    EXPECT_EQ(s32, 5);
    // Signed getters refuse a value outside the signed range rather than wrapping it.
    EXPECT_FALSE(vov_get_parameter("huge", s32));
    int64_t s64 = 0;
    EXPECT_FALSE(vov_get_parameter("huge", s64));
    EXPECT_FALSE(vov_get_parameter("i64over", s64));
    EXPECT_TRUE(vov_get_parameter("i64max", s64));
    EXPECT_EQ(s64, INT64_MAX);
    EXPECT_TRUE(vov_get_parameter("minus", s64));
    EXPECT_EQ(s64, -1);
    uint64_t u64 = 0;
    EXPECT_TRUE(vov_get_parameter("huge", u64));
    EXPECT_EQ(u64, UINT64_MAX);
    EXPECT_TRUE(vov_get_parameter("minus", u64));
    EXPECT_EQ(u64, UINT64_MAX);
    bool flag = false;
    EXPECT_TRUE(vov_get_parameter("yes", flag));
    EXPECT_TRUE(flag);
    EXPECT_FALSE(vov_get_parameter("yES", flag));
}

TEST(VovConfig, ParseNumberWithSuffix) {
    struct Case {
        const char* text;
        int base;
        int64_t value;
        size_t end;
        bool overflow;
    };
    const Case cases[] = {
        {"4k", 0, 4096, 2, false},
        {"0x10", 0, 16, 4, false},
        {"0b101", 0, 5, 5, false},
        {"017", 0, 15, 3, false},
        {"-2m", 0, -2097152, 3, false},
        {"0x10k", 0, 16, 4, false},
        {"  +3G", 0, 3LL << 30, 5, false},
        {"1t", 0, 1LL << 40, 2, false},
        {"1P", 0, 1LL << 50, 2, false},
        {"k", 0, 0, 0, false},
        {"ff", 16, 255, 2, false},
        {"0xff", 16, 255, 4, false},
        {"0b11", 2, 3, 4, false},
        {"z", 36, 35, 1, false},
        {"0xffffffffffffffff", 0, -1, 18, false},
        {"-9223372036854775808", 0, INT64_MIN, 20, false},
        {"18446744073709551616", 0, -1, 20, true},
        {"-9223372036854775809", 0, INT64_MIN, 20, true},
        {"0x10000000000000000", 0, -1, 19, true},
        {"16384p", 0, -1, 6, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const char* end = nullptr;
        bool overflow = !c.overflow;
        errno = 0;
        EXPECT_EQ(vov::parseNumberWithSuffix(c.text, &end, c.base, &overflow), c.value);
        EXPECT_EQ(static_cast<size_t>(end - c.text), c.end);
        EXPECT_EQ(overflow, c.overflow);
        EXPECT_EQ(errno == ERANGE, c.overflow);
    }
}

TEST(VovConfig, ParseBoolAndFormatValue) {
    for (const char* t :
         {"1", "t", "T", "y", "Y", "yes", "Yes", "YES", "on", "On", "ON", "true", "True", "TRUE"}) {
        int error = 7;
        EXPECT_TRUE(vov::parseBool(t, &error)) << t;
        EXPECT_EQ(error, 0);
    }
    for (const char* t : {"0", "f", "F", "n", "N", "no", "No", "NO", "off", "Off", "OFF", "false",
                          "False", "FALSE"}) {
        int error = 7;
        EXPECT_FALSE(vov::parseBool(t, &error)) << t;
        EXPECT_EQ(error, 0);
    }
    for (const char* t : {"yES", " yes", "2", "", "truE"}) {
        int error = 0;
        EXPECT_FALSE(vov::parseBool(t, &error)) << t;
        EXPECT_EQ(error, 1) << t;
    }
    EXPECT_STREQ(vov::boolToText(true), "true");
    EXPECT_STREQ(vov::boolToText(false), "false");
    EXPECT_EQ(vov::formatValue("%*d", 5, int32_t(42)), "   42");
    EXPECT_EQ(vov::formatValue("%d", INT_MAX, int32_t(-42)), "-42");
    EXPECT_EQ(vov::formatValue("%.*f", 2, 3.14159), "3.14");
    EXPECT_EQ(vov::formatValue("%llx", INT_MAX, uint64_t(0xdeadbeefcafeULL)), "deadbeefcafe");
    EXPECT_EQ(vov::formatValue("%lld", INT_MAX, int64_t(-5)), "-5");
    EXPECT_EQ(vov::formatValue("%u", INT_MAX, uint32_t(7)), "7");
}
