// The debug interface of a bus component that has no debug model of its own: it carries only the
// component's identity and its trace sources, so that trace plug-ins and debuggers find them.
// While it exists it is the owner's debug target with the empty sub-name; the owner adds its
// trace sources after construction.
#pragma once

#include <string>

#include "framework/skiv/SKIVBase.h"

namespace tq {
class Component;
class SimulationContext;
}  // namespace tq

namespace tv {

class SKIVTraceStub : public tq::SKIVBase {
  public:
    static constexpr const char* kVersion = "11.8.59";

    SKIVTraceStub(tq::SimulationContext* context, const std::string& typeName,
                  const std::string& instanceName, tq::Component* owner);
    ~SKIVTraceStub() override;

    tq::Component* owner() const { return owner_; }

  private:
    tq::Component* owner_;
};

}  // namespace tv
