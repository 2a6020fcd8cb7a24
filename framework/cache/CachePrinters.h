// The pieces cache reports are made of: tagged addresses and ranges, entry tags, index pairs.
// Each writes its text without a line break and returns the stream; the stream's flags, width
// and fill are as they were afterwards.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/ace/AcePrinters.h"
#include "framework/pv/bus/TaggedRange.h"

namespace cache {

// Sixteen lower-case hexadecimal digits.
std::ostream& printHex64(std::ostream& os, uint64_t value);
// "ns-" or " s-", then printHex64 of bits 55:0.
std::ostream& printTaggedAddress(std::ostream& os, uint64_t tagged);
// "[empty]" when last is below first (whole words, so a non-secure first bound with a secure
// last bound is empty), else "[first, last]".
std::ostream& printTaggedRange(std::ostream& os, const tagged_range& range);
// "<invalid>" for an invalid tag; else unique and dirty ("U"/"u", "D"/"d"), "-", the line
// address, "-", the shareability, then the hittable, monitor and prefetched marks that are set.
std::ostream& printEntryTag(std::ostream& os, uint64_t tag);
// The address, shareability and hittable marks of a tag.
std::ostream& printTagAddress(std::ostream& os, uint64_t tag);
// "first[second] ".
std::ostream& printIndexPair(std::ostream& os, uint32_t first, uint32_t second);

}  // namespace cache
