// The cache against a byte-array model of memory: seeded random reads, writes and exclusive
// pairs from two masters over more lines than the cache holds, with cleaning between them
// (CleanShared and CleanInvalid from the bus, the clean and clean-and-invalidate behaviours of
// the maintenance port by address, set and way or of everything, preloads), on every geometry
// kind, with the re-entrancy modes, write-through support and MPAM portions varied. Every read
// and, at the end, every byte is checked, through the cache and, once everything is cleaned,
// in memory. Set CACHE_ORACLE_SEED to replay a run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/pv/master/RandomContextGenerator.h"
#include "tests/cache_bench/CacheBench.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using TA = pv::TransactionAttributes;
using pv::Tx_Result;

struct OracleCase {
    const char* geometry;
    uint32_t sets, ways, line;
};

const OracleCase kGeometries[] = {
    {"1 x 1 x 64", 1, 1, 64}, {"3 x 2 x 64", 3, 2, 64},   {"4 x 4 x 32", 4, 4, 32},
    {"2 x 2 x 8", 2, 2, 8},   {"64 x 8 x 64", 64, 8, 64}, {"zero-size", 0, 4, 64},
};
const char* const kReentrancy[] = {"on", "off", "cacheglobal"};
const char* const kTransformText =
    "ExtendedID[62:55]=MPAM_PMG, ExtendedID[54:39]=MPAM_PARTID, ExtendedID[38]=MPAM_NS";

// Pages by memory type: two write-back, one write-through, one read-allocate only. A page
// keeps its type, so no byte is reached with two kinds of attributes.
uint32_t page_flags(uint64_t address) {
    static const uint32_t types[4] = {0xFF, 0xFF, 0xEE, 0x77};
    return types[(address >> 12) & 3];
}

class Oracle {
  public:
    Oracle(CacheBench& b, uint64_t size, uint32_t seed) : b(b), model(size, 0), rng(seed) {}

    Tx_Result access(uint32_t port, bool read, uint64_t address, uint8_t* data, int32_t log2,
                     uint32_t beats, uint32_t extra_flags = 0, bool want_grant = false) {
        TA a;
        a.flags = page_flags(address) | extra_flags;
        a.masterId = port;
        a.extension = uint64_t(port + 1) << 39;  // PARTID 1 and 2
        pv::RequestHead head;
        pv::RandomContextParams p;
        p.log2Width = log2;
        p.data = data;
        p.beats = beats;
        pv::DirectAccessInfo info;
        if (want_grant) p.directAccessInfo = &info;
        pv::RandomContextTransactionGenerator& g = *b.upstream[port].random;
        return read ? g.read(&a, &head, address, &p) : g.write(&a, &head, address, &p);
    }

