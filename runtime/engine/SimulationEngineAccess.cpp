// The export layer's view of the engine: what the start-up sequence, the command line and the
// vov_ configuration functions hand to it, forwarded to the engine's own operations.
#include "runtime/EngineAccess.h"
#include "runtime/engine/SimulationEngine.h"

namespace vov {

namespace {

// Lets outside callers drive the engine through an abstract interface, so they need not know its
// class. Calls run on the caller's thread and go straight to the engine, whose results come back
// unchanged; no lock, queue or cached value sits in between. Registering a target does more than
// forward, because it creates a record whose ownership depends on the engine's answer. The class
// is private to this source file, and makeEngineAccess hands it out as the interface type.
class EngineAccess final : public SimulationEngineAccess {
  public:
    // Stores the reference and makes no engine call, so the object can be created before the
    // engine is initialised.
    explicit EngineAccess(SimulationEngine& engine) : e_(engine) {}

    tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() override {
        return e_.scheduler();
    }
    vov_simcontrol_if* engineController() override { return e_.controller(); }

    std::string name() override { return e_.getName(); }
    bool hasSubsystems() override { return !e_.subsystems().empty(); }
    // One way: the flag is set to true, and nothing in this class clears it again.
    void setSingleSubsystem() override { e_.setSingleSubsystem(true); }
    // An outside target: the engine keeps a copy of its description.
    void registerTarget(const ksnapi::SKIVTargetInfo_t& info, uint32_t /*id*/) override {
        // The caller's info need not outlive the call. The id argument is ignored, and the record
        // goes to the engine as copied.
        auto* copy = new ksnapi::SKIVTargetInfo_t(info);
        // True means the engine has taken the record, so freeing it then would leave the engine
        // with a dangling pointer. On false no one else holds it and it is deleted here. The
        // nullptr says that no interface comes with the target, unlike the registration of plug-in
        // targets.
        if (!e_.registerTarget(copy, nullptr, true)) delete copy;
    }
    void unregisterTarget(const std::string& instance) override { e_.unregisterTarget(instance); }
    ksnapi::CAInterfaceRegistry* interfaceRegistry() override {
        return &e_.simulationContext().interfaceRegistry();
    }
    // The cast fixes the path through the base classes: the pointer returned belongs to the
    // engine's CAOrviInterface part.
    ksnapi::CAInterface* orviInterface() override { return static_cast<tq::CAOrviInterface*>(&e_); }

    void loadApplication(const std::string& instance, const std::string& file) override {
        e_.loadApplication(instance, file);
    }
    void loadApplicationAll(const std::string& file) override { e_.loadApplicationAll(file); }
    void loadData(const std::string& instance, const std::string& file,
                  const std::string& address) override {
        e_.loadData(instance, file, address);
    }
    void loadDataAll(const std::string& file, const std::string& address) override {
        e_.loadDataAll(file, address);
    }
    bool loadParameterFile(const std::string& file) override { return e_.loadParameterFile(file); }
    void loadPlugin(const std::string& specification) override { e_.loadPlugin(specification); }
    bool setParameter(const std::string& name, const std::string& value) override {
        return e_.setParameter(name, value);
    }
    bool getParameter(const std::string& name, std::string& value) override {
        return e_.getParameter(name, value);
    }
    std::vector<ksnapi::SKIVParameterInfo_t> getParameterList() override {
        return e_.getParameterInfos();
    }
    std::map<std::string, std::string> getParameterValues() override {
        return e_.getParameterValues();
    }

    // The flag travels with the number because no thread value is reserved for "none": thread 0
    // with threadGiven false is a different request from thread 0 with it true.
    void addBreakpoint(const std::string& instance, uint64_t address, bool threadGiven,
                       int thread) override {
        e_.addBreakpoint(instance, address, threadGiven, thread);
    }
    void addDump(const std::string& instance, const std::string& file,
                 const std::string& memorySpace, uint64_t address, uint64_t size) override {
        e_.addMemoryDump(instance, file, memorySpace, address, size);
    }
    void setStartAddress(const std::string& instance, uint64_t address) override {
        e_.addStartAddress(instance, address);
    }
    void addSimulationThread(uint32_t threadId) override { e_.addSimulationThread(threadId); }

    void setListInstancesFile(const std::string& file) override { e_.setListInstances(file); }
    // Listing and checking registers share one engine call; false selects the listing, and true,
    // as used below, the check.
    void setListRegistersFile(const std::string& file) override {
        e_.setListRegisters(file, false);
    }
    void setCheckRegistersFile(const std::string& file) override {
        e_.setListRegisters(file, true);
    }
    void setListMemoryFile(const std::string& file) override { e_.setListMemory(file); }
    void setRestoreDirectory(const std::string& directory) override {
        e_.setRestoreDirectory(directory);
    }
    void setSaveDirectory(const std::string& directory) override { e_.setSaveDirectory(directory); }

    bool enableDebug(bool skivServer, bool runSimulation, bool debugOnly) override {
        return e_.enableDebug(skivServer, runSimulation, debugOnly);
    }
    void enableLogging(bool on) override { e_.enableLogging(on); }
    void enableOrviLog(unsigned level) override { e_.enableOrviLog(level); }
    void printPortNumber(bool on) override { e_.printPortNumber(on); }
    void startOrviServer(unsigned firstPort, unsigned lastPort) override {
        e_.startOrviServer(firstPort, lastPort);
    }
    void stopOrviServer() override { e_.stopOrviServer(); }

    void setCpuTimeLimit(double seconds) override { e_.setCpuTimeLimit(seconds); }
    void setWallClockLimit(double seconds) override { e_.setWallClockLimit(seconds); }
    void setCycleLimit(uint64_t cycles) override { e_.setCycleLimit(cycles); }
    // The last debugger's release then ends the run.
    void setShutdownOnRelease(bool on) override { e_.setShutdownOnRelease(on); }
    void setStatisticsRequest(bool on) override { e_.setStatisticsRequest(on); }
    bool initialised() override { return e_.initialised(); }

    void doAnalytics() override { e_.doAnalytics(); }
    void stop() override { e_.stop(); }
    void postStop() override { e_.postStop(); }

  private:
    // Not owned: the engine must outlive this object.
    SimulationEngine& e_;
};

}  // namespace

// The caller owns the returned object but not the engine, so destroying the result leaves the
// engine as it is.
std::unique_ptr<SimulationEngineAccess> makeEngineAccess(SimulationEngine& engine) {
    return std::make_unique<EngineAccess>(engine);
}

}  // namespace vov
