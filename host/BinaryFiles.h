// A binary file read whole, bounded by a size the caller gives, and the little-endian fields of
// what was read. Each caller words its own refusals from the problem it is told.
#pragma once

#include <cstdint>
#include <cstring>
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

// Why `image` is not a 32-bit little-endian ELF file (at least its 52-byte header); null when it
// is one. The readers of images and of their symbols word the rest of their checks themselves.
inline const char* elf32LittleEndianProblem(const std::vector<uint8_t>& image) {
    if (image.size() < 52 || std::memcmp(image.data(),
                                         "\x7f"
                                         "ELF",
                                         4) != 0)
        return "not an ELF file";
    if (image[4] != 1) return "not a 32-bit ELF file";
    if (image[5] != 1) return "not a little-endian ELF file";
    return nullptr;
}
