#pragma once
// The resource add-on of an Orvi instance: registers and parameters in named groups, listed,
// read and written through resource_ functions, with the value access left to two delegates
// per resource.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "debug/orvi/services/OrviServiceHost.h"
#include "protocol/orvi/OrviDelegate.h"
#include "protocol/orvi/OrviInstanceServices.h"
#include "protocol/orvi/OrviLogger.h"
#include "protocol/orvi/OrviResourceInfo.h"
#include "protocol/orvi/OrviResourcePublishing.h"

namespace orvi {
namespace r0master {

struct ResourceReadResult {
    std::vector<uint64_t> data;
    std::vector<std::string> strings;
    std::vector<uint64_t> undefinedBits;
    // (rscId, error code) pairs of the resources whose delegate failed.
    std::vector<uint64_t> error;
};

struct ResourceWriteResult {
    std::vector<uint64_t> error;
};

// The value handed to a write delegate: the resource's first data word (numeric resources) or
// its string ("string" resources); the other pointer is none.
struct ResourceWriteValue {
    const uint64_t* data = nullptr;
    const std::string* string = nullptr;
};

// A declared resource with its delegates.
struct OrviResource : ResourceInfo {
    ResourceReadDelegate readDelegate;
    ResourceWriteDelegate writeDelegate;
};

struct ResourceGroupInfo {
    std::string name;
    std::string cname;
    std::string description;
    std::vector<uint64_t> rscIds;
};

void writeU64Json(OrviU64JsonWriter& writer, const ResourceGroupInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const ResourceReadResult& result);
void writeU64Json(OrviU64JsonWriter& writer, const ResourceWriteResult& result);

// Data words of a numeric resource: ceil(bitWidth / 64).
inline uint64_t resourceWordCount(uint64_t bitWidth) {
    return bitWidth / 64 + (bitWidth % 64 != 0 ? 1 : 0);
}

class OrviInstance;

class OrviInstanceResource : public OrviInstanceAddOn, public OrviResourceAddOnInterface {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kResource;
    static constexpr const char* kOwnerTypeName = "OrviInstanceResource";
    static constexpr const char* kUnattachedName = "unattached OrviInstanceResource";
    static constexpr const char* kNoGroup =
        "Please call OrviInstanceResource::beginResourceGroup() before calling addResource(). All "
        "resources must be in (at least one) resource group.";
    static constexpr const char* kUnknownResourceId = "Unknown resource id.";
    static constexpr const char* kUnknownResourceGroup = "Unknown resource group.";
    static constexpr const char* kNotEnoughStrings = "Not enough strings for specified resources.";
    static constexpr const char* kNotEnoughData = "Not enough data for specified resources.";
    static constexpr const char* kReadTooLarge =
        "The resources asked for exceed what one request may answer.";
    // Data words one resource_read may answer.
    static constexpr uint64_t kMaxReadWords = uint64_t(1) << 22;

    explicit OrviInstanceResource(OrviServiceHost* instance = nullptr);
    // Attached to an Orvi instance (the add-on holder's creator).
    explicit OrviInstanceResource(OrviInstance& instance);
    OrviInstanceResource(const OrviInstanceResource&) = delete;
    OrviInstanceResource& operator=(const OrviInstanceResource&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    OrviServiceHost* getInstance() const { return instance_; }
    const OrviLogger& getLogger() const { return logger_; }

    // Makes the group current (created when new; an existing one is left as it is) and sets the
    // next subRscId.
    void beginResourceGroup(const std::string& name, const std::string& description,
                            uint64_t startSubRscId = ResourceInfo::kNone,
                            const std::string& cname = std::string()) override;
    // Appends a resource to the current group; none current throws OrviInternalError.
    OrviResource& addResource(const std::string& type, const std::string& name,
                              const std::string& description);
    ResourceInfo& addResourceWithAccess(const std::string& type, const std::string& name,
                                        const std::string& description,
                                        const ResourceReadDelegate& read,
                                        const ResourceWriteDelegate& write) override;
    OrviResource* getResourceInfo(uint64_t rscId) {
        return rscId < resources_.size() ? &resources_[rscId] : nullptr;
    }
    ResourceInfo* findResource(uint64_t rscId) override { return getResourceInfo(rscId); }
    bool findAccess(uint64_t rscId, ResourceReadDelegate& read,
                    ResourceWriteDelegate& write) override;
    size_t getResourceCount() const { return resources_.size(); }
    const std::vector<ResourceGroupInfo>& getGroups() const { return groups_; }
    void setTag(uint64_t rscId, const std::string& tagName);
    void setNextSubRscId(uint64_t value) { nextSubRscId_ = value; }

  private:
    void getList(OrviServiceRequest& request);
    void getListOfResourceGroups(OrviServiceRequest& request);
    void read(OrviServiceRequest& request);
    void write(OrviServiceRequest& request);

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    OrviLogger logger_{kUnattachedName};
    std::deque<OrviResource> resources_;
    std::vector<ResourceGroupInfo> groups_;
    std::map<std::string, size_t> groupIndex_;
    static constexpr size_t kNoCurrentGroup = ~size_t(0);
    size_t currentGroup_ = kNoCurrentGroup;
    uint64_t nextSubRscId_ = ResourceInfo::kNone;
};

}  // namespace r0master
}  // namespace orvi
