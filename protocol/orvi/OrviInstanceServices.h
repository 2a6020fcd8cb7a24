#pragma once
// The per-instance holder of the service add-ons (resources, events, breakpoints, memory,
// images, stepping, per-instance execution, tables, disassembly, debuggable state,
// semihosting). Each add-on is created the first time it is asked for, so an instance pays
// only for what its owner uses, and all are destroyed with the instance, in reverse slot order.
//
// The add-ons live in their own module: each derives from OrviInstanceAddOn, names its slot
// (static constexpr Slot kServicesSlot) and installs its creator with setAddOnCreator. The
// event add-on also implements OrviEventAddOnInterface.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace orvi {
namespace r0master {

class OrviEventAddOnInterface;
class OrviInstance;
class OrviInstanceResource;
class OrviInstanceServices;
struct ResourceReadResult;
struct ResourceWriteValue;

// The value access of a register or parameter (the resource add-on calls them).
using ResourceReadDelegate = OrviDelegate<const ResourceInfo&, ResourceReadResult&>;
using ResourceWriteDelegate = OrviDelegate<const ResourceInfo&, const ResourceWriteValue&>;

struct OrviFieldHandle;
struct EventSourceInfo;
struct RegisterEventSourceBuilder;
struct BreakpointInfo;
class OrviRegisterEventEmitter;

// The breakpoint add-on's delegates (the set delegate may narrow the record).
using BreakpointSetDelegate = OrviDelegate<BreakpointInfo&>;
using BreakpointDeleteDelegate = OrviDelegate<const BreakpointInfo&>;

// A register added through the holder. Its record is looked up by rscId each time, because
// adding resources may move records.
struct OrviRegisterHandle {
    uint64_t rscId = ResourceInfo::kNone;
    OrviInstanceServices* services = nullptr;

    ResourceInfo& info() const;
    // A bit field of the register: same delegates and rwMode, parentRscId = the register.
    OrviFieldHandle addField(const std::string& name, uint64_t lsbOffset, uint64_t bitWidth,
                             const std::string& description) const;
    OrviFieldHandle addField(const std::string& name, uint64_t bitWidth,
                             const std::string& description) const;
};

struct OrviFieldHandle {
    uint64_t rscId = ResourceInfo::kNone;
    OrviRegisterHandle reg;
    ResourceInfo& info() const;
};

class OrviInstanceAddOn {
  public:
    virtual ~OrviInstanceAddOn() = default;
};

class OrviInstanceServices {
  public:
    enum Slot : unsigned {
        kResource,
        kEvent,
        kBreakpoint,
        kMemory,
        kImage,
        kImageCallback,
        kStep,
        kPerInstanceExecution,
        kTable,
        kDisassembler,
        kDebuggableState,
        kSemihosting,
        kSlotCount
    };
    // Makes the add-on of a slot on the holder's instance (it registers its functions there).
    using Creator = OrviInstanceAddOn* (*)(OrviInstanceServices& services);

    static constexpr const char* kCanonicalMsnSchemeProperty = "memory.canonicalMsnScheme";
    static constexpr const char* kCanonicalRnSchemeProperty = "register.canonicalRnScheme";

    // Creates the event add-on at once (when its creator is installed) and has the instance
    // publish "ORVI_STATE_CHANGED" on it.
    explicit OrviInstanceServices(OrviInstance& instance);
    ~OrviInstanceServices();
    OrviInstanceServices(const OrviInstanceServices&) = delete;
    OrviInstanceServices& operator=(const OrviInstanceServices&) = delete;

    OrviInstance& instance() const { return *instance_; }

    // Process-wide; a null creator removes it. Returns the previous one.
    static Creator setAddOnCreator(Slot slot, Creator creator);
    static Creator getAddOnCreator(Slot slot);

    // The slot's add-on, created first when absent; null when no creator is installed.
    OrviInstanceAddOn* getAddOn(Slot slot);
    // Without creating.
    OrviInstanceAddOn* findAddOn(Slot slot) const;
    template <class T>
    T* get() {
        return static_cast<T*>(getAddOn(T::kServicesSlot));
    }
    template <class T>
    T* find() const {
        return static_cast<T*>(findAddOn(T::kServicesSlot));
    }
    // The event add-on through its publishing side (created when absent).
    OrviEventAddOnInterface* eventAddOn();

