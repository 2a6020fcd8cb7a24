// A bus master's 4-byte reads through a mapper and a decoder into a memory slave, against a plain
// loosely timed TLM-2 platform built beside it (initiator, one-level router, memory,
// b_transport); and a read loop through the host pointer getDirectAccess returned, against
// memcpy from a host buffer. After its first access the generator's stored channel goes straight
// to the slave's page. BM_Ratios times the pairs in the same run and reports the ratios (goals:
// a read and a write on an established channel within 1.5x of the router path, direct access
// within 1.5x of memcpy).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <systemc>
#include <tlm>
#include <vector>

#include "bench/support/BestOf.h"
#include "bench/support/TlmPlatform.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"

namespace {

constexpr uint64_t kRamSize = 0x100000;
constexpr uint64_t kRam1Base = 0x10000000;
constexpr uint32_t kWords = 1024;  // one loop walks 4 KiB

// ---- the bus framework path ----

uint32_t identity(void*, pv::RemapRequest& request) {
    request.bothDirections = 1;
    return 0;
}

struct BusPath {
    using Modifier = pv::PVBusMapper<1, 1>;

    BusPath() {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("bench.master", nullptr, {})));
        mf->release();
        auto* pf = pv::PVBusModifier_GetFactory();
        mapper.reset(static_cast<Modifier*>(pf->instantiate("bench.map", nullptr, {})));
        pf->release();
        decoder = std::make_unique<pv::BusDecoder>("bench.dec");
        ram0 = std::make_unique<pv::BusSlave>("bench.ram0", nullptr, kRamSize, 3);
        ram1 = std::make_unique<pv::BusSlave>("bench.ram1", nullptr, kRamSize, 3);
        mapper->controlPort().remap.bindFunction(nullptr, &identity);
        master->pvbus_m().connectTo(&mapper->slavePort(0));
        mapper->masterPort(0).connectTo(&decoder->slavePort());
        decoder->mapRange(0, kRamSize - 1, 0, kRamSize - 1)->connectTo(&ram0->pvbus_s());
        decoder->mapRange(kRam1Base, kRam1Base + kRamSize - 1, 0, kRamSize - 1)
            ->connectTo(&ram1->pvbus_s());
        for (pv::BusSlave* ram : {ram0.get(), ram1.get()})
            ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        mapper->resetPort().setValue(tq::Signal::Set);
        mapper->resetPort().setValue(tq::Signal::Clear);
        generator = master->control().createTransactionGenerator();
        for (uint32_t i = 0; i < kWords; ++i) generator->write32(kRam1Base + 4 * i, i);
    }
    ~BusPath() {
        master.reset();
        mapper.reset();
    }

    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<Modifier> mapper;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<pv::BusSlave> ram0, ram1;
    pv::TransactionGenerator* generator = nullptr;
};

// A master before a decoder with 64 small memories side by side: accesses that go round among
// the first n of them, each on its own established channel, against the same accesses to one.
constexpr int kFanSlaves = 64;
constexpr uint64_t kFanSize = 0x10000;

struct FanPath {
    FanPath() {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("fan.master", nullptr, {})));
        mf->release();
        master->pvbus_m().connectTo(&decoder.slavePort());
        for (int i = 0; i < kFanSlaves; ++i) {
            slaves.push_back(std::make_unique<pv::BusSlave>("fan.ram" + std::to_string(i), nullptr,
                                                            kFanSize, 3));
            decoder.mapRange(i * kFanSize, (i + 1) * kFanSize - 1, 0, kFanSize - 1)
                ->connectTo(&slaves.back()->pvbus_s());
            slaves.back()->setAccess(0, kFanSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        }
        generator = master->control().createTransactionGenerator();
        for (int i = 0; i < kFanSlaves; ++i) generator->write32(i * kFanSize, i);
    }
    ~FanPath() { master.reset(); }

    std::unique_ptr<pv::BusMaster> master;
    pv::BusDecoder decoder{"fan.dec"};
    std::vector<std::unique_ptr<pv::BusSlave>> slaves;
    pv::TransactionGenerator* generator = nullptr;
};

