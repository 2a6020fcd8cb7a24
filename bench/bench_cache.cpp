// Accesses from a generator into a memory slave through a cache, against accesses
// straight into the memory, timed in the same run. No direct-access grant on either side: every
// access is a bus transaction. The ratio counters (goal):
//   routed_over_plain   4-byte reads, the cache routing every page around itself (1.2x)
//   hit_over_plain      4-byte read hits of a modelled cache (1.5x)
//   clean_miss_over_64  a miss with linefill and clean victim, against a 64-byte read (2.5x)
//   dirty_miss_over_64  a write miss with linefill and dirty victim, against a 64-byte read
//                       and a 64-byte write (2.5x)
//   clean_shared_over_hit  a CleanShared of a clean resident line from the bus, against a
//                       4-byte read hit (1.5x)
//   pvcache_hit_over_hit    4-byte read hits of a "PVCache" from its factory, against those of
//                       the MPAM cache (1.1x)
//   pvcache_hit_over_plain  the same hits against the plain reads (1.5x)
//   absent_snoop_over_hit   a ReadShared snoop from below of a line the cache does not hold,
//                       no upstream port taking snoops, against a 4-byte read hit (1.2x)
//   read_shared_hit_over_plain  4-byte inner-shareable ReadShared hits, against the same reads
//                       (Default, non-shareable) straight into the memory (1.5x); both from the
//                       random-context generator
//   read_shared_hit_over_hit    the same hits against non-shareable read hits from that generator
//   write_unique_hit_over_write_hit  4-byte WriteUnique hits of unique lines of shareable
//                       data, against 4-byte write hits of non-shareable data (no goal set)
// BM_FarAtomicRatio (no goal):
//   atomic_hit_over_write_hit  4-byte far adds performed in held lines, against 4-byte write
//                       hits of the same lines
//   slave_atomic_over_read_write  4-byte far adds of a type not allocated on writes, performed
//                       by the cache as the slave (a read and a write below), against a 4-byte
//                       read and a 4-byte write straight into memory
#include <benchmark/benchmark.h>

#include <bitset>
#include <memory>
#include <string>

#include "bench/support/BenchSimulation.h"
#include "bench/support/BestOf.h"
#include "framework/cache/mpam/MpamCacheComponent.h"
#include "framework/cache/plain/PlainCacheFactory.h"
#include "framework/pv/ace/SnoopRequest.h"
#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/mapper/BusMapper.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "framework/pv/slave/BusSlave.h"

