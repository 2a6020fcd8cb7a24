#pragma once
// The per-instance holder of the service add-ons (resources, events, breakpoints, memory,
// images, stepping, per-instance execution, tables, disassembly, debuggable state,
// semihosting, register events). Each add-on is created the first time it is asked for, so an
// instance pays only for what its owner uses, and all are destroyed with the instance, in reverse
// slot order.
//
// The add-ons live in their own module: each derives from OrviInstanceAddOn, names its slot
// (static constexpr Slot kServicesSlot) and installs its creator with setAddOnCreator. The
// event add-on also implements OrviEventAddOnInterface, the resource add-on
// OrviResourceAddOnInterface and the register event records OrviRegisterObserverInterface.
#include <cstdint>
#include <memory>
#include <string>

#include "protocol/orvi/OrviResourceInfo.h"
#include "protocol/orvi/OrviResourcePublishing.h"

namespace orvi {
namespace r0master {

class OrviEventAddOnInterface;
class OrviInstance;
class OrviInstanceServices;
struct OrviFieldHandle;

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
        // Last, so that it goes first: it tells the emitters that outlive it before the add-ons
        // they reach go.
        kRegisterEvent,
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
    // answer E_not_implemented until the owner replaces them. Registers (not their fields) are
    // told to the register event records, when there are any.
    OrviResourceAddOnInterface& resources();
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

  private:
    friend struct OrviRegisterHandle;
    ResourceInfo& addResource(const std::string& type, const std::string& name,
                              const std::string& description, const ResourceReadDelegate& read,
                              const ResourceWriteDelegate& write);

    void noteRegister(uint64_t rscId);

    OrviInstance* instance_;
    std::unique_ptr<OrviInstanceAddOn> slots_[kSlotCount];
    ResourceReadDelegate defaultRead_;
    ResourceWriteDelegate defaultWrite_;
};

}  // namespace r0master
}  // namespace orvi
