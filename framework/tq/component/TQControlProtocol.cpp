#include "framework/tq/component/TQControlProtocol.h"

namespace tq {

TQControlProtocol::TQControlProtocol() {
    setProtocolID(kProtocolId);
    reserveBehaviours(21);
    addBehaviour("configure", &configure);
    addBehaviour("init", &init);
    addBehaviour("interconnect", &interconnect);
    addBehaviour("reset", &reset);
    addBehaviour("loadApplicationFile", &loadApplicationFile);
    addBehaviour("serializeState", &serializeState);
    addBehaviour("interrupt", &interrupt);
    addBehaviour("disconnect", &disconnect);
    addBehaviour("terminate", &terminate);
    addBehaviour("populateSKIVMap", &populateSKIVMap);
    addBehaviour("step", &step);
    addBehaviour("getProperty", &getProperty);
    addBehaviour("bypass", &bypass);
    addBehaviour("callSimEngine", &callSimEngine);
    addBehaviour("run", &run);
    addBehaviour("stop", &stop);
    addBehaviour("idle", &idle);
    addBehaviour("quit", &quit);
    addBehaviour("setSimulationEngine", &setSimulationEngine);
    addBehaviour("message", &message);
    addBehaviour("setParameterAttribute", &setParameterAttribute);
}

// The connectors are members; they leave their partners as they are destroyed.
TQControlProtocol::~TQControlProtocol() = default;

}  // namespace tq
