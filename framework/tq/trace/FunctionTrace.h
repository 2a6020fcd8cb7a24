// The nesting level of traced calls, shared by every module of the process that connects
// through the same interface registry. Single-threaded.
#pragma once

#include <cstdint>
#include <string>

#include "host/InterfaceRegistry.h"

namespace functiontrace {

constexpr const char* kIndentationInterfaceName = "FunctionTrace::CAGlobalIndentationData";

class CAGlobalIndentationData : public ksnapi::CAInterface {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t, ksnapi::if_rev_t,
                                         ksnapi::if_rev_t*) override {
        return nullptr;
    }
    uint32_t level = 0;
};

// Finds the shared level through `object` ("FunctionTrace::CAGlobalIndentationData"), or makes
// it and registers it in the object's "ksnapi.CAInterfaceRegistry". Only the first call acts.
void connectIndentation(ksnapi::CAInterface* object);
// +n: answers the level before and raises it; 0 or -n: lowers it (not below 0) and answers the
// new level. Before connecting, the module counts on a level of its own.
uint32_t adjustIndentation(int32_t delta);
// 2 * (adjusted level + base) spaces.
std::string indentationText(int32_t delta, int32_t base);
// For tests: forget the connection of this module.
void disconnectIndentation();

}  // namespace functiontrace
