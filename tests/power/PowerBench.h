// Test bench of the power control components: a simulation context with a scheduler (so that
// the components' scheduler lookup succeeds quietly), the shared bus bench with one component
// window, probes on output signals and value ports, and a log of every trace record.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/port/ValuePort.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "framework/tq/trace/ComponentTrace.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/support/TestContexts.h"

namespace powerbench {

class FakeScheduler : public tq::v1_scheduler::SchedulerInterfaceForComponents {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    double getSecondsPerTick() override { return 1e-12; }
    tq::v1_scheduler::Timer* createTimer(const char*, tq::v1_scheduler::TimerCallback*) override {
        return nullptr;
    }
    tq::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(tq::v1_scheduler::ThreadSignal*) override {}
    void addCallback(tq::v1_scheduler::SchedulerCallback*) override {}
    void removeCallback(tq::v1_scheduler::SchedulerCallback*) override {}
    tq::v1_scheduler::SchedulerThread* createThread(const char*,
                                                    tq::v1_scheduler::SchedulerRunnable*) override {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(tq::v1_scheduler::SchedulerRunnable*) override {}
};

// The context the engine would hand over: an interface registry with a component registry in
// which "scheduler" is registered.
class Simulation : public qntest::RegistryContext {
  public:
    Simulation() { registerScheduler(&scheduler); }
    FakeScheduler scheduler;
};

// Every state driven on an output, in order.
class SignalLog {
  public:
    SignalLog();
    // Connects the probe to an output of a component.
    bool attach(tq::Port& output) { return port.connectTo(&output); }
    void clear() { states.clear(); }
    // The last state, or -1 when nothing was driven.
    int last() const { return states.empty() ? -1 : static_cast<int>(states.back()); }

    tq::Signal port;
    std::vector<tq::Signal::State> states;

  private:
    void record(tq::Signal::State state) { states.push_back(state); }
};

class ValueLog {
  public:
    ValueLog();
    bool attach(tq::Port& output) { return port.connectTo(&output); }
    void clear() { values.clear(); }

    tq::ValuePort port;
    std::vector<uint32_t> values;

  private:
    void record(uint32_t value) { values.push_back(value); }
};

// One decoded trace record: the numbers of its fields in field order (a text field gives its
// stored length), its text field, and the bytes its field data take.
struct TraceRecord {
    std::string source;
    std::vector<uint64_t> fields;
    std::string text;
    uint64_t dataBytes = 0;
};

// Consumes every listed source of a component trace, every field selected.
class TraceLog {
  public:
    explicit TraceLog(tq::ComponentTrace& trace);
    ~TraceLog();
    TraceLog(const TraceLog&) = delete;
    TraceLog& operator=(const TraceLog&) = delete;

    std::vector<TraceRecord> records;

  private:
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record);
    std::vector<PXT::v1::EventClass*> classes_;
};

// The bus bench with a component's "pvbus_s" mapped at kBase.
class BusWindow {
  public:
    static constexpr uint64_t kBase = 0x40000000;

    BusWindow() = default;
    // Maps [kBase, kBase + size) onto the component's published "pvbus_s".
    bool map(tq::Component& component, uint64_t size);

    // The bytes a read delivers (up to 8), or false on a bus error.
    bool read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug = false);
    bool write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug = false);
    // 32-bit accesses that must succeed (a failure fails the test; reads then answer 0).
    uint32_t read32(uint64_t offset, bool debug = false);
    void write32(uint64_t offset, uint32_t value, bool debug = false);

    busbench::BusBench bench;
};

}  // namespace powerbench
