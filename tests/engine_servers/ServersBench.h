// Test bench of the engine's debug servers, limits and statistics: small debug targets that
// record what the engine asks of them, a callback object, a call logger, and hosts that
// record the engine steps the concerns ask for.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "framework/skiv/SKIVAllUnsupported.h"
#include "host/EnvironmentVariables.h"
#include "host/SKIV.h"
#include "runtime/engine/EngineDebugServers.h"
#include "runtime/engine/EngineLimits.h"
#include "tests/runtime/RuntimeBench.h"
#include "tests/support/Eventually.h"

namespace servers {

// The order in which test objects were destroyed, by name.
inline std::vector<std::string>& destroyed() {
    static std::vector<std::string> names;
    return names;
}

// A debug target: answers its own interface and the calls the engine makes of a core.
class TestCore : public ksnapi::SKIVAllUnsupported {
  public:
    struct Step {
        uint32_t count;
        bool stepCycle;
        bool stepOver;
        bool operator==(const Step& o) const {
            return std::tie(count, stepCycle, stepOver) ==
                   std::tie(o.count, o.stepCycle, o.stepOver);
        }
    };

    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override {
        if (std::string(name) != IFNAME() || minRevision > 0) return nullptr;
        if (revisionOut) *revisionOut = 0;
        return static_cast<ksnapi::SKIV*>(this);
    }
    ksnapi::SKIVReturn_t SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj* callback,
                                              const char* enable) override {
        callbacks.push_back(callback);
        enables.push_back(std::string(enable, EngineTable));
        return addStatus;
    }
    ksnapi::SKIVReturn_t SKIVExecSingleStep(uint32_t count, bool stepCycle,
                                            bool stepOver) override {
        std::lock_guard<std::mutex> lock(mutex);
        steps.push_back({count, stepCycle, stepOver});
        const bool fail = failingSteps > 0;
        if (fail) --failingSteps;
        return fail ? ksnapi::SKIV_STATUS_GeneralError : ksnapi::SKIV_STATUS_OK;
    }
    ksnapi::SKIVReturn_t SKIVGetInstructionCount(uint64_t* count) override {
        if (countStatus == ksnapi::SKIV_STATUS_OK) *count = instructions;
        return countStatus;
    }
    std::vector<Step> stepsTaken() {
        std::lock_guard<std::mutex> lock(mutex);
        return steps;
    }

    static constexpr size_t EngineTable = vov::EngineDebugServers::kCallbackKinds;
    ksnapi::SKIVReturn_t addStatus = ksnapi::SKIV_STATUS_OK;
    ksnapi::SKIVReturn_t countStatus = ksnapi::SKIV_STATUS_OK;
    uint64_t instructions = 0;
    int failingSteps = 0;
    std::vector<ksnapi::SKIVCallbackObj*> callbacks;
    std::vector<std::string> enables;

  private:
    std::mutex mutex;
    std::vector<Step> steps;
};

// An interface source that offers no debug interface.
class NoInterface : public ksnapi::CAInterface {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
};

// A callback object that remembers the interface and the instance it was made for.
class TestCallback : public ksnapi::SKIVCallbackObj {
  public:
    TestCallback(ksnapi::SKIV* skiv, std::string name) : skiv(skiv), name(std::move(name)) {}
    ~TestCallback() override { destroyed().push_back("callback " + name); }
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    uint32_t appliOpen(const char*, const char*) override { return 0; }
    void appliInput(uint32_t, uint32_t, uint32_t*, char*) override {}
    void appliOutput(uint32_t, uint32_t, uint32_t*, const char*) override {}
    uint32_t appliClose(uint32_t) override { return 0; }
    void doString(const char*) override {}
    void modeChange(uint32_t, uint32_t) override {}
    void reset(uint32_t) override {}
    void cycleTick() override {}
    void killInterface() override {}
    uint32_t bypass(uint32_t, const char*, uint32_t, char*) override { return 0; }
    uint32_t lookupSymbol(uint32_t, const char*, uint32_t, char*) override { return 0; }
    void refresh(uint32_t) override {}

    ksnapi::SKIV* skiv;
    std::string name;
};

// A call logger: forwards the callback registration to the target it wraps.
class TestLogger : public ksnapi::SKIVAllUnsupported {
  public:
    TestLogger(ksnapi::SKIV* target, std::string logName, std::string second)
        : target(target), logName(std::move(logName)), second(std::move(second)) {}
    ~TestLogger() override { destroyed().push_back("logger " + logName); }
    ksnapi::SKIVReturn_t SKIVXfaceAddCallback(ksnapi::SKIVCallbackObj* callback,
                                              const char* enable) override {
        return target->SKIVXfaceAddCallback(callback, enable);
    }
    static std::unique_ptr<ksnapi::SKIV> make(ksnapi::SKIV* target, const std::string& logName,
                                              const std::string& second) {
        return std::unique_ptr<ksnapi::SKIV>(new TestLogger(target, logName, second));
    }
    static std::unique_ptr<ksnapi::SKIV> refuse(ksnapi::SKIV*, const std::string&,
                                                const std::string&) {
        return nullptr;
    }
    ksnapi::SKIV* target;
    std::string logName;
    std::string second;
};

