// Plain 4-byte writes from a generator into a memory slave behind an exclusive monitor with no
// Exclusive entry, against the same writes on the same path without the monitor, timed in the
// same run. BM_Ratio reports monitored / plain (goal: within 1.2x).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "bench/support/BestOf.h"
#include "bench/support/TlmPlatform.h"
#include "framework/pv/exclusive/PVBusExclusiveMonitor.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"

namespace {

constexpr uint64_t kRamSize = 0x100000;
constexpr uint32_t kWords = 1024;  // one loop walks 4 KiB

uint32_t identity(void*, pv::RemapRequest& request) {
    request.bothDirections = 1;
    return 0;
}

// master -> mapper -> decoder -> [monitor ->] ram
struct Path {
    using Modifier = pv::PVBusMapper<1, 1>;

    explicit Path(bool withMonitor) {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("bench.master", nullptr, {})));
        mf->release();
        auto* pf = pv::PVBusModifier_GetFactory();
        mapper.reset(static_cast<Modifier*>(pf->instantiate("bench.map", nullptr, {})));
        pf->release();
        decoder = std::make_unique<pv::BusDecoder>("bench.dec");
        ram = std::make_unique<pv::BusSlave>("bench.ram", nullptr, kRamSize, 3);
        mapper->controlPort().remap.bindFunction(nullptr, &identity);
        master->pvbus_m().connectTo(&mapper->slavePort(0));
        mapper->masterPort(0).connectTo(&decoder->slavePort());
        tq::Port* r = decoder->mapRange(0, kRamSize - 1, 0, kRamSize - 1);
        if (withMonitor) {
            monitor =
                std::make_unique<pv::PVBusExclusiveMonitor>("bench.monitor", nullptr, tq::Params());
            r->connectTo(&monitor->slavePort());
            monitor->masterPort().connectTo(&ram->pvbus_s());
        } else {
            r->connectTo(&ram->pvbus_s());
        }
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        mapper->resetPort().setValue(tq::Signal::Set);
        mapper->resetPort().setValue(tq::Signal::Clear);
        generator = master->control().createTransactionGenerator();
        generator->setMasterId(1);
        loop();
    }
    ~Path() {
        master.reset();
        mapper.reset();
        decoder.reset();
        monitor.reset();
        ram.reset();
    }
    uint64_t loop() {
        uint64_t ok = 0;
        for (uint32_t i = 0; i < kWords; ++i) ok += generator->write32(0x1000 + 4 * i, i);
        return ok;
    }

    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<Modifier> mapper;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<pv::PVBusExclusiveMonitor> monitor;
    std::unique_ptr<pv::BusSlave> ram;
    pv::TransactionGenerator* generator = nullptr;
};

Path& plain() {
    static Path* p = new Path(false);
    return *p;
}
Path& monitored() {
    static Path* p = new Path(true);
    return *p;
}

void BM_PlainWrite32(benchmark::State& state) {
    Path& p = plain();
    for (auto _ : state) benchmark::DoNotOptimize(p.loop());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PlainWrite32);

void BM_MonitoredWrite32(benchmark::State& state) {
    Path& p = monitored();
    for (auto _ : state) benchmark::DoNotOptimize(p.loop());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_MonitoredWrite32);

using benchtiming::bestNs;

// Both paths in turn within one measurement; the counter is monitored / plain.
void BM_Ratio(benchmark::State& state) {
    Path& a = plain();
    Path& b = monitored();
    if (a.loop() != kWords || b.loop() != kWords) {
        state.SkipWithError("a write failed");
        return;
    }
    double ratio = 0;
    for (auto _ : state) {
        const double tp = bestNs([&] { return a.loop(); }, 200);
        const double tm = bestNs([&] { return b.loop(); }, 200);
        ratio = tm / tp;
    }
    state.counters["monitored_over_plain"] = ratio;
}
BENCHMARK(BM_Ratio)->Iterations(3);

// The monitored writes against the same writes on a plain TLM-2 platform.
void BM_WriteOnTlm2(benchmark::State& state) {
    monitored();  // made before the kernel is elaborated for the plain platform
    benchtlm::accessLoop(state, false);
}
BENCHMARK(BM_WriteOnTlm2);
void BM_AgainstTlm2(benchmark::State& state) {
    Path& b = monitored();
    benchtlm::reportAgainstTlm(state, "exclusive monitor", false, [&] { return b.loop(); });
}
BENCHMARK(BM_AgainstTlm2)->Iterations(1);

}  // namespace
