// A stand-in for the simulation engine, built into a copy of the simulator program: every
// request the start-up sequence and the command line hand to it is printed on standard output
// as one "engine: ..." line, in order, so that tests can check what was handed over and when.
//
// Switches (environment): QN_TEST_NO_SUBSYSTEM (no exported subsystem registers),
// QN_TEST_KEEP_ALIVE (the kernel waits for host requests instead of ending at once),
// QN_TEST_IGNORE_STOP (a posted stop is dropped, as by an engine that hangs in its stop),
// QN_TEST_REPORT_ERROR, QN_TEST_REPORT_FATAL (a SystemC error or fatal report when the
// simulation starts), QN_TEST_THROW (a standard exception out of a process).
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <systemc>
#include <tlm>

#include "host/Version.h"
#include "runtime/AnalyticsLoader.h"
#include "runtime/EngineAccess.h"
#include "runtime/ReportHandler.h"
#include "runtime/SchedulerMapping.h"
#include "runtime/SimulationControl.h"
#include "runtime/SimulationLimits.h"
#include "runtime/StartupSequence.h"

namespace {

void record(const char* format, ...) __attribute__((format(printf, 1, 2)));
void record(const char* format, ...) {
    char text[2048];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::printf("engine: %s\n", text);
    std::fflush(stdout);
}

const char* b(bool v) { return v ? "true" : "false"; }

class RecordingEngine : public vov::SimulationEngineAccess, public vov::vov_simcallback_if {
  public:
    RecordingEngine(const char* name, vov::vov_simcontrol_if* controller)
        : name_(name), controller_(controller) {
        ksnapi::CAInterface* scheduler = controller->get_scheduler();
        scheduler_ = static_cast<tq::v1_scheduler::SchedulerInterfaceForComponents*>(
            scheduler->ObtainInterface("tq.SchedulerInterfaceForComponents", 1, nullptr));
        controller->add_callback(this);
        record("create(%s)", name);
    }
    ~RecordingEngine() override { controller_->remove_callback(this); }

    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return scheduler_;
    }
    vov::vov_simcontrol_if* engineController() override { return controller_; }
    vov::scheduler_mapping* mapping() { return static_cast<vov::scheduler_mapping*>(scheduler_); }

    void notify_running() override {}
    void notify_stopped() override {}
    void notify_idle() override {}

    std::string name() override { return name_; }
    bool hasSubsystems() override { return subsystemRegistered_; }
    void registerSubsystem() {
        subsystemRegistered_ = !std::getenv("QN_TEST_NO_SUBSYSTEM");
        if (!std::getenv("QN_VOV_DISABLE_BANNER")) std::printf("\n%s\n", productBanner().c_str());
        record("registerSubsystem(%s)", b(subsystemRegistered_));
    }
    void setSingleSubsystem() override { record("setSingleSubsystem()"); }
    void loadApplication(const std::string& i, const std::string& f) override {
        record("loadApplication(%s, %s)", i.c_str(), f.c_str());
    }
    void loadApplicationAll(const std::string& f) override {
        record("loadApplicationAll(%s)", f.c_str());
    }
    void loadData(const std::string& i, const std::string& f, const std::string& a) override {
        record("loadData(%s, %s, %s)", i.c_str(), f.c_str(), a.c_str());
    }
    void loadDataAll(const std::string& f, const std::string& a) override {
        record("loadDataAll(%s, %s)", f.c_str(), a.c_str());
    }
    bool loadParameterFile(const std::string& f) override {
        record("loadParameterFile(%s)", f.c_str());
        return true;
    }
    void loadPlugin(const std::string& s) override { record("loadPlugin(%s)", s.c_str()); }
    bool setParameter(const std::string& n, const std::string& v) override {
        record("setParameter(%s, %s)", n.c_str(), v.c_str());
        return n != "missing.param";
    }
    bool getParameter(const std::string& n, std::string& v) override {
        auto values = getParameterValues();
        auto it = values.find(n);
        if (it == values.end()) return false;
        v = it->second;
        return true;
    }
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterList() override {
        return {
            ksnapi::SKIVParameterInfo_t(1, "top.uart.name", ksnapi::SKIV_PARAM_STRING,
                                        "Name of the UART", 0, 0, 0, 0, "uart0"),
            ksnapi::SKIVParameterInfo_t(0, "top.cpu.enabled", ksnapi::SKIV_PARAM_BOOL,
                                        "Enable the core", 0, 0, 1, 1, ""),
            ksnapi::SKIVParameterInfo_t(2, "top.server.port", ksnapi::SKIV_PARAM_INT, "TCP port", 1,
                                        1, 65535, 31627, ""),
        };
    }
    std::map<std::string, std::string> getParameterValues() override {
        return {{"top.cpu.enabled", "1"}, {"top.server.port", "0x7b8b"}};
    }
    void addBreakpoint(const std::string& i, uint64_t a, bool g, int t) override {
        record("addBreakpoint(%s, 0x%" PRIx64 ", %s, %d)", i.c_str(), a, b(g), t);
    }
    void addDump(const std::string& i, const std::string& f, const std::string& s, uint64_t a,
                 uint64_t n) override {
        record("addDump(%s, %s, %s, 0x%" PRIx64 ", %" PRIu64 ")", i.c_str(), f.c_str(), s.c_str(),
               a, n);
    }
    void setStartAddress(const std::string& i, uint64_t a) override {
        record("setStartAddress(%s, 0x%" PRIx64 ")", i.c_str(), a);
    }
    void setListInstancesFile(const std::string& f) override {
        record("setListInstancesFile(%s)", f.c_str());
    }
    void setListRegistersFile(const std::string& f) override {
        record("setListRegistersFile(%s)", f.c_str());
    }
    void setCheckRegistersFile(const std::string& f) override {
        record("setCheckRegistersFile(%s)", f.c_str());
    }
    void setListMemoryFile(const std::string& f) override {
        record("setListMemoryFile(%s)", f.c_str());
    }
    void setRestoreDirectory(const std::string& d) override {
        record("setRestoreDirectory(%s)", d.c_str());
    }
    void setSaveDirectory(const std::string& d) override {
        record("setSaveDirectory(%s)", d.c_str());
    }
    bool enableDebug(bool s, bool r, bool d) override {
        record("enableDebug(%s, %s, %s)", b(s), b(r), b(d));
        return s || d;
    }
    void enableLogging(bool on) override { record("enableLogging(%s)", b(on)); }
    void enableOrviLog(unsigned level) override { record("enableOrviLog(%u)", level); }
    void printPortNumber(bool on) override { record("printPortNumber(%s)", b(on)); }
    void startOrviServer(unsigned first, unsigned last) override {
        record("startOrviServer(%u, %u)", first, last);
    }
    void stopOrviServer() override { record("stopOrviServer()"); }
    void setCpuTimeLimit(double s) override { record("setCpuTimeLimit(%g)", s); }
    void setWallClockLimit(double s) override { record("setWallClockLimit(%g)", s); }
    void setCycleLimit(uint64_t c) override { record("setCycleLimit(%" PRIu64 ")", c); }
    void setShutdownOnRelease(bool on) override { record("setShutdownOnRelease(%s)", b(on)); }
    void setStatisticsRequest(bool on) override { record("setStatisticsRequest(%s)", b(on)); }
    void doAnalytics() override {
        record("doAnalytics()");
        analytics_ = vov::startUsageAnalytics(name_);
    }
    // The end of the run: what the engine owns for the run goes.
    void end() {
        record("end()");
        analytics_.reset();
    }
    void stop() override {
        if (stopping_) return;
        stopping_ = true;
        record("stop()");
        controller_->shutdown();
    }
    void postStop() override {
        record("postStop()");
        if (std::getenv("QN_TEST_IGNORE_STOP")) return;
        if (scheduler_) scheduler_->addCallback(&stopCallback_);
    }

