#pragma once
// The emitter of one register access event source (reads, or updates) that a model hands to
// OrviRegisterEvents::beginRegisterReadEvent or beginRegisterUpdateEvent. It feeds the
// source's event streams and carries the register breakpoints that the register event records
// set on the registers of its source; a non-debug access to such a register reports a hit.
//
// Lifetime: the records and the emitter tell each other when they go, so either may be
// destroyed first. Threads: used on the thread that dispatches the instance's requests.
#include <cstdint>
#include <string>
#include <vector>

#include "debug/orvi/services/EventEmitterEventStream.h"
#include "debug/orvi/services/OrviInstanceBreakpoint.h"

namespace orvi {
namespace r0master {

class OrviInstance;

// The breakpoints kept per register event emitter, in the order they were set.
class RegisterBreakpointList {
  public:
    static constexpr const char* kInvalidRscId =
        "Tried to set a register breakpoint with an invalid rscId";
    static constexpr const char* kInvalidBreakpoint = "Invalid register breakpoint";

    // A copy is kept. An rscId of all ones, or an rwMode other than "", "r", "w" or "rw",
    // throws OrviInternalError.
    void add(const BreakpointInfo& breakpoint);
    // Removes the first record with that id; nothing when there is none.
    void remove(uint64_t bptId);
    const std::vector<BreakpointInfo>& get() const { return list_; }
    bool empty() const { return list_.empty(); }

  private:
    std::vector<BreakpointInfo> list_;
};

class OrviRegisterEventEmitter : public OrviEventEmitter {
  public:
    // The event time taken from the simulation time service (instance 1).
    static constexpr uint64_t kTimeFromSimulation = ~uint64_t(0);
    static constexpr uint64_t kNoPc = EventStream::kNoPc;

    OrviRegisterEventEmitter() = default;
    ~OrviRegisterEventEmitter();

    // Set by the register event records.
    void setInstance(OrviInstance* instance) { instance_ = instance; }
    void setBreakpointAddOn(OrviInstanceBreakpoint* breakpoints) { breakpoints_ = breakpoints; }
    void setEvSrcId(uint64_t evSrcId) { evSrcId_ = evSrcId; }
    OrviInstance* getInstance() const { return instance_; }
    OrviInstanceBreakpoint* getBreakpointAddOn() const { return breakpoints_; }
    uint64_t getEvSrcId() const { return evSrcId_; }
    // The records are going: forget them, the instance and its add-ons.
    void detachFromServices();

    void addBreakpoint(const BreakpointInfo& breakpoint) { list_.add(breakpoint); }
    void removeBreakpoint(uint64_t bptId) { list_.remove(bptId); }
    const RegisterBreakpointList& getBreakpoints() const { return list_; }

    // Whether an access needs reporting at all (the cheap test for hot paths).
    bool isActive() const { return hasEnabledStreams() || !list_.empty(); }

    // A read of the register (for a read source): one event with REGISTER, DEBUG and VALUE,
    // then, for an access that is not a debug access, a hit of every breakpoint on it.
    // Values wider than 64 bits are given as words, least significant first.
    void emitRead(uint64_t rscId, bool debug, uint64_t value, uint64_t time = kTimeFromSimulation,
                  uint64_t pc = kNoPc);
    void emitRead(uint64_t rscId, bool debug, const std::vector<uint64_t>& value,
                  uint64_t time = kTimeFromSimulation, uint64_t pc = kNoPc);
    void emitRead(uint64_t rscId, bool debug, const std::string& value,
                  uint64_t time = kTimeFromSimulation, uint64_t pc = kNoPc);
    // An update of the register (for an update source): OLD_VALUE and NEW_VALUE.
    void emitUpdate(uint64_t rscId, bool debug, uint64_t oldValue, uint64_t newValue,
                    uint64_t time = kTimeFromSimulation, uint64_t pc = kNoPc);
    void emitUpdate(uint64_t rscId, bool debug, const std::vector<uint64_t>& oldValue,
                    const std::vector<uint64_t>& newValue, uint64_t time = kTimeFromSimulation,
                    uint64_t pc = kNoPc);
    void emitUpdate(uint64_t rscId, bool debug, const std::string& oldValue,
                    const std::string& newValue, uint64_t time = kTimeFromSimulation,
                    uint64_t pc = kNoPc);

  private:
    struct Value {
        enum Kind { kWord, kWords, kText } kind;
        uint64_t word;
        const std::vector<uint64_t>* words;
        const std::string* text;
    };
    void emit(uint64_t rscId, bool debug, const char* valueField, const Value& value,
              const char* secondField, const Value* second, uint64_t time, uint64_t pc,
              const char* accessRw);
    void addValue(const char* field, const Value& value);
    uint64_t resolveTime(uint64_t time) const;

    OrviInstance* instance_ = nullptr;
    OrviInstanceBreakpoint* breakpoints_ = nullptr;
    uint64_t evSrcId_ = ~uint64_t(0);
    RegisterBreakpointList list_;
};

}  // namespace r0master
}  // namespace orvi
