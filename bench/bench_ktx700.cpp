// Word reads at the start of the first RAM bank through the security subsystem's "pvbus_s"
// (labeller, gating filter, decoder, memory protection controller, exclusive monitor, gate)
// against the same reads from the same kind of master to the same RAM behind one decoder, in the
// same run. The IDAU behind "idau" has no regions (every address Secure); the accesses are secure
// and privileged, which the controllers' reset state passes.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/IDAU.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "models/memory/RAMDevice.h"
#include "models/subsystem/KTX700.h"
#include "runtime/ReportHandler.h"
#include "tests/support/ControllerDouble.h"
#include "tests/support/TestContexts.h"

namespace {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__KTX700;
using KDR_TQB2_QXEv8M_QKT_NMS::Component__RAMDevice;
constexpr uint64_t kBank0 = 0x20000000;
constexpr uint64_t kBankSize = 0x8000;

// A simulation with a component registry and the scheduler the children make their events on.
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

template <class F>
auto* make(F* factory, const char* name, tq::SimulationContext* context, const tq::Params& p) {
    auto* made = factory->instantiate(name, context, p);
    factory->release();
    return made;
}

struct Path {
    explicit Path(bool subsystem) {
        master.reset(static_cast<pv::BusMaster*>(
            make(pv::BusMaster_GetFactory(), "bench.master", &simulation, {})));
        if (subsystem) {
            tq::Params bag;
            bag["platform_type"] = static_cast<long long>(2);
            ktx700.reset(static_cast<Component__KTX700*>(make(
                KDR_TQB2_QXEv8M_QKT_NMS::KTX700_GetFactory(), "bench.ktx700", &simulation, bag)));
            idau.reset(static_cast<pv::IDAU<256>*>(
                make(pv::IDAU_GetFactory(), "bench.idau", &idauContext, {})));
            ktx700->findPort("idau")->connectTo(&idau->pvbus_s());
            master->pvbus_m().connectTo(ktx700->findPort("pvbus_s"));
            ktx700->init();
            ktx700->reset(0);
        } else {
            tq::Params p;
            p["size"] = static_cast<unsigned long long>(kBankSize);
            ram.reset(new Component__RAMDevice("bench.ram", &simulation, p));
            master->pvbus_m().connectTo(&decoder.slavePort());
            decoder.mapRange(kBank0, kBank0 + kBankSize - 1, 0, kBankSize - 1)
                ->connectTo(ram->findPort("pvbus"));
            ram->init();
            ram->reset(0);
        }
        generator = master->control().createTransactionGenerator();
        generator->setPrivileged(true);
        generator->setNonSecure(false);
    }
    ~Path() {
        master.reset();  // the master's channels before the hops they run through
        ktx700.reset();
        idau.reset();
        tq::details::SimulationSingletonRegistry::dropRegistry(&idauContext);
    }
    Simulation simulation;
    Simulation idauContext;  // the IDAU's bridge keeps per-context records
    pv::BusDecoder decoder{"bench.decoder"};
    std::unique_ptr<Component__RAMDevice> ram;
    std::unique_ptr<Component__KTX700> ktx700;
    std::unique_ptr<pv::IDAU<256>> idau;
    std::unique_ptr<pv::BusMaster> master;
    pv::TransactionGenerator* generator = nullptr;
};

void readLoop(benchmark::State& state, bool subsystem) {
    Path path(subsystem);
    uint32_t value = 0;
    if (!path.generator->read32(kBank0, &value)) state.SkipWithError("first read failed");
    uint64_t offset = 0;
    for (auto _ : state) {
        path.generator->read32(kBank0 + offset, &value);
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFC;  // stays on the first page
    }
}

void BM_ReadBehindOneDecoder(benchmark::State& state) { readLoop(state, false); }
void BM_ReadThroughSubsystem(benchmark::State& state) { readLoop(state, true); }

}  // namespace

BENCHMARK(BM_ReadBehindOneDecoder);
BENCHMARK(BM_ReadThroughSubsystem);
BENCHMARK(BM_ReadBehindOneDecoder);
BENCHMARK(BM_ReadThroughSubsystem);