FanPath& fan() {
    static FanPath* path = new FanPath();
    return *path;
}

// kWords reads going round the first n slaves (the same word of each).
uint64_t fanLoop(FanPath& f, int n) {
    uint64_t sum = 0;
    uint32_t v = 0;
    int slave = 0;
    for (uint32_t i = 0; i < kWords; ++i) {
        f.generator->read32(slave * kFanSize + 4 * (i & 0x3FF) % 0x1000, &v);
        sum += v;
        if (++slave == n) slave = 0;
    }
    return sum;
}

// A raw channel re-opened for every access, from a requester port through a decoder to a real
// memory slave: each access is a first access (decoder, narrowing, the page's endpoint and its
// grant). `fresh` sends each access to a page never touched before (the slave makes the page).
struct FirstAccessPath {
    static constexpr uint64_t kSize = uint64_t(1) << 30;
    FirstAccessPath() {
        requester.connectTo(&decoder.slavePort());
        decoder.mapRange(0, kSize - 1, 0, kSize - 1)->connectTo(&slave.pvbus_s());
        slave.setAccess(0, kSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        record.data = reinterpret_cast<uint8_t*>(&word);
        record.setWidthFromBytes(4);
    }
    ~FirstAccessPath() { channel->release(); }
    pv::Tx_Result read(uint64_t address) {
        channel->reset(pv::TransactionAttributes(), &toRead);
        record.beatsDone = 0;
        return pv::accessThrough(channel, address, &record);
    }

    pv::BusDecoder decoder{"first.dec"};
    pv::BusSlave slave{"first.ram", nullptr, kSize, 3};
    pv::Bus requester;
    pv::forward_downstream_handler_t<pv::AccessRead> toRead{&requester};
    pv::Channel<pv::AccessRead>* channel = pv::Channel<pv::AccessRead>::create();
    pv::TransactionRecord record;
    uint32_t word = 0;
};

// ---- the plain TLM-2 platform ----

// Modules can only be made before elaboration, which runs once per process.
benchtlm::Platform& tlm() {
    static benchtlm::Platform* platform = [] {
        auto* p = new benchtlm::Platform("tlm", {{0, kRamSize}, {kRam1Base, kRamSize}});
        benchtlm::Platform::elaborate();
        for (uint32_t i = 0; i < kWords; ++i) std::memcpy(&p->memories[1]->bytes[4 * i], &i, 4);
        return p;
    }();
    return *platform;
}

BusPath& bus() {
    static BusPath* path = new BusPath();
    return *path;
}

// ---- the loops ----

uint64_t busLoop(BusPath& b) {
    uint64_t sum = 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < kWords; ++i) {
        b.generator->read32(kRam1Base + 4 * i, &v);
        sum += v;
    }
    return sum;
}

uint64_t tlmLoop(benchtlm::Platform& t) {
    uint64_t sum = 0;
    uint32_t v = 0;
    for (uint32_t i = 0; i < kWords; ++i) {
        t.initiator.read32(kRam1Base + 4 * i, &v);
        sum += v;
    }
    return sum;
}

uint64_t busWriteLoop(BusPath& b) {
    uint64_t ok = 0;
    for (uint32_t i = 0; i < kWords; ++i) ok += b.generator->write32(kRam1Base + 4 * i, i);
    return ok;
}

uint64_t tlmWriteLoop(benchtlm::Platform& t) {
    uint64_t ok = 0;
    for (uint32_t i = 0; i < kWords; ++i) ok += t.initiator.write32(kRam1Base + 4 * i, i);
    return ok;
}

// The same loop body for the granted pointer and the host buffer.
__attribute__((noinline)) uint64_t pointerLoop(const uint8_t* p) {
    uint64_t sum = 0;
    for (uint32_t i = 0; i < kWords; ++i) {
        uint32_t v;
        std::memcpy(&v, p + 4 * i, 4);
        sum += v;
    }
    return sum;
}

