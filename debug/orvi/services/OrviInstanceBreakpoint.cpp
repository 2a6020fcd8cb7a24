#include "debug/orvi/services/OrviInstanceBreakpoint.h"

#include <algorithm>
#include <sstream>

#include "debug/orvi/services/OrviEventArrayField.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviInstanceServiceHost.h"
#include "debug/orvi/services/OrviServiceCall.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviRequest.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kBptId("bptId");
constexpr OrviU64JsonKey kInstId("instId");
constexpr OrviU64JsonKey kType("type");
constexpr OrviU64JsonKey kAddress("address");
constexpr OrviU64JsonKey kSpaceId("spaceId");
constexpr OrviU64JsonKey kSize("size");
constexpr OrviU64JsonKey kRscId("rscId");
constexpr OrviU64JsonKey kRwMode("rwMode");
constexpr OrviU64JsonKey kDontStop("dontStop");
constexpr OrviU64JsonKey kAction("action");
constexpr OrviU64JsonKey kEsId("esId");
constexpr OrviU64JsonKey kConditions("conditions");
constexpr OrviU64JsonKey kName("name");
constexpr OrviU64JsonKey kDescription("description");
constexpr OrviU64JsonKey kBptTypes("bptTypes");

constexpr OrviU64JsonKey kFieldPc("PC");
constexpr OrviU64JsonKey kFieldBptId("BPT_ID");
constexpr OrviU64JsonKey kFieldPcSpaceId("PC_SPACE_ID");
constexpr OrviU64JsonKey kFieldAccessAddr("ACCESS_ADDR");
constexpr OrviU64JsonKey kFieldAccessSize("ACCESS_SIZE");
constexpr OrviU64JsonKey kFieldAccessData("ACCESS_DATA");
constexpr OrviU64JsonKey kFieldDontStop("DONT_STOP");
constexpr const char* kFieldAccessRw = "ACCESS_RW";

struct HitField {
    const char* name;
    const char* type;
    uint64_t size;
    const char* description;
};
constexpr HitField kHitFields[] = {
    {"BPT_ID", "uint", 8, "Breakpoint id of the breakpoint which was hit."},
    {"PC", "uint", 8, "PC value when the breakpoint was hit."},
    {"PC_SPACE_ID", "uint", 8, "Memory space id of the PC value when the breakpoint was hit."},
    {"ACCESS_ADDR", "uint", 8, "Address of the access which hit a data breakpoint."},
    {"ACCESS_SIZE", "uint", 8, "Size in bytes of the access which hit a data breakpoint."},
    {"ACCESS_RW", "string", 0,
     "Either \"r\" or \"w\": rwMode of the access which hit a data or register breakpoints."},
    {"ACCESS_DATA", "uint", 8,
     "Array of NumberU64. Transferred read-data or write-data of the access which hit a data "
     "breakpoint."},
    {"TYPE", "string", 0, "Breakpoint type. Is one of: code, data or register."},
    {"DONT_STOP", "bool", 1,
     "If true: The simulation time did not stop because of this breakpoint hit."},
};

bool isCodeOrData(const std::string& type) { return type == "code" || type == "data"; }
bool isKnownType(const std::string& type) { return isCodeOrData(type) || type == "register"; }

const char* valueTypeName(const OrviValue& value) {
    switch (value.getType()) {
        case OrviValue::Boolean:
            return "Boolean";
        case OrviValue::NumberU64:
            return "NumberU64";
        case OrviValue::NumberS64:
            return "NumberS64";
        case OrviValue::NumberDouble:
            return "NumberDouble";
        case OrviValue::String:
            return "String";
        default:
            return "";
    }
}

// The error data of a refused condition: a JSON object of the given text members.
std::string conditionData(const std::vector<std::pair<const char*, std::string>>& members) {
    OrviU64JsonWriter w;
    {
        OrviU64JsonWriterScope object = w.beginObject();
        for (const auto& m : members)
            object.addMember(OrviValue(m.first).toString(), OrviValue(m.second));
    }
    std::ostringstream text;
    formatU64JsonAsText(compactStyle, w.words().data(), w.words().size(), text);
    return text.str();
}
}  // namespace

