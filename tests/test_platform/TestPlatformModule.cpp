// How the test platform meets the engine: the engine component its cores' debug interfaces
// reach, and the platform wrapper the program creates.
#include <cstdlib>

#include "runtime/engine/PlatformWrapper.h"
#include "runtime/engine/SimulationEngine.h"
#include "runtime/engine/VovSimulationContext.h"
#include "tests/test_platform/TestPlatform.h"

namespace testplatform {

tq::ComponentBase* engineComponentOf(tq::SimulationContext* context) {
    auto* engineContext = dynamic_cast<vov::SimulationContext*>(context);
    vov::SimulationEngine* engine = engineContext ? engineContext->getEngine() : nullptr;
    return engine;
}

sc_core::sc_module* createTestPlatformModule(const char* moduleName) {
    const char* device = std::getenv("QN_TEST_PLATFORM_DEVICE");
    return new vov::PlatformModule(moduleName,
                                   new TestPlatformFactory(moduleName, device && *device),
                                   "vov_evs_test_platform");
}

}  // namespace testplatform