  private:
    struct StopCallback : tq::v1_scheduler::SchedulerCallback {
        RecordingEngine* engine;
        explicit StopCallback(RecordingEngine* e) : engine(e) {}
        const char* getName() const override { return "stop"; }
        void schedulerCallback() override { engine->stop(); }
    };

    std::string name_;
    vov::vov_simcontrol_if* controller_;
    tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler_ = nullptr;
    bool subsystemRegistered_ = false;
    bool stopping_ = false;
    StopCallback stopCallback_{this};
    std::unique_ptr<vov::UsageAnalytics> analytics_;
};

RecordingEngine* g_engine = nullptr;

// The platform's SystemC wrapper: registers with the engine when built.
struct PlatformWrapper : sc_core::sc_module {
    explicit PlatformWrapper(const char* name) : sc_core::sc_module(sc_core::sc_module_name(name)) {
        g_engine->registerSubsystem();
        SC_THREAD(started);
    }
    SC_HAS_PROCESS(PlatformWrapper);
    void before_end_of_elaboration() override {
        if (std::getenv("QN_TEST_KEEP_ALIVE")) g_engine->mapping()->waitForHostRequests(true);
    }
    void started() {
        if (std::getenv("QN_TEST_REPORT_ERROR")) SC_REPORT_ERROR("test", "test error");
        if (std::getenv("QN_TEST_REPORT_FATAL")) SC_REPORT_FATAL("test", "test fatal");
        if (std::getenv("QN_TEST_THROW")) throw std::runtime_error("test exception");
        record("simulation started");
        record("quantum=%gs min-sync-latency=%gs",
               tlm::tlm_global_quantum::instance().get().to_seconds(), vov_get_min_sync_latency());
    }
    ~PlatformWrapper() override {
        record("wrapper deleted");
        g_engine->end();
    }
};

vov::SimulationEngineAccess* createEngine(const char* name, vov::vov_simcontrol_if* controller) {
    g_engine = new RecordingEngine(name, controller);
    return g_engine;
}
void destroyEngine(vov::SimulationEngineAccess* engine) {
    record("destroy()");
    delete engine;
    g_engine = nullptr;
}
sc_core::sc_module* createWrapper(const char* name) { return new PlatformWrapper(name); }

const vov::SimulationEngineFactory kFactory{createEngine, destroyEngine, createWrapper};

}  // namespace

int sc_main(int argc, char* argv[]) {
    vov::vov_set_simulation_engine_factory(&kFactory);
    return vov::programMain(argc, argv);
}
