// The fast loop's records that end it (inside the core only).
#pragma once

#include "coremodel/ThumbInsn.h"

namespace coremodel {

struct ThumbFast {
    // Returned by a fast handler that ran its instruction and went on at PC (pc_), off the
    // page's records.
    static const Insn kLeft;
    // Returned by a fast handler that did not run its instruction (pc_ holds it): the full
    // path runs it.
    static const Insn kDeclined;
    // Returned by a fast form's step that went on at the record after (never by a fast form:
    // its threaded form finds that record).
    static const Insn kNext;
    // While an observer is attached: returned by a fast handler that changed the flow
    // (pc_ holds the target, ThumbCore::loop_.from the record), and by one whose access the
    // observer is to hear of first (pc_ holds it, loop_.from the record; it has not run).
    // Their forms go on with the loop; where the loop ends at kObserved the full path runs
    // the record.
    static const Insn kFlow;
    static const Insn kObserved;
    // Returned by a fast handler whose store left the fast lookup (a change of the running
    // page's protection): it ran, and the loop ends after it (pc_ holds the next
    // instruction, ThumbCore::loop_.from the record).
    static const Insn kStored;
    // Returned by a fast handler after which an exception is to be taken (a mask lowered, a
    // PendSV pended): it ran (pc_ holds the next instruction, ThumbCore::loop_.from the
    // record). The exception is entered there and the slice goes on in its handler where the
    // slice's count goes on after the record and the common entry takes it; else the loop
    // and the slice end after the record, as the full handler's would, for service() to.
    static const Insn kTake;
    // Returned by a branch's form whose target is off the loop's page while no observer is
    // attached (pc_ holds the target, loop_.from the record): its form goes on at the target
    // when its page can be entered as it stands (ontoPage), else the loop ends there as at
    // kLeft.
    static const Insn kCross;
    // Returned by a form that returned from an exception (pc_ holds the instruction returned
    // to, loop_.from the record), where nothing but the return left the fast lookup and the
    // slice goes on: the loop goes on there when its page's answer for the mode returned to is
    // known, else it ends there as at kLeft.
    static const Insn kResumed;
    // Tells the observer of the change of flow kFlow was returned for, unless it went on
    // at the next instruction.
    static void reportFlow(ThumbCore& core);
    // The fast loop stops inside the IT block it runs, at the record `left` counts (inBlock:
    // the block's records from there): sets the block's state there and returns the slice's
    // count left, that record included.
    static uint64_t leftInBlock(ThumbCore& core, uint64_t left);
    // A branch's target off the page the loop runs in: its page where that is a recent one
    // whose answers hold as they stand (not stale, no breakpoint, known to run whole in the
    // current state), else null (the loop ends there and the run loop looks at the page).
    // takePage makes it the loop's and the fast lookup's and returns the target's record,
    // once its runs are counted (CodePage::settle). Inline in kCross's form (ThumbFast.cpp),
    // which has no frame then.
    static inline CodePage* ontoPage(ThumbCore& core, uint32_t target);
    static inline const Insn* takePage(ThumbCore& core, CodePage* page, uint32_t target);
    // The fast form of a record that has none: ends the fast loop there, the record not run.
    static const Insn* leave(ThumbCore& core, const Insn* insn, uint64_t left);
    // Runs the fast forms from `first` (a record of the current page) while the slice's
    // `budget` lasts; returns the record the loop stopped at, core.loop_.left what the
    // budget has left there (a record declined counted, as run).
    //
    // The count: a fast form is passed what the budget has left after the end of the
    // straight run its record is in (Insn::run), so that nothing is counted inside a run:
    // the budget left at a record is `left + insn->run`. The run is taken off where the
    // loop enters it (Forms::enter: the loop's start, a branch's target, the record after
    // one, the end of an IT block); every way out of the loop in the middle of a run gives
    // back the run's records from there on (leave). A run longer than the budget left has
    // its record where the budget ends stop the loop (runOut).
    static const Insn* run(ThumbCore& core, const Insn* first, uint64_t budget);
    // Entering a run the budget does not hold: where the slice's count beyond the piece
    // (ThumbCore::loop_.rest) holds the rest of the run, the piece takes it from there and the
    // whole run runs; else `left` runs from `insn` on, then the loop stops (the record there,
    // runsOutAt's, runs `stop` until run() ends).
    static const Insn* runOut(ThumbCore& core, const Insn* insn, uint64_t left);
    // The record `left` on from `insn` in its run (which holds more than `left` records).
    static const Insn* runsOutAt(ThumbCore& core, const Insn* insn, uint64_t left);
    static const Insn* stop(ThumbCore& core, const Insn* insn, uint64_t left);
    // After the page's record `at` of `slots` (its plain records), at `pc`, was decoded: a
    // branch to its own page gets the form that finds its target's record by the target
    // alone; a flag setter and a conditional branch right after it get one form for both (it
    // runs the setter alone while the branch's record does not hold its own form).
    static void fuse(Insn* slots, unsigned at, uint32_t pc);
    // After the record `at` of a page's records for inside IT blocks (`block`) was decoded:
    // an IT before it (of the page's plain records, `slots`) whose block is a few register
    // records that set no flags gets one form for the IT and its block.
    static void fuseBlock(Insn* slots, const Insn* block, unsigned at);
    // The fast forms' building blocks and the table of them (ThumbFastForms.h); the integer
    // forms and the table's making (ThumbFast.cpp).
    struct Forms;
    struct Entry;
    struct Table;
    struct Handlers;
};

}  // namespace coremodel