void writeU64Json(OrviU64JsonWriter& writer, const BreakpointInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kBptId, info.bptId);
    scope.addMember(kInstId, info.instId);
    scope.addMember(kType, info.type);
    if (isCodeOrData(info.type)) {
        scope.addMember(kAddress, info.address);
        scope.addMember(kSpaceId, info.spaceId);
        scope.addMember(kSize, info.size);
    }
    if ((info.type == "data" || info.type == "register") && !info.rwMode.empty())
        scope.addMember(kRwMode, info.rwMode);
    if (info.type == "register") scope.addMember(kRscId, info.rscId);
    if (info.dontStop) scope.addMember(kDontStop, true);
    if (!info.conditions.empty()) {
        scope.addMemberName(kConditions);
        writeObjectMap(writer, info.conditions);
    }
}

void writeU64Json(OrviU64JsonWriter& writer, const BreakpointConditionInfo& info) {
    OrviU64JsonWriterScope scope = writer.beginObject();
    scope.addMember(kName, info.name);
    scope.addMember(kType, info.type);
    scope.addMember(kDescription, info.description);
    if (!info.bptTypes.empty()) scope.addMember(kBptTypes, info.bptTypes);
}

class OrviInstanceBreakpoint::HitStream : public OrviEventStream {
  public:
    HitStream(OrviInstanceBreakpoint* owner)
        : OrviEventStream(owner->enabledStreams_.get()), owner_(owner) {
        owner_->liveStreams_.push_back(this);
    }
    ~HitStream() override {
        if (owner_) {
            auto& live = owner_->liveStreams_;
            live.erase(std::remove(live.begin(), live.end(), this), live.end());
        }
    }
    void release() {
        if (isEnabled) disable();
        detachFromSet();
        owner_ = nullptr;
    }

  private:
    OrviInstanceBreakpoint* owner_;
};

OrviInstanceBreakpoint::OrviInstanceBreakpoint(OrviServiceHost* instance) {
    if (instance) attachTo(*instance);
}

OrviInstanceBreakpoint::OrviInstanceBreakpoint(OrviInstance& instance) { attachTo(instance); }

OrviInstanceBreakpoint::~OrviInstanceBreakpoint() {
    // The event add-on keeps the streams; they must not reach our set once it is gone.
    std::vector<HitStream*> live;
    live.swap(liveStreams_);
    for (HitStream* s : live) s->release();
}

void OrviInstanceBreakpoint::attachTo(OrviInstance& instance) {
    ownedHost_.reset(new OrviInstanceServiceHost(instance));
    attachTo(*ownedHost_);
}

void OrviInstanceBreakpoint::attachTo(OrviServiceHost& instance) {
    instance_ = &instance;
    instance.registerFunction("breakpoint_set", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { set(r); }));
    instance.registerFunction("breakpoint_delete", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { remove(r); }));
    instance.registerFunction("breakpoint_getList", kOwnerTypeName,
                              makeServiceHandler([this](OrviServiceRequest& r) { getList(r); }));
    instance.registerFunction(
        "breakpoint_getAdditionalConditions", kOwnerTypeName,
        makeServiceHandler([this](OrviServiceRequest& r) { getAdditionalConditions(r); }));
}

void OrviInstanceBreakpoint::setEventHandler(OrviInstanceEvent& events) {
    if (enabledStreams_) throw OrviInternalError(kHandlerAlreadySet);
    enabledStreams_.reset(new OrviEventStreamSet);
    EventSourceInfo& source = events.addEventSource(kHitSource, false);
    source.description = kHitSourceDescription;
    for (const HitField& f : kHitFields) source.addField(f.name, f.type, f.size, f.description);
    source.createStream =
        EventStreamCreateDelegate::bind<OrviInstanceBreakpoint,
                                        &OrviInstanceBreakpoint::createStream>(this);
}

OrviErrorCode OrviInstanceBreakpoint::createStream(EventStream*& stream, const EventSourceInfo&,
                                                   const std::vector<std::string>&) {
    stream = new HitStream(this);
    return E_ok;
}

void OrviInstanceBreakpoint::addCondition(const std::string& name, const std::string& type,
                                          const std::string& description,
                                          std::vector<std::string> bptTypes) {
    conditions_.push_back({name, type, description, std::move(bptTypes)});
}

const BreakpointInfo* OrviInstanceBreakpoint::findBreakpoint(uint64_t bptId) const {
    if (bptId >= table_.size() || table_[bptId].bptId == BreakpointInfo::kNone) return nullptr;
    return &table_[bptId];
}

