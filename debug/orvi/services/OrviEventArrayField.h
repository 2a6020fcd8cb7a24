#pragma once
// A NumberU64-array field added to the open event of every stream of a set (the streams'
// own writers take scalars and strings only). Streams that filter their fields and did not
// ask for this one skip it; there is no range comparison on an array.
#include <cstdint>
#include <vector>

#include "debug/orvi/services/EventStream.h"
#include "protocol/orvi/OrviU64JsonKey.h"

namespace orvi {
namespace r0master {

void addU64ArrayFieldAllStreams(OrviEventStreamSet& set, const OrviU64JsonKey& key,
                                const std::vector<uint64_t>& words);
void addU64ArrayField(OrviEventStream& stream, const OrviU64JsonKey& key,
                      const std::vector<uint64_t>& words);

}  // namespace r0master
}  // namespace orvi
