#pragma once
// The memory add-on of an Orvi instance: the memory spaces and address translations a model
// declares, checked requests against them, and the accesses left to the model's delegates.
// Reads are peeks and writes are pokes, not bus transactions.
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
#include "protocol/orvi/OrviValue.h"

namespace orvi {
namespace r0master {

struct AttributeInfo {
    // "Boolean", "NumberU64", "NumberS64", "NumberDouble", "String", "Array" or "Object".
    std::string type;
    std::string descr;
    std::vector<EnumElementInfo> enums;
    bool optional = false;
    OrviValue defval;
};

struct MemorySpaceInfo {
    uint64_t spaceId = 0;
    std::string name;
    std::string description;
    uint64_t minAddr = 0;
    uint64_t maxAddr = ~uint64_t(0);
    uint64_t canonicalMsn = ~uint64_t(0);
    std::string endianness;
    std::map<std::string, AttributeInfo> attrib;
    OrviValueMap attribDefaults;
};

// Data words pack elements at ascending addresses, lowest address in the lowest bits.
struct MemoryReadResult {
    std::vector<uint64_t> data;
    // Addresses of elements whose access failed.
    std::vector<uint64_t> error;
};

struct MemoryWriteResult {
    std::vector<uint64_t> error;
};

using MemoryReadDelegate = OrviDelegate<const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t,
                                        const OrviValueMap&, MemoryReadResult&>;
using MemoryWriteDelegate =
    OrviDelegate<const MemorySpaceInfo&, uint64_t, uint64_t, uint64_t, const OrviValueMap&,
                 const std::vector<uint64_t>&, MemoryWriteResult&>;
using MemoryTranslateDelegate = OrviDelegate<uint64_t, uint64_t, uint64_t, std::vector<uint64_t>&>;
using MemorySidebandDelegate = OrviDelegate<const MemorySpaceInfo&, uint64_t, const OrviValueMap&,
                                            const std::vector<std::string>&, OrviValueMap&>;

// A declared space with its delegates.
struct OrviMemorySpace : MemorySpaceInfo {
    MemoryReadDelegate readDelegate;
    MemoryWriteDelegate writeDelegate;
    MemorySidebandDelegate sidebandDelegate;
};

struct MemoryAddressTranslation {
    uint64_t inSpaceId = 0;
    uint64_t outSpaceId = 0;
    std::string description;
    MemoryTranslateDelegate translateDelegate;
};

void writeU64Json(OrviU64JsonWriter& writer, const AttributeInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const MemorySpaceInfo& info);
void writeU64Json(OrviU64JsonWriter& writer, const MemoryReadResult& result);
void writeU64Json(OrviU64JsonWriter& writer, const MemoryWriteResult& result);
void writeU64Json(OrviU64JsonWriter& writer, const MemoryAddressTranslation& translation);

// The kind name an attribute's type is compared with; empty for null and messages.
const char* orviValueKindName(OrviValue::Type type);

class OrviInstance;

class OrviInstanceMemory : public OrviInstanceAddOn {
  public:
    static constexpr OrviInstanceServices::Slot kServicesSlot = OrviInstanceServices::kMemory;
    static constexpr const char* kOwnerTypeName = "OrviInstanceMemory";
    // Bytes one memory_read or memory_write may move; bounds what one request makes us build.
    static constexpr uint64_t kMaxRequestBytes = uint64_t(1) << 24;

