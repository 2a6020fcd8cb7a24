// The system control space as data. Two tables: its registers (where each lies, how the two
// security states see it, what it reads and what a write does) and the state behind them
// (each value's name in the checkpoint and its reset value). The decode is the register
// table's, reset and the checkpoint are the state table's, and every register names the
// state it shows, so that none can be left out of one of them.
#pragma once

#include <cstddef>
#include <cstdint>

namespace coremodel {

class ThumbCore;

// How the two security states see a register.
enum class ScsBank : uint8_t {
    Banked,  // a copy per state: each view shows its own
    Shared,  // one register: the Non-secure view may show less of it (the handler says)
    Secure,  // Secure state's alone: Non-secure accesses read zero and are ignored
};

// What a write of a register does, for the table's test.
enum class ScsWrite : uint8_t {
    Plain,     // the bits of `writable` take the value written, the others keep theirs (the
               // register write does that: its handler stores the whole value it is handed)
    ReadOnly,  // ignored
    Clear,     // write one to clear
    Special,   // side effects (set and clear registers, pending bits, counters, keys)
};

// A row of the register table, written with the names of its fields; what a row leaves out
// is a Shared read-only word, zero after reset, with no state and no handlers.
struct ScsRegister {
    const char* name;
    uint16_t offset;
    uint16_t size = 4;  // the bytes covered: 4, or an array of words
    ScsBank bank = ScsBank::Shared;
    bool lanes = false;  // byte and halfword writes take effect (else word writes only)
    bool fp = false;     // the floating-point extension's: zero and ignored without it
    ScsWrite write = ScsWrite::ReadOnly;
    uint32_t reset = 0;  // as read in the Secure view after reset, unless `resetFromConfig`
    bool resetFromConfig = false;
    uint32_t writable = 0;    // Plain: the bits a write sets
    uint32_t secureOnly = 0;  // Plain: of those, the ones a Non-secure view's write leaves alone
    const char* state = "";   // the names in the state table it shows, separated by spaces
    uint32_t (*onRead)(ThumbCore&, uint32_t offset, bool ns) = nullptr;
    void (*onWrite)(ThumbCore&, uint32_t offset, uint32_t value, uint32_t byteMask,
                    bool ns) = nullptr;
};

// The bits of the lanes of `byteMask` (bit n: byte n).
constexpr uint32_t scsLaneMask(uint32_t byteMask) {
    return (byteMask & 1 ? 0xFFu : 0u) | (byteMask & 2 ? 0xFF00u : 0u) |
           (byteMask & 4 ? 0xFF0000u : 0u) | (byteMask & 8 ? 0xFF000000u : 0u);
}

// Where a value of the state table is kept in the checkpoint.
enum class ScsGroup : uint8_t {
    Core,     // in the core's object
    System,   // in each state's "secure_system" or "non_secure_system"
    SysTick,  // in their "systick"
    Fp,       // in "fp"
    Mpu,      // in each state's object of "mpu"
};

// A value of the state: `count` elements (0: a single one) of a type.
struct ScsValue {
    enum Kind : uint8_t { Bool, U8, U32, U64 } kind;
    void* at;
    unsigned count;
};

struct ScsState {
    const char* name;
    ScsGroup group;  // System, SysTick and Mpu values have a copy per state
    ScsValue (*value)(ThumbCore&, unsigned state);
    uint64_t reset;  // each element's reset value, or:
    uint64_t (*resetFrom)(const ThumbCore&, unsigned state);
};

// One of the tables, for walking.
template <class T>
struct ScsTable {
    const T* first;
    size_t count;
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
};

}  // namespace coremodel
