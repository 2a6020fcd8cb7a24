// A binary file read whole, bounded by a size the caller gives, and the little-endian fields of
// what was read. Each caller words its own refusals from the problem it is told.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class BinaryFileProblem {
    None,
    CannotOpen,  // errno says why
    Directory,
    NotRegular,  // a pipe, a device, ...: not a file of a known size
    TooLarge,
    ReadFailed,
};

// The file's bytes in `out` (left empty unless the read succeeds); `error` gets errno when it
// cannot be opened.
BinaryFileProblem readBinaryFile(const std::string& path, uint64_t maxSize,
                                 std::vector<uint8_t>& out, int* error = nullptr);

inline uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
inline uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
