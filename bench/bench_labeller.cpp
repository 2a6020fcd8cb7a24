// Reads through the IDAU labeller to a memory slave, on a page that lies inside one IDAU region
// (labelled once, in its route), against the same reads from the same kind of master straight
// to the same kind of slave, in the same run. Such pages are meant to pass at full speed.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/support/TlmPlatform.h"
#include "framework/pv/mapper/IDAU.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "models/protection/LabellerIdauSecurity.h"
#include "tests/support/TestContexts.h"

namespace {

using KDR_TQB2_QXEv8M_QKT_NMS::Component__LabellerIdauSecurity;
constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kPage = 0x2000;  // inside region 0 (0 .. 0x3FFF)

// A simulation with a component registry, which the IDAU's bridge shares its caches through.
using Simulation = qntest::RegistryContext;

struct Path {
    explicit Path(bool labelled) {
        pv::BusMasterFactory* masterFactory = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(
            masterFactory->instantiate("bench.master", &simulation, {})));
        masterFactory->release();
        ram = std::make_unique<pv::BusSlave>("bench.ram", &simulation, kRamSize, 3);
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        if (labelled) {
            tq::Params regions;
            regions["NUM_IDAU_REGION"] = "2";
            const char* fields[2][3] = {{"1", "0", "16383"}, {"0", "16384", "1048575"}};
            for (uint32_t i = 0; i < 2; ++i) {
                using Unit = pv::IDAU<256>;
                regions[Unit::regionParameterName(i, ".ENABLE")] = fields[i][0];
                regions[Unit::regionParameterName(i, ".NSC")] = "0";
                regions[Unit::regionParameterName(i, ".EXEMPT")] = "0";
                regions[Unit::regionParameterName(i, ".BADDR")] = fields[i][1];
                regions[Unit::regionParameterName(i, ".LADDR")] = fields[i][2];
            }
            pv::IDAUFactory<256>* idauFactory = pv::IDAU_GetFactory();
            idau.reset(static_cast<pv::IDAU<256>*>(
                idauFactory->instantiate("bench.idau", &simulation, regions)));
            idauFactory->release();
            labeller = std::make_unique<Component__LabellerIdauSecurity>("bench.labeller",
                                                                         &simulation, tq::Params());
            master->pvbus_m().connectTo(labeller->findPort("pvbus_s"));
            labeller->findPort("pvbus_m")->connectTo(&ram->pvbus_s());
            labeller->findPort("idau")->connectTo(&idau->pvbus_s());
            idau->invalidate_region().connectTo(labeller->findPort("idau_invalidate_region"));
            labeller->init();
        } else {
            master->pvbus_m().connectTo(&ram->pvbus_s());
        }
        generator = master->control().createTransactionGenerator();
    }
    ~Path() {
        master.reset();
        if (labeller) labeller->terminate();
    }
    Simulation simulation;
    std::unique_ptr<pv::IDAU<256>> idau;
    std::unique_ptr<pv::BusSlave> ram;
    std::unique_ptr<Component__LabellerIdauSecurity> labeller;
    std::unique_ptr<pv::BusMaster> master;
    pv::TransactionGenerator* generator = nullptr;
};

void readLoop(benchmark::State& state, bool labelled) {
    Path path(labelled);
    uint32_t value = 0;
    if (!path.generator->read32(kPage, &value)) state.SkipWithError("first read failed");
    uint64_t offset = 0;
    for (auto _ : state) {
        path.generator->read32(kPage + offset, &value);
        benchmark::DoNotOptimize(value);
        offset = (offset + 4) & 0xFFC;  // stays on the page
    }
}

void BM_ReadStraightToRam(benchmark::State& state) { readLoop(state, false); }
void BM_ReadThroughLabeller(benchmark::State& state) { readLoop(state, true); }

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
    benchtlm::reportAgainstTlm(state, "labeller", path.generator, kPage, true);
}

}  // namespace

BENCHMARK(BM_ReadStraightToRam);
BENCHMARK(BM_ReadThroughLabeller);
BENCHMARK(BM_ReadOnTlm2);
BENCHMARK(BM_AgainstTlm2)->Iterations(1);
