#include "debug/orvi/services/OrviEventArrayField.h"

#include <algorithm>
#include <string>

namespace orvi {
namespace r0master {

void addU64ArrayField(OrviEventStream& s, const OrviU64JsonKey& key,
                      const std::vector<uint64_t>& words) {
    if (!s.currentRequest || !s.fieldsScope.isOpen()) return;
    if (s.filterFields) {
        std::string name = key.name();
        if (std::find(s.requestedFields.begin(), s.requestedFields.end(), name) ==
            s.requestedFields.end())
            return;
    }
    s.fieldsScope.addMember(key, words);
}

void addU64ArrayFieldAllStreams(OrviEventStreamSet& set, const OrviU64JsonKey& key,
                                const std::vector<uint64_t>& words) {
    for (OrviEventStream* s : set) addU64ArrayField(*s, key, words);
}

}  // namespace r0master
}  // namespace orvi
