// The DMA controller copying 64 KiB memory to memory (word items, 4-word bursts, a chain of
// sixteen 4 KiB linked-list items) against a transaction generator doing the same word reads
// and writes, four reads then four writes, through an identical bus path (master, mapper,
// decoder, memory slave). The controller's budget is set high enough that the whole copy runs
// inside the enabling register write, so both sides measure bus work and engine overhead only;
// BM_Ratio times both in the same run (goal: the controller within 2x of the generator).
// BM_DmaCopy64KTimed is the same copy with the default budget on a running clock: 160 batches
// through the timer child's scheduler thread. BM_Ratio also prints both against a plain TLM-2
// platform doing the same accesses (initiator, router, memory, b_transport).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <systemc>

#include "bench/support/BestOf.h"
#include "bench/support/TlmPlatform.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/tq/clock/ClockDivider.h"
#include "framework/tq/clock/MasterClock.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "host/InterfaceRegistry.h"
#include "models/dma/SQ558_DMAC.h"
#include "tests/support/SchedulerContext.h"

namespace {

using Dmac = KDR_TQB2_QXEv8M_QKT_NMS::Component__SQ558_DMAC;
using Modifier = pv::PVBusMapper<1, 1>;

constexpr uint64_t kRamSize = 0x100000;
constexpr uint32_t kSource = 0x00000, kDestination = 0x20000, kItems = 0x80000;
constexpr uint32_t kBytes = 64 * 1024;
constexpr uint32_t kWords = kBytes / 4;
constexpr uint32_t kItemWords = 1024;
// Word items, 4-word bursts on both sides, both addresses incrementing.
constexpr uint32_t kControl = kItemWords | 1u << 12 | 1u << 15 | 2u << 18 | 2u << 21 | 3u << 26;

// The context holds the scheduler mapping on the SystemC kernel, found by the controller's timer as
// "scheduler".
using Simulation = qntest::SchedulerContext;

uint32_t identity(void*, pv::RemapRequest& request) {
    request.bothDirections = 1;
    return 0;
}

// Mapper, decoder and memory behind one master port.
struct Path {
    explicit Path(const char* name, tq::Port& masterPort) {
        auto* pf = pv::PVBusModifier_GetFactory();
        mapper.reset(
            static_cast<Modifier*>(pf->instantiate(std::string(name) + ".map", nullptr, {})));
        pf->release();
        decoder = std::make_unique<pv::BusDecoder>(std::string(name) + ".dec");
        ram = std::make_unique<pv::BusSlave>(std::string(name) + ".ram", nullptr, kRamSize, 3);
        mapper->controlPort().remap.bindFunction(nullptr, &identity);
        masterPort.connectTo(&mapper->slavePort(0));
        mapper->masterPort(0).connectTo(&decoder->slavePort());
        decoder->mapRange(0, kRamSize - 1, 0, kRamSize - 1)->connectTo(&ram->pvbus_s());
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        mapper->resetPort().setValue(tq::Signal::Set);
        mapper->resetPort().setValue(tq::Signal::Clear);
    }
    std::unique_ptr<Modifier> mapper;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<pv::BusSlave> ram;
};

struct Generator {
    Generator() {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("gen.master", nullptr, {})));
        mf->release();
        path = std::make_unique<Path>("gen", master->pvbus_m());
        generator = master->control().createTransactionGenerator();
        for (uint32_t i = 0; i < kWords; ++i) generator->write32(kSource + 4 * i, i * 2654435761u);
    }
    // The controller's pattern: four reads, then four writes.
    uint64_t copy() {
        uint32_t burst[4];
        for (uint32_t i = 0; i < kWords; i += 4) {
            for (uint32_t k = 0; k < 4; ++k) generator->read32(kSource + 4 * (i + k), &burst[k]);
            for (uint32_t k = 0; k < 4; ++k)
                generator->write32(kDestination + 4 * (i + k), burst[k]);
        }
        uint32_t last = 0;
        generator->read32(kDestination + kBytes - 4, &last);
        return last;
    }
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<Path> path;
    pv::TransactionGenerator* generator = nullptr;
};

// The same accesses on the TLM-2 platform.
struct TlmCopy {
    TlmCopy() : platform("tlm", {{0, kRamSize}}) {}
    uint64_t copy() {
        benchtlm::Initiator& i0 = platform.initiator;
        uint32_t burst[4];
        for (uint32_t i = 0; i < kWords; i += 4) {
            for (uint32_t k = 0; k < 4; ++k) i0.read32(kSource + 4 * (i + k), &burst[k]);
            for (uint32_t k = 0; k < 4; ++k) i0.write32(kDestination + 4 * (i + k), burst[k]);
        }
        uint32_t last = 0;
        i0.read32(kDestination + kBytes - 4, &last);
        return last;
    }
    benchtlm::Platform platform;
};

Simulation& simulation() {
    static Simulation* s = new Simulation();
    return *s;
}

