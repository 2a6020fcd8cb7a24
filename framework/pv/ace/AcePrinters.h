// Names of bus operation codes and snoop responses, as traces and cache reports print them.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/ace/AceOperation.h"

namespace ACE {

// Bits of a snoop response's flag byte.
enum : uint8_t {
    CRRESP_DATA_TRANSFER = 1u << 0,
    CRRESP_ERROR = 1u << 1,
    CRRESP_PASS_DIRTY = 1u << 2,
    CRRESP_SHARED = 1u << 3,
    CRRESP_WAS_UNIQUE = 1u << 4,
};

// A snoop response word: the attributes of passed dirty data in the low 32 bits, the flag byte
// in bits 39:32.
constexpr uint64_t snoopResponseWord(uint32_t dirtyAttributes, uint8_t flags) {
    return uint64_t(dirtyAttributes) | uint64_t(flags) << 32;
}
constexpr uint8_t snoopResponseFlags(uint64_t word) { return static_cast<uint8_t>(word >> 32); }

}  // namespace ACE

// "ReadNoSnoop" ... "DebugWrite"; "<Error>" for any other code.
const char* aceOperationName(uint32_t operation);
std::ostream& printAceOperation(std::ostream& os, uint32_t operation);

// "PassDirty"/"PassClean", "-Shared"/"-Unique", then "-DataTransfer", "-WasUnique" and "-Error"
// for the flags that are set. Only the flag byte (bits 39:32) of the word is read.
std::ostream& printSnoopResponse(std::ostream& os, uint64_t responseWord);
// The same from the flag byte itself.
std::ostream& printSnoopResponseFlags(std::ostream& os, uint8_t flags);
// The pass and share words only.
std::ostream& printSnoopResponseState(std::ostream& os, uint64_t responseWord);
