// The test platform program: the real engine and start-up sequence around the test platform.
#include <systemc>

#include "analysis/plugins/AnalysisPlugins.h"
#include "remote/skiv/SKIVIPCRemoteConnection.h"
#include "remote/skivlog/SKIVLogger.h"
#include "runtime/StartupSequence.h"
#include "runtime/engine/EngineInstall.h"
#include "tests/test_platform/TestPlatform.h"

int sc_main(int argc, char* argv[]) {
    vov::installSimulationEngine(&testplatform::createTestPlatformModule);
    SKIVIPCRemoteConnection::installServer();
    SKIV2Logger::installLogger();
    analysis::installPlugins();
    return vov::programMain(argc, argv);
}
