// The control protocol port ("$control"): through it a parent (or the engine's exported
// subsystem) drives a component, and the component reports back.
#pragma once

#include <map>
#include <string>

#include "framework/tq/component/SKIVTargetTable.h"
#include "framework/tq/port/ConnectorTemplates.h"
#include "framework/tq/port/Port.h"

namespace cp {
class SerializationInterface;
}
namespace ksnapi {
class CAInterface;
}

namespace tq {

class Params;
class SimulationEngine;

// SKIVMap: see SKIVTargetTable.h

class TQControlProtocol : public Port {
  public:
    static constexpr const char* kProtocolId = "ZYL::Builtin.ControlProtocol";

    TQControlProtocol();
    ~TQControlProtocol() override;

    // Behaviours in registration order. Slave: implemented by the component that publishes the
    // port; master: implemented by its parent; peer: either side.
    SlaveConnector<void(const Params&)> configure;
    SlaveConnector<void()> init;
    SlaveConnector<void()> interconnect;
    SlaveConnector<void(int)> reset;
    SlaveConnector<void(const std::string&)> loadApplicationFile;
    SlaveConnector<void(const char*, cp::SerializationInterface*)> serializeState;
    SlaveConnector<void()> interrupt;
    SlaveConnector<void()> disconnect;
    SlaveConnector<void()> terminate;
    SlaveConnector<void(SKIVMap&, const std::string&)> populateSKIVMap;
    SlaveConnector<void()> step;
    SlaveConnector<std::string(const std::string&)> getProperty;
    SlaveConnector<std::string(const std::string&)> bypass;
    MasterConnector<std::string(const std::string&)> callSimEngine;
    SlaveConnector<void()> run;
    SlaveConnector<void()> stop;
    PeerConnector<void()> idle;
    MasterConnector<void()> quit;
    SlaveConnector<void(SimulationEngine*)> setSimulationEngine;
    MasterConnector<void(const std::string&, int)> message;
    SlaveConnector<void(const std::string&, const std::string&, const std::string&)>
        setParameterAttribute;
};

}  // namespace tq
