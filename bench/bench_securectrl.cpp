// Reads through the secure control block's bus filter to memory in an open region of the board
// map, against the same reads from the same kind of master through the same decoder to the
// same kind of slave without the filter, in the same run. Once the route is decided, filtered
// reads are meant to run at the speed of the plain path.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/TlmPlatform.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "models/protection/TQB2_SecureCtrl.h"
#include "runtime/ReportHandler.h"
#include "tests/support/TestContexts.h"

namespace {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__TQB2_SecureCtrl;
constexpr uint64_t kRamSize = 0x10000;
constexpr uint64_t kOpenBase = 0x58000000;  // open on the board map
constexpr uint64_t kReserved = 0x10800000;  // reserved, secure alias

struct Simulation : qntest::NullContext {
    Simulation() { vov_set_report_handler(vov::vov_report_handler_instance()); }
    ~Simulation() override { tq::details::SimulationSingletonRegistry::dropRegistry(this); }
};

struct Path {
    explicit Path(bool filtered) {
        pv::BusMasterFactory* masterFactory = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(
            masterFactory->instantiate("bench.master", &simulation, {})));
        masterFactory->release();
        decoder = std::make_unique<pv::BusDecoder>("bench.decoder");
        ram = std::make_unique<pv::BusSlave>("bench.ram", &simulation, kRamSize, 3);
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        tq::Port* window = decoder->mapRange(kOpenBase, kOpenBase + kRamSize - 1, 0, kRamSize - 1);
        window->connectTo(&ram->pvbus_s());
        if (filtered) {
            ctrl = std::make_unique<Component__TQB2_SecureCtrl>("bench.secure_control", &simulation,
                                                                tq::Params{});
            master->pvbus_m().connectTo(ctrl->findPort("mem_gating_filter_in"));
            ctrl->findPort("mem_gating_filter_out")->connectTo(&decoder->slavePort());
            ctrl->init();
            ctrl->reset(0);
        } else {
            master->pvbus_m().connectTo(&decoder->slavePort());
        }
        generator = master->control().createTransactionGenerator();
        generator->setPrivileged(false);
        generator->setNonSecure(true);
    }
    ~Path() {
        master.reset();
        if (ctrl) ctrl->terminate();
    }
    Simulation simulation;
    std::unique_ptr<pv::BusSlave> ram;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<Component__TQB2_SecureCtrl> ctrl;
    std::unique_ptr<pv::BusMaster> master;
    pv::TransactionGenerator* generator = nullptr;
};

void readLoop(benchmark::State& state, bool filtered) {
    Path path(filtered);
    uint32_t value = 0;
    if (!path.generator->write32(kOpenBase, 0x5A5A5A5A) ||
        !path.generator->read32(kOpenBase, &value) || value != 0x5A5A5A5A)
        state.SkipWithError("first read failed");
    // The filter is really in the path: a non-secure read of a reserved secure range fails.
    if (filtered && path.generator->read32(kReserved, &value))
        state.SkipWithError("reserved read was not refused");
    uint64_t offset = 0;
    for (auto _ : state) {
        path.generator->read32(kOpenBase + offset, &value);
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFC;  // stays on the page
    }
}

void BM_ReadWithoutFilter(benchmark::State& state) { readLoop(state, false); }
void BM_ReadThroughSecurityFilter(benchmark::State& state) { readLoop(state, true); }

// The same reads on a plain TLM-2 platform, and the component's path against them. The
// component's path is made before the kernel is elaborated for the plain platform.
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
    benchtlm::reportAgainstTlm(state, "security filter", path.generator, kOpenBase, true);
}

}  // namespace

BENCHMARK(BM_ReadWithoutFilter);
BENCHMARK(BM_ReadThroughSecurityFilter);
BENCHMARK(BM_ReadOnTlm2);
BENCHMARK(BM_AgainstTlm2)->Iterations(1);
