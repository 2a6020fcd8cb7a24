// Reads through the memory protection controller to a memory slave, on a page whose blocks
// are all secure (one decision kept with the route), against the same reads from the same kind
// of master straight to the same kind of slave, in the same run. Such pages are meant to pass
// at full speed.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/TlmPlatform.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "models/protection/QUBIS_MemoryProtectionController.h"
#include "runtime/ReportHandler.h"
#include "tests/support/ControllerDouble.h"
#include "tests/support/TestContexts.h"

namespace {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__QUBIS_MemoryProtectionController;
constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kPage = 0x2000;

// A simulation with a component registry and the scheduler, which the controller's lock event
// is made on.
struct Simulation : qntest::RegistryContext {
    Simulation() {
        vov_set_report_handler(vov::vov_report_handler_instance());
        registerScheduler(controller().get_scheduler());
    }
    // One scheduler mapping for the process.
    static qntest::SchedulerControllerDouble& controller() {
        static auto* c = new qntest::SchedulerControllerDouble;
        return *c;
    }
};

struct Path {
    explicit Path(bool protectedPath) {
        pv::BusMasterFactory* masterFactory = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(
            masterFactory->instantiate("bench.master", &simulation, {})));
        masterFactory->release();
        ram = std::make_unique<pv::BusSlave>("bench.ram", &simulation, kRamSize, 3);
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        if (protectedPath) {
            tq::Params p;
            p["BLK_CFG"] = int64_t(3);
            p["BLK_MAX"] = int64_t(127);  // 1 MiB guarded, all secure after reset
            mpc = std::make_unique<Component__QUBIS_MemoryProtectionController>("bench.mpc",
                                                                                &simulation, p);
            master->pvbus_m().connectTo(mpc->findPort("pvbus_s"));
            mpc->findPort("pvbus_m")->connectTo(&ram->pvbus_s());
            mpc->init();
            mpc->reset(0);
        } else {
            master->pvbus_m().connectTo(&ram->pvbus_s());
        }
        generator = master->control().createTransactionGenerator();
        generator->setPrivileged(true);
        generator->setNonSecure(false);
    }
    ~Path() {
        master.reset();
        if (mpc) mpc->terminate();
    }
    Simulation simulation;
    std::unique_ptr<pv::BusSlave> ram;
    std::unique_ptr<Component__QUBIS_MemoryProtectionController> mpc;
    std::unique_ptr<pv::BusMaster> master;
    pv::TransactionGenerator* generator = nullptr;
};

void readLoop(benchmark::State& state, bool protectedPath) {
    Path path(protectedPath);
    uint32_t value = 0;
    if (!path.generator->write32(kPage, 0x5A5A5A5A) || !path.generator->read32(kPage, &value) ||
        value != 0x5A5A5A5A)
        state.SkipWithError("first read failed");
    if (protectedPath) {
        // The controller is really in the path: a non-secure read of the page reads zeros.
        path.generator->setNonSecure(true);
        if (!path.generator->read32(kPage, &value) || value != 0)
            state.SkipWithError("non-secure read was not refused");
        path.generator->setNonSecure(false);
    }
    uint64_t offset = 0;
    for (auto _ : state) {
        path.generator->read32(kPage + offset, &value);
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFC;  // stays on the page
    }
}

void BM_ReadStraightToRam(benchmark::State& state) { readLoop(state, false); }
void BM_ReadThroughMemoryProtectionController(benchmark::State& state) { readLoop(state, true); }

// The same reads on a plain TLM-2 platform, and the component's path against them. The
// controller's path is made before the kernel is elaborated for the plain platform.
Path& keptPath() {
    static Path* path = new Path(true);
    return *path;
}
void BM_ReadOnTlm2(benchmark::State& state) {
    keptPath();
    benchtlm::accessLoop(state, true);
}
void BM_AgainstTlm2(benchmark::State& state) {
    Path& path = keptPath();
    benchtlm::reportAgainstTlm(state, "memory protection controller", path.generator, kPage, true);
}

}  // namespace

BENCHMARK(BM_ReadStraightToRam);
BENCHMARK(BM_ReadThroughMemoryProtectionController);
BENCHMARK(BM_ReadOnTlm2);
BENCHMARK(BM_AgainstTlm2)->Iterations(1);
