// What a target's profiling side tells its debuggers: accesses to the resources a debugger asked
// to watch, and register hazards. The hazard record's layout belongs to the profiling interface;
// the debug servers pass its bytes on as they are.
#pragma once

#include <cstdint>

#include "host/InterfaceRegistry.h"

namespace ksnapi {

struct SKIVRegisterHazard_t {
    static constexpr uint32_t kSize = 2064;
    uint8_t bytes[kSize];
};

class SKIVProfilingCallbacks : public CAInterface {
  public:
    static constexpr const char* IFNAME() { return "ksnapi.SKIVProfilingCallbacks2"; }
    static constexpr if_rev_t IFREVISION() { return 0; }

    virtual void profileResourceAccess(const char* name, uint32_t value) = 0;
    virtual void profileRegisterHazard(const SKIVRegisterHazard_t* hazard) = 0;
};

}  // namespace ksnapi
