// The level carried by signal ports. 0 is the asserted state: outputs are raised with Set and
// lowered with Clear, and an input counts as asserted when it reads Set.
#pragma once

#include <cstdint>

namespace tq {

// Named tq::Signal::State at its users; declared here so that connector instances over it can be
// declared before the port class.
enum class SignalState : uint32_t { Set = 0, Clear = 1 };

}  // namespace tq
