#pragma once
// Serves one component's Orvi instance from the component's debug interface (registers,
// parameters, memory spaces) and its component trace (trace sources as event sources). Every
// request that reaches the instance's resource, memory or event services becomes one or a few
// calls on those interfaces, through the delegates installed here.
//
// Lifetime: the instance is destroyed before the adapter (its services hold delegates that
// point here); the component and its interfaces outlive both. Threads: everything runs on the
// thread that serves the instance, the simulation thread; nothing here takes a lock.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "framework/skiv/TraskComponent.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "framework/tq/trace/PXTTraceInterfaces.h"
#include "host/SKIV.h"
#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class EventStream;
class OrviInstance;
class OrviInstanceServices;
class PXTEventStream;
struct EventSourceInfo;
struct MemoryReadResult;
struct MemorySpaceInfo;
struct MemoryWriteResult;
struct ResourceInfo;
struct ResourceReadResult;
struct ResourceWriteValue;

class SKIVOrviComponentAdapter : public tq::ComponentOrviAdapter {
  public:
    using Scheduler = tq::v1_scheduler::SchedulerInterfaceForComponents;

    static constexpr const char* kParametersGroup = "Parameters";
    static constexpr const char* kParametersGroupDescription =
        "Group containing parameters of this component.";
    // Descriptions are listed in chunks of this many entries.
    static constexpr uint32_t kListChunk = 100;
    // Fields a trace event class can select (one bit of a 32-bit mask each).
    static constexpr uint32_t kMaxTraceFields = 32;
    // Chunks one string register read may take: a component that never ends its text is cut off.
    static constexpr uint32_t kMaxStringRegisterChunks = 4096;
    // 128-bit chunks a register access may address (their index is 16 bits wide).
    static constexpr uint64_t kMaxRegisterChunks = 0x10000;

    // When the instance gets its registers, parameters, memory spaces and event sources: at
    // construction, or at its first use (OrviInstance::describeOnFirstUse: its services asked
    // for, or a request reaching it), as they would have been at construction. Its properties
    // are set at construction either way. A board has hundreds of components and a debugger
    // looks at few of them, so the simulation's own adapters wait for first use.
    enum class Description { AtOnce, OnFirstUse };

    // `component` is any interface of the component: asked for "ksnapi.SKIV2" (0) and
    // "ComponentTraceInterface1" (2), either may be missing. Without a target description the
    // instance gets no properties from here.
    SKIVOrviComponentAdapter(OrviInstance& instance, ksnapi::CAInterface* component,
                             Scheduler* scheduler, const ksnapi::SKIVTargetInfo_t* target,
                             Description when = Description::AtOnce);
    ~SKIVOrviComponentAdapter() override;
    SKIVOrviComponentAdapter(const SKIVOrviComponentAdapter&) = delete;
    SKIVOrviComponentAdapter& operator=(const SKIVOrviComponentAdapter&) = delete;

    // One event source for a trace source added to the component after the adapter was built.
    void addEventSourceForTraceSource(PXT::v1::TraceSource* source);
    // tq::ComponentOrviAdapter: an event source for every trace source of `trace` that has none.
    // Before a first-use description, the sources it has now are noted and added then.
    void addEventSourcesFromTrace(ksnapi::CAInterface* trace) override;
    // False while a first-use description is still to come.
    bool isDescribed() const { return described_; }

    ksnapi::SKIV* getSKIV() const { return skiv_; }
    PXT::v1::ComponentTraceInterface* getTraceInterface() const { return trace_; }
    OrviInstance& getInstance() const { return *instance_; }
    // The SKIV memory space an Orvi space id came from; false for an id not added here.
    bool findSKIVMemorySpace(uint64_t spaceId, uint32_t& memSpaceId) const;

    // ---- delegate targets (the services call them) ----
    OrviErrorCode readRegister(const ResourceInfo& resource, ResourceReadResult& result);
    OrviErrorCode writeRegister(const ResourceInfo& resource, const ResourceWriteValue& value);
    OrviErrorCode readZeroWidthRegister(const ResourceInfo& resource, ResourceReadResult& result);
    OrviErrorCode readWideRegister(const ResourceInfo& resource, ResourceReadResult& result);
    OrviErrorCode writeWideRegister(const ResourceInfo& resource, const ResourceWriteValue& value);
    OrviErrorCode readStringRegister(const ResourceInfo& resource, ResourceReadResult& result);
    OrviErrorCode writeStringRegister(const ResourceInfo& resource,
                                      const ResourceWriteValue& value);
    OrviErrorCode readParameter(const ResourceInfo& resource, ResourceReadResult& result);
    OrviErrorCode writeParameter(const ResourceInfo& resource, const ResourceWriteValue& value);
    OrviErrorCode readStringParameter(const ResourceInfo& resource, ResourceReadResult& result);
    OrviErrorCode writeStringParameter(const ResourceInfo& resource,
                                       const ResourceWriteValue& value);
    OrviErrorCode readMemory(const MemorySpaceInfo& space, uint64_t address, uint64_t byteWidth,
                             uint64_t count, const OrviValueMap& attributes,
                             MemoryReadResult& result);
    OrviErrorCode writeMemory(const MemorySpaceInfo& space, uint64_t address, uint64_t byteWidth,
                              uint64_t count, const OrviValueMap& attributes,
                              const std::vector<uint64_t>& data, MemoryWriteResult& result);
    OrviErrorCode createEventStream(EventStream*& stream, const EventSourceInfo& source,
                                    const std::vector<std::string>& fields);

