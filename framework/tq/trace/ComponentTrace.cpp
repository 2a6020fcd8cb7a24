/*
 * Holds the trace sources of one component and serves them to consumers by name or index, together
 * with the target's name and version. Sources go into a listed or a hidden vector, which is sorted
 * by name on the first lookup after an addition. Each source points back to its trace, so adding
 * it elsewhere takes it out of the earlier one. Sources added as owned are deleted with the trace;
 * the others are merely detached. Interface requests it cannot answer go to the parent, which also
 * supplies the target's features and the instance name.
 */
#include "framework/tq/trace/ComponentTrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "framework/tq/trace/EventSource.h"
#include "host/EnvironmentVariables.h"

namespace tq {

namespace {

// Must order names exactly as the comparison in findSorted does, or the binary search misses
// entries.
bool nameLess(const EventSourceBase* a, const EventSourceBase* b) {
    return std::strcmp(a->GetName(), b->GetName()) < 0;
}

// First source of a name-sorted list whose name equals `name`, or the end.
std::vector<EventSourceBase*>::const_iterator findSorted(const std::vector<EventSourceBase*>& list,
                                                         const char* name) {
    auto it = std::lower_bound(
        list.begin(), list.end(), name,
        [](const EventSourceBase* s, const char* n) { return std::strcmp(s->GetName(), n) < 0; });
    if (it != list.end() && std::strcmp((*it)->GetName(), name) == 0) return it;
    return list.end();
}

void eraseAll(std::vector<EventSourceBase*>& list, EventSourceBase* source) {
    list.erase(std::remove(list.begin(), list.end(), source), list.end());
}

// The event source of a checkpoint object: no field, or its one text field.
class CheckpointTraceSource : public cp::CheckpointEventSource {
  public:
    CheckpointTraceSource(ComponentTrace& trace, const cp::CheckpointEventDefinition& d)
        : source_(d.name, d.description) {
        if (d.fieldName) {
            // A size of 0 or one beyond 16 bits becomes 0xFFFF, so the cast below loses nothing:
            // 70000 gives 65535, where a bare cast would give 4464.
            const uint32_t max =
                d.fieldMaxSize == 0 || d.fieldMaxSize > 0xFFFF ? 0xFFFF : d.fieldMaxSize;
            source_.addField(d.fieldName, d.fieldDescription ? d.fieldDescription : "",
                             kFieldString, 0, static_cast<uint16_t>(max));
        }
        // Registered without ownership, because the source is a member of this object and dies
        // with it.
        trace.addTraceSource(&source_);
    }
    bool isActive() override { return source_.isActive(); }
    void publish() override { source_.fire(nullptr); }
    void publish(const std::string& text) override { source_.fire(text.c_str()); }