    void check(uint64_t address, const uint8_t* data, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i)
            if (data[i] != model[address + i]) {
                ADD_FAILURE() << std::hex << "byte 0x" << address + i << " read 0x" << int(data[i])
                              << ", model 0x" << int(model[address + i]) << std::dec << " (access "
                              << steps << ")";
                ++mismatches;
                return;
            }
    }

    void step() {
        ++steps;
        const uint32_t port = rng() & 1;
        const uint32_t kind = rng() % 18;
        if (kind == 0) return exclusive_pair(port);
        if (kind >= 16) return maintain(port);
        const int32_t log2 = int32_t(rng() % 4);
        const uint64_t width = uint64_t(1) << log2;
        const uint32_t beats = 1 + rng() % uint32_t(64 / width);
        const uint64_t size = width * beats;
        uint64_t address = (rng() % model.size()) & ~(width - 1);
        // Within one page, within the model.
        if ((address & 0xFFF) + size > 0x1000) address = (address | 0xFFF) + 1 - size;
        uint8_t data[64];
        if (kind < 8) {
            ASSERT_EQ(access(port, true, address, data, log2, beats), Tx_Result::OK)
                << std::hex << "read 0x" << address << " size " << size;
            check(address, data, size);
        } else {
            for (uint64_t i = 0; i < size; ++i) data[i] = uint8_t(rng());
            // Some writes ask for a direct-access grant: later accesses of the master may use it.
            ASSERT_EQ(access(port, false, address, data, log2, beats, 0, rng() % 4 == 0),
                      Tx_Result::OK)
                << std::hex << "write 0x" << address << " size " << size;
            std::memcpy(&model[address], data, size);
        }
    }

    // A load-exclusive and a store-exclusive of one word on a write-back page, sometimes with
    // the other master's store to the word in between.
    void exclusive_pair(uint32_t port) {
        uint64_t address = (rng() % model.size()) & ~uint64_t(3);
        address &= ~uint64_t(0x3000);  // page types 0: write-back
        uint8_t data[4];
        ASSERT_EQ(access(port, true, address, data, 2, 1, TA::EXCLUSIVE), Tx_Result::OK);
        check(address, data, 4);
        if (rng() % 4 == 0) {
            uint8_t other[4] = {1, 2, 3, 4};
            ASSERT_EQ(access(port ^ 1, false, address, other, 2, 1), Tx_Result::OK);
            std::memcpy(&model[address], other, 4);
        }
        for (uint8_t& byte : data) byte = uint8_t(rng());
        const Tx_Result r = access(port, false, address, data, 2, 1, TA::EXCLUSIVE);
        if (r == Tx_Result::OK) {
            std::memcpy(&model[address], data, 4);
            ++exclusive_passes;
        } else {
            ASSERT_EQ(r, Tx_Result::EXCLUSIVEABORT);
            ++exclusive_fails;
        }
    }

    // One cleaning or preload: none of them may change what a master reads.
    void maintain(uint32_t port) {
        pv::PVCacheMaintenance& m = b.cache->maintenance;
        const uint64_t address = rng() % model.size();
        const cache::set_way_geometry& g = b.cache->core().geometry;
        const uint32_t set = g.sets ? uint32_t(rng() % g.sets) : 0;
        const uint32_t way = g.ways ? uint32_t(rng() % g.ways) : 0;
        switch (rng() % 9) {
            case 0:
            case 1: {
                // From the bus, non-shareable data of the page's own type.
                const uint32_t op = rng() & 1 ? ACE::CleanShared : ACE::CleanInvalid;
                TA a;
                a.flags = page_flags(address) | TA::CACHE_MAINTENANCE;
                a.masterId = port;
                a.extension = uint64_t(port + 1) << 39;
                pv::RequestHead head;
                head.operation = op;
                pv::RandomContextParams p;
                p.log2Width = 3;
                p.beats = 0;
                ASSERT_EQ(b.upstream[port].random->read(&a, &head, address, &p), Tx_Result::OK)
                    << std::hex << "maintenance " << op << " at 0x" << address;
                ++cleans;
                return;
            }
            case 2:
                return m.clean_by_addr(address, false), void(++cleans);
            case 3:
                return m.clean_and_invalidate_by_addr(address, false), void(++cleans);
            case 4:
                return m.clean_by_set_way(set, way, rng() & 1), void(++cleans);
            case 5:
                return m.clean_and_invalidate_by_set_way(set, way, false), void(++cleans);
            case 6:
                // Only a clean line goes: a dirty one stays.
                return m.invalidate_by_addr_if_clean(address, false), void(++cleans);
            case 7:
                if (rng() % 8 == 0)
                    return (rng() & 1 ? m.clean_all() : m.clean_and_invalidate_all()),
                           void(++cleans);
                return;
            default: {
                TA a;
                a.flags = page_flags(address);
                a.masterId = port;
                a.extension = uint64_t(port + 1) << 39;
                uint64_t latency = 0;
                const Tx_Result r = m.preload(a, address, rng() & 1, latency);
                ASSERT_TRUE(r == Tx_Result::OK || r == Tx_Result::WONTPREFETCH)
                    << std::hex << "preload 0x" << address << " answered " << int(r);
                ++preloads;
                return;
            }
        }
    }

    // Once every dirty line has been written, memory holds the model.
    void check_memory() {
        b.cache->maintenance.clean_all();
        const std::vector<uint8_t>& bytes = b.memory->bytes;
        for (uint64_t a = 0; a < model.size(); ++a)
            if (bytes[a] != model[a]) {
                ADD_FAILURE() << std::hex << "memory byte 0x" << a << " is 0x" << int(bytes[a])
                              << ", model 0x" << int(model[a]) << " after clean_all";
                return;
            }
    }

    void check_everything() {
        uint8_t data[8];
        for (uint64_t a = 0; a < model.size() && mismatches < 10; a += 8) {
            ASSERT_EQ(access(0, true, a, data, 3, 1), Tx_Result::OK);
            check(a, data, 8);
        }
    }

    CacheBench& b;
    std::vector<uint8_t> model;
    std::mt19937 rng;
    uint32_t steps = 0, mismatches = 0, exclusive_passes = 0, exclusive_fails = 0;
    uint32_t cleans = 0, preloads = 0;
};

