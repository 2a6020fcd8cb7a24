/*
 * Spawns a SystemC thread that holds its own copy of the function, waits the given ticks and then
 * calls it.
 */
#include "tests/clocks/ClockBench.h"

namespace clocktest {

void at(uint64_t ticks, std::function<void()> f) {
    sc_core::sc_spawn([ticks, f] {
        sc_core::wait(sc_core::sc_time::from_value(ticks));
        f();
    });
}

}  // namespace clocktest
