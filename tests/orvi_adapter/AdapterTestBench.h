// Test bench of the SKIV-to-Orvi adapter: a component with a real debug base (registers of 32,
// 100 and 192 bits, a string register, parameters of every kind, memory with storage, a trace
// source), a stand-in for the simulation's target list, and an Orvi client on a real global
// instance that calls the component's instance with JSON-text arguments.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "debug/orvi/OrviGlobalInstance.h"
#include "debug/orvi/adapter/SKIVOrviAdapterManager.h"
#include "debug/orvi/services/OrviInstanceResource.h"
#include "debug/orvi/services/OrviServiceAddOnCreators.h"
#include "framework/skiv/SKIVBase.h"
#include "framework/tq/trace/EventSource.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviRequest.h"

namespace adaptertest {

using namespace orvi::r0master;
using ksnapi::SKIVReturn_t;

// Sources here never print: the bypass is off for these programs.
inline const bool kNoBypass = [] { return unsetenv("QN_TRACE_BYPASS") == 0; }();

// One event source with a field of every trace type.
struct AccessTrace
    : tq::EventSource<uint32_t, int16_t, int16_t, bool, uint32_t, double, float, const char*> {
    AccessTrace();
};

// The real debug base, recording the register calls it answers. Two string registers misbehave
// on purpose: `endless` answers 16 characters for every chunk, `stuck` fails with a full chunk.
class RecordingDebugBase : public tq::SKIVBase {
  public:
    struct RegisterCall {
        bool write;
        bool sideEffects;
        std::vector<ksnapi::SKIVReg_t> records;
    };
    using tq::SKIVBase::SKIVBase;

    SKIVReturn_t SKIVRegRead(uint32_t count, ksnapi::SKIVReg_t* reg, uint32_t* done,
                             bool sideEffects) override;
    SKIVReturn_t SKIVRegWrite(uint32_t count, ksnapi::SKIVReg_t* reg, uint32_t* done,
                              bool sideEffects) override;

    // The register number the debug base gave a register, or all ones.
    uint32_t regNumberOf(const std::string& name) const;

    std::vector<RegisterCall> registerCalls;
    uint32_t endless = ~0u;
    uint32_t stuck = ~0u;
};

// A component with a real debug base. Register numbers and parameter ids are fixed below.
class TestComponent {
  public:
    enum : uint32_t {
        kR32 = 1,
        kR100,
        kR192,
        kName,
        kSigned,
        kMode,
        kFloat,
        kFailing,
        kPulse,
        kEndless,
        kStuck,
    };
    enum : uint32_t { kEnabled = 10, kOffset, kCount, kLabel, kZero, kBroken };

    explicit TestComponent(const std::string& instanceName, uint8_t ramEndianness = 1);
    TestComponent(const TestComponent&) = delete;
    TestComponent& operator=(const TestComponent&) = delete;

    ksnapi::CAInterface* interface() { return &skiv; }

    RecordingDebugBase skiv;
    AccessTrace trace;
    uint32_t r32 = 0x12345678;
    std::vector<uint64_t> r100{0x1111222233334444ull, 0xFull};
    std::vector<uint64_t> r192{0xAAAA0000AAAA0000ull, 0xBBBB0000BBBB0000ull, 0xCCCC0000CCCC0000ull};
    std::string name = "hello";
    int16_t sint = -3;
    uint8_t mode = 1;
    double flt = 1.5;
    std::map<uint32_t, int64_t> ints{{kEnabled, 1}, {kOffset, -2}, {kCount, 3}, {kZero, 0}};
    std::map<uint32_t, std::string> texts{{kLabel, "lbl"}};
    // 0x000-0x0FF: "ram"; 0x200-0x20F: "edge", whose last unit fails.
    std::vector<uint8_t> ram = std::vector<uint8_t>(0x100, 0);
    std::vector<uint8_t> edge = std::vector<uint8_t>(0x10, 0xEE);