void OrviInstanceBreakpoint::checkConditions(const BreakpointInfo& info) const {
    for (const auto& c : info.conditions) {
        auto declared =
            std::find_if(conditions_.begin(), conditions_.end(),
                         [&](const BreakpointConditionInfo& d) { return d.name == c.first; });
        if (declared == conditions_.end())
            throw OrviErrorExceptionString(E_invalid_breakpoint_condition, kInvalidCondition,
                                           conditionData({{"name", c.first}}));
        if (declared->type != valueTypeName(c.second))
            throw OrviErrorExceptionString(
                E_invalid_breakpoint_condition, kConditionType,
                conditionData({{"name", c.first}, {"expectedType", declared->type}}));
        const auto& types = declared->bptTypes;
        if (!types.empty() && std::find(types.begin(), types.end(), info.type) == types.end())
            throw OrviErrorExceptionString(
                E_invalid_breakpoint_condition, kConditionBptType,
                conditionData({{"name", c.first}, {"bptType", info.type}}));
    }
}

void OrviInstanceBreakpoint::set(OrviServiceRequest& request) {
    BreakpointInfo info;
    info.type = request.getArgString(kType);
    info.instId = request.getCallerInstId();
    if (isCodeOrData(info.type)) {
        info.address = request.getArgU64(kAddress);
        info.spaceId = request.getArgU64(kSpaceId);
        request.getOptionalArgU64(kSize, info.size);
    } else if (info.type == "register") {
        info.rscId = request.getArgU64(kRscId);
    } else {
        throw orviServiceError(E_unsupported_breakpoint_type, kUnsupportedType);
    }
    if (info.type != "code" && request.getOptionalArgString(kRwMode, info.rwMode)) {
        const std::string& m = info.rwMode;
        if (!(m.empty() || m == "r" || m == "w" || m == "rw"))
            throw orviServiceError(E_invalid_rwMode, kInvalidRwMode);
    }
    request.getOptionalArgBool(kDontStop, info.dontStop);

    bool hasAction = false;
    Action action{BreakpointInfo::kNone, false};
    OrviU64JsonReader value;
    if (request.findArg(kAction, value)) {
        hasAction = true;
        std::string name;
        std::unique_ptr<OrviU64JsonObjectReader> object;
        OrviServiceRequest::readArgument(
            "action", [&] { object.reset(new OrviU64JsonObjectReader(value.openObject())); });
        if (!object->findMember(kEsId) || !object->findMember(kAction))
            throw OrviErrorExceptionString(E_missing_mandatory_argument,
                                           kMissingMandatoryArgumentText, std::string());
        OrviServiceRequest::readArgument("esId", [&] { object->getU64(kEsId, action.esId); });
        OrviServiceRequest::readArgument("action", [&] { object->getString(kAction, name); });
        if (name != kEnableAction && name != kDisableAction)
            throw orviServiceError(E_unsupported_argument_combination, kInvalidAction);
        action.enable = name == kEnableAction;
    }
    request.getOptionalArgObject(kConditions, info.conditions);
    checkConditions(info);

    uint64_t id;
    if (!freeIds_.empty()) {
        id = freeIds_.back();
        freeIds_.pop_back();
    } else {
        id = table_.size();
        table_.emplace_back();
    }
    info.bptId = id;
    table_[id] = info;
    OrviErrorCode code = setDelegate_(info);
    if (code != E_ok) {
        freeIds_.push_back(id);
        table_[id] = BreakpointInfo();
        throw orviServiceError(code, kSetFailed);
    }
    // The model may not move the breakpoint to another id.
    info.bptId = id;
    table_[id] = info;
    if (hasAction && action.esId != BreakpointInfo::kNone) actions_[id] = action;
    request.beginResult().writeU64(id);
}

void OrviInstanceBreakpoint::remove(OrviServiceRequest& request) {
    uint64_t id = request.getArgU64(kBptId);
    const BreakpointInfo* info = findBreakpoint(id);
    if (!info) throw orviServiceError(E_unknown_breakpoint_id, kUnknownId);
    // Only the client that set a breakpoint removes it; one set by a notification belongs to
    // nobody in particular.
    if (info->instId != 0 && info->instId != request.getCallerInstId())
        throw orviServiceError(E_unknown_breakpoint_id, kNotOwner);
    OrviErrorCode code = deleteDelegate_(*info);
    if (code != E_ok) throw orviServiceError(code, kDeleteFailed);
    actions_.erase(id);
    freeIds_.push_back(id);
    table_[id] = BreakpointInfo();
    request.setResultNull();
}

void OrviInstanceBreakpoint::getList(OrviServiceRequest& request) {
    uint64_t id = 0;
    bool one = request.getOptionalArgU64(kBptId, id);
    const BreakpointInfo* wanted = nullptr;
    if (one) {
        wanted = findBreakpoint(id);
        if (!wanted) throw orviServiceError(E_unknown_breakpoint_id, kUnknownId);
    }
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const BreakpointInfo& info : table_) {
        if (info.bptId == BreakpointInfo::kNone || (wanted && &info != wanted)) continue;
        array.beginElement();
        writeU64Json(w, info);
    }
}

