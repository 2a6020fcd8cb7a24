// What the core's run loop carries between its forms and its slices: the page the fast loop
// runs in, what a fast form hands back when the loop stops, the IT block the fast loop runs,
// and a breakpoint just passed. Not architectural state: it is rebuilt by `enterPage` and the
// loop itself, and a checkpoint holds none of it.
#pragma once

#include <cstdint>

#include "coremodel/CodePages.h"

namespace coremodel {

class ThumbCore;
struct Insn;

struct LoopState {
    uint32_t passPc = 1;     // a breakpoint passed: at this PC (1: none)...
    uint64_t passCount = 0;  // ...while the count is this
    // The page the fast loop runs in: its records, those for inside an IT block (null: none
    // yet) and its address.
    const Insn* slots = nullptr;
    const Insn* itSlots = nullptr;
    uint32_t base = 0;
    bool analysed = false;  // the analysed form's fast loop (no records for IT blocks)
    uint64_t jumpBase = CodePages::kNoPage;  // branches into this page go on in the fast loop
    const Insn* from = nullptr;              // the record ThumbFast::kFlow or kObserved is for
    const Insn* told = nullptr;              // its access told the observer: served when run again
    uint32_t addr = 0;                       // kObserved's access
    uint8_t size = 0;
    bool write = false;
    uint64_t left = 0;  // what the fast loop's instructions had left when it stopped
    // What the slice's count holds beyond the part the fast loop runs (0: none; see
    // ThumbCore::runFastInParts), from which a part ending inside a run takes the rest of it.
    uint64_t rest = 0;
    // The record the slice's count runs out at inside a run (null: none), which ends the
    // loop by ThumbFast::stop until the loop ends (ThumbFast::run): its own form.
    Insn* planted = nullptr;
    const Insn* (*plantedFast)(ThumbCore&, const Insn*, uint64_t) = nullptr;
    bool ended = false;  // the fast forms stepped one by one (not threaded): the loop ended
    // The IT block the fast loop runs (ThumbFast's inBlock): which of its records run for the
    // flags as they are, its state at the IT (by which kItBlocks tells whether each record's
    // condition holds for each value of the flags), and the slice's count left after the
    // block; from the page's records to those for inside a block, in bytes; and how many
    // instructions past a block the slice must have left for it to run there (kNoPage: none
    // runs there, as the page has no records for inside one yet or the analysed loop runs).
    uint64_t itNow = 0;  // for the flags as they are (ThumbFast::Forms::blockFlags)
    uint32_t itFirst = 0;
    uint64_t itRest = 0;
    uintptr_t itOffset = 0;
    uint64_t itBeyond = CodePages::kNoPage;

    // The records for inside an IT block of the page the loop runs in (null: none yet), as the
    // page keeps them with their offset and whether a block runs (CodePage::itOffset, itBeyond).
    void setItSlots(const Insn* its, uintptr_t offset, uint64_t beyond) {
        itSlots = its;
        itOffset = offset;
        itBeyond = beyond;
    }
};

}  // namespace coremodel
