// Plain 4-byte reads from a generator into a memory slave through an MPAM cache that routes
// every page around itself to its downstream port, against the same reads straight into the
// memory, timed in the same run. BM_Ratio reports through-cache / plain (goal: within 1.2x).
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/BenchSimulation.h"
#include "bench/support/BestOf.h"
#include "framework/cache/MpamCacheComponent.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"

namespace {

constexpr uint64_t kRamSize = 0x100000;
constexpr uint32_t kWords = 1024;  // one loop walks 4 KiB

bench::Simulation& simulation() {
    static bench::Simulation* s = new bench::Simulation;
    return *s;
}

// master -> [cache upstream[0] .. downstream[0] ->] ram
struct Path {
    explicit Path(bool withCache) {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("bench.master", nullptr, {})));
        mf->release();
        ram = std::make_unique<pv::BusSlave>("bench.ram", nullptr, kRamSize, 3);
        if (withCache) {
            cache =
                MPAMCache::create_mpam_cache("bench.cache", &simulation(), 256, 8, 64, false, false,
                                             {}, 1, 1, tq::Params{}, nullptr, nullptr, nullptr);
            master->pvbus_m().connectTo(&cache->upstream_port(0));
            cache->downstream_port(0).connectTo(&ram->pvbus_s());
        } else {
            master->pvbus_m().connectTo(&ram->pvbus_s());
        }
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        generator = master->control().createTransactionGenerator();
        generator->setMasterId(1);
        loop();
    }
    ~Path() {
        master.reset();
        cache.reset();
        ram.reset();
    }
    uint64_t loop() {
        uint64_t ok = 0;
        uint32_t v = 0;
        for (uint32_t i = 0; i < kWords; ++i) ok += generator->read32(0x1000 + 4 * i, &v);
        return ok;
    }

    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::cache_component> cache;
    std::unique_ptr<pv::BusSlave> ram;
    pv::TransactionGenerator* generator = nullptr;
};

Path& plain() {
    static Path* p = new Path(false);
    return *p;
}
Path& cached() {
    static Path* p = new Path(true);
    return *p;
}

void BM_PlainRead32(benchmark::State& state) {
    Path& p = plain();
    for (auto _ : state) benchmark::DoNotOptimize(p.loop());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PlainRead32);

void BM_ThroughCacheRead32(benchmark::State& state) {
    Path& p = cached();
    for (auto _ : state) benchmark::DoNotOptimize(p.loop());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_ThroughCacheRead32);

using benchtiming::bestNs;

// Both paths in turn within one measurement; the counter is through-cache / plain.
void BM_Ratio(benchmark::State& state) {
    Path& a = plain();
    Path& b = cached();
    if (a.loop() != kWords || b.loop() != kWords) {
        state.SkipWithError("a read failed");
        return;
    }
    double ratio = 0;
    for (auto _ : state) {
        const double tp = bestNs([&] { return a.loop(); }, 200);
        const double tc = bestNs([&] { return b.loop(); }, 200);
        ratio = tc / tp;
    }
    state.counters["cache_over_plain"] = ratio;
}
BENCHMARK(BM_Ratio)->Iterations(3);

}  // namespace
