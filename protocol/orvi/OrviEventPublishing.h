#pragma once
// What owners of event sources (the simulation-time and simulation services, the instance's
// "ORVI_STATE_CHANGED") use of the instance's event add-on. The event add-on implements
// OrviEventAddOnInterface; each source added here gets a set of the streams enabled on it,
// which the owner emits to.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "protocol/orvi/OrviErrorCode.h"
#include "protocol/orvi/OrviResourceInfo.h"
#include "protocol/orvi/OrviU64JsonKey.h"

namespace orvi {
namespace r0master {

struct OrviEventFieldDescription {
    std::string name;
    std::string type;
    uint64_t size = 0;
    std::string description;
    std::vector<EnumElementInfo> enums;
};

// The enabled streams of one source. One event: emitEventBegin, fields, emitEventEnd; the
// field writers add the member to the event of every stream. A set without streams emits
// nothing and costs a test of empty().
class OrviEventStreamSetInterface {
  public:
    static constexpr uint64_t kNoProgramCounter = ~uint64_t(0);

    virtual bool empty() const = 0;
    virtual size_t size() const = 0;
    virtual void emitEventBegin(uint64_t time, uint64_t pc = kNoProgramCounter) = 0;
    virtual void addField(const OrviU64JsonKey& key, uint64_t value) = 0;
    virtual void addBoolField(const OrviU64JsonKey& key, bool value) = 0;
    virtual void addSignedField(const OrviU64JsonKey& key, int64_t value) = 0;
    // Closes, filters and sends the event of every stream.
    virtual void emitEventEnd() = 0;
    // Disables every stream still in the set.
    virtual void disableAll() = 0;

  protected:
    ~OrviEventStreamSetInterface() = default;
};

class OrviEventAddOnInterface {
  public:
    // Called when a client creates a stream on the source, before the stream exists; a
    // non-zero code refuses the creation with that code.
    using StreamCreationGate = std::function<OrviErrorCode()>;

    // Adds a (visible) source; streams created on it join the returned set when enabled. The
    // set lives as long as the add-on. Returns the set; evSrcId receives the source's id.
    virtual OrviEventStreamSetInterface& addEventSourceWithStreamSet(
        const std::string& name, const std::string& description,
        const std::vector<OrviEventFieldDescription>& fields, uint64_t& evSrcId,
        StreamCreationGate gate = StreamCreationGate()) = 0;

  protected:
    ~OrviEventAddOnInterface() = default;
};

}  // namespace r0master
}  // namespace orvi