namespace {

constexpr uint64_t kRamSize = 0x100000;
constexpr uint32_t kWords = 1024;  // a word loop walks 4 KiB
constexpr uint32_t kLines = 256;   // a line loop walks 16 KiB, one access per line
constexpr uint32_t kWriteBackAllocate = 0xFF;

bench::Simulation& simulation() {
    static bench::Simulation* s = new bench::Simulation;
    return *s;
}

struct Geometry {
    uint32_t sets, ways;
    bool modelled;
    bool pvcache = false;  // a "PVCache" from its factory rather than the MPAM cache
};

std::unique_ptr<pv::cache_component> make_cache(const Geometry& g) {
    if (!g.pvcache)
        return MPAMCache::create_mpam_cache("bench.cache", &simulation(), g.sets, g.ways, 64,
                                            g.modelled, false, {}, 1, 1, tq::Params{}, nullptr,
                                            nullptr, nullptr);
    tq::Params params;
    params["number_of_sets"] = std::to_string(g.sets);
    params["number_of_ways"] = std::to_string(g.ways);
    params["cache_line_length_in_bytes"] = "64";
    params["cache_state_modelled"] = g.modelled ? "true" : "false";
    PVCache::Factory* f = PVCache_GetFactory();
    std::unique_ptr<pv::cache_component> c(
        static_cast<pv::cache_component*>(f->instantiate("bench.pvcache", &simulation(), params)));
    f->release();
    return c;
}

// master -> [cache upstream[0] .. downstream[0] ->] ram
struct Path {
    explicit Path(const Geometry* cache_geometry) {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("bench.master", nullptr, {})));
        mf->release();
        ram = std::make_unique<pv::BusSlave>("bench.ram", nullptr, kRamSize, 3);
        if (cache_geometry) {
            cache = make_cache(*cache_geometry);
            master->pvbus_m().connectTo(&cache->upstream_port(0));
            cache->downstream_port(0).connectTo(&ram->pvbus_s());
        } else {
            master->pvbus_m().connectTo(&ram->pvbus_s());
        }
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        generator = master->control().createTransactionGenerator();
        random = master->control().createRandomContextTransactionGenerator();
        pv::TransactionAttributes a;
        a.flags = kWriteBackAllocate;
        a.masterId = 1;
        generator->setAttributes(a);
        words();
    }
    ~Path() {
        master.reset();
        cache.reset();
        ram.reset();
    }
    uint64_t words() {
        uint64_t ok = 0;
        uint32_t v = 0;
        for (uint32_t i = 0; i < kWords; ++i) ok += generator->read32(0x1000 + 4 * i, &v);
        return ok;
    }
    // One CleanShared of non-shareable data per line of the words' range.
    uint64_t clean_lines() {
        uint64_t ok = 0;
        pv::TransactionAttributes a;
        a.flags = kWriteBackAllocate | pv::TransactionAttributes::CACHE_MAINTENANCE;
        a.masterId = 1;
        for (uint32_t i = 0; i < kWords / 16; ++i) {
            pv::RequestHead head;
            head.operation = ACE::CleanShared;
            pv::RandomContextParams params;
            params.log2Width = 3;
            params.beats = 0;
            ok += random->read(&a, &head, 0x1000 + 64 * i, &params) == pv::Tx_Result::OK;
        }
        return ok;
    }
    // 4-byte reads of `operation` from the random-context generator: inner-shareable
    // ReadShared over a range of their own (its lines held shared after the first walk), or
    // plain (Default, non-shareable) reads over the words' range.
    uint64_t shared_words(uint32_t operation) {
        uint64_t ok = 0;
        pv::TransactionAttributes a;
        a.flags = kWriteBackAllocate;
        if (operation != ACE::Default)
            a.flags |= pv::TransactionAttributes::INNER_SHAREABLE
                       << pv::TransactionAttributes::SHAREABILITY_SHIFT;
        a.masterId = 1;
        uint32_t v = 0;
        for (uint32_t i = 0; i < kWords; ++i) {
            pv::RequestHead head;
            head.operation = operation;
            pv::RandomContextParams params;
            params.log2Width = 2;
            params.data = reinterpret_cast<uint8_t*>(&v);
            const uint64_t base = operation == ACE::Default ? 0x1000 : 0x8000;
            ok += random->read(&a, &head, base + 4 * i, &params) == pv::Tx_Result::OK;
        }
        return ok;
    }
    // 4-byte writes over the words' range: WriteUnique of inner-shareable data (at 0x40000) or
    // plain writes of non-shareable data.
    uint64_t word_writes(bool write_unique) {
        uint64_t ok = 0;
        pv::TransactionAttributes a;
        a.flags = kWriteBackAllocate | (write_unique ? 1u << 8 : 0u);
        a.masterId = 1;
        const uint64_t base = write_unique ? 0x40000 : 0x1000;
        for (uint32_t i = 0; i < kWords; ++i) {
            pv::RequestHead head;
            head.operation = write_unique ? ACE::WriteUnique : ACE::Default;
            uint32_t v = i;
            pv::RandomContextParams params;
            params.log2Width = 2;
            params.beats = 1;
            params.data = reinterpret_cast<uint8_t*>(&v);
            ok += random->write(&a, &head, base + 4 * i, &params) == pv::Tx_Result::OK;
        }
        return ok;
    }
    // One 4-byte read or write per line, lines apart: in a one-line cache every one misses.
    uint64_t line_words(bool write) {
        uint64_t ok = 0;
        uint32_t v = 0;
        for (uint32_t i = 0; i < kLines; ++i)
            ok += write ? generator->write32(0x10000 + 64 * i, i)
                        : generator->read32(0x10000 + 64 * i, &v);
        return ok;
    }
    // One 64-byte read (and write) per line.
    uint64_t line_bursts(bool also_write) {
        uint64_t ok = 0;
        uint8_t line[64];
        for (uint32_t i = 0; i < kLines; ++i) {
            ok += generator->readBurst(0x10000 + 64 * i, line, 3, 8, false, nullptr);
            if (also_write)
                ok += generator->writeBurst(0x20000 + 64 * i, line, 3, 8, false, nullptr);
        }
        return ok;
    }

    // One 4-byte far add per word from `base`, with the memory type given; the adds that
    // answered OK in their record.
    uint64_t atomic_words(uint64_t base, uint32_t flags) {
        uint64_t ok = 0;
        pv::TransactionAttributes a;
        a.flags = flags;
        a.masterId = 1;
        a.userFlags = uint64_t(pv::TransactionAttributes::KIND_FAR_ATOMIC)
                      << pv::TransactionAttributes::KIND_SHIFT;
        const uint32_t one = 1;
        for (uint32_t i = 0; i < kWords; ++i) {
            pv::FarAtomicRequest q;
            q.init(far_atomic::atomic_add, false, true, &one, 4);
            pv::UserPayloadBase payload;
            payload.kind = 2;
            payload.pointer = reinterpret_cast<uint64_t>(&q);
            pv::RequestHead head;
            pv::RandomContextParams params;
            params.userPayload = &payload;
            random->read(&a, &head, base + 4 * i, &params);
            ok += q.getResponse() == pv::Tx_Result::OK;
        }
        return ok;
    }
    uint64_t write_words() {
        uint64_t ok = 0;
        for (uint32_t i = 0; i < kWords; ++i) ok += generator->write32(0x1000 + 4 * i, i);
        return ok;
    }
    // A 4-byte read and write per word from `base`.
    uint64_t read_write_words(uint64_t base) {
        uint64_t ok = 0;
        uint32_t v = 0;
        for (uint32_t i = 0; i < kWords; ++i)
            ok += generator->read32(base + 4 * i, &v) + generator->write32(base + 4 * i, v + 1);
        return ok;
    }

    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::cache_component> cache;
    std::unique_ptr<pv::BusSlave> ram;
    pv::TransactionGenerator* generator = nullptr;
    pv::RandomContextTransactionGenerator* random = nullptr;
};

