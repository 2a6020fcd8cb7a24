// Program entry of the simulator: SystemC's own entry copies the arguments and calls sc_main.
#include <systemc>

#include "analysis/plugins/AnalysisPlugins.h"
#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"
#include "remote/skiv/SKIVIPCRemoteConnection.h"
#include "remote/skivlog/SKIVLogger.h"
#include "runtime/StartupSequence.h"
#include "runtime/engine/EngineInstall.h"
#include "runtime/engine/PlatformWrapper.h"

namespace {

// The platform's wrapper: the exported subsystem over the top's factory. Registering the
// top's description loads the core-model library; a failure there throws.
sc_core::sc_module* createPlatform(const char* moduleName) {
    tq::ComponentFactory* factory = KDR_TQB2_QXEv8M_QKT_NMS::KDR_TQB2_QXEv8M_QKT_GetFactory();
    try {
        return new vov::PlatformModule(moduleName, factory, "vov_evs_KDR_TQB2_QXEv8M_QKT");
    } catch (...) {
        factory->release();  // the wrapper that would own it was never made
        throw;
    }
}

}  // namespace

int sc_main(int argc, char* argv[]) {
    vov::installSimulationEngine(&createPlatform);
    SKIVIPCRemoteConnection::installServer();
    SKIV2Logger::installLogger();
    analysis::installPlugins();
    return vov::programMain(argc, argv);
}