  private:
    EventSource<const char*> source_;
};

}  // namespace

bool showHiddenTraceSources() {
    std::string value;
    if (!QNEnvironmentVariables::try_get_env(kShowHiddenTraceSourcesVariable, value)) return false;
    // Base 0 accepts decimal, 0x and octal forms; text that does not start with a number gives 0
    // and so counts as off.
    return std::strtol(value.c_str(), nullptr, 0) != 0;
}

ComponentTrace::ComponentTrace() : showHidden_(showHiddenTraceSources()) {}

ComponentTrace::ComponentTrace(const char* targetName, const char* targetVersion)
    : targetName_(targetName ? targetName : ""),
      targetVersion_(targetVersion ? targetVersion : ""),
      featuresValid_(true),
      showHidden_(showHiddenTraceSources()) {}

ComponentTrace::~ComponentTrace() {
    destroying_ = true;
    // Moved to a local vector so that a forgetSource call made while a source is being deleted
    // cannot alter the vector being walked. The loops after it write to whatever is still listed,
    // so a deleted source must have left both lists by then.
    const std::vector<EventSourceBase*> owned = std::move(owned_);
    for (EventSourceBase* s : owned) delete s;
    // Sources that outlive their trace must not call back into it.
    for (EventSourceBase* s : listed_) s->owner_ = nullptr;
    for (EventSourceBase* s : hidden_) s->owner_ = nullptr;
}

ksnapi::CAInterface* ComponentTrace::ObtainInterface(ksnapi::if_name_t name,
                                                     ksnapi::if_rev_t minRevision,
                                                     ksnapi::if_rev_t* revisionOut) {
    if (name && std::strcmp(name, IFNAME()) == 0 && minRevision <= IFREVISION()) {
        if (revisionOut) *revisionOut = IFREVISION();
        return this;
    }
    // A null name, a foreign name or a revision that is too high is passed up the parent chain;
    // revisionOut is not written here in that case.
    return parent_ ? parent_->ObtainInterface(name, minRevision, revisionOut) : nullptr;
}

void ComponentTrace::sortIfNeeded() {
    if (!listedSorted_) {
        // The stable sort keeps sources of equal name in the order they were added, so a lookup by
        // name finds the earliest.
        std::stable_sort(listed_.begin(), listed_.end(), nameLess);
        listedSorted_ = true;
    }
    if (!hiddenSorted_) {
        std::stable_sort(hidden_.begin(), hidden_.end(), nameLess);
        hiddenSorted_ = true;
    }
}

PXT::v1::TraceSource* ComponentTrace::FindTraceSource(const char* name) {
    if (!name) return nullptr;
    sortIfNeeded();
    auto it = findSorted(listed_, name);
    // Listed sources win over hidden ones of the same name. A hidden source can thus be found by
    // name although GetTraceSource does not enumerate it.
    if (it != listed_.end()) return *it;
    it = findSorted(hidden_, name);
    return it != hidden_.end() ? *it : nullptr;
}

PXT::v1::TraceSource* ComponentTrace::GetTraceSource(int32_t index) {
    sortIfNeeded();
    if (index < 0 || static_cast<size_t>(index) >= listed_.size()) return nullptr;
    // Indices follow name order, so a later addition can shift them.
    return listed_[index];
}

void ComponentTrace::fetchFeatures() {
    if (featuresValid_) return;
    targetName_.clear();
    targetVersion_.clear();
    // Without a parent that supplies features, both strings stay empty and featuresValid_ stays
    // false, so the next call asks again.
    if (auto* p = dynamic_cast<ComponentTraceParent*>(parent_)) {
        std::string name, version;
        if (p->traceTargetFeatures(name, version)) {
            // The debug records hold at most 1023 characters.
            targetName_ = name.substr(0, 1023);
            targetVersion_ = version.substr(0, 1023);
            featuresValid_ = true;
        }
    }
}

const char* ComponentTrace::GetTargetName() {
    fetchFeatures();
    return targetName_.c_str();
}

const char* ComponentTrace::GetTargetVersion() {
    fetchFeatures();
    return targetVersion_.c_str();
}

void ComponentTrace::adopt(EventSourceBase* source) {
    // A source belongs to one component trace: one that moves leaves the lists of the other.
    if (source->owner_ && source->owner_ != this) source->owner_->forgetSource(source);
    source->owner_ = this;
}

void ComponentTrace::addTraceSource(EventSourceBase* source) {
    if (!source) return;
    adopt(source);
    listed_.push_back(source);
    listedSorted_ = false;
}

void ComponentTrace::addOwnedTraceSource(EventSourceBase* source) {
    if (!source) return;
    owned_.push_back(source);
    addTraceSource(source);
}

void ComponentTrace::addHiddenTraceSource(EventSourceBase* source) {
    if (!source) return;
    adopt(source);
    // With hidden sources shown, the source joins the listed ones and getHiddenTraceSource does
    // not return it.
    if (showHidden_) {
        listed_.push_back(source);
        listedSorted_ = false;
    } else {
        hidden_.push_back(source);
        hiddenSorted_ = false;
    }
}

void ComponentTrace::addOwnedHiddenTraceSource(EventSourceBase* source) {
    if (!source) return;
    owned_.push_back(source);
    addHiddenTraceSource(source);
}

EventSourceBase* ComponentTrace::getHiddenTraceSource(uint32_t index) {
    sortIfNeeded();
    return index < hidden_.size() ? hidden_[index] : nullptr;
}

// Gives the position GetTraceSource uses; a null name, an unknown name and a hidden source all
// give 0xFFFFFFFF.
uint32_t ComponentTrace::indexOfListedSource(const char* name) {
    if (!name) return 0xFFFFFFFFu;
    sortIfNeeded();
    auto it = findSorted(listed_, name);
    return it == listed_.end() ? 0xFFFFFFFFu : static_cast<uint32_t>(it - listed_.begin());
}

std::string ComponentTrace::instanceName() const {
    if (!parent_) return {};
    // The cast turns a null interface into a null result, so a parent without a name gives an
    // empty string.
    auto* named =
        dynamic_cast<TraceInstanceName*>(parent_->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    return named ? named->traceInstanceName() : std::string();
}

// Erasing keeps the remaining order, so the sorted marks stay valid.
void ComponentTrace::forgetSource(EventSourceBase* source) {
    eraseAll(listed_, source);
    eraseAll(hidden_, source);
    if (!destroying_) eraseAll(owned_, source);
}

std::unique_ptr<cp::CheckpointEventSource> ComponentTrace::addCheckpointSource(
    const cp::CheckpointEventDefinition& definition) {
    // The caller owns the returned object; the trace merely lists the source inside it.
    return std::make_unique<CheckpointTraceSource>(*this, definition);
}

}  // namespace tq