// The engine as the debug operations see it; each step asked for is recorded by name.
class DebugHost : public vov::EngineDebugServersHost {
  public:
    std::string componentName() override { return name; }
    bool initialised() override { return isInitialised; }
    bool skivLogEnabled() override { return skivLog; }
    void setSkivLogEnabled(bool on) override { skivLog = on; }
    orvi::r0master::OrviCallAdapter* orviCallAdapter() override { return adapter; }
    std::vector<std::pair<std::string, ksnapi::CAInterface*>> debugTargets() override {
        return targets;
    }
    std::unique_ptr<ksnapi::SKIVCallbackObj> createCallbackObject(
        ksnapi::SKIV* skiv, const std::string& instance) override {
        if (refuseCallbackFor == instance) return nullptr;
        return std::unique_ptr<ksnapi::SKIVCallbackObj>(new TestCallback(skiv, instance));
    }
    void skivExecPortStop() override { steps.push_back("skivExecPortStop"); }
    void setDebuggable() override { steps.push_back("setDebuggable"); }
    bool proxyingEnabled() override { return proxying; }
    void processDebug(bool reject) override {
        steps.push_back(reject ? "processDebug(reject)" : "processDebug");
    }
    void removeSchedulerCallback() override { steps.push_back("removeSchedulerCallback"); }
    void releaseSkivOrviAdapters() override {
        steps.push_back("releaseSkivOrviAdapters");
        destroyedWhenReleased = destroyed().size();
    }
    std::vector<ControlTargetEntry> controlTargets() override {
        std::vector<ControlTargetEntry> out;
        for (const auto& t : states) out.push_back({t.first, names[t.first], t.second});
        return out;
    }
    bool debugStop(ControlTarget target) override {
        asked.push_back(names[target]);
        return pending.count(target) != 0;
    }
    void setControlTargetState(ControlTarget target, int state) override { states[target] = state; }

    std::string name = "Top";
    bool isInitialised = false;
    bool skivLog = false;
    bool proxying = true;
    orvi::r0master::OrviCallAdapter* adapter = nullptr;
    std::vector<std::pair<std::string, ksnapi::CAInterface*>> targets;
    std::string refuseCallbackFor;
    std::vector<std::string> steps;
    size_t destroyedWhenReleased = 0;
    std::map<ControlTarget, int> states;
    std::map<ControlTarget, std::string> names;
    std::set<ControlTarget> pending;
    std::vector<std::string> asked;
};

// The engine as the limits and statistics see it.
class LimitsHost : public vov::EngineLimitsHost {
  public:
    LimitsHost() : limits(*this) {}
    ~LimitsHost() override { limits.endCpuTimeLimits(); }

    std::string componentName() override { return name; }
    void runThread() override { limits.runThread(); }
    void postStop() override {
        ++stops;
        if (onStop) onStop();
    }
    std::vector<SoftwareTarget> softwareTargets() override { return software; }
    ksnapi::CAInterface* skivByInstance(const std::string& instance) override {
        auto it = byInstance.find(instance);
        return it == byInstance.end() ? nullptr : it->second;
    }
    ksnapi::CAInterface* getTarget(uint32_t id) override {
        auto it = byId.find(id);
        return it == byId.end() ? nullptr : it->second;
    }
    bool hasSubsystems() override { return subsystems; }
    double simulatedSeconds() override { return simulated; }
    std::vector<std::string> controlTargetsNotAtDebugPoint() override { return notHalted; }
    void postControllerStop() override { ++controllerStops; }
    HostTimes hostTimes() override {
        if (!fakeClock) return EngineLimitsHost::hostTimes();
        std::lock_guard<std::mutex> lock(clockMutex);
        HostTimes now = clock;
        clock.userMicros += userStep;
        clock.wallMicros += wallStep;
        return now;
    }

    std::string name = "Top";
    std::vector<SoftwareTarget> software;
    std::map<std::string, ksnapi::CAInterface*> byInstance;
    std::map<uint32_t, ksnapi::CAInterface*> byId;
    bool subsystems = false;
    double simulated = 0;
    std::vector<std::string> notHalted;
    std::atomic<int> stops{0};
    std::atomic<int> controllerStops{0};
    std::function<void()> onStop;
    bool fakeClock = false;
    uint64_t userStep = 0;
    uint64_t wallStep = 0;
    std::mutex clockMutex;
    HostTimes clock;

    vov::EngineLimits limits;  // last: its threads end before the members they use go
};

// Sets or removes environment variables for the life of the object, restoring them after.
class ScopedEnvironment {
  public:
    ScopedEnvironment() = default;
    ScopedEnvironment(std::initializer_list<std::pair<const char*, const char*>> values) {
        for (const auto& v : values) set(v.first, v.second);
    }
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->present)
                QNEnvironmentVariables::set_env_nonempty(it->name, it->value);
            else
                QNEnvironmentVariables::unset_env(it->name);
        }
    }
    // Null removes the variable.
    void set(const char* name, const char* value) {
        Saved s{name, false, {}};
        s.present = QNEnvironmentVariables::try_get_env(name, s.value);
        saved_.push_back(s);
        if (value)
            QNEnvironmentVariables::set_env_nonempty(name, value);
        else
            QNEnvironmentVariables::unset_env(name);
    }

  private:
    struct Saved {
        std::string name;
        bool present;
        std::string value;
    };
    std::vector<Saved> saved_;
};

inline std::string env(const char* name) {
    std::string value;
    return QNEnvironmentVariables::try_get_env(name, value) ? value : std::string("(unset)");
}

// Polls until the condition holds or the time runs out.
inline bool eventually(const std::function<bool()>& condition, int milliseconds = 5000) {
    return qntest::eventually(condition, std::chrono::milliseconds(milliseconds),
                              std::chrono::milliseconds(5));
}

}  // namespace servers
