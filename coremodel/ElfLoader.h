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
    bool ok = false;
    uint32_t entry = 0;  // as in the file (bit 0 set for Thumb code)
    std::string error;   // the reason when !ok
};

ElfLoadResult loadElfFile(const std::string& path, MemoryPort& memory);
ElfLoadResult loadElfImage(const std::vector<uint8_t>& image, MemoryPort& memory);

}  // namespace coremodel
