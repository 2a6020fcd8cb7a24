#pragma once
// The simulation phases the owner announces, one event source each.
#include <cstdint>

namespace orvi {
namespace r0master {

enum OrviSimPhase : int32_t {
    ORVI_SIM_PHASE_INITIAL_PLUGIN_LOADING_COMPLETE = 0,
    ORVI_SIM_PHASE_INSTANTIATE_ENTER = 1,
    ORVI_SIM_PHASE_INSTANTIATE = 2,
    ORVI_SIM_PHASE_INSTANTIATE_LEAVE = 3,
    ORVI_SIM_PHASE_INIT_ENTER = 4,
    ORVI_SIM_PHASE_INIT = 5,
    ORVI_SIM_PHASE_INIT_LEAVE = 6,
    ORVI_SIM_PHASE_BEFORE_END_OF_ELABORATION = 7,
    ORVI_SIM_PHASE_END_OF_ELABORATION = 8,
    ORVI_SIM_PHASE_INITIAL_RESET_ENTER = 9,
    ORVI_SIM_PHASE_INITIAL_RESET = 10,
    ORVI_SIM_PHASE_INITIAL_RESET_LEAVE = 11,
    ORVI_SIM_PHASE_START_OF_SIMULATION = 12,
    ORVI_SIM_PHASE_RESET_ENTER = 13,
    ORVI_SIM_PHASE_RESET = 14,
    ORVI_SIM_PHASE_RESET_LEAVE = 15,
    ORVI_SIM_PHASE_END_OF_SIMULATION = 16,
    ORVI_SIM_PHASE_TERMINATE_ENTER = 17,
    ORVI_SIM_PHASE_TERMINATE = 18,
    ORVI_SIM_PHASE_TERMINATE_LEAVE = 19,
};
constexpr int32_t kOrviSimPhaseCount = 20;

// The phase's event source name and description; "Invalid simulation phase" for other numbers.
const char* orviSimPhaseName(int32_t phase);
const char* orviSimPhaseDescription(int32_t phase);

}  // namespace r0master
}  // namespace orvi
