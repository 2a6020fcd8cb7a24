// What the export layer's controller and limits need from the simulation engine: the
// scheduler the engine obtained from the controller, and the controller it was created with.
// The engine registers itself here when it is created and unregisters when destroyed.
#pragma once

namespace tq {
namespace v1_scheduler {
class SchedulerInterfaceForComponents;
}
}  // namespace tq

namespace vov {

class vov_simcontrol_if;

class SimulationEngineAccess {
public:
    // May be null: the controller gave no scheduler.
    virtual tq::v1_scheduler::SchedulerInterfaceForComponents* engineScheduler() = 0;
    virtual vov_simcontrol_if* engineController() = 0;
    virtual ~SimulationEngineAccess() = default;
};

void vov_set_simulation_engine_access(SimulationEngineAccess* engine);
// The engine; without one, writes "Fatal: " and the not-initialised message to standard
// error and ends the process with status 1.
SimulationEngineAccess& vov_simulation_engine_access();

}  // namespace vov

// The engine's scheduler interface (may be null).
tq::v1_scheduler::SchedulerInterfaceForComponents* vov_get_scheduler();
