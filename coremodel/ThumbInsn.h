// The pre-decoded instruction record and the decoder's entry points (inside the core only).
#pragma once

#include <cstdint>

#include "coremodel/ThumbCore.h"

namespace coremodel {

using ExecFn = void (*)(ThumbCore&, const Insn&);
// The fast path's form of a handler (ThumbFast.cpp): runs the record, then goes on to the next
// while `left` (this one included) allows; returns the record it stopped at. A record without
// one has ThumbFast::leave.
using FastFn = const Insn* (*)(ThumbCore&, const Insn*, uint64_t left);

// One decoded instruction. Field use depends on the handler; PC-relative addresses and
// branch targets are resolved at decode time (records belong to one address).
struct Insn {
    ExecFn fn;
    uint32_t imm;        // immediate, offset, address or target
    uint8_t d, n, m, a;  // registers (a: accumulator, second destination, shift register)
    uint8_t st, sa;      // shift type and amount (sa: carry rule for immediates)
    uint8_t len;         // 2 or 4
    uint8_t op;          // handler-specific (LDM/STM: imm holds the register list)
    // A page's plain records (not those for inside an IT block): how many records remain to
    // the end of the straight run this one is in, this one included. A run ends at a record
    // whose fast form may change the flow or that has none (`ends`; its run is 1): the fast
    // loop counts a whole run when it enters it, and nothing in between (ThumbFast.h).
    uint16_t run;
    bool ends;
    // Loads and stores: the host-page slot (HostPages) their last access was served from,
    // which the fast form looks at first: it finds the slot of an access to the same page
    // with no work on the address (a hint only: an entry serves the access or it does not).
    uint8_t hostSlot;
    FastFn fast;  // ThumbFast::leave: the record runs only on the full path

    // A branch in the form for a target on its own page (ThumbFast::fuse): the target's
    // record's byte offset among the page's records, kept in the register fields a branch
    // does not use (m and a), so that the jump needs no work on the target's address.
    void setNearOffset(uint32_t offset) {
        m = uint8_t(offset);
        a = uint8_t(offset >> 8);
    }
    uint32_t nearOffset() const { return uint32_t(m) | uint32_t(a) << 8; }
};
static_assert(sizeof(Insn) == 32, "records stay small: the fast path reads one per instruction");

// A page's records: one per halfword, and two past the end that end the fast loop there.
constexpr unsigned kRecordSpan = kPageSize / 2 + 2;

// The address of a record of the fast loop's page (of either of its arrays).
inline uint32_t ThumbCore::fastPc(const Insn* insn) const {
    const uintptr_t at = reinterpret_cast<uintptr_t>(insn);
    const uintptr_t plain = reinterpret_cast<uintptr_t>(loop_.slots);
    const uintptr_t first = at - plain < sizeof(Insn) * kRecordSpan
                                ? plain
                                : reinterpret_cast<uintptr_t>(loop_.itSlots);
    return loop_.base + uint32_t((at - first) / sizeof(Insn)) * 2;
}

struct ThumbExec {
    // Decodes the instruction at `pc` (hw2 is read only for 32-bit encodings). `inIT`: the
    // 16-bit forms that set flags outside an IT block do not inside one.
    static void decode(Insn& out, uint16_t hw1, uint16_t hw2, uint32_t pc, bool inIT);
    // The record of a slot not decoded yet: decodes it in place, then runs it.
    static void decodeStub(ThumbCore& core, const Insn& insn);
    static bool is32(uint16_t hw1) { return (hw1 >> 11) >= 0x1D; }
    // The fast form of a decoded record (inside an IT block: one that obeys the block's
    // condition), or null when the record has none.
    // `ends`: whether the form ends a straight run (it may change the flow, or is none).
    static FastFn fastFormOf(const Insn& insn, bool inIT, bool& ends);
    // The opcode as fetched (a 32-bit instruction as hw1 << 16 | hw2).
    static uint32_t opcodeOf(uint16_t hw1, uint16_t hw2) {
        return is32(hw1) ? uint32_t(hw1) << 16 | hw2 : hw1;
    }
};

}  // namespace coremodel
