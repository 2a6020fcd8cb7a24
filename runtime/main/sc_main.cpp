// Program entry of the simulator: SystemC's own entry copies the arguments and calls sc_main.
#include <systemc>

#include "analysis/plugins/AnalysisPlugins.h"
#include "debug/skiv/SKIVIPCRemoteConnection.h"
#include "debug/skivlog/SKIVLogger.h"
#include "runtime/StartupSequence.h"
#include "runtime/engine/EngineInstall.h"

int sc_main(int argc, char* argv[]) {
    // The platform's board comes later: until then the engine runs with no exported subsystem.
    vov::installSimulationEngine(nullptr);
    SKIVIPCRemoteConnection::installServer();
    SKIV2Logger::installLogger();
    analysis::installPlugins();
    return vov::programMain(argc, argv);
}
