/*
 * Turns one register access into an event on the enabled streams, followed by a hit report for
 * each breakpoint set on that register. The emitRead and emitUpdate overloads only wrap their
 * arguments in a Value and name the fields; emit does the work for them, with resolveTime settling
 * the time and addValue writing the value fields. The instance and breakpoint pointers come from
 * the register event records and are null before registration and after detachFromServices, so
 * code here tests them before use.
 */
#include "debug/orvi/services/OrviRegisterEventEmitter.h"

#include <algorithm>
#include <cstring>

#include "debug/orvi/services/OrviEventArrayField.h"
#include "debug/orvi/services/OrviRegisterEvents.h"
#include "protocol/orvi/OrviErrorException.h"
#include "protocol/orvi/OrviInstance.h"
#include "protocol/orvi/OrviInstanceServices.h"

namespace orvi {
namespace r0master {

namespace {
constexpr OrviU64JsonKey kRegisterKey("REGISTER");
constexpr OrviU64JsonKey kDebugKey("DEBUG");
constexpr uint64_t kNoSpace = ~uint64_t(0);
}  // namespace

// Both checks come before the push, so a throw leaves the list as it was. A bptId already present
// isn't looked for: two adds of one id need two removes.
void RegisterBreakpointList::add(const BreakpointInfo& breakpoint) {
    if (breakpoint.rscId == BreakpointInfo::kNone) throw OrviInternalError(kInvalidRscId);
    const std::string& m = breakpoint.rwMode;
    if (!(m.empty() || m == "r" || m == "w" || m == "rw"))
        throw OrviInternalError(kInvalidBreakpoint);
    list_.push_back(breakpoint);
}

void RegisterBreakpointList::remove(uint64_t bptId) {
    auto it = std::find_if(list_.begin(), list_.end(),
                           [bptId](const BreakpointInfo& b) { return b.bptId == bptId; });
    if (it != list_.end()) list_.erase(it);
}

// After detachFromServices the instance pointer is null and nothing is left to tell. Otherwise the
// records must drop their pointers to this emitter before its memory goes.
OrviRegisterEventEmitter::~OrviRegisterEventEmitter() {
    if (!instance_ || !instance_->hasServices()) return;
    if (auto* records = instance_->getServices().find<OrviRegisterEvents>())
        records->forgetRegisterEventEmitter(*this);
}

// Clearing the instance makes the destructor skip the records; clearing the add-on stops hit
// reports, even between two hits of a running emit. The breakpoint list itself stays.
void OrviRegisterEventEmitter::detachFromServices() {
    instance_ = nullptr;
    breakpoints_ = nullptr;
}

// Any explicit time, say 500, comes back without a call. If the time service answers an error or
// throws OrviErrorException, the marker value itself is returned, so the event still goes out.
uint64_t OrviRegisterEventEmitter::resolveTime(uint64_t time) const {
    if (time != kTimeFromSimulation || !instance_) return time;
    OrviSimulationTime now;
    try {
        if (instance_->getNonThrowingCallAdapter().getSimulationTime(1, now) == E_ok)
            return now.ticks;
    } catch (const OrviErrorException&) {
    }
    return kTimeFromSimulation;
}

// A field with no use count is skipped before its value is converted.
void OrviRegisterEventEmitter::addValue(const char* field, const Value& value) {
    if (getUseCount(field) <= 0) return;
    OrviEventStreamSet& set = getEnabledStreams();
    switch (value.kind) {
        case Value::kWord:
            OrviEventStream::addFieldAllStreams(set, std::string(field), value.word);
            break;
        case Value::kWords:
            addU64ArrayFieldAllStreams(set, OrviU64JsonKey(field, std::strlen(field)),
                                       *value.words);
            break;
        case Value::kText:
            OrviEventStream::addStringFieldAllStreams(set, field, *value.text);
            break;
    }
}

void OrviRegisterEventEmitter::emit(uint64_t rscId, bool debug, const char* valueField,
                                    const Value& value, const char* secondField,
                                    const Value* second, uint64_t time, uint64_t pc,
                                    const char* accessRw) {
    // Hits are collected first: a hit report serves messages, which may change the list.
    std::vector<uint64_t> hits;
    // Breakpoint modes aren't tested here: the records choose the read or update emitter when the
    // breakpoint is set.
    if (!debug && breakpoints_)
        for (const BreakpointInfo& b : list_.get())
            if (b.rscId == rscId) hits.push_back(b.bptId);
    // Leaving here spares idle accesses the simulation time call. Past this point the time is
    // resolved once, so the event and its hits carry the same one.
    if (!hasEnabledStreams() && hits.empty()) return;
    time = resolveTime(time);
    if (hasEnabledStreams()) {
        OrviEventStreamSet& set = getEnabledStreams();
        OrviEventStream::emitEventBeginAllStreams(set, time, pc);
        if (getUseCount("REGISTER") > 0)
            OrviEventStream::addFieldAllStreams(set, kRegisterKey, rscId);
        if (getUseCount("DEBUG") > 0)
            OrviEventStream::addBoolFieldAllStreams(set, kDebugKey, debug);
        addValue(valueField, value);
        if (second) addValue(secondField, *second);
        OrviEventStream::emitEventEndAllStreams(set);
    }
    if (hits.empty()) return;
    // The data of the access: the value read, or the value written.
    const Value& accessed = second ? *second : value;
    // Text values leave this empty. Updating register 7 from 3 to 9 puts OLD_VALUE 3 and NEW_VALUE
    // 9 in the event, but just {9} in the hit.
    std::vector<uint64_t> data;
    if (accessed.kind == Value::kWord) data.push_back(accessed.word);
    if (accessed.kind == Value::kWords) data = *accessed.words;
    for (uint64_t bptId : hits) {
        // The add-on may have gone while an earlier hit served messages.
        if (!breakpoints_) return;
        breakpoints_->notifyBreakpointHitRegister(bptId, time, pc, kNoSpace, accessRw, data);
    }
}

void OrviRegisterEventEmitter::emitRead(uint64_t rscId, bool debug, uint64_t value, uint64_t time,
                                        uint64_t pc) {
    emit(rscId, debug, "VALUE", Value{Value::kWord, value, nullptr, nullptr}, nullptr, nullptr,
         time, pc, "r");
}

void OrviRegisterEventEmitter::emitRead(uint64_t rscId, bool debug,
                                        const std::vector<uint64_t>& value, uint64_t time,
                                        uint64_t pc) {
    // The Value only points at the caller's vector, which is enough because emit finishes with it
    // before returning.
    emit(rscId, debug, "VALUE", Value{Value::kWords, 0, &value, nullptr}, nullptr, nullptr, time,
         pc, "r");
}

void OrviRegisterEventEmitter::emitRead(uint64_t rscId, bool debug, const std::string& value,
                                        uint64_t time, uint64_t pc) {
    emit(rscId, debug, "VALUE", Value{Value::kText, 0, nullptr, &value}, nullptr, nullptr, time, pc,
         "r");
}

void OrviRegisterEventEmitter::emitUpdate(uint64_t rscId, bool debug, uint64_t oldValue,
                                          uint64_t newValue, uint64_t time, uint64_t pc) {
    // Named because emit takes the second value by address; its presence also makes the new value,
    // not the old one, the hit data.
    Value next{Value::kWord, newValue, nullptr, nullptr};
    emit(rscId, debug, "OLD_VALUE", Value{Value::kWord, oldValue, nullptr, nullptr}, "NEW_VALUE",
         &next, time, pc, "w");
}

void OrviRegisterEventEmitter::emitUpdate(uint64_t rscId, bool debug,
                                          const std::vector<uint64_t>& oldValue,
                                          const std::vector<uint64_t>& newValue, uint64_t time,
                                          uint64_t pc) {
    Value next{Value::kWords, 0, &newValue, nullptr};
    emit(rscId, debug, "OLD_VALUE", Value{Value::kWords, 0, &oldValue, nullptr}, "NEW_VALUE", &next,
         time, pc, "w");
}

void OrviRegisterEventEmitter::emitUpdate(uint64_t rscId, bool debug, const std::string& oldValue,
                                          const std::string& newValue, uint64_t time, uint64_t pc) {
    Value next{Value::kText, 0, nullptr, &newValue};
    emit(rscId, debug, "OLD_VALUE", Value{Value::kText, 0, nullptr, &oldValue}, "NEW_VALUE", &next,
         time, pc, "w");
}

}  // namespace r0master
}  // namespace orvi
