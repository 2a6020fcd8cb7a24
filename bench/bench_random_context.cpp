// A 4-byte read through the random-context generator that FastRAM serves (a memory copy and no
// transaction), against a plain memcpy from the same slab (into a register, and into the
// caller's buffer as the read does): once through the generator interface
// and once through the generator's own class (the served path is inline in both); and, for
// scale, the same read served by a memory slave through the master's cached channel.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/pv/slave/FastRAM.h"
#include "framework/tq/component/SimulationContext.h"

namespace {

// Keeps the bytes read: each iteration really loads them. (GCC 12 drops the load feeding
// benchmark::DoNotOptimize, whose memory-or-register operand it may place in memory, so a
// memcpy measured that way measures nothing.)
inline void keep(uint32_t& v) { asm volatile("" : "+r"(v)); }

constexpr uint64_t kBase = 0x80000000;
constexpr uint64_t kSpan = 0x10000;  // walked 4 bytes at a time

class NullContext : public tq::SimulationContext {
  public:
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return nullptr; }
};

// A master with FastRAM on (one allocated slab at kBase, every master enabled), wired to a
// memory slave for the bus case. The FastRAM singleton reads FastRAM.cfg when the first master
// is made, from a directory of its own.
struct Bench {
    explicit Bench(bool fastRam) : ram("bench.ram", &context, kSpan, 3) {
        char cwd[PATH_MAX];
        char dir[] = "/tmp/qn_bench_random_XXXXXX";
        const bool moved = fastRam && getcwd(cwd, sizeof cwd) && mkdtemp(dir) && chdir(dir) == 0;
        if (moved) {
            if (FILE* f = std::fopen("FastRAM.cfg", "wb")) {
                std::fputs("A\n+ 80000000 4000000\nM ALL\n", f);
                std::fclose(f);
            }
            setenv("TARVEX_FASTRAM", "1", 1);
        }
        auto* factory = pv::BusMaster_GetFactory();
        master.reset(
            static_cast<pv::BusMaster*>(factory->instantiate("bench.master", &context, {})));
        factory->release();
        if (moved) {
            unsetenv("TARVEX_FASTRAM");
            std::remove("FastRAM.cfg");
            if (chdir(cwd) == 0) rmdir(dir);
        }
        master->pvbus_m().connectTo(&ram.pvbus_s());
        ram.setAccess(0, kSpan, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        generator = master->control().createRandomContextTransactionGenerator();
    }
    ~Bench() { master.reset(); }

    NullContext context;
    pv::BusSlave ram;
    std::unique_ptr<pv::BusMaster> master;
    pv::RandomContextTransactionGenerator* generator = nullptr;
    const pv::TransactionAttributes attributes;
};

// The host memory of the slab at kBase, made by another master's read; null (and the
// benchmark skipped) when FastRAM is not set up.
const uint8_t* slabMemory(benchmark::State& state, Bench& b) {
    FastRAM::BusMaster* fastRam = b.master->fastRam();
    FastRAM::DMI::Master other;
    uint32_t v = 0;
    if (!fastRam || !fastRam->fastRamRead(kBase, 4, &v, &other)) {
        state.SkipWithError("FastRAM not set up");
        return nullptr;
    }
    return fastRam->slabAt(kBase >> FastRAM::kSlabShift)->hostBase();
}

void MemcpyFromSlab4(benchmark::State& state) {
    Bench b(true);
    const uint8_t* host = slabMemory(state, b);
    if (!host) return;
    uint32_t v = 0;
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host);
        std::memcpy(&v, host + offset, 4);
        keep(v);
        offset = (offset + 4) & (kSpan - 1);
    }
}
BENCHMARK(MemcpyFromSlab4);

// The same copy into the caller's buffer, as the generator's read does: memcpy to a memory
// destination, read back afterwards.
void MemcpyFromSlabToBuffer4(benchmark::State& state) {
    Bench b(true);
    const uint8_t* host = slabMemory(state, b);
    if (!host) return;
    uint32_t v = 0;
    uint8_t* buffer = reinterpret_cast<uint8_t*>(&v);
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host);
        benchmark::DoNotOptimize(buffer);
        std::memcpy(buffer, host + offset, 4);
        keep(v);
        offset = (offset + 4) & (kSpan - 1);
    }
}
BENCHMARK(MemcpyFromSlabToBuffer4);

// 4-byte reads served by FastRAM, through G: the generator's interface or its own class (final).
template <class G>
void readFromFastRam(benchmark::State& state) {
    Bench b(true);
    uint32_t v = 0;
    pv::RequestHead head;
    pv::RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&v);
    G* g = static_cast<G*>(b.generator);
    if (!b.master->fastRamEnabled() ||
        g->read(&b.attributes, &head, kBase, &p) != pv::Tx_Result::OK) {
        state.SkipWithError("FastRAM not set up");
        return;
    }
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g);
        g->read(&b.attributes, &head, kBase + offset, &p);
        keep(v);
        offset = (offset + 4) & (kSpan - 1);
    }
}

void RandomContextReadFromFastRam4(benchmark::State& state) {
    readFromFastRam<pv::RandomContextTransactionGenerator>(state);
}
BENCHMARK(RandomContextReadFromFastRam4);

void RandomContextReadFromFastRam4Direct(benchmark::State& state) {
    readFromFastRam<pv::RandomContextTransactionGeneratorImpl>(state);
}
BENCHMARK(RandomContextReadFromFastRam4Direct);

void RandomContextReadFromBus4(benchmark::State& state) {
    Bench b(false);
    uint32_t v = 0;
    pv::RequestHead head;
    pv::RandomContextParams p;
    p.log2Width = 2;
    p.data = reinterpret_cast<uint8_t*>(&v);
    pv::RandomContextTransactionGenerator* g = b.generator;
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(g);
        g->read(&b.attributes, &head, offset, &p);
        keep(v);
        offset = (offset + 4) & (kSpan - 1);
    }
}
BENCHMARK(RandomContextReadFromBus4);

}  // namespace