void OrviInstanceBreakpoint::getAdditionalConditions(OrviServiceRequest& request) {
    std::string type;
    request.getOptionalArgString(kType, type);
    if (!type.empty() && !isKnownType(type))
        throw orviServiceError(E_unsupported_breakpoint_type, kConditionsUnknownType);
    OrviU64JsonWriter& w = request.beginResult();
    OrviU64JsonWriterScope array = w.beginArray();
    for (const BreakpointConditionInfo& c : conditions_) {
        if (!type.empty() &&
            std::find(c.bptTypes.begin(), c.bptTypes.end(), type) == c.bptTypes.end())
            continue;
        array.beginElement();
        writeU64Json(w, c);
    }
}

bool OrviInstanceBreakpoint::beginHit(uint64_t bptId, uint64_t time, uint64_t pc,
                                      uint64_t pcSpaceId) {
    const BreakpointInfo* info = findBreakpoint(bptId);
    if (!info || !enabledStreams_) return false;
    bool dontStop = info->dontStop;
    auto action = actions_.find(bptId);
    if (action != actions_.end() && instance_) {
        OrviRequest call;
        call.beginRequest(action->second.enable ? kEnableAction : kDisableAction,
                          instance_->getInstId());
        call.params().addMember(kEsId, action->second.esId);
        OrviErrorCode code = callAndWait(*instance_, call);
        if (code != E_ok)
            throw OrviErrorExceptionString(code, call.getErrorMessage(), std::string());
    }
    OrviEventStreamSet& set = *enabledStreams_;
    OrviEventStream::emitEventBeginAllStreams(set, time, pc);
    OrviEventStream::addFieldAllStreams(set, kFieldPc, pc);
    OrviEventStream::addFieldAllStreams(set, kFieldBptId, bptId);
    OrviEventStream::addFieldAllStreams(set, kFieldPcSpaceId, pcSpaceId);
    if (dontStop) OrviEventStream::addBoolFieldAllStreams(set, kFieldDontStop, true);
    return true;
}

void OrviInstanceBreakpoint::addAccessFields(const std::string& accessRw,
                                             const std::vector<uint64_t>& data) {
    OrviEventStreamSet& set = *enabledStreams_;
    OrviEventStream::addStringFieldAllStreams(set, kFieldAccessRw, accessRw);
    addU64ArrayFieldAllStreams(set, kFieldAccessData, data);
}

void OrviInstanceBreakpoint::notifyBreakpointHit(uint64_t bptId, uint64_t time, uint64_t pc,
                                                 uint64_t pcSpaceId) {
    if (!beginHit(bptId, time, pc, pcSpaceId)) return;
    OrviEventStream::emitEventEndAllStreams(*enabledStreams_);
}

void OrviInstanceBreakpoint::notifyBreakpointHitData(uint64_t bptId, uint64_t time, uint64_t pc,
                                                     uint64_t pcSpaceId, uint64_t accessAddr,
                                                     uint64_t accessSize,
                                                     const std::string& accessRw,
                                                     const std::vector<uint64_t>& data) {
    if (!beginHit(bptId, time, pc, pcSpaceId)) return;
    OrviEventStreamSet& set = *enabledStreams_;
    OrviEventStream::addFieldAllStreams(set, kFieldAccessAddr, accessAddr);
    OrviEventStream::addFieldAllStreams(set, kFieldAccessSize, accessSize);
    addAccessFields(accessRw, data);
    OrviEventStream::emitEventEndAllStreams(set);
}

void OrviInstanceBreakpoint::notifyBreakpointHitRegister(uint64_t bptId, uint64_t time, uint64_t pc,
                                                         uint64_t pcSpaceId,
                                                         const std::string& accessRw,
                                                         const std::vector<uint64_t>& data) {
    if (!beginHit(bptId, time, pc, pcSpaceId)) return;
    bool dontStop = table_[bptId].dontStop;
    addAccessFields(accessRw, data);
    OrviEventStream::emitEventEndAllStreams(*enabledStreams_);
    if (dontStop || !instance_) return;
    OrviErrorCode code = instance_->callSimulationTimeStop(kSimulationTimeInstId);
    if (code != E_ok) throw OrviErrorExceptionString(code, orviErrorCodeName(code), std::string());
    instance_->notifyStateChanged();
}

}  // namespace r0master
}  // namespace orvi
