// The processor's test platform program: the real engine and start-up sequence around it.
#include <systemc>

#include "analysis/plugins/AnalysisPlugins.h"
#include "remote/skiv/SKIVIPCRemoteConnection.h"
#include "remote/skivlog/SKIVLogger.h"
#include "runtime/StartupSequence.h"
#include "runtime/engine/EngineInstall.h"
#include "tests/core_platform/CorePlatform.h"

int sc_main(int argc, char* argv[]) {
    vov::installSimulationEngine(&coreplatform::createCorePlatformModule);
    SKIVIPCRemoteConnection::installServer();
    SKIV2Logger::installLogger();
    analysis::installPlugins();
    return vov::programMain(argc, argv);
}
