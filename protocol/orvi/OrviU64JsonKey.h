#pragma once
// A member name pre-encoded as its U64JSON short string (at most 23 characters), so lookups
// compare one to three words instead of strings. Declare keys constexpr.
#include <cstdint>
#include <string>

namespace orvi {
namespace r0master {

class OrviU64JsonKey {
  public:
    template <size_t N>
    explicit constexpr OrviU64JsonKey(const char (&name)[N]) : OrviU64JsonKey(name, N - 1) {}
    constexpr OrviU64JsonKey(const char* name, size_t length)
        : count(unsigned(length / 8 + 1)), words{0, 0, 0} {
        if (length > 23) throw "OrviU64JsonKey: names are at most 23 characters";
        words[0] = uint64_t(length) | (length < 7 ? 0x2000000000000000ull : 0);
        for (size_t i = 0; i < length; ++i)
            words[(i + 1) / 8] |= uint64_t(static_cast<unsigned char>(name[i]))
                                  << (8 * ((i + 1) % 8));
    }
    std::string name() const {
        size_t length = words[0] & 0xFF;
        std::string s(length, '\0');
        for (size_t i = 0; i < length; ++i)
            s[i] = static_cast<char>(words[(i + 1) / 8] >> (8 * ((i + 1) % 8)));
        return s;
    }

    unsigned count;
    uint64_t words[3];
};

}  // namespace r0master
}  // namespace orvi