    void setCanonicalMsnScheme(const std::string& scheme);
    void setCanonicalRnScheme(const std::string& scheme);

    // Registers and parameters, on the resource add-on (created when absent; without its
    // creator these throw OrviInternalError). Each gets copies of the default delegates, which
    // answer E_not_implemented until the owner replaces them.
    OrviInstanceResource& resourceAddOn();
    void setDefaultRegisterReadDelegate(const ResourceReadDelegate& d) { defaultRead_ = d; }
    void setDefaultRegisterWriteDelegate(const ResourceWriteDelegate& d) { defaultWrite_ = d; }
    void beginResourceGroup(const std::string& name, const std::string& description,
                            uint64_t startSubRscId = ResourceInfo::kNone,
                            const std::string& cname = std::string());
    ResourceInfo& addParameter(const std::string& name, uint64_t bitWidth,
                               const std::string& description);
    ResourceInfo& addStringParameter(const std::string& name, const std::string& description);
    // An address offset or canonical register number of all ones is left absent.
    OrviRegisterHandle addRegister(const std::string& name, uint64_t bitWidth,
                                   const std::string& description,
                                   uint64_t addressOffset = ResourceInfo::kNone,
                                   uint64_t canonicalRn = ResourceInfo::kNone);
    OrviRegisterHandle addStringRegister(const std::string& name, const std::string& description);
    OrviRegisterHandle addNoValueRegister(const std::string& name, const std::string& description,
                                          const std::string& format);
    ResourceInfo& resourceInfo(uint64_t rscId);

    // Register access event sources: registers added while a source is current are reported
    // by it. Finalising adds every pending source to the event add-on, with the value fields'
    // type and size taken from its registers.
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
    // An emitter that goes before the holder leaves it.
    void forgetRegisterEventEmitter(OrviRegisterEventEmitter& emitter);

  private:
    friend struct OrviRegisterHandle;
    ResourceInfo& addResource(const std::string& type, const std::string& name,
                              const std::string& description, const ResourceReadDelegate& read,
                              const ResourceWriteDelegate& write);

    OrviInstance* instance_;
    std::unique_ptr<OrviInstanceAddOn> slots_[kSlotCount];
    void noteRegister(uint64_t rscId);
    EventSourceInfo& beginRegisterEvent(bool isRead, const std::string& name,
                                        const std::string& description);
    EventSourceInfo& beginRegisterEvent(bool isRead, const std::string& name,
                                        OrviRegisterEventEmitter& emitter);
    void finalizeRegisterEvents(bool isRead);

    ResourceReadDelegate defaultRead_;
    ResourceWriteDelegate defaultWrite_;
    // The register events' records are the services' (debug/orvi/OrviRegisterEvents.cpp): the
    // holder deletes them, and tells its emitters that it goes, through the functions the
    // services gave it, so that the protocol core does not depend on them.
    using BuilderOwner =
        std::unique_ptr<RegisterEventSourceBuilder, void (*)(RegisterEventSourceBuilder*)>;
    static void detachKnownEmitters(OrviInstanceServices& services);
    void (*detachEmitters_)(OrviInstanceServices&) = nullptr;
    std::vector<BuilderOwner> pendingReadEvents_;
    std::vector<BuilderOwner> pendingUpdateEvents_;
    RegisterEventSourceBuilder* currentReadEvent_ = nullptr;
    RegisterEventSourceBuilder* currentUpdateEvent_ = nullptr;
    std::map<uint64_t, RegisterEmitters> registerEmitters_;
    // Every emitter told about this holder, so it can be told when the holder goes.
    std::set<OrviRegisterEventEmitter*> knownEmitters_;
    BreakpointSetDelegate nextBreakpointSet_;
    BreakpointDeleteDelegate nextBreakpointDelete_;
};

}  // namespace r0master
}  // namespace orvi
