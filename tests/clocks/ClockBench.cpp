#include "tests/clocks/ClockBench.h"

namespace clocktest {

Simulation::Simulation() {
    vov_set_report_handler(vov::vov_report_handler_instance());
    controller.get_scheduler();
    scheduler = controller.mapping.get();
    interfaces.RegisterInterface("tq.ComponentRegistry", 0, &components);
    components.registerComponent("scheduler", scheduler);
}

void at(uint64_t ticks, std::function<void()> f) {
    sc_core::sc_spawn([ticks, f] {
        sc_core::wait(sc_core::sc_time::from_value(ticks));
        f();
    });
}

}  // namespace clocktest
