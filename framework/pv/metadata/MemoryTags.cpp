/*
 * Moves 4-bit memory tags between a store's byte array and a requester's buffer, and compares the
 * two for tag checks. Store transfers share one path: test the whole transfer against the range,
 * copy through a temporary plain view of the same array, then report to the trace if one is set.
 * The view does no range check, so the store's test has to come first. The owning store allocates
 * the array and must keep the inherited tags pointer in step with it on copy and move. The tag
 * check reads the store's bytes directly, without the transfer path.
 */
#include "framework/pv/metadata/MemoryTags.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "framework/pv/metadata/MetadataTrace.h"

namespace pv {
namespace MetaData {

namespace {

constexpr uint64_t kGranuleMask = ~(kGranuleBytes - 1);

// The caller's buffer byte for the first tag of a transfer.
inline uint64_t callerIndex(uint64_t address, uint64_t offset) {
    // The low address bits count towards the index: offset 0x18 at address 0x1008 gives 0x20 >> 4
    // = 2, where the offset alone would give 1.
    return (offset + (address & 0xF)) >> 4;
}

// The n-th tag of a transfer in the array, i.e. that of address + 16 n.
template <class View>
inline uint8_t* storedTag(const View& v, uint64_t address, uint64_t n) {
    // The address may be unaligned, because tagPointer measures from the aligned base and shifts
    // the low bits away.
    return v.tagPointer(address + n * kGranuleBytes);
}

void reportRead(const TagStore& s, uint64_t address, uint64_t offset, uint64_t length) {
    // The pointer handed over leads into the store, not to the caller's copy, so after a clean
    // read it still shows the dirty marks.
    if (s.trace)
        emitReadMetadata(*s.trace, address, s.tagPointer(address), offset, length,
                         tagCount(length));
}

// Called after the copy, so the bytes at the pointer are already the new ones.
void reportWrite(const TagStore& s, uint64_t address, uint64_t offset, uint64_t length) {
    if (s.trace)
        emitWriteMetadata(*s.trace, address, s.tagPointer(address), offset, length,
                          tagCount(length));
}

// Digits are looked up here rather than formatted, so the stream's base and case flags have no
// effect on tags and regions.
const char hexDigits[] = "0123456789abcdef";

}  // namespace

void clearMarks(uint8_t* bytes, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) bytes[i] = clearMark(bytes[i]);
}

uint64_t granulesOf(uint64_t first, uint64_t last) {
    // Counting granule numbers instead of dividing a length catches straddling ranges: 0x1F to
    // 0x20 is only two bytes but gives 2 - 1 + 1 = 2 granules.
    return last < first ? 0 : (last >> 4) - (first >> 4) + 1;
}

// ---- plain view ----

void TagBuffer::readTags(uint64_t address, uint8_t* out, uint64_t offset, uint64_t length) const {
    // Whole bytes are copied, dirty mark and bits 5-7 included.
    uint8_t* to = out + callerIndex(address, offset);
    for (uint64_t n = 0, count = tagCount(length); n < count; ++n)
        to[n] = *storedTag(*this, address, n);
}

void TagBuffer::readTagValues(uint64_t address, uint8_t* out, uint64_t offset,
                              uint64_t length) const {
    // Only bits 0-3 reach the caller: a stored 0x35 arrives as 0x05.
    uint8_t* to = out + callerIndex(address, offset);
    for (uint64_t n = 0, count = tagCount(length); n < count; ++n)
        to[n] = tagOf(*storedTag(*this, address, n));
}

void TagBuffer::writeTags(uint64_t address, const uint8_t* in, uint64_t offset, uint64_t length) {
    // Each stored byte is replaced outright, so an unmarked incoming byte also removes a mark held
    // in the array.
    const uint8_t* from = in + callerIndex(address, offset);
    for (uint64_t n = 0, count = tagCount(length); n < count; ++n)
        *storedTag(*this, address, n) = from[n];
}

void TagBuffer::writeTagValues(uint64_t address, const uint8_t* in, uint64_t offset,
                               uint64_t length) {
    const uint8_t* from = in + callerIndex(address, offset);
    for (uint64_t n = 0, count = tagCount(length); n < count; ++n) {
        // Merges instead of replacing: incoming 0xE5 over stored 0x23 gives 0x20 | 0x05 | 0x10 =
        // 0x35. The mark is set even when the tag value does not change.
        uint8_t* t = storedTag(*this, address, n);
        *t = withTag(*t, from[n]);
    }
}

// ---- store ----

bool TagStore::covers(uint64_t address, uint64_t length) const {
    if (empty() || length == 0 || !tags) return false;
    // Working with the last byte, not one past it, lets a transfer end at the very top of the
    // address space. Once the range test holds, address + 16 n stays below address + length for
    // each tag moved, so the copy loops stay inside the array.
    const uint64_t end = address + (length - 1);
    if (end < address) return false;  // wraps
    return address >= first && end <= last;
}

bool TagStore::readTags(uint64_t address, uint8_t* out, uint64_t offset, uint64_t length) const {
    if (!covers(address, length)) return false;
    TagBuffer{tags, first}.readTags(address, out, offset, length);
    reportRead(*this, address, offset, length);
    return true;
}

bool TagStore::readTagsClean(uint64_t address, uint8_t* out, uint64_t offset,
                             uint64_t length) const {
    if (!covers(address, length)) return false;
    TagBuffer{tags, first}.readTags(address, out, offset, length);
    // The index must match the one readTags wrote at, so that just the fresh copies are cleared.
    clearMarks(out + callerIndex(address, offset), tagCount(length));
    reportRead(*this, address, offset, length);
    return true;
}

bool TagStore::readTagValues(uint64_t address, uint8_t* out, uint64_t offset,
                             uint64_t length) const {
    if (!covers(address, length)) return false;
    TagBuffer{tags, first}.readTagValues(address, out, offset, length);
    reportRead(*this, address, offset, length);
    return true;
}

bool TagStore::writeTags(uint64_t address, const uint8_t* in, uint64_t offset, uint64_t length) {
    if (!covers(address, length)) return false;
    TagBuffer{tags, first}.writeTags(address, in, offset, length);
    reportWrite(*this, address, offset, length);
    return true;
}

bool TagStore::writeMarkedTags(uint64_t address, const uint8_t* in, uint64_t offset,
                               uint64_t length) {
    if (!covers(address, length)) return false;
    const uint8_t* from = in + callerIndex(address, offset);
    const uint64_t count = tagCount(length);
    // One marked byte is enough to store the whole transfer, and the unmarked ones gain a mark:
    // incoming 0x03, 0x15 over zero bytes are stored as 0x13, 0x15.
    if (std::none_of(from, from + count, [](uint8_t b) { return tagDirty(b); })) return true;
    TagBuffer{tags, first}.writeTagValues(address, in, offset, length);
    reportWrite(*this, address, offset, length);
    return true;
}

bool TagStore::writeTagValues(uint64_t address, const uint8_t* in, uint64_t offset,
                              uint64_t length) {
    if (!covers(address, length)) return false;
    TagBuffer{tags, first}.writeTagValues(address, in, offset, length);
    reportWrite(*this, address, offset, length);
    return true;
}

// ---- owned store ----

OwnedTagStore::OwnedTagStore(uint64_t size, uint64_t base, uint8_t initial) {
    // A zero size or a wrapping range keeps the inherited first 1 and last 0. That yields no
    // granules, a null tags pointer and a store that refuses each transfer.
    if (size != 0 && base + (size - 1) >= base) {
        first = base;
        last = base + (size - 1);
    }
    // One byte per granule touched: a remainder past the last whole granule still needs its tag.
    bytes_ = granulesOf(first, last);
    if (bytes_) {
        owned_.reset(new uint8_t[bytes_]);
        std::memset(owned_.get(), initial, bytes_);
    }
    tags = owned_.get();
}

// The base copy brings over the other store's tags pointer, so it has to be redirected to the new
// array at the end. The copy starts untraced.
OwnedTagStore::OwnedTagStore(const OwnedTagStore& other) : TagStore(other), bytes_(other.bytes_) {
    trace = nullptr;
    if (bytes_) {
        owned_.reset(new uint8_t[bytes_]);
        std::memcpy(owned_.get(), other.owned_.get(), bytes_);
    }
    tags = owned_.get();
}

// Moving the unique_ptr leaves the array in place, so the tags pointer copied with the base stays
// right, and the trace comes along. The source becomes an empty store, as its range would
// otherwise still claim tags it no longer owns.
OwnedTagStore::OwnedTagStore(OwnedTagStore&& other) noexcept
    : TagStore(other), owned_(std::move(other.owned_)), bytes_(other.bytes_) {
    other.first = 1, other.last = 0, other.tags = nullptr, other.bytes_ = 0;
}

// Taking the argument by value puts any allocation before the first change here, so
// self-assignment works and a failed copy leaves this store intact. The trace is replaced too: by
// null if the source was copied, by the source's own if it was moved.
OwnedTagStore& OwnedTagStore::operator=(OwnedTagStore other) noexcept {
    static_cast<TagStore&>(*this) = static_cast<TagStore&>(other);
    // This frees the old array, so grants and tag pointers taken from it earlier must not be used
    // afterwards.
    owned_ = std::move(other.owned_);
    bytes_ = other.bytes_;
    other.tags = nullptr;
    return *this;
}

// ---- grants ----

bool isValid(const TagGrant& g) { return g.tags && g.last >= g.first && g.access != 0; }

TagGrant narrowTo(const TagGrant& g, const tq::range_t<uint64_t>& range) {
    if (!isValid(g)) return g;
    TagGrant out = g;
    // With g.first at 0x1000, a range starting at 0x1028 moves the tags pointer on by two.
    out.tags = tagPointer(g, range.first);
    out.first = range.first;
    out.last = range.last;
    return out;
}

DataView::DataView(uint8_t* d, uint64_t size, uint64_t base) : data(d) {
    if (size != 0 && base + (size - 1) >= base) {
        first = base;
        last = base + (size - 1);
    }
}

// ---- tag check ----

namespace {

void check(TagCheckHolder& holder, const TagCheckAccess& access, bool mark) {
    const TransactionRecord& t = *access.transaction;
    const TagStore& store = *access.store;
    const uint64_t address = access.address;
    // The walk starts at the aligned granule, so the bytes skipped back over are added: 16 bytes
    // at 0x1008 give 24, which visits 0x1000 and 0x1010.
    const uint64_t bytes = uint64_t(t.beats) * t.width() + (address & 0xF);
    const uint64_t start = address & kGranuleMask;
    const uint64_t metadataOffset = t.metadataOp[0];
    for (uint64_t distance = 0; distance < bytes; distance += kGranuleBytes) {
        // Comparing granule numbers below matters when the store starts mid-granule: with first
        // 0x1008, granule 0x1000 lies below first yet its tag is held.
        const uint64_t granule = start + distance;
        // A granule the store does not hold cannot be shown to match.
        const bool held = !store.empty() && store.tags && (granule >> 4) >= (store.first >> 4) &&
                          (granule >> 4) <= (store.last >> 4);
        const uint8_t wanted = tagOf(holder.tags[(metadataOffset + distance) >> 4]);
        if (held && tagOf(*store.tagPointer(granule)) == wanted) continue;
        holder.state = FAILURE;
        // Results are indexed by byte, unlike the tags: from 0x1008 with metadata offset 0, a
        // failure at granule 0x1010 lands in entry 8, and one at 0x1000 in entry 0. The first
        // failure ends the check, so one call records at most one entry.
        if (mark && holder.results)
            holder.results[metadataOffset + (granule < address ? 0 : granule - address)] = FAILURE;
        return;
    }
    // A FAILURE left by an earlier check on the same holder is kept, so several accesses can share
    // one verdict.
    if (holder.state == UNUSED) holder.state = SUCCESS;
}

}  // namespace

void compareTags(TagCheckHolder& holder, const TagCheckAccess& access) {
    check(holder, access, false);
}

void compareAndMarkTags(TagCheckHolder& holder, const TagCheckAccess& access) {
    check(holder, access, true);
}

// ---- names and printers ----

const char* tagCheckActionName(uint32_t action) {
    switch (action) {
        case DO_DATA_ACCESS:
            return "DO_DATA_ACCESS";
        case DO_DOWNSTREAM_BUS_ACCESS:
            return "DO_DOWNSTREAM_BUS_ACCESS";
        case ABORT_DATA_ACCESS:
            return "ABORT_DATA_ACCESS";
        default:
            return "";
    }
}

const char* tagCheckResultName(uint32_t result) {
    switch (result) {
        case UNUSED:
            return "UNUSED";
        case SUCCESS:
            return "SUCCESS";
        case FAILURE:
            return "FAILURE";
        default:
            return "ERROR";
    }
}

std::ostream& operator<<(std::ostream& os, TagCheckAction action) {
    return os << tagCheckActionName(action);
}

std::ostream& operator<<(std::ostream& os, TagCheckResult result) {
    return os << tagCheckResultName(result);
}

std::ostream& printTagByte(std::ostream& os, uint8_t byte) {
    // 0x15 prints as "5-D" and 0x05 as "5-C"; bits 5-7 are not shown.
    return os << hexDigits[tagOf(byte)] << (tagDirty(byte) ? "-D" : "-C");
}

std::ostream& printTaggedRegion(std::ostream& os, const TaggedRegion& region) {
    os << "begin address: 0x";
    for (int shift = 60; shift >= 0; shift -= 4) os << hexDigits[(region.first >> shift) & 0xF];
    os << "\n(data:0x";
    const bool any = region.last >= region.first;
    if (!region.data) {
        os << "null";
    } else if (any) {
        // The loop leaves from inside because a test of a <= last would not end when last is the
        // highest address.
        for (uint64_t a = region.first;; ++a) {
            const uint8_t b = region.data[a - region.first];
            os << ' ' << hexDigits[b >> 4] << hexDigits[b & 0xF];
            if (a == region.last) break;
        }
    }
    if (region.tags) {
        os << ",\nmetadata:0x";
        if (any) {
            for (uint64_t a = region.first;; ++a) {
                os << ' ';
                // A tag is repeated for each data byte of its granule: from 0x1008, eight bytes
                // use tags[0] before 0x1010 moves to tags[1].
                printTagByte(os, region.tags[(a >> 4) - (region.first >> 4)]);
                if (a == region.last) break;
            }
        }
    }
    return os << ')';
}

}  // namespace MetaData
}  // namespace pv
