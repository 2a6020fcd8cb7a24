/*
 * Copies as many words as the header's low 48 bits state; a null pointer, non-header word or zero
 * length leaves the copy empty.
 */
#include "protocol/orvi/OrviMessageCopy.h"

#include <cstring>

#include "protocol/orvi/OrviU64Json.h"

namespace orvi {
namespace r0master {

OrviMessageCopy::OrviMessageCopy(const uint64_t* message) {
    if (!message || u64json::nibble(message[0]) != 0xE) return;
    size_ = message[0] & u64json::kLow48;
    if (size_ == 0) return;
    words_.reset(new uint64_t[size_]);
    std::memcpy(words_.get(), message, size_ * sizeof(uint64_t));
}

}  // namespace r0master
}  // namespace orvi
