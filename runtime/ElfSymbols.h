// The address of a named symbol in a 32-bit little-endian ELF image, for options that take an
// address and are given a name. Reads only within the image; anything malformed is a reason.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vov {

struct ElfSymbolLookup {
    bool found = false;
    uint32_t address = 0;  // a function's without its Thumb bit: where its first instruction is
    std::string error;     // when !found: why (no symbol table, no such symbol, not ELF, ...)
};

ElfSymbolLookup findElfSymbol(const std::vector<uint8_t>& image, const std::string& name);
// The same for a file; the reason names the file.
ElfSymbolLookup findElfSymbolInFile(const std::string& path, const std::string& name);

}  // namespace vov