  private:
    static tq::AccessFuncResult readWords(void* o, uint32_t, uint64_t* w, bool);
    static tq::AccessFuncResult writeWords(void* o, uint32_t, uint64_t* w, bool);
    static tq::AccessFuncResult failPlain(void*, void*, uint8_t*, bool) { return 1; }
    static tq::AccessFuncResult okPlain(void*, void*, uint8_t*, bool) { return 0; }

    tq::SKIVBase::RegisterEntry entry(const char* n, const char* group, uint32_t id, uint32_t bits,
                                      uint32_t display = ksnapi::SKIV_REGTYPE_HEX);

    void addRegisters();

    static tq::AccessFuncResult getInt(void* o, uint32_t id, int64_t* v);
    static tq::AccessFuncResult setInt(void* o, uint32_t id, int64_t* v);
    static tq::AccessFuncResult getString(void* o, uint32_t id, std::string& v);
    static tq::AccessFuncResult setString(void* o, uint32_t id, std::string& v);

    void addParameters();

    static SKIVReturn_t readRam(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                uint32_t size, bool);
    static SKIVReturn_t writeRam(void* o, uint64_t, uint32_t offset, uint64_t, const uint8_t* data,
                                 uint32_t size, bool);
    static SKIVReturn_t readEdge(void* o, uint64_t, uint32_t offset, uint64_t, uint8_t* data,
                                 uint32_t size, bool);

    void addMemory(uint8_t ramEndianness);
};

// Stands for the simulation's debug interface ("ksnapi.SKIVSimulation2"): target descriptions
// and their interfaces, counting the listing calls.
class TargetsDouble : public ksnapi::CAInterface {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t n, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override;
    SKIVReturn_t GetTargetInfos(uint32_t start, uint32_t desired, ksnapi::SKIVTargetInfo_t* out,
                                uint32_t* actual);
    ksnapi::CAInterface* GetTarget(uint32_t id);
    // A target described and reachable under the next id (`component` may be null).
    void add(const std::string& targetName, const std::string& instanceName,
             ksnapi::CAInterface* component, bool executesSoftware = false);

    std::vector<ksnapi::SKIVTargetInfo_t> infos;
    std::map<uint32_t, ksnapi::CAInterface*> targets;
    int listCalls = 0;
    bool failListing = false;
};

// A result as compact JSON text, or "error 0xCODE: message".
struct CallResult {
    OrviErrorCode code = E_ok;
    std::string text;
    OrviValue value;
};

// An Orvi client on the global instance.
class Client {
  public:
    explicit Client(OrviGlobalInstance& global, const std::string& name = "test.debugger");

    CallResult call(uint64_t target, const std::string& method, const std::string& params = "{}");
    std::string text(uint64_t target, const std::string& method, const std::string& params = "{}");

    OrviInstance instance;
};

// The members of an object value (empty for anything else).
OrviValueMap membersOf(const OrviValue& object);

// A word-list member of an object value; empty when absent.
std::vector<uint64_t> wordsOf(const OrviValue& object, const std::string& member);

// A component, its instance on a real global instance, its adapter and a client. The instance
// goes before the adapter, as the manager has it.
class AdapterBench {
  public:
    explicit AdapterBench(tq::v1_scheduler::SchedulerInterfaceForComponents* scheduler = nullptr,
                          uint8_t ramEndianness = 1);
    ~AdapterBench();
    std::string text(const std::string& method, const std::string& params = "{}");
    CallResult call(const std::string& method, const std::string& params = "{}");
    // The rscId of a resource by name.
    uint64_t rscId(const std::string& name);
    const OrviResource& resource(const std::string& name);

    OrviGlobalInstance global;
    Client client{global};
    TestComponent component;
    std::unique_ptr<OrviInstance> instance;
    std::unique_ptr<SKIVOrviComponentAdapter> adapter;
    uint64_t id = 0;
};

// The instance id of a registered name, or all ones.
uint64_t instanceIdOf(OrviInstance& asker, const std::string& name);

}  // namespace adaptertest