uint32_t oracle_seed() {
    if (const char* s = std::getenv("CACHE_ORACLE_SEED"))
        return uint32_t(std::strtoul(s, nullptr, 0));
    return std::random_device{}();
}

TEST(CacheOracle, RandomTrafficFromTwoMastersMatchesTheModel) {
    const uint32_t seed = oracle_seed();
    int run = 0;
    uint32_t write_grants = 0;
    for (const OracleCase& g : kGeometries) {
        for (bool wt : {false, true}) {
            const char* reentrancy = kReentrancy[run % 3];
            const uint32_t run_seed = seed + uint32_t(run++);
            SCOPED_TRACE(std::string(g.geometry) + ", reentrancy_support " + reentrancy +
                         ", supports_wt " + (wt ? "on" : "off") +
                         ", CACHE_ORACLE_SEED=" + std::to_string(run_seed));
            Options o;
            o.sets = g.sets;
            o.ways = g.ways;
            o.line_length = g.line;
            o.upstream_ports = 2;
            o.traffic_memory = true;
            o.params["reentrancy_support"] = reentrancy;
            o.params["supports_wt"] = wt ? "1" : "0";
            o.params["output_attributes"] = kTransformText;
            CacheBench b(o);
            b.memory->record = false;
            // PARTID 1 owns way 0: PARTID 2 allocates in the others.
            if (b.portions) b.portions->set_partition_portions(0, 1, 0b1);
            const uint64_t capacity = uint64_t(g.sets) * g.ways * g.line;
            Oracle oracle(b, std::max<uint64_t>(0x4000, 4 * capacity), run_seed);
            for (int i = 0;
                 i < 20000 && !testing::Test::HasFatalFailure() && oracle.mismatches < 10; ++i)
                oracle.step();
            oracle.check_everything();
            oracle.check_memory();
            const cache::engine_statistics& s = b.cache->core().stats;
            if (g.sets != 0) {
                // The run really exercised the cache: evictions, write-backs and both kinds of
                // exclusive outcome.
                EXPECT_GT(s.clean_evictions, 0u);
                EXPECT_GT(s.write_backs_invalidating, 0u);
                EXPECT_GT(s.read_hits + s.write_hits, 0u);
                write_grants += s.write_grants;
            }
            EXPECT_GT(oracle.exclusive_passes, 0u);
            EXPECT_GT(oracle.cleans, 0u);
            EXPECT_GT(oracle.preloads, 0u);
        }
    }
    // Some writes hit unique dirty lines and took them for direct access (rare per run in the
    // smallest caches).
    EXPECT_GT(write_grants, 0u) << "CACHE_ORACLE_SEED=" << seed;
}

}  // namespace
