// The engine's side of the command-line actions that put software and data into the platform
// and prepare its first run: application images and data files handed on to the exported
// subsystems (which queue them until their targets exist), and the breakpoints, start
// addresses and memory dumps kept here until the life cycle applies them (breakpoints and
// dumps at init, start addresses at reset).
//
// Threads: everything runs on the simulation thread. The request lists are filled before init
// and only read afterwards; a list is never emptied, so each apply step is called once.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/SKIVRecords.h"

namespace ksnapi {
class CAInterface;
}

namespace vov {

// What the requests need of the engine: its exported subsystems, its debug targets and the
// two target actions of the engine's SKIV utilities.
class EngineLoadRequestsHost {
  public:
    virtual ~EngineLoadRequestsHost() = default;

    // Names of the registered exported subsystems, in the engine's iteration order.
    virtual std::vector<std::string> subsystemNames() = 0;
    // Single-subsystem mode (vov_set_single_evs).
    virtual bool singleSubsystem() = 0;
    // The parameter routing's choice of subsystem for a dotted path: true with the subsystem's
    // name and `path` shortened to what lies below it, false when no subsystem takes it.
    virtual bool findSubsystemForParameter(std::string& path, std::string& subsystem) = 0;
    // The subsystem's application and data loading (queued there until its first reset).
    virtual void subsystemLoadApplication(const std::string& subsystem, const std::string& path,
                                          const std::string& file) = 0;
    virtual void subsystemLoadData(const std::string& subsystem, const std::string& path,
                                   const std::string& file, const std::string& address) = 0;

    // Target records in registration order.
    virtual std::vector<const ksnapi::SKIVTargetInfo_t*> targetRecords() = 0;
    // The debug interface of a full instance name, or null.
    virtual ksnapi::CAInterface* targetByInstance(const std::string& instance) = 0;
    // A target registered from outside the platform under that name, or null.
    virtual ksnapi::CAInterface* externalTarget(const std::string& instance) = 0;

    // A program breakpoint and the program counter, set through the target's SKIV utilities;
    // on failure false with the utilities' error text.
    virtual bool setTargetBreakpoint(ksnapi::CAInterface* target, uint64_t address,
                                     bool threadGiven, uint32_t threadId, std::string& error) = 0;
    virtual bool setTargetPC(ksnapi::CAInterface* target, uint64_t address, std::string& error) = 0;
};

class EngineLoadRequests {
  public:
    struct BreakpointRequest {
        std::string instance;  // empty: the only core
        uint64_t address = 0;
        uint32_t threadFlag = 0;  // non-zero when a thread id was given
        uint32_t threadId = 0;
    };
    struct StartAddressRequest {
        std::string instance;
        uint64_t address = 0;
    };
    struct MemoryDumpRequest {
        std::string instance;  // relative to the top of the platform in single-subsystem mode
        std::string file;
        std::string memorySpace;  // a space name, a space number, or empty (space id 0)
        uint64_t address = 0;
        uint64_t size = 0;  // bytes
    };

    // Units asked for per read while dumping.
    static constexpr uint32_t kDumpChunk = 4096;

    explicit EngineLoadRequests(EngineLoadRequestsHost& host) : m_host(host) {}

    void loadApplication(const std::string& instance, const std::string& file);
    void loadApplicationAll(const std::string& file);
    void loadData(const std::string& instance, const std::string& file, const std::string& address);
    void loadDataAll(const std::string& file, const std::string& address);

    // Appended as given; nothing is checked until the request is applied.
    void addBreakpoint(const std::string& instance, uint64_t address, uint32_t threadFlag,
                       uint32_t threadId);
    void addStartAddress(const std::string& instance, uint64_t address);
    void addMemoryDump(const std::string& instance, const std::string& file,
                       const std::string& memorySpace, uint64_t address, uint64_t size);

    // Init, when no listing was asked for; false when a request could not be set (each one
    // reported as an error): the run does not start.
    bool setBreakpoint();
    void setPC();       // reset, after the queued applications and data were loaded
    void dumpMemory();  // init, right after setBreakpoint
    // A run that ends as it stops, with no debugger to see why: one line for each core held
    // at one of its breakpoints, naming the core, the breakpoint and the address.
    void reportBreakpointStops();

    // Targets that execute software.
    uint32_t countCores();

    const std::vector<BreakpointRequest>& breakpointRequests() const {
        return m_breakpointRequests;
    }
    const std::vector<StartAddressRequest>& startAddressRequests() const {
        return m_startAddressRequests;
    }
    const std::vector<MemoryDumpRequest>& memoryDumpRequests() const {
        return m_memoryDumpRequests;
    }

  private:
    struct Option;
    // The first core's instance name; empty when there is none.
    std::string firstCoreName();
    // The cores' names as the command line takes them: relative to the top in
    // single-subsystem mode, in registration order.
    std::vector<std::string> coreNames();
    // An empty instance becomes the only core's name; false (reported, as a warning or an
    // error) when there is no core or more than one.
    bool resolveInstance(std::string& instance, const Option& option, bool asError = false);
    // The target of a full instance name or, in single-subsystem mode, of a name relative to
    // the top (which `instance` then becomes in full); null when neither names one.
    ksnapi::CAInterface* findTarget(std::string& instance);
    void dumpOne(const MemoryDumpRequest& request);

    EngineLoadRequestsHost& m_host;
    std::vector<BreakpointRequest> m_breakpointRequests;
    std::vector<StartAddressRequest> m_startAddressRequests;
    std::vector<MemoryDumpRequest> m_memoryDumpRequests;
};

}  // namespace vov
