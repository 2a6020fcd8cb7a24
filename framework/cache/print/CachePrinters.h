// The pieces cache reports are made of: tagged addresses and ranges, entry tags, index pairs.
// Each writes its text without a line break (unless it says otherwise) and returns the stream; the
// stream's flags, width and fill are as they were afterwards.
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
// "Mismatch between cache entry ", the entry's tag address, then on the next line, indented,
// "and transaction " with the transaction's.
std::ostream& printEntryMismatch(std::ostream& os, uint64_t entry_tag, uint64_t transaction_tag);
// The warning of a snoop that hit a line of a wider shareability domain than the request that
// caused it (0 nsh, 1 ish, 2 osh, 3 sys; anything else "<ERROR>"), worded for a maintenance
// request or for an ordinary one. Ends with a line break.
std::ostream& printCmoShareabilityMismatch(std::ostream& os, uint64_t tag, bool maintenance,
                                           uint32_t request_shareability);

}  // namespace cache
