#pragma once
// The breakpoint add-on of an Orvi instance: keeps the instance's breakpoints and their ids,
// hands setting and removing them to the owning model through two delegates, and publishes
// the model's hit reports as "ORVI_BREAKPOINT_HIT" events.
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/services/EventStream.h"
#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

class OrviInstance;
class OrviInstanceEvent;
class OrviU64JsonWriter;

struct BreakpointInfo {
    static constexpr uint64_t kNone = ~uint64_t(0);

    uint64_t bptId = kNone;
    // "code", "data" or "register".
    std::string type;
    uint64_t address = kNone;
    // 0: an exact address match.
    uint64_t size = 0;
    uint64_t spaceId = kNone;
    uint64_t rscId = kNone;
    // "r", "w", "rw" or empty (read and write).
    std::string rwMode;
    bool dontStop = false;
    // The client that set it; 0 when set by a notification.
    uint64_t instId = 0;
    OrviValueMap conditions;
};

struct BreakpointConditionInfo {
    std::string name;
    // "Boolean", "NumberU64", "NumberS64", "NumberDouble" or "String".
    std::string type;
    std::string description;
    // Breakpoint types it applies to; empty: all.
    std::vector<std::string> bptTypes;
};

void writeU64Json(OrviU64JsonWriter& writer, const BreakpointInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const BreakpointConditionInfo& info);

// The add-on's delegates: the set delegate may change the record (the model may fill in what it
// resolved).
using BreakpointSetDelegate = OrviDelegate<BreakpointInfo&>;
using BreakpointDeleteDelegate = OrviDelegate<const BreakpointInfo&>;

class OrviInstanceBreakpoint : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kBreakpoint;
    static constexpr const char* kOwnerTypeName = "OrviInstanceBreakpoint";

    static constexpr const char* kHitSource = "ORVI_BREAKPOINT_HIT";
    static constexpr const char* kHitSourceDescription =
        "This event is generated whenever a breakpoint is hit.";
    static constexpr const char* kHandlerAlreadySet = "Breakpoint event handler is already set";

    static constexpr const char* kUnsupportedType =
        "Breakpoint type must be one of: code, data or register";
    static constexpr const char* kInvalidRwMode = "The rwMode must be one of: r, w, rw or \"\"";
    static constexpr const char* kInvalidAction =
        "The action must be eventStream_enable or eventStream_disable";
    static constexpr const char* kInvalidCondition = "Invalid breakpoint condition";
    static constexpr const char* kConditionType = "Breakpoint condition has invalid type";
    static constexpr const char* kConditionBptType =
        "Breakpoint condition is not valid for this breakpoint type";
    static constexpr const char* kSetFailed = "Fail to set the breakpoint";
    static constexpr const char* kUnknownId = "Unknown breakpoint id";
    static constexpr const char* kNotOwner = "The breakpoint was set by another client";
    static constexpr const char* kDeleteFailed = "Fail to delete the breakpoint";
    static constexpr const char* kConditionsUnknownType =
        "Cannot get conditions for unrecognised breakpoint type.";

    static constexpr const char* kEnableAction = "eventStream_enable";
    static constexpr const char* kDisableAction = "eventStream_disable";
    // The instance that offers simulation time, asked to stop on a register hit.
    static constexpr uint64_t kSimulationTimeInstId = 1;

    explicit OrviInstanceBreakpoint(OrviServiceHost* instance = nullptr);
    // Attached to an Orvi instance (the add-on holder's creator).
    explicit OrviInstanceBreakpoint(OrviInstance& instance);
    ~OrviInstanceBreakpoint() override;
    OrviInstanceBreakpoint(const OrviInstanceBreakpoint&) = delete;
    OrviInstanceBreakpoint& operator=(const OrviInstanceBreakpoint&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    OrviServiceHost* getInstance() const { return instance_; }

    // Adds "ORVI_BREAKPOINT_HIT" to the event add-on; once only.
    void setEventHandler(OrviInstanceEvent& events);
    void setBreakpointSetDelegate(const BreakpointSetDelegate& d) { setDelegate_ = d; }
    void setBreakpointDeleteDelegate(const BreakpointDeleteDelegate& d) { deleteDelegate_ = d; }
    void addCondition(const std::string& name, const std::string& type,
                      const std::string& description, std::vector<std::string> bptTypes);

    // The breakpoint of that id, or none.
    const BreakpointInfo* findBreakpoint(uint64_t bptId) const;

    // Hit reports of the model. An id that is not set is ignored. An action whose call fails
    // throws OrviErrorExceptionString before anything is emitted.
    void notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);
    void notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                 uint64_t accessAddr, uint64_t accessSize,
                                 const std::string& accessRw, const std::vector<uint64_t>& data);
    void notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId,
                                     const std::string& accessRw,
                                     const std::vector<uint64_t>& data);

  private:
    struct Action {
        uint64_t esId;
        bool enable;
    };
    // A stream on the hit source; it tells the add-on when the event add-on deletes it, so
    // the add-on can cut the streams still alive loose from its set when it goes first.
    class HitStream;
    friend class HitStream;

    void set(OrviServiceRequest& request);
    void remove(OrviServiceRequest& request);
    void getList(OrviServiceRequest& request);
    void getAdditionalConditions(OrviServiceRequest& request);
    void checkConditions(const BreakpointInfo& info) const;
    OrviErrorCode createStream(EventStream*& stream, const EventSourceInfo& source,
                               const std::vector<std::string>& fields);
    // Runs the action and begins the event with the common fields; false when the id is not set.
    bool beginHit(uint64_t bptId, uint64_t time, uint64_t pc, uint64_t pcSpaceId);
    void addAccessFields(const std::string& accessRw, const std::vector<uint64_t>& data);

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    std::unique_ptr<OrviEventStreamSet> enabledStreams_;
    std::vector<HitStream*> liveStreams_;
    std::vector<BreakpointInfo> table_;
    std::vector<uint64_t> freeIds_;
    std::map<uint64_t, Action> actions_;
    std::vector<BreakpointConditionInfo> conditions_;
    BreakpointSetDelegate setDelegate_;
    BreakpointDeleteDelegate deleteDelegate_;
};

}  // namespace r0master
}  // namespace orvi
