// The system control space as data. Two tables: its registers (where each lies, how the two
// security states see it, what it reads and what a write does) and the state behind them
// (each value's name in the checkpoint and its reset value; the exception model holds the
// rows of its parts, the core the others). The decode is the register table's, reset and the
// checkpoint are the state table's, and every register names the state it shows, so that none
// can be left out of one of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace cp {
class SerializationInterface;
}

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

template <class T>
constexpr ScsValue::Kind scsKindOf() {
    if constexpr (std::is_same_v<T, bool>)
        return ScsValue::Bool;
    else if constexpr (std::is_same_v<T, uint8_t>)
        return ScsValue::U8;
    else if constexpr (std::is_same_v<T, uint32_t>)
        return ScsValue::U32;
    else {
        static_assert(std::is_same_v<T, uint64_t>);
        return ScsValue::U64;
    }
}

// A single value, and an array of them.
template <class T>
ScsValue scsValue(T& value) {
    return {scsKindOf<T>(), &value, 0};
}

template <class T, size_t N>
ScsValue scsValues(T (&values)[N]) {
    return {scsKindOf<T>(), values, unsigned(N)};
}

// A row of a state table. The state is split by owner: the exception model keeps the rows
// of its own parts (the interrupt controller, the system control block, SysTick, SFSR) and
// the core the rest, each walking its own values; `value` finds the row's values in `Owner`.
template <class Owner>
struct ScsStateRow {
    const char* name;
    ScsGroup group;  // System, SysTick and Mpu values have a copy per state
    ScsValue (*value)(Owner&, unsigned state);
    uint64_t reset;  // each element's reset value, or:
    uint64_t (*resetFrom)(const Owner&, unsigned state);
};
using ScsState = ScsStateRow<ThumbCore>;

// One of the tables, for walking.
template <class T>
struct ScsTable {
    const T* first;
    size_t count;
    const T* begin() const { return first; }
    const T* end() const { return first + count; }
};

constexpr bool scsPerState(ScsGroup group) {
    return group == ScsGroup::System || group == ScsGroup::SysTick || group == ScsGroup::Mpu;
}

// A value in the checkpoint under `name` (an array's length is checked on restore), and
// every element of it set to `reset`.
void visitScsValue(cp::SerializationInterface& v, const char* name, const ScsValue& value);
void resetScsValue(const ScsValue& value, uint64_t reset);

// The rows of `group` (of state `state` where the group has a copy per state) in the
// checkpoint, in the table's order; and the reset of all rows of both states.
template <class Owner>
void visitScsRows(ScsTable<ScsStateRow<Owner>> rows, Owner& owner, cp::SerializationInterface& v,
                  ScsGroup group, unsigned state) {
    for (const ScsStateRow<Owner>& e : rows)
        if (e.group == group) visitScsValue(v, e.name, e.value(owner, state));
}

template <class Owner>
void resetScsRows(ScsTable<ScsStateRow<Owner>> rows, Owner& owner) {
    for (const ScsStateRow<Owner>& e : rows)
        for (unsigned s = 0; s < (scsPerState(e.group) ? 2u : 1u); ++s)
            resetScsValue(e.value(owner, s), e.resetFrom ? e.resetFrom(owner, s) : e.reset);
}

}  // namespace coremodel