const uint8_t* directPointer(BusPath& b) {
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    if (!b.generator->getDirectAccess(true, nullptr, &head, kRam1Base, &info)) return nullptr;
    return info.pointer;
}

void BM_GeneratorRead32(benchmark::State& state) {
    BusPath& b = bus();
    for (auto _ : state) benchmark::DoNotOptimize(busLoop(b));
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_GeneratorRead32);

void BM_TlmRouterRead32(benchmark::State& state) {
    benchtlm::Platform& t = tlm();
    for (auto _ : state) benchmark::DoNotOptimize(tlmLoop(t));
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_TlmRouterRead32);

void BM_DirectAccessPointerLoop(benchmark::State& state) {
    const uint8_t* p = directPointer(bus());
    if (!p) {
        state.SkipWithError("no direct access");
        return;
    }
    for (auto _ : state) benchmark::DoNotOptimize(pointerLoop(p));
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_DirectAccessPointerLoop);

void BM_HostBufferLoop(benchmark::State& state) {
    std::vector<uint8_t> host(4 * kWords);
    for (uint32_t i = 0; i < kWords; ++i) std::memcpy(&host[4 * i], &i, 4);
    for (auto _ : state) benchmark::DoNotOptimize(pointerLoop(host.data()));
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_HostBufferLoop);

using benchtiming::bestNs;

void BM_Ratios(benchmark::State& state) {
    BusPath& b = bus();
    benchtlm::Platform& t = tlm();
    const uint8_t* p = directPointer(b);
    std::vector<uint8_t> host(4 * kWords);
    if (!p || busLoop(b) != tlmLoop(t)) {
        state.SkipWithError("the two platforms disagree");
        return;
    }
    double busVsTlm = 0, writeVsTlm = 0, directVsMemcpy = 0;
    for (auto _ : state) {
        busVsTlm =
            bestNs([&] { return busLoop(b); }, 200) / bestNs([&] { return tlmLoop(t); }, 200);
        writeVsTlm = bestNs([&] { return busWriteLoop(b); }, 200) /
                     bestNs([&] { return tlmWriteLoop(t); }, 200);
        directVsMemcpy = bestNs([&] { return pointerLoop(p); }, 2000) /
                         bestNs([&] { return pointerLoop(host.data()); }, 2000);
    }
    state.counters["bus_vs_tlm"] = busVsTlm;
    state.counters["write_vs_tlm"] = writeVsTlm;
    state.counters["direct_vs_memcpy"] = directVsMemcpy;
    std::printf("ratio bus/TLM-2 router, read: %.2f (goal <= 1.5)\n", busVsTlm);
    std::printf("ratio bus/TLM-2 router, write: %.2f (goal <= 1.5)\n", writeVsTlm);
    std::printf("ratio direct access/memcpy: %.2f (goal <= 1.5)\n", directVsMemcpy);
}
BENCHMARK(BM_Ratios)->Iterations(1);

void BM_AlternatingSlaves(benchmark::State& state) {
    FanPath& f = fan();
    const int n = int(state.range(0));
    double ratio = 0;
    for (auto _ : state)
        ratio =
            bestNs([&] { return fanLoop(f, n); }, 200) / bestNs([&] { return fanLoop(f, 1); }, 200);
    state.counters["vs_one_slave"] = ratio;
    std::printf("ratio %d slaves in turn/one slave: %.2f (goal <= 1.3)\n", n, ratio);
}
void BM_FirstAccess(benchmark::State& state) {
    static FirstAccessPath* path = new FirstAccessPath();
    const bool fresh = state.range(0) != 0;
    uint64_t page = 0;
    for (auto _ : state) {
        if (fresh) page = (page + 0x1000) % FirstAccessPath::kSize;
        benchmark::DoNotOptimize(path->read(page + 0x10));
    }
    state.SetLabel(fresh ? "a new page each time (goal <= 10 us)"
                         : "the same page (goal <= 10 us)");
}
BENCHMARK(BM_FirstAccess)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_AlternatingSlaves)->Arg(2)->Arg(8)->Arg(64)->Iterations(1);

}  // namespace