const Geometry kRouted{256, 8, false};
const Geometry kLarge{256, 8, true};
const Geometry kOneLine{1, 1, true};
const Geometry kLargePVCache{256, 8, true, true};

Path& plain() {
    static Path* p = new Path(nullptr);
    return *p;
}
Path& routed() {
    static Path* p = new Path(&kRouted);
    return *p;
}
Path& large() {
    static Path* p = new Path(&kLarge);
    return *p;
}
Path& large_pvcache() {
    static Path* p = new Path(&kLargePVCache);
    return *p;
}
Path& one_line() {
    static Path* p = new Path(&kOneLine);
    return *p;
}

// master -> cache upstream[0] .. downstream[0] (a snoop channel) -> mapper -> ram; snoops come
// up from the mapper.
struct SnoopPath {
    SnoopPath() {
        pv::BusMasterFactory* mf = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(mf->instantiate("bench.smaster", nullptr, {})));
        mf->release();
        ram = std::make_unique<pv::BusSlave>("bench.sram", nullptr, kRamSize, 3);
        std::bitset<256> channel;
        channel.set(0);
        cache =
            MPAMCache::create_mpam_cache("bench.scache", &simulation(), 256, 8, 64, true, false,
                                         channel, 1, 1, tq::Params{}, nullptr, nullptr, nullptr);
        auto* factory = pv::PVBusModifier_GetFactory();
        mapper.reset(static_cast<pv::PVBusMapper<1, 1>*>(
            factory->instantiate("bench.smapper", nullptr, {})));
        factory->release();
        mapper->controlPort().remap.bindMember<&SnoopPath::remap>(this);
        master->pvbus_m().connectTo(&cache->upstream_port(0));
        cache->downstream_port(0).connectTo(&mapper->slavePort(0));
        mapper->masterPort(0).connectTo(&ram->pvbus_s());
        mapper->resetPort().setValue(tq::Signal::Set);
        mapper->resetPort().setValue(tq::Signal::Clear);
        ram->setAccess(0, kRamSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        cache->getControlPort().interconnect();
    }
    ~SnoopPath() {
        master.reset();
        cache.reset();
        mapper.reset();
        ram.reset();
    }
    uint32_t remap(pv::RemapRequest& request) {
        request.bothDirections = 1;
        return 0;
    }
    // One ReadShared snoop per line of 64 KiB the cache never held: answered without flags.
    uint64_t absent_snoops() {
        uint64_t ok = 0;
        for (uint32_t i = 0; i < kWords; ++i) {
            ACE::SnoopRequest s;
            s.operation = ACE::ReadShared;
            s.data = line;
            s.range = {0x80000 + 64 * uint64_t(i), 0x80000 + 64 * uint64_t(i) + 63};
            s.shareability = 1;
            s.originating_operation = ACE::ReadShared;
            mapper->controlPort().injectSnoopRequestOnUpstreamPort(0, &s, false);
            ok += s.response_flags == 0;
        }
        return ok;
    }

    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::cache_component> cache;
    std::unique_ptr<pv::PVBusMapper<1, 1>> mapper;
    std::unique_ptr<pv::BusSlave> ram;
    uint8_t line[64] = {};
};