    struct Texts {
        const char* addressOutOfRange;
        const char* byteWidth;
        const char* countZero;
        const char* failed;
    };
    static constexpr Texts kReadTexts = {"address must be within [minAddr...maxAddr]",
                                         "byteWidth must be power of 2", "Count must be non-zero",
                                         "Failed to read memory"};
    static constexpr Texts kWriteTexts = {"address should be within [minAddr...maxAddr]",
                                          "byteWidth should be power of 2",
                                          "Count should be non-zero", "Failed to write memory"};
    static constexpr const char* kUnknownSpace = "Unknown memory space id.";
    static constexpr const char* kUnaligned = "address must be naturally aligned";
    static constexpr const char* kUnsupportedAttributeName = "Unsupported attribute name.";
    static constexpr const char* kUnsupportedAttributeValue = "Unsupported attribute value.";
    static constexpr const char* kRequestTooLarge =
        "byteWidth times count exceeds what one request may access";
    static constexpr const char* kDataSizeMismatch =
        "data must hold (byteWidth * count + 7) / 8 words";
    static constexpr const char* kTranslateOutOfRange =
        "address should be within [minAddr...maxAddr]";
    static constexpr const char* kUnsupportedTranslation = "Unsupported translation.";
    static constexpr const char* kTranslateFailed = "Failed to translate address";
    static constexpr const char* kSidebandOutOfRange = "The address is out of range";
    static constexpr const char* kInvalidAttribute = "Invalid attribute.";
    static constexpr const char* kSidebandFailed = "Failed to get sideband info.";

    explicit OrviInstanceMemory(OrviServiceHost* instance = nullptr);
    // Attached to an Orvi instance (the add-on holder's creator).
    explicit OrviInstanceMemory(OrviInstance& instance);
    OrviInstanceMemory(const OrviInstanceMemory&) = delete;
    OrviInstanceMemory& operator=(const OrviInstanceMemory&) = delete;

    void attachTo(OrviServiceHost& instance);
    void attachTo(OrviInstance& instance);
    OrviServiceHost* getInstance() const { return instance_; }
    const OrviLogger& getLogger() const { return logger_; }

    OrviMemorySpace& addMemorySpace(const std::string& name);
    MemoryAddressTranslation& addAddressTranslation(uint64_t inSpaceId, uint64_t outSpaceId,
                                                    const std::string& description);
    size_t getMemorySpaceCount() const { return spaces_.size(); }
    OrviMemorySpace* getMemorySpace(uint64_t spaceId) {
        return spaceId < spaces_.size() ? &spaces_[spaceId] : nullptr;
    }

    void setDefaultReadDelegate(const MemoryReadDelegate& d) { defaultRead_ = d; }
    void setDefaultWriteDelegate(const MemoryWriteDelegate& d) { defaultWrite_ = d; }
    void setDefaultTranslateDelegate(const MemoryTranslateDelegate& d) { defaultTranslate_ = d; }
    // The not-implemented default is replaced by the add-on's own, which succeeds with no members.
    void setDefaultSidebandDelegate(const MemorySidebandDelegate& d);

  private:
    void getMemorySpaces(OrviServiceRequest& request);
    void read(OrviServiceRequest& request);
    void write(OrviServiceRequest& request);
    void translateAddress(OrviServiceRequest& request);
    void getUsefulAddressTranslations(OrviServiceRequest& request);
    void getSidebandInfo(OrviServiceRequest& request);

    // Steps shared by read and write: space, address, width, alignment, count, size, attributes.
    OrviMemorySpace& checkAccess(OrviServiceRequest& request, const Texts& texts, uint64_t& address,
                                 uint64_t& byteWidth, uint64_t& count, OrviValueMap& attrib);
    // The first attribute the space does not accept: its code, or E_ok.
    static OrviErrorCode checkAttributes(const MemorySpaceInfo& space, const OrviValueMap& attrib);
    static OrviErrorCode emptySideband(void*, const MemorySpaceInfo&, uint64_t, const OrviValueMap&,
                                       const std::vector<std::string>&, OrviValueMap&) {
        return E_ok;
    }

    std::unique_ptr<OrviServiceHost> ownedHost_;
    OrviServiceHost* instance_ = nullptr;
    std::deque<OrviMemorySpace> spaces_;
    std::deque<MemoryAddressTranslation> translations_;
    MemoryReadDelegate defaultRead_;
    MemoryWriteDelegate defaultWrite_;
    MemoryTranslateDelegate defaultTranslate_;
    MemorySidebandDelegate defaultSideband_{this, &emptySideband};
    OrviLogger logger_{"unattached OrviInstanceMemory"};
};

}  // namespace r0master
}  // namespace orvi
