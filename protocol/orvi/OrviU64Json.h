#pragma once
// U64JSON: values and messages as 64-bit little-endian words. The top bits of a value's first
// word give its kind and, with the header fields, its size in words.
#include <cstddef>
#include <cstdint>

namespace orvi {
namespace r0master {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "U64JSON words are little-endian");

namespace u64json {
constexpr uint64_t kCompactLimit = uint64_t(1) << 60;      // compact unsigned below this
constexpr uint64_t kHighCompact = 0xF000000000000000ull;   // ... or from this on
constexpr uint64_t kNegativeMask = 0x1FFFFFFFFFFFFFFFull;  // compact negative: value AND this
constexpr uint64_t kEscapedU64 = 0xC000000000000000ull;
constexpr uint64_t kEscapedS64 = 0xC100000000000000ull;
constexpr uint64_t kDouble = 0xCA00000000000000ull;
constexpr uint64_t kLongString = 0xCC00000000000000ull;
constexpr uint64_t kNull = 0xCD00000000000000ull;
constexpr uint64_t kFalse = 0xCE00000000000000ull;
constexpr uint64_t kTrue = 0xCF00000000000000ull;
constexpr uint64_t kShortString = 0x2000000000000000ull;
constexpr uint64_t kRawArray = 0x8000000000000000ull;
constexpr uint64_t kArray = 0xA000000000000000ull;
constexpr uint64_t kObject = 0xB000000000000000ull;
constexpr uint64_t kPlaceholder = 0xC9FFFFFFFFFFFFFFull;  // an unclosed container or message
constexpr uint64_t kLow60 = 0x0FFFFFFFFFFFFFFFull;
constexpr uint64_t kLow56 = 0x00FFFFFFFFFFFFFFull;
constexpr uint64_t kLow48 = 0x0000FFFFFFFFFFFFull;
constexpr uint64_t kMessageLimit = uint64_t(1) << 48;
constexpr uint8_t kRequest = 0xE0;
constexpr uint8_t kNotification = 0xE1;
constexpr uint8_t kResponse = 0xE2;
constexpr uint8_t kVersion = 0x20;  // JSON-RPC "2.0"
// Recursive readers and printers refuse deeper nesting than this.
constexpr unsigned kMaxNesting = 512;

constexpr unsigned nibble(uint64_t w) { return unsigned(w >> 60); }
constexpr unsigned topByte(uint64_t w) { return unsigned(w >> 56); }
constexpr uint64_t messageHeader(uint8_t kind, uint64_t length) {
    return (uint64_t(kind) << 56) | (uint64_t(kVersion) << 48) | length;
}
}  // namespace u64json

// Size in words of the value starting at *w, from that word alone. Invalid kinds throw
// OrviErrorU64JsonEncodingError ("Invalid MSB4 ..." / "Invalid MSB8 ...").
uint64_t u64JsonValueSizeInWords(const uint64_t* w);
uint64_t u64JsonValueSizeInWords(uint64_t firstWord);

}  // namespace r0master
}  // namespace orvi