SnoopPath& snoop_path() {
    static SnoopPath* p = new SnoopPath;
    return *p;
}

void BM_AbsentSnoop(benchmark::State& state) {
    SnoopPath& p = snoop_path();
    for (auto _ : state) benchmark::DoNotOptimize(p.absent_snoops());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_AbsentSnoop);

void BM_PlainRead32(benchmark::State& state) {
    Path& p = plain();
    for (auto _ : state) benchmark::DoNotOptimize(p.words());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PlainRead32);

void BM_RoutedRead32(benchmark::State& state) {
    Path& p = routed();
    for (auto _ : state) benchmark::DoNotOptimize(p.words());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_RoutedRead32);

void BM_HitRead32(benchmark::State& state) {
    Path& p = large();
    for (auto _ : state) benchmark::DoNotOptimize(p.words());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_HitRead32);

void BM_PVCacheHitRead32(benchmark::State& state) {
    Path& p = large_pvcache();
    for (auto _ : state) benchmark::DoNotOptimize(p.words());
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PVCacheHitRead32);

void BM_MissCleanVictim(benchmark::State& state) {
    Path& p = one_line();
    for (auto _ : state) benchmark::DoNotOptimize(p.line_words(false));
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_MissCleanVictim);

void BM_MissDirtyVictim(benchmark::State& state) {
    Path& p = one_line();
    for (auto _ : state) benchmark::DoNotOptimize(p.line_words(true));
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_MissDirtyVictim);

// The accesses of the ratios one kind at a time, for profiles (no goal of their own).
void BM_ReadSharedHit32(benchmark::State& state) {
    Path& p = large();
    for (auto _ : state) benchmark::DoNotOptimize(p.shared_words(ACE::ReadShared));
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_ReadSharedHit32);

void BM_PlainRandomRead32(benchmark::State& state) {
    Path& p = plain();
    for (auto _ : state) benchmark::DoNotOptimize(p.shared_words(ACE::Default));
    state.SetItemsProcessed(state.iterations() * kWords);
}
BENCHMARK(BM_PlainRandomRead32);

void BM_CleanSharedClean(benchmark::State& state) {
    Path& p = large();
    for (auto _ : state) benchmark::DoNotOptimize(p.clean_lines());
    state.SetItemsProcessed(state.iterations() * (kWords / 16));
}
BENCHMARK(BM_CleanSharedClean);

void BM_PlainBurst64(benchmark::State& state) {
    Path& p = plain();
    for (auto _ : state) benchmark::DoNotOptimize(p.line_bursts(state.range(0) != 0));
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_PlainBurst64)->Arg(0)->Arg(1);

using benchtiming::bestNs;

// Each pair in turn within one measurement; the counters are cache / plain.
void BM_Ratio(benchmark::State& state) {
    Path& p = plain();
    Path& r = routed();
    Path& h = large();
    Path& m = one_line();
    Path& v = large_pvcache();
    if (p.words() != kWords || r.words() != kWords || h.words() != kWords || v.words() != kWords ||
        v.cache->core().stats.read_hits == 0 || m.line_words(false) != kLines ||
        m.line_words(true) != kLines || p.line_bursts(true) != 2 * kLines ||
        h.clean_lines() != kWords / 16 || snoop_path().absent_snoops() != kWords ||
        h.shared_words(ACE::ReadShared) != kWords || p.shared_words(ACE::Default) != kWords ||
        h.word_writes(true) != kWords || h.word_writes(false) != kWords) {
        state.SkipWithError("an access failed");
        return;
    }
    double routed_ratio = 0, hit = 0, clean = 0, dirty = 0, clean_shared = 0, pv_hit = 0,
           pv_hit_plain = 0, absent_snoop = 0, write_unique = 0;
    SnoopPath& sp = snoop_path();
    double shared_plain = 0, shared_hit = 0;
    for (auto _ : state) {
        const double tp = bestNs([&] { return p.words(); }, 200);
        routed_ratio = bestNs([&] { return r.words(); }, 200) / tp;
        const double th = bestNs([&] { return h.words(); }, 200);
        hit = th / tp;
        const double tv = bestNs([&] { return v.words(); }, 200);
        pv_hit = tv / th;
        pv_hit_plain = tv / tp;
        clean = bestNs([&] { return m.line_words(false); }, 200) /
                bestNs([&] { return p.line_bursts(false); }, 200);
        dirty = bestNs([&] { return m.line_words(true); }, 200) /
                bestNs([&] { return p.line_bursts(true); }, 200);
        // Per operation: 64 CleanShared against 1024 read hits.
        clean_shared = 16 * bestNs([&] { return h.clean_lines(); }, 200) /
                       bestNs([&] { return h.words(); }, 200);
        absent_snoop = bestNs([&] { return sp.absent_snoops(); }, 200) /
                       bestNs([&] { return h.words(); }, 200);
        const double ts = bestNs([&] { return h.shared_words(ACE::ReadShared); }, 200);
        shared_plain = ts / bestNs([&] { return p.shared_words(ACE::Default); }, 200);
        shared_hit = ts / bestNs([&] { return h.shared_words(ACE::Default); }, 200);
        write_unique = bestNs([&] { return h.word_writes(true); }, 200) /
                       bestNs([&] { return h.word_writes(false); }, 200);
    }
    state.counters["routed_over_plain"] = routed_ratio;
    state.counters["hit_over_plain"] = hit;
    state.counters["clean_miss_over_64"] = clean;
    state.counters["dirty_miss_over_64"] = dirty;
    state.counters["clean_shared_over_hit"] = clean_shared;
    state.counters["pvcache_hit_over_hit"] = pv_hit;
    state.counters["pvcache_hit_over_plain"] = pv_hit_plain;
    state.counters["absent_snoop_over_hit"] = absent_snoop;
    state.counters["read_shared_hit_over_plain"] = shared_plain;
    state.counters["read_shared_hit_over_hit"] = shared_hit;
    state.counters["write_unique_hit_over_write_hit"] = write_unique;
}
BENCHMARK(BM_Ratio)->Iterations(3);

constexpr uint32_t kReadAllocateOnly = 0x77;
constexpr uint64_t kUnallocated = 0x40000;

void BM_FarAtomicRatio(benchmark::State& state) {
    Path& p = plain();
    Path& h = large();
    if (h.words() != kWords || h.write_words() != kWords ||
        h.atomic_words(0x1000, kWriteBackAllocate) != kWords ||
        h.atomic_words(kUnallocated, kReadAllocateOnly) != kWords ||
        p.read_write_words(kUnallocated) != 2 * kWords) {
        state.SkipWithError("an access failed");
        return;
    }
    double in_line = 0, as_slave = 0;
    for (auto _ : state) {
        in_line = bestNs([&] { return h.atomic_words(0x1000, kWriteBackAllocate); }, 200) /
                  bestNs([&] { return h.write_words(); }, 200);
        as_slave = bestNs([&] { return h.atomic_words(kUnallocated, kReadAllocateOnly); }, 200) /
                   bestNs([&] { return p.read_write_words(kUnallocated); }, 200);
    }
    state.counters["atomic_hit_over_write_hit"] = in_line;
    state.counters["slave_atomic_over_read_write"] = as_slave;
}
BENCHMARK(BM_FarAtomicRatio)->Iterations(3);

}  // namespace
