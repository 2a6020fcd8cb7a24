// Optional parameters of a scheduler thread that a component asks another to set up.
#pragma once

#include <cstdint>

namespace tq {

struct SchedulerThreadParameters {
    uint64_t stackSize = 0x200000;  // bytes; the only field the thread components read
};

}  // namespace tq