// One controller on its own bus path and memory. `timed`: the default budget of 256 units a
// batch, the timer child on a 1 MHz clock, the kernel run until the copy is done.
struct Controller {
    explicit Controller(bool timed_) : timed(timed_) {
        tq::Params p;
        if (!timed) p["max_transfer"] = "2147483647";
        const std::string name = timed ? "timed" : "dma";
        dma = std::make_unique<Dmac>(name.c_str(), &simulation(), p);
        path = std::make_unique<Path>(name.c_str(), *dma->findPort("pvbus0_m"));
        if (timed) {
            tq::Params rate;
            rate["mul"] = "1000000";
            master = std::make_unique<tq::MasterClock>(name + ":clock", &simulation());
            divider = std::make_unique<tq::ClockDivider>(name + ":div", &simulation(), rate);
            divider->findPort("clk_in")->connectTo(master->findPort("clk_out"));
            dma->findPort("clk_in")->connectTo(divider->findPort("clk_out"));
        }
        dma->init();
        dma->reset(0);
        // Source words and the item chain, straight into the controller's memory.
        for (uint32_t i = 0; i < kWords; ++i) poke(kSource + 4 * i, i * 2654435761u);
        const uint32_t items = kWords / kItemWords;
        for (uint32_t n = 1; n < items; ++n) {
            const uint32_t at = kItems + 16 * (n - 1);
            poke(at + 0, kSource + 4 * kItemWords * n);
            poke(at + 4, kDestination + 4 * kItemWords * n);
            poke(at + 8, n + 1 < items ? at + 16 : 0);
            poke(at + 12, kControl);
        }
    }
    void poke(uint32_t address, uint32_t value) {
        uint64_t limit = 0;
        uint8_t* p = path->ram->getWriteStorage(address, &limit);
        if (p) std::memcpy(p, &value, 4);
    }
    uint32_t peek(uint32_t address) {
        uint64_t limit = 0;
        const uint8_t* p = path->ram->getReadStorage(address, &limit);
        uint32_t v = 0;
        if (p) std::memcpy(&v, p, 4);
        return v;
    }
    uint64_t copy() {
        // Disabling and enabling the controller drops the timer the last copy left set.
        dma->writeRegister(0x030, 0);
        dma->writeRegister(0x030, 1);
        dma->writeRegister(0x100, kSource);
        dma->writeRegister(0x104, kDestination);
        dma->writeRegister(0x108, kItems);
        dma->writeRegister(0x10C, kControl);
        dma->writeRegister(0x110, 1);  // memory to memory, enabled: the (first batch of the) copy
        while (timed && dma->readRegister(0x01C) != 0)
            sc_core::sc_start(sc_core::sc_time(256, sc_core::SC_US));
        return peek(kDestination + kBytes - 4) + dma->readRegister(0x01C);
    }
    bool timed;
    std::unique_ptr<Dmac> dma;
    std::unique_ptr<Path> path;
    std::unique_ptr<tq::MasterClock> master;
    std::unique_ptr<tq::ClockDivider> divider;
};

Generator& generator() {
    static Generator* g = new Generator();
    return *g;
}
Controller& controller() {
    static Controller* c = new Controller(false);
    return *c;
}
Controller& timedController() {
    static Controller* c = new Controller(true);
    return *c;
}

// Everything is made before anything starts the kernel: every benchmark asks for it first.
TlmCopy& tlmCopy() {
    static TlmCopy* t = [] {
        generator();
        controller();
        timedController();
        auto* made = new TlmCopy();
        benchtlm::Platform::elaborate();
        for (uint32_t i = 0; i < kWords; ++i) {
            const uint32_t v = i * 2654435761u;
            std::memcpy(&made->platform.memories[0]->bytes[kSource + 4 * i], &v, 4);
        }
        return made;
    }();
    return *t;
}

void BM_GeneratorCopy64K(benchmark::State& state) {
    tlmCopy();
    Generator& g = generator();
    for (auto _ : state) benchmark::DoNotOptimize(g.copy());
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_GeneratorCopy64K);

void BM_DmaCopy64K(benchmark::State& state) {
    tlmCopy();
    Controller& c = controller();
    if (c.copy() != generator().copy()) {
        state.SkipWithError("the copy is wrong");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(c.copy());
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_DmaCopy64K);

// The same copy in batches against SystemC time: what a copy costs on the running platform.
void BM_DmaCopy64KTimed(benchmark::State& state) {
    tlmCopy();
    Controller& c = timedController();
    if (c.copy() != generator().copy()) {
        state.SkipWithError("the copy is wrong");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(c.copy());
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_DmaCopy64KTimed);

using benchtiming::bestNs;

void BM_Ratio(benchmark::State& state) {
    TlmCopy& t = tlmCopy();
    Generator& g = generator();
    Controller& c = controller();
    if (g.copy() != c.copy() || t.copy() != g.copy()) {
        state.SkipWithError("the copies disagree");
        return;
    }
    double ratio = 0, dmaVsTlm = 0, generatorVsTlm = 0;
    for (auto _ : state) {
        const double dma = bestNs([&] { return c.copy(); }, 20);
        const double gen = bestNs([&] { return g.copy(); }, 20);
        const double plain = bestNs([&] { return t.copy(); }, 20);
        ratio = dma / gen;
        dmaVsTlm = dma / plain;
        generatorVsTlm = gen / plain;
    }
    state.counters["dma_vs_generator"] = ratio;
    state.counters["dma_vs_tlm"] = dmaVsTlm;
    state.counters["generator_vs_tlm"] = generatorVsTlm;
    std::printf("ratio controller/generator, 64 KiB copy: %.2f (goal <= 2)\n", ratio);
    std::printf("ratio controller/TLM-2 router, 64 KiB copy: %.2f\n", dmaVsTlm);
    std::printf("ratio generator/TLM-2 router, 64 KiB copy: %.2f\n", generatorVsTlm);
}
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace
