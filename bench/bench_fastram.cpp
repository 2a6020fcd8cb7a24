// The fast paths of FastRAM and the streaming generator against a plain memcpy from the same
// host memory: a 4-byte fastRamRead from an enabled slab (two table loads, no lock), and a
// streaming fetch from a borrowed page with a valid query (no lock, no bus transaction) through
// the generator interface, whose fast path is inline.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/StreamingGenerator.h"
#include "framework/pv/slave/BusSlave.h"
#include "framework/pv/slave/FastRAM.h"
#include "framework/tq/component/SimulationContext.h"

namespace {

class NullContext : public tq::SimulationContext {
  public:
    tq::SimulationEngine* getSimulationEngine() override { return nullptr; }
    ksnapi::CAInterface* getGlobalInterface() override { return nullptr; }
};

// A FastRAM configured from a FastRAM.cfg written to a directory of its own.
std::unique_ptr<FastRAM::BusMaster> makeFastRam() {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return nullptr;
    char dir[] = "/tmp/qn_bench_fastram_XXXXXX";
    if (!mkdtemp(dir) || chdir(dir) != 0) return nullptr;
    FILE* f = std::fopen("FastRAM.cfg", "wb");
    if (!f) return nullptr;
    std::fputs("A\n+ 80000000 4000000\nM ALL\n", f);
    std::fclose(f);
    auto fastRam = std::make_unique<FastRAM::BusMaster>();
    std::remove("FastRAM.cfg");
    if (chdir(cwd) != 0) return nullptr;
    rmdir(dir);
    return fastRam;
}

// Keeps the bytes read: each iteration really loads them. (GCC 12 drops the load feeding
// benchmark::DoNotOptimize, whose memory-or-register operand it may place in memory.)
inline void keep(uint32_t& v) { asm volatile("" : "+r"(v)); }

constexpr uint64_t kBase = 0x80000000;
constexpr uint64_t kSpan = 0x10000;  // walked 4 bytes at a time

void MemcpyFromSlab4(benchmark::State& state) {
    auto fastRam = makeFastRam();
    FastRAM::DMI::Master master;
    uint32_t v = 0;
    fastRam->fastRamRead(kBase, 4, &v, &master);  // creates the slab
    const uint8_t* host = fastRam->slabAt(kBase >> FastRAM::kSlabShift)->hostBase();
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host);
        std::memcpy(&v, host + offset, 4);
        keep(v);
        offset = (offset + 4) & (kSpan - 1);
    }
}
BENCHMARK(MemcpyFromSlab4);

void FastRamRead4(benchmark::State& state) {
    auto fastRam = makeFastRam();
    FastRAM::DMI::Master master;
    uint32_t v = 0;
    fastRam->fastRamRead(kBase, 4, &v, &master);
    FastRAM::BusMaster* f = fastRam.get();
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(f);
        f->fastRamRead(kBase + offset, 4, &v, &master);
        keep(v);
        offset = (offset + 4) & (kSpan - 1);
    }
}
BENCHMARK(FastRamRead4);

// A master wired to a memory slave that grants single pages.
struct StreamBench {
    StreamBench() : ram("bench.ram", &context, 0x10000, 3) {
        auto* factory = pv::BusMaster_GetFactory();
        master.reset(
            static_cast<pv::BusMaster*>(factory->instantiate("bench.master", &context, {})));
        factory->release();
        ok = master->pvbus_m().connectTo(&ram.pvbus_s());
        ram.setAccess(0, 0x10000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        stream = master->control().createStreamingTransactionGenerator();
        stream->setRange(0x1000, 0x1000);
        // Fill the page, walk off its end: the region keeps the page for the next stay.
        stream->seek(0x1000);
        uint32_t n = 0x1000;
        stream->fetch(&page, &n);
        ok = ok && page && n == 0x1000;
    }
    ~StreamBench() { master.reset(); }

    NullContext context;
    pv::BusSlave ram;
    std::unique_ptr<pv::BusMaster> master;
    pv::StreamingTransactionGenerator* stream = nullptr;
    const uint8_t* page = nullptr;
    bool ok = false;
};

// Per iteration: one 4-byte copy, walking the page from its start and wrapping at its end.
void MemcpyFromPage4(benchmark::State& state) {
    StreamBench b;
    const uint8_t* host = b.page;
    uint32_t v = 0;
    uint64_t offset = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(host);
        std::memcpy(&v, host + offset, 4);
        keep(v);
        offset = (offset + 4) & 0xFFF;
    }
}
BENCHMARK(MemcpyFromPage4);

// Per iteration: one 4-byte fetch and the copy of its bytes; every 1024 a seek back to the
// page start.
void streamingFetch4(benchmark::State& state, pv::StreamingTransactionGenerator* stream) {
    uint32_t v = 0, fresh = 0, left = 0;
    for (auto _ : state) {
        if (__builtin_expect(left == 0, 0)) {
            stream->seek(0x1000);
            left = 0x1000 / 4;
        }
        const uint8_t* p;
        uint32_t n = 4;
        fresh |= stream->fetch(&p, &n);
        std::memcpy(&v, p, 4);
        keep(v);
        --left;
    }
    if (fresh) state.SkipWithError("the borrowed page was reported changed");
}

// Through the interface, as a processor model holds the generator.
void StreamingFetch4(benchmark::State& state) {
    StreamBench b;
    if (!b.ok) {
        state.SkipWithError("no page was borrowed");
        return;
    }
    streamingFetch4(state, b.stream);
}
BENCHMARK(StreamingFetch4);

}  // namespace
