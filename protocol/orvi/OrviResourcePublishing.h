#pragma once
// What the add-on holder uses of the instance's resource add-on to describe registers and
// parameters, and of the register event records to learn of each register added. The resource
// add-on implements OrviResourceAddOnInterface; the register event records implement
// OrviRegisterObserverInterface.
#include <cstdint>
#include <string>

#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviResourceInfo.h"

namespace orvi {
namespace r0master {

struct ResourceReadResult;
struct ResourceWriteValue;

// The value access of a register or parameter (the resource add-on calls them).
using ResourceReadDelegate = OrviDelegate<const ResourceInfo&, ResourceReadResult&>;
using ResourceWriteDelegate = OrviDelegate<const ResourceInfo&, const ResourceWriteValue&>;

class OrviResourceAddOnInterface {
  public:
    static constexpr const char* kStringType = "string";
    static constexpr const char* kNoValueType = "noValue";

    // Makes the group current (created when new; an existing one is left as it is) and sets the
    // next subRscId.
    virtual void beginResourceGroup(const std::string& name, const std::string& description,
                                    uint64_t startSubRscId, const std::string& cname) = 0;
    // Appends a resource to the current group; none current throws OrviInternalError.
    virtual ResourceInfo& addResourceWithAccess(const std::string& type, const std::string& name,
                                                const std::string& description,
                                                const ResourceReadDelegate& read,
                                                const ResourceWriteDelegate& write) = 0;
    // None for an unknown rscId. Adding resources may move the records.
    virtual ResourceInfo* findResource(uint64_t rscId) = 0;
    // Copies a resource's value access; false (and nothing copied) for an unknown rscId.
    virtual bool findAccess(uint64_t rscId, ResourceReadDelegate& read,
                            ResourceWriteDelegate& write) = 0;

  protected:
    ~OrviResourceAddOnInterface() = default;
};

class OrviRegisterObserverInterface {
  public:
    // A register (not a field of one) was added through the holder.
    virtual void registerAdded(uint64_t rscId) = 0;

  protected:
    ~OrviRegisterObserverInterface() = default;
};

}  // namespace r0master
}  // namespace orvi
