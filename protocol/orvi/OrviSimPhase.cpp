/*
 * Maps a simulation phase number to its name and its description. Both lookups index one constant
 * table after the same range check, and both answer a number outside the table with the same fixed
 * text. There is no state that changes, so calls may come in any order and from several threads at
 * once.
 */
#include "protocol/orvi/OrviSimPhase.h"

namespace orvi {
namespace r0master {

namespace {
// Both members point to string literals, so a row owns nothing and needs no cleanup.
struct PhaseText {
    const char* name;
    const char* description;
};
// The row position is the phase number: row 0 is the end of initial plugin loading, row 5 is
// ORVI_SIM_PHASE_INIT, row 19 is ORVI_SIM_PHASE_TERMINATE_LEAVE. A row that is inserted, removed
// or moved therefore shifts the meaning of the numbers after it, and has to go along with the
// phase numbering and kOrviSimPhaseCount. The explicit array size catches only surplus rows at
// compile time; with too few, the remaining rows would hold null pointers, which the lookups would
// return as they are.
const PhaseText kPhases[kOrviSimPhaseCount] = {
    {"ORVI_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE",
     "Called just after all plugins have been loaded on simulator start up. This is the first "
     "place where plugins can discover the presence of other plugin instances. Not that plugins "
     "can be loaded and unloaded dynamically any time later. This callback is only called once "
     "after initial plugin loaded completed."},
    {"ORVI_SIM_PHASE_INSTANTIATE_ENTER",
     "Called before ORVI_SIM_PHASE_INSTANTIATE. No component instances are created yet at this "
     "time."},
    {"ORVI_SIM_PHASE_INSTANTIATE",
     "Called as part of the system instantiation phase. This is where are component instances are "
     "created. Other components may or may not have been instantiated during this phase. Plugins "
     "can use this step to emulate instantiating themselves at the same point in time as "
     "components."},
    {"ORVI_SIM_PHASE_INSTANTIATE_LEAVE",
     "Called just after ORVI_SIM_PHASE_INSTANTIATE. Called just after all components instances "
     "have been instantiated. All component instances are usually connected, but they are not yet "
     "initialized."},
    {"ORVI_SIM_PHASE_INIT_ENTER",
     "Called just before ORVI_SIM_PHASE_INIT. Called before init() of all components. Connections "
     "to other components are already established, but other components are not yet initialized."},
    {"ORVI_SIM_PHASE_INIT",
     "Called as part of the init() phase of the initialization of all components. A component "
     "would typically initialize itself here. Other components may or may not be initialized yet "
     "(in the sense of init())."},
    {"ORVI_SIM_PHASE_INIT_LEAVE",
     "Called just after ORVI_SIM_PHASE_INIT. Called after init() of all components. Other "
     "components are already initialized (in the sense of init()). This is the earliest point in "
     "time where all event sources of all components can be discovered."},
    {"ORVI_SIM_PHASE_BEFORE_END_OF_ELABORATION",
     "Called just after ORVI_SIM_PHASE_INIT_LEAVE. In SystemC contexts this is always called in "
     "before_end_of_elaboration(). This is also called in non-SystemC contexts."},
    {"ORVI_SIM_PHASE_END_OF_ELABORATION",
     "Called just after ORVI_SIM_PHASE_BEFORE_END_OF_ELABORATION. In SystemC contexts this is "
     "always called in end_of_elaboration(). This is also called in non-SystemC contexts."},
    {"ORVI_SIM_PHASE_INITIAL_RESET_ENTER", "Called just before ORVI_SIM_INITIAL_PHASE_RESET."},
    {"ORVI_SIM_PHASE_INITIAL_RESET",
     "Called as part of the the very first reset() phase of components. This is just called once "
     "after init()."},
    {"ORVI_SIM_PHASE_INITIAL_RESET_LEAVE", "Called just after ORVI_SIM_PHASE_INITIAL_RESET."},
    {"ORVI_SIM_PHASE_START_OF_SIMULATION",
     "Called just after ORVI_SIM_PHASE_INITIAL_RESET_LEAVE. In SystemC contexts this is always "
     "called in start_of_simulation(). This is also called in non-SystemC contexts."},
    {"ORVI_SIM_PHASE_RESET_ENTER", "Called just before ORVI_SIM_PHASE_RESET."},
    {"ORVI_SIM_PHASE_RESET",
     "Called as part of the reset() phase of components. This is called for every simulation reset "
     "(not hardware reset), except for the very first one (see ORVI_SIM_PHASE_INITIAL_RESET for "
     "the first invocation of reset() after init()). To get the semantics of component reset() "
     "ORVI_SIM_PHASE_INITIAL_RESET and ORVI_SIM_PHASE_RESET must be combined."},
    {"ORVI_SIM_PHASE_RESET_LEAVE", "Called just after ORVI_SIM_PHASE_RESET."},
    {"ORVI_SIM_PHASE_END_OF_SIMULATION",
     "Called just before ORVI_SIM_PHASE_TERMINATE_ENTER. In SystemC contexts this is always called "
     "in end_of_simulation(). This is also called in non-SystemC contexts."},
    {"ORVI_SIM_PHASE_TERMINATE_ENTER",
     "Called just before ORVI_SIM_PHASE_TERMINATE. This is the last chance to access components "
     "before the terminate() phase is called on components. This is generally the last chance to "
     "access components in a safe way."},
    {"ORVI_SIM_PHASE_TERMINATE", "Called as part of the terminate() phase of components."},
    {"ORVI_SIM_PHASE_TERMINATE_LEAVE",
     "Called just after ORVI_SIM_PHASE_LEAVE. As components may already have freed their resources "
     "it is not safe to access other components from this callback."},
};
// Stands in for both the name and the description, so a caller that must detect a bad number
// should check the range itself or compare the text, and not test for null.
const char* const kInvalidPhase = "Invalid simulation phase";
}  // namespace

// The number is signed, so both ends are checked, and the checks run before the table is read: -1
// fails the first and kOrviSimPhaseCount fails the second, and both give kInvalidPhase. The
// returned text has static storage; the caller may keep the pointer and must not free it.
const char* orviSimPhaseName(int32_t phase) {
    return phase >= 0 && phase < kOrviSimPhaseCount ? kPhases[phase].name : kInvalidPhase;
}

// Follows the same range rule and pointer lifetime as orviSimPhaseName, so for one number the two
// results are either both from the same row or both the invalid text.
const char* orviSimPhaseDescription(int32_t phase) {
    return phase >= 0 && phase < kOrviSimPhaseCount ? kPhases[phase].description : kInvalidPhase;
}

}  // namespace r0master
}  // namespace orvi
