// Loads an ELF32 little-endian executable for this processor ("LoadApp:"): each PT_LOAD
// segment is written at its physical address by debug writes, the part of its memory image
// beyond the file contents zeroed; the entry point is returned for the PC.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "coremodel/MemoryPort.h"

namespace coremodel {

struct ElfLoadResult {
    struct Span {
        uint32_t address;
        uint64_t size;
    };
    bool ok = false;
    uint32_t entry = 0;       // as in the file (bit 0 set for Thumb code)
    std::string error;        // the reason when !ok
    std::vector<Span> spans;  // the memory the segments were written to

    // Whether the image wrote all of [address, address + size).
    bool covers(uint32_t address, uint32_t size) const {
        for (const Span& s : spans)
            if (address >= s.address && uint64_t(address) + size <= s.address + s.size) return true;
        return false;
    }
};

ElfLoadResult loadElfFile(const std::string& path, MemoryPort& memory);
ElfLoadResult loadElfImage(const std::vector<uint8_t>& image, MemoryPort& memory);

}  // namespace coremodel