    // SKIV status of a memory access to Orvi code.
    static OrviErrorCode memoryStatusToOrviError(ksnapi::SKIVReturn_t status);
    // Orvi texts of the register and memory enumerations.
    static const char* rwModeOfAccess(uint32_t attribute);
    static const char* endiannessName(uint8_t endianness);
    static const char* eventFieldType(uint32_t traceFieldType);

  private:
    friend class PXTEventStream;

    void addRegisters(OrviInstanceServices& services);
    void addParameters(OrviInstanceServices& services);
    void addMemorySpaces(OrviInstanceServices& services);
    void setProperties(const ksnapi::SKIVTargetInfo_t& target);
    void addResources();
    // The first `count` trace sources of trace_ (all: ~0u), with the stream delegate.
    void addEventSources(uint32_t count = ~0u);
    // The first `count` sources of `trace` that have no event source yet.
    void addEventSourcesOf(PXT::v1::ComponentTraceInterface* trace, uint32_t count);
    void describe();
    // Numeric writes of `chunks` chunks from the value's words.
    OrviErrorCode writeRegisterChunks(const ResourceInfo& resource, const ResourceWriteValue& value,
                                      uint64_t chunks);
    OrviErrorCode readParameterValue(const ResourceInfo& resource, uint32_t dataType,
                                     ksnapi::SKIVParameterValue_t& value);

    ksnapi::SKIV* skiv_ = nullptr;
    PXT::v1::ComponentTraceInterface* trace_ = nullptr;
    OrviInstance* instance_;
    Scheduler* scheduler_;
    std::unordered_map<uint64_t, uint32_t> memorySpaceMap_;
    // Trace sources that have an event source, so a later pass over the trace adds only new ones.
    std::set<const PXT::v1::TraceSource*> describedSources_;
    // Live streams made here; they forget the adapter when it goes first.
    std::set<PXTEventStream*> streams_;
    bool described_ = true;
    // Before a first-use description: each trace as it was seen (trace_ first), with the number
    // of sources it had then, to be described in that order.
    struct SeenTrace {
        PXT::v1::ComponentTraceInterface* trace;
        uint32_t sourceCount;
    };
    std::vector<SeenTrace> seenTraces_;
    // The instance's first-use call holds a weak reference: it does nothing once we are gone.
    std::shared_ptr<bool> alive_;
};

// Reads a SKIV description list in chunks of kListChunk: `call(start, desired, &actual, records)`.
// Stops at a failing call (keeping what it returned), a short chunk, or kMaxListedEntries
// entries (a component that keeps answering full chunks is cut off); a count above what was
// asked for is taken as the chunk size.
//
// The chunk buffer is made once per record type and thread: a chunk of register records is about
// 300 KB, and clearing a fresh one for every list of every component cost a third of the board's
// start-up. Each call is handed records in their default state all the same (the records a call
// filled are reset after they are copied). A call that lists again from within gets a buffer of
// its own.
constexpr size_t kMaxListedEntries = 0x10000;
template <class Record>
struct SkivListChunk {
    std::vector<Record> records;
    bool inUse = false;
};
template <class Record>
SkivListChunk<Record>& skivListChunk() {
    thread_local SkivListChunk<Record> chunk;
    return chunk;
}
// The same walk handing each record to `visit(const Record&)` as its chunk comes in, for lists
// whose records are only looked at once (no copy of the whole list is made).
template <class Record, class Call, class Visit>
void skivForEachInChunks(Call call, Visit visit) {
    constexpr uint32_t chunkSize = SKIVOrviComponentAdapter::kListChunk;
    SkivListChunk<Record>& shared = skivListChunk<Record>();
    std::vector<Record> own;
    std::vector<Record>* chunk = shared.inUse ? &own : &shared.records;
    if (chunk->size() < chunkSize) chunk->resize(chunkSize);
    struct Claim {
        bool* flag;
        ~Claim() {
            if (flag) *flag = false;
        }
    } claim{chunk == &shared.records ? &shared.inUse : nullptr};
    if (claim.flag) shared.inUse = true;
    size_t listed = 0;
    uint32_t start = 0;
    while (listed < kMaxListedEntries) {
        uint32_t actual = 0;
        const ksnapi::SKIVReturn_t status = call(start, chunkSize, &actual, chunk->data());
        actual = std::min(actual, chunkSize);
        for (uint32_t i = 0; i < actual; ++i) visit(static_cast<const Record&>((*chunk)[i]));
        std::fill(chunk->begin(), chunk->begin() + actual, Record());
        listed += actual;
        if (status != ksnapi::SKIV_STATUS_OK || actual < chunkSize) break;
        start += actual;
    }
}
template <class Record, class Call>
std::vector<Record> skivListInChunks(Call call) {
    std::vector<Record> out;
    skivForEachInChunks<Record>(call, [&out](const Record& record) { out.push_back(record); });
    return out;
}

// Installs, process-wide, the factory through which generated components that own their Orvi
// instance get their adapter (tq::setComponentOrviAdapterFactory). Idempotent.
void installSKIVOrviComponentAdapterFactory();

}  // namespace r0master
}  // namespace orvi
