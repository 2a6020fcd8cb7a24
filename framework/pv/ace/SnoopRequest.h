// The snoop record that travels up snoop channels: the interconnect asks the masters above it
// (caches) about a range, and they fill in the response and, with data, the line's bytes.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/ace/AceOperation.h"
#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/bus/TaggedRange.h"

namespace pv {
namespace MetaData {
class MetaDataOpInterface;
}  // namespace MetaData
}  // namespace pv

namespace ACE {

class SnoopRequest {
  public:
    uint32_t operation = NoOperation;
    // Receives the snooped line (supplies it for DebugWrite); at least one line long.
    uint8_t* data = nullptr;
    tagged_range range;  // bit 63 of first: non-secure
    // The response word, written as a whole by a responder: the attributes flags of dirty data
    // passed with the response (0 when none), then the CRRESP flags.
    uint32_t dirty_attributes = 0;
    uint8_t response_flags = 0;
    uint32_t shareability = 0;                     // 0-3, the low 2 bits count
    uint32_t originating_operation = NoOperation;  // the operation that caused the snoop
    uint64_t accumulated_latency = 0;              // ticks; each responder adds its own
    pv::MetaData::MetaDataOpInterface* metadata_handler = nullptr;  // null: no metadata moves

    uint64_t responseWord() const { return snoopResponseWord(dirty_attributes, response_flags); }
    void setResponseWord(uint64_t word) {
        dirty_attributes = static_cast<uint32_t>(word);
        response_flags = snoopResponseFlags(word);
    }
    void setResponse(uint32_t dirtyAttributes, uint8_t flags) {
        dirty_attributes = dirtyAttributes;
        response_flags = flags;
    }

    // "<NoOperation>", or "[ ns-<first>, ns-<last>]-<operation>-<response>" (" s-" for secure).
    void print(std::ostream& os) const;
};

std::ostream& operator<<(std::ostream& os, const SnoopRequest& request);

}  // namespace ACE

std::ostream& printSnoopRequest(std::ostream& os, const ACE::SnoopRequest& request);
