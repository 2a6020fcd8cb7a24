/*
 * Builds register event sources in two stages and routes register breakpoints to the emitters of
 * those sources. A begin call opens or resumes a pending source, registerAdded then collects
 * registers into the current read and update sources, and finalising derives the field types,
 * hands the source to the event add-on and records which emitter serves each register. Breakpoint
 * set and delete look registers up in that record, so before finalisation they fall through to the
 * next delegates. Emitters are held by plain pointer, which is why both sides must tell each other
 * when they are destroyed.
 */
#include "debug/orvi/services/OrviRegisterEvents.h"

#include "debug/orvi/services/OrviInstanceBreakpoint.h"
#include "debug/orvi/services/OrviInstanceEvent.h"
#include "debug/orvi/services/OrviRegisterEventEmitter.h"
#include "protocol/orvi/OrviErrorException.h"

namespace orvi {
namespace r0master {

// The value fields start with an empty type and size 0. Finalising reads the empty type as "not
// decided yet" and fills both in from the registers.
RegisterEventSourceBuilder::RegisterEventSourceBuilder(bool read, const std::string& name)
    : isRead(read) {
    info.name = name;
    info.addField("REGISTER", "uint", 8, "The Orvi rscId of the register accessed.");
    if (isRead) {
        info.addField("DEBUG", "bool", 1, "True if the read originated from a debug access.");
        info.addField("VALUE", "", 0, "The value that was read.");
    } else {
        info.addField("DEBUG", "bool", 1, "True if the update originated from a debug access.");
        info.addField("OLD_VALUE", "", 0,
                      "The value that would have been read before the access was made.");
        info.addField("NEW_VALUE", "", 0,
                      "The value that would be read after the access was made.");
    }
}

// An empty type and "noValue" count as unsigned numbers. An unknown type throws, which during
// finalising leaves the source pending.
const char* registerEventFieldType(const std::string& type) {
    if (type.empty() || type == "numeric" || type == "noValue") return "uint";
    if (type == "numericSigned") return "int";
    if (type == "numericFp") return "float";
    if (type == "string") return "string";
    throw OrviInternalError("Invalid resource type");
}

uint64_t registerEventFieldSize(uint64_t bitWidth) {
    // Indexed by the width rounded up to whole bytes, giving the next size of 1, 2, 4 or 8: 20
    // bits is index 3, so 4 bytes. The table ends at 64 bits; finalising sends wider registers
    // down another path.
    static const uint64_t kSizes[9] = {0, 1, 2, 4, 4, 8, 8, 8, 8};
    return kSizes[(bitWidth + 7) / 8];
}

namespace {
EventSourceFieldInfo* field(EventSourceInfo& info, const char* name) {
    for (EventSourceFieldInfo& f : info.fields)
        if (f.name == name) return &f;
    return nullptr;
}
}  // namespace

OrviRegisterEvents::OrviRegisterEvents(OrviInstanceServices& services) : services_(services) {}

// Emitters may live on, so each loses its pointers here; its own destructor then finds no instance
// and doesn't call back into these records.
OrviRegisterEvents::~OrviRegisterEvents() {
    for (OrviRegisterEventEmitter* e : knownEmitters_) e->detachFromServices();
}

EventSourceInfo& OrviRegisterEvents::beginRegisterEvent(bool isRead, const std::string& name,
                                                        const std::string& description) {
    auto& pending = isRead ? pendingReadEvents_ : pendingUpdateEvents_;
    RegisterEventSourceBuilder* builder = nullptr;
    // A name that is still pending is resumed, not duplicated, so its registers can be added in
    // several batches. Read and update sources are searched apart and may share a name.
    for (auto& b : pending)
        if (b->info.name == name) builder = b.get();
    if (!builder) {
        // Held through a pointer so that the builder stays in place when the list grows; the
        // current pointer and the returned info reference depend on that.
        pending.emplace_back(new RegisterEventSourceBuilder(isRead, name));
        builder = pending.back().get();
    }
    // An empty description keeps the earlier one, which lets the emitter form resume a source
    // without wiping its text.
    if (!description.empty()) builder->info.description = description;
    (isRead ? currentReadEvent_ : currentUpdateEvent_) = builder;
    return builder->info;
}

EventSourceInfo& OrviRegisterEvents::beginRegisterEvent(bool isRead, const std::string& name,
                                                        OrviRegisterEventEmitter& emitter) {
    EventSourceInfo& info = beginRegisterEvent(isRead, name, std::string());
    // The call above has just made this source the current one, so this pointer is the builder
    // that owns info.
    RegisterEventSourceBuilder* builder = isRead ? currentReadEvent_ : currentUpdateEvent_;
    builder->emitter = &emitter;
    info.createStream = emitter.getStreamFactory();
    emitter.setInstance(&services_.instance());
    emitter.setBreakpointAddOn(services_.get<OrviInstanceBreakpoint>());
    // A set, so an emitter used for several sources is detached just once.
    knownEmitters_.insert(&emitter);
    return info;
}

EventSourceInfo& OrviRegisterEvents::beginRegisterReadEvent(const std::string& name,
                                                            const std::string& description) {
    return beginRegisterEvent(true, name, description);
}

EventSourceInfo& OrviRegisterEvents::beginRegisterReadEvent(const std::string& name,
                                                            OrviRegisterEventEmitter& emitter) {
    return beginRegisterEvent(true, name, emitter);
}

EventSourceInfo& OrviRegisterEvents::beginRegisterUpdateEvent(const std::string& name,
                                                              OrviRegisterEventEmitter& emitter) {
    return beginRegisterEvent(false, name, emitter);
}

EventSourceInfo& OrviRegisterEvents::beginRegisterUpdateEvent(const std::string& name,
                                                              const std::string& description) {
    return beginRegisterEvent(false, name, description);
}

// A register joins both current sources when a read and an update source are open, and neither
// when none is. The begin call must therefore come before the registers are added.
void OrviRegisterEvents::registerAdded(uint64_t rscId) {
    if (currentReadEvent_) currentReadEvent_->rscIds.push_back(rscId);
    if (currentUpdateEvent_) currentUpdateEvent_->rscIds.push_back(rscId);
}

void OrviRegisterEvents::finalizeRegisterEvents(bool isRead) {
    auto& pending = isRead ? pendingReadEvents_ : pendingUpdateEvents_;
    // Each source leaves the list once added: after a failure the ones before it stay added.
    while (!pending.empty()) {
        RegisterEventSourceBuilder& b = *pending.front();
        // The throw comes before removal, so the empty source stays at the front of the list and a
        // later finalise meets it again.
        if (b.rscIds.empty()) throw OrviInternalError("Register event has 0 associated registers.");
        EventSourceFieldInfo* registerField = field(b.info, "REGISTER");
        EventSourceFieldInfo* value = field(b.info, isRead ? "VALUE" : "OLD_VALUE");
        EventSourceFieldInfo* newValue = isRead ? nullptr : field(b.info, "NEW_VALUE");
        auto setType = [&](const std::string& type) {
            value->type = type;
            if (newValue) newValue->type = type;
        };
        auto setSize = [&](uint64_t size) {
            value->size = size;
            if (newValue) newValue->size = size;
        };
        // The value fields must suit every register of the source, so type and size are settled
        // step by step over this loop. Registers of 8 and 20 bits give "uint" with size 1, then
        // size 4.
        for (uint64_t rscId : b.rscIds) {
            ResourceInfo* resource = services_.resources().findResource(rscId);
            if (!resource)
                throw OrviInternalError("Register event is associated with invalid resource");
            registerField->enums.push_back(
                {OrviValue::fromU64(rscId), resource->name, resource->descr});
            std::string type = registerEventFieldType(resource->type);
            uint64_t size = 0;
            if (resource->bitWidth <= 64) {
                size = registerEventFieldSize(resource->bitWidth);
            } else {
                // A register above 64 bits clears the type so that the next branch sets "bytes",
                // with size 0. Later integer registers are accepted under it and leave that size
                // alone.
                type = "bytes";
                setType("");
                setSize(0);
            }
            if (value->type.empty()) {
                setType(type);
            } else if (value->type != type &&
                       !(value->type == "bytes" && (type == "uint" || type == "int"))) {
                throw OrviInternalError("Register event has mismatched resource types");
            }
            if (size > value->size && value->type != "bytes") setSize(size);
            if (b.emitter) {
                // Keyed by register and direction: if two finalised sources cover the same
                // register, the later emitter replaces the earlier one for that direction.
                RegisterEmitters& entry = registerEmitters_[rscId];
                (isRead ? entry.read : entry.update) = b.emitter;
            }
        }
        // The cast yields null both for an empty slot and for an add-on of another class, so one
        // test covers the two cases.
        auto* events =
            dynamic_cast<OrviInstanceEvent*>(services_.getAddOn(OrviInstanceServices::kEvent));
        if (!events) throw OrviInternalError("No event add-on is available for this instance");
        uint64_t evSrcId = events->addEventSource(b.info);
        if (b.emitter) b.emitter->setEvSrcId(evSrcId);
        // The erase below destroys the builder, so a current pointer to it must go first;
        // otherwise registerAdded would write into freed memory.
        if (currentReadEvent_ == &b) currentReadEvent_ = nullptr;
        if (currentUpdateEvent_ == &b) currentUpdateEvent_ = nullptr;
        pending.erase(pending.begin());
    }
    (isRead ? currentReadEvent_ : currentUpdateEvent_) = nullptr;
}

const OrviRegisterEvents::RegisterEmitters* OrviRegisterEvents::findRegisterEmitters(
    uint64_t rscId) const {
    auto it = registerEmitters_.find(rscId);
    return it == registerEmitters_.end() ? nullptr : &it->second;
}

// Called from the emitter's destructor, so the emitter is compared by address and not used.
void OrviRegisterEvents::forgetRegisterEventEmitter(OrviRegisterEventEmitter& emitter) {
    knownEmitters_.erase(&emitter);
    for (auto it = registerEmitters_.begin(); it != registerEmitters_.end();) {
        if (it->second.read == &emitter) it->second.read = nullptr;
        if (it->second.update == &emitter) it->second.update = nullptr;
        // An entry without emitters is erased, not kept empty, so that later breakpoints on the
        // register go to the next delegate.
        it = (it->second.read || it->second.update) ? std::next(it) : registerEmitters_.erase(it);
    }
    for (auto* list : {&pendingReadEvents_, &pendingUpdateEvents_})
        for (auto& b : *list)
            if (b->emitter == &emitter) {
                // The pending source survives without its emitter; its stream factory came from
                // the emitter and is cleared with it.
                b->emitter = nullptr;
                b->info.createStream = EventStreamCreateDelegate();
            }
}

// Handles registers known from a finalised source and passes everything else on. With just an
// update emitter, "rw" or an empty mode succeeds and is stored as "w", while "r" fails with
// E_error_setting_breakpoint.
OrviErrorCode OrviRegisterEvents::setRegisterBreakpoint(BreakpointInfo& breakpoint) {
    const RegisterEmitters* e =
        breakpoint.type == "register" ? findRegisterEmitters(breakpoint.rscId) : nullptr;
    if (!e) return nextBreakpointSet_(breakpoint);
    // A reference to the field that is overwritten further down, so it must not be read after that
    // assignment.
    const std::string& asked = breakpoint.rwMode;
    bool onRead = false, onUpdate = false;
    if (asked.empty() || asked == "rw") {
        onRead = e->read != nullptr;
        onUpdate = e->update != nullptr;
    } else if (asked == "r") {
        onRead = true;
    } else if (asked == "w") {
        onUpdate = true;
    } else {
        return E_invalid_rwMode;
    }
    if ((onRead && !e->read) || (onUpdate && !e->update) || (!onRead && !onUpdate))
        return E_error_setting_breakpoint;
    // What is stored is what was set up.
    breakpoint.rwMode = onRead && onUpdate ? "rw" : onRead ? "r" : "w";
    // Each emitter keeps its own copy, and deletion finds it by bptId alone, so the id must be set
    // before this call.
    if (onRead) e->read->addBreakpoint(breakpoint);
    if (onUpdate) e->update->addBreakpoint(breakpoint);
    return E_ok;
}

// More lenient than setting: a direction without emitter is skipped and an unknown id still
// answers E_ok. An empty mode clears both directions.
OrviErrorCode OrviRegisterEvents::deleteRegisterBreakpoint(const BreakpointInfo& breakpoint) {
    const RegisterEmitters* e =
        breakpoint.type == "register" ? findRegisterEmitters(breakpoint.rscId) : nullptr;
    if (!e) return nextBreakpointDelete_(breakpoint);
    const std::string& mode = breakpoint.rwMode;
    bool onRead = mode.empty() || mode == "rw" || mode == "r";
    bool onUpdate = mode.empty() || mode == "rw" || mode == "w";
    if (!onRead && !onUpdate) return E_invalid_rwMode;
    if (onRead && e->read) e->read->removeBreakpoint(breakpoint.bptId);
    if (onUpdate && e->update) e->update->removeBreakpoint(breakpoint.bptId);
    // Set up here alone, so removed here alone: the next delegate never saw it.
    return E_ok;
}

// The directions are closed independently: read sources can be finalised while an update source is
// still collecting registers.
void OrviRegisterEvents::finalizeRegisterReadEvents() { finalizeRegisterEvents(true); }
void OrviRegisterEvents::finalizeRegisterUpdateEvents() { finalizeRegisterEvents(false); }

}  // namespace r0master
}  // namespace orvi
