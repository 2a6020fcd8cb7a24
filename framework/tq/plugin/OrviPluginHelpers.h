#pragma once
// How framework objects reach the process's global Orvi connection.
#include "host/InterfaceRegistry.h"

namespace orvi {
namespace r0master {
class OrviConnectionInterface;
}
}  // namespace orvi

namespace tq {

// Answered by the simulation's interface object as "tq.CAOrviInterface".
class CAOrviInterface : public ksnapi::CAInterface {
  public:
    static constexpr const char* kInterfaceName = "tq.CAOrviInterface";
    static constexpr ksnapi::if_rev_t kRevision = 0;
    // The global instance's connection interface, or null.
    virtual orvi::r0master::OrviConnectionInterface* getGlobalOrviInterface() = 0;
};

// Null for a null object, an object without "tq.CAOrviInterface", or no global instance.
orvi::r0master::OrviConnectionInterface* getGlobalOrviInterface(ksnapi::CAInterface* simulation);

}  // namespace tq
