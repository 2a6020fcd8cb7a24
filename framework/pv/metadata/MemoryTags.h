// Memory tags: a 4-bit tag for every 16-byte granule of address space, one tag byte per granule
// (bits 0-3 the tag, bit 4 the dirty mark, bits 5-7 carried along). Tag arrays hand tags to and
// take them from a requester's buffer granule by granule; a traced store reports each move.
//
// Every transfer takes (address, caller's buffer, offset, length): the caller's buffer is
// indexed from (offset + (address & 0xF)) >> 4 and advances one byte per granule, and
// ceil(length / 16) tags move, one for each of address, address + 16, ... below address + length.
#pragma once

#include <cstdint>
#include <memory>
#include <ostream>

#include "framework/pv/bus/TransactionRecord.h"

namespace pv {
namespace MetaData {

struct MetadataTracePair;

constexpr uint64_t kGranuleBytes = 16;
constexpr uint8_t kTagMask = 0x0F;
constexpr uint8_t kTagDirty = 0x10;

inline uint8_t tagOf(uint8_t byte) { return byte & kTagMask; }
inline bool tagDirty(uint8_t byte) { return (byte >> 4) & 1; }
// Sets the tag and the dirty mark; bits 5-7 stay.
inline uint8_t withTag(uint8_t stored, uint8_t tag) {
    return uint8_t((stored & 0xF0) | (tag & kTagMask) | kTagDirty);
}
inline uint8_t clearMark(uint8_t byte) { return byte & uint8_t(~kTagDirty); }
void clearMarks(uint8_t* bytes, uint64_t count);

// Tags moved by a transfer of `length` bytes.
inline uint64_t tagCount(uint64_t length) { return (length + kGranuleBytes - 1) / kGranuleBytes; }

// A plain view of a tag array: `tags` holds the byte of the granule containing `base`.
struct TagBuffer {
    uint8_t* tags = nullptr;
    uint64_t base = 0;

    uint8_t* tagPointer(uint64_t address) const {
        return tags + ((address - (base & ~(kGranuleBytes - 1))) >> 4);
    }
    void readTags(uint64_t address, uint8_t* out, uint64_t offset, uint64_t length) const;
    void readTagValues(uint64_t address, uint8_t* out, uint64_t offset, uint64_t length) const;
    void writeTags(uint64_t address, const uint8_t* in, uint64_t offset, uint64_t length);
    void writeTagValues(uint64_t address, const uint8_t* in, uint64_t offset, uint64_t length);
};

// The tag array of the range [first, last]; `tags` holds the byte of the granule containing
// `first`. Transfers that do not lie wholly inside the range are refused (false) and move
// nothing. With `trace` set, each transfer is reported after the copy.
struct TagStore {
    uint64_t first = 1;
    uint64_t last = 0;
    uint8_t* tags = nullptr;
    MetadataTracePair* trace = nullptr;

    bool empty() const { return last < first; }
    bool covers(uint64_t address, uint64_t length) const;
    uint8_t* tagPointer(uint64_t address) const {
        return tags + ((address - (first & ~(kGranuleBytes - 1))) >> 4);
    }

    bool readTags(uint64_t address, uint8_t* out, uint64_t offset, uint64_t length) const;
    // As readTags, with the dirty mark cleared in the copies; the store keeps its marks.
    bool readTagsClean(uint64_t address, uint8_t* out, uint64_t offset, uint64_t length) const;
    bool readTagValues(uint64_t address, uint8_t* out, uint64_t offset, uint64_t length) const;
    bool writeTags(uint64_t address, const uint8_t* in, uint64_t offset, uint64_t length);
    // Stores the tags, marked, only when at least one incoming byte carries the dirty mark;
    // otherwise nothing is stored or reported (still true: the transfer was acceptable).
    bool writeMarkedTags(uint64_t address, const uint8_t* in, uint64_t offset, uint64_t length);
    bool writeTagValues(uint64_t address, const uint8_t* in, uint64_t offset, uint64_t length);

    TagGrant grant() const { return TagGrant{tags, first, last, 3}; }
};

// A tag store owning its array: one byte for every granule its range touches.
class OwnedTagStore : public TagStore {
  public:
    OwnedTagStore(uint64_t size, uint64_t base, uint8_t initial);
    OwnedTagStore(const OwnedTagStore& other);
    OwnedTagStore(OwnedTagStore&& other) noexcept;
    OwnedTagStore& operator=(OwnedTagStore other) noexcept;
    ~OwnedTagStore() = default;

    uint64_t tagBytes() const { return bytes_; }

  private:
    std::unique_ptr<uint8_t[]> owned_;
    uint64_t bytes_ = 0;
};

// Granules touched by [first, last]; 0 for an empty range.
uint64_t granulesOf(uint64_t first, uint64_t last);

// Tag grant helpers.
bool isValid(const TagGrant& g);
// A copy over `range` (inside the grant), its tags at range.first; an invalid grant unchanged.
TagGrant narrowTo(const TagGrant& g, const tq::range_t<uint64_t>& range);
inline uint8_t* tagPointer(const TagGrant& g, uint64_t address) {
    return g.tags + ((address - (g.first & ~(kGranuleBytes - 1))) >> 4);
}

struct PointerAndOffset {
    uint8_t* pointer = nullptr;
    uint32_t offset = 0;
    explicit PointerAndOffset(uint8_t* p = nullptr) : pointer(p) {}
};

struct DataView {
    uint64_t first = 1;
    uint64_t last = 0;
    uint8_t* data = nullptr;
    uint64_t spare = 0;
    DataView(uint8_t* data, uint64_t size, uint64_t base);
};

enum TagCheckAction : uint32_t {
    DO_DATA_ACCESS = 0,
    DO_DOWNSTREAM_BUS_ACCESS = 1,
    ABORT_DATA_ACCESS = 2,
};
enum TagCheckResult : uint32_t { UNUSED = 0, SUCCESS = 1, FAILURE = 2 };

const char* tagCheckActionName(uint32_t action);  // "" for other values
const char* tagCheckResultName(uint32_t result);  // "ERROR" for other values
std::ostream& operator<<(std::ostream& os, TagCheckAction action);
std::ostream& operator<<(std::ostream& os, TagCheckResult result);

// The requester's side of a tag check: its tags, the check's state and, for the marking form,
// an optional array receiving FAILURE at each failing granule.
struct TagCheckHolder {
    TagCheckResult state = UNUSED;
    const uint8_t* tags = nullptr;
    uint8_t* results = nullptr;
};

// The checked access: its address, its transaction (beats, width, metadata offset in
// metadataOp[0]) and the store holding the memory's tags.
struct TagCheckAccess {
    uint64_t address = 0;
    const TransactionRecord* transaction = nullptr;
    const TagStore* store = nullptr;
};

void compareTags(TagCheckHolder& holder, const TagCheckAccess& access);
// As compareTags; the failing granule is also recorded in holder.results when it is set.
void compareAndMarkTags(TagCheckHolder& holder, const TagCheckAccess& access);

struct TaggedRegion {
    uint64_t first = 1;
    uint64_t last = 0;
    const uint8_t* data = nullptr;
    const uint8_t* tags = nullptr;  // the byte of the granule containing first
};

std::ostream& printTaggedRegion(std::ostream& os, const TaggedRegion& region);
std::ostream& printTagByte(std::ostream& os, uint8_t byte);

}  // namespace MetaData
}  // namespace pv
