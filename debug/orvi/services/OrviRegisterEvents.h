#pragma once
// The register access event sources of an instance and the register breakpoints on them.
// Registers that the holder adds while a source is current are reported by it; finalising
// adds every pending source to the event add-on, with the value fields' type and size taken
// from its registers. The holder makes the records on first use (a model asks for them with
// services.get<OrviRegisterEvents>()), and tells them of each register it adds.
//
// Lifetime: the records and the emitters tell each other when they go, so either may be
// destroyed first; the records go before the holder's other add-ons.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "debug/orvi/services/EventSourceInfo.h"
#include "debug/orvi/services/OrviInstanceBreakpoint.h"
#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviResourcePublishing.h"

namespace orvi {
namespace r0master {

class OrviRegisterEventEmitter;

// A register access event source under construction: the source record and the registers it
// reports.
struct RegisterEventSourceBuilder {
    RegisterEventSourceBuilder(bool isRead, const std::string& name);

    EventSourceInfo info;
    std::vector<uint64_t> rscIds;
    // Not owned; none for a source without emitter.
    OrviRegisterEventEmitter* emitter = nullptr;
    bool isRead;
};

// The value field's type from a resource type; OrviInternalError "Invalid resource type".
const char* registerEventFieldType(const std::string& resourceType);
// Bytes of a value field for a register of that bit width (at most 64 bits).
uint64_t registerEventFieldSize(uint64_t bitWidth);

class OrviRegisterEvents : public OrviInstanceAddOn, public OrviRegisterObserverInterface {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot =
        OrviInstanceServices::kRegisterEvent;

    explicit OrviRegisterEvents(OrviInstanceServices& services);
    // Emitters outliving the records must not reach them, the instance or its add-ons; sources
    // still pending are dropped unfinalised.
    ~OrviRegisterEvents() override;
    OrviRegisterEvents(const OrviRegisterEvents&) = delete;
    OrviRegisterEvents& operator=(const OrviRegisterEvents&) = delete;

    EventSourceInfo& beginRegisterReadEvent(const std::string& name,
                                            const std::string& description);
    EventSourceInfo& beginRegisterUpdateEvent(const std::string& name,
                                              const std::string& description);
    // The emitter form: the source's streams are the emitter's, and the emitter carries the
    // register breakpoints on the source's registers. The emitter is told the instance and the
    // breakpoint add-on (created when absent).
    EventSourceInfo& beginRegisterReadEvent(const std::string& name,
                                            OrviRegisterEventEmitter& emitter);
    EventSourceInfo& beginRegisterUpdateEvent(const std::string& name,
                                              OrviRegisterEventEmitter& emitter);
    void finalizeRegisterReadEvents();
    void finalizeRegisterUpdateEvents();

    // Register breakpoints. The breakpoint add-on's set and delete delegates are these two
    // handlers (its creator installs them); breakpoints they do not handle go to the next
    // delegates, which the owner sets here (not on the add-on, which would bypass the
    // handlers). Both next delegates answer E_not_implemented until set.
    void setNextBreakpointSetDelegate(const BreakpointSetDelegate& d) { nextBreakpointSet_ = d; }
    void setNextBreakpointDeleteDelegate(const BreakpointDeleteDelegate& d) {
        nextBreakpointDelete_ = d;
    }
    OrviErrorCode setRegisterBreakpoint(BreakpointInfo& breakpoint);
    OrviErrorCode deleteRegisterBreakpoint(const BreakpointInfo& breakpoint);
    // The emitters that finalised sources gave each register.
    struct RegisterEmitters {
        OrviRegisterEventEmitter* read = nullptr;
        OrviRegisterEventEmitter* update = nullptr;
    };
    const RegisterEmitters* findRegisterEmitters(uint64_t rscId) const;
    // An emitter that goes before the records leaves them.
    void forgetRegisterEventEmitter(OrviRegisterEventEmitter& emitter);

    void registerAdded(uint64_t rscId) override;

  private:
    EventSourceInfo& beginRegisterEvent(bool isRead, const std::string& name,
                                        const std::string& description);
    EventSourceInfo& beginRegisterEvent(bool isRead, const std::string& name,
                                        OrviRegisterEventEmitter& emitter);
    void finalizeRegisterEvents(bool isRead);

    OrviInstanceServices& services_;
    std::vector<std::unique_ptr<RegisterEventSourceBuilder>> pendingReadEvents_;
    std::vector<std::unique_ptr<RegisterEventSourceBuilder>> pendingUpdateEvents_;
    RegisterEventSourceBuilder* currentReadEvent_ = nullptr;
    RegisterEventSourceBuilder* currentUpdateEvent_ = nullptr;
    std::map<uint64_t, RegisterEmitters> registerEmitters_;
    // Every emitter told about these records, so it can be told when they go.
    std::set<OrviRegisterEventEmitter*> knownEmitters_;
    BreakpointSetDelegate nextBreakpointSet_;
    BreakpointDeleteDelegate nextBreakpointDelete_;
};

}  // namespace r0master
}  // namespace orvi
