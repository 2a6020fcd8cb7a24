// Two real L1 caches on two snooping upstream ports of a cache without storage, against a
// byte-array model of memory. Each master reads and writes its own pages through its L1
// (non-shareable lines, never touched by the other master), and both masters read and write the
// shared pages (inner-shareable lines) with the coherent operations (ReadOnce, ReadClean,
// ReadShared, ReadNotSharedDirty, ReadUnique, WriteUnique, WriteLineUnique), so that each L1's
// misses, upgrades and write-backs snoop the other L1 through the cache. Snoops from below
// (ReadShared, ReadUnique, CleanInvalid, MakeInvalid) take lines out of the L1s, debug reads
// from both masters look at every page, and far adds from both masters reach private and shared
// lines (their prior values checked). Every read, every snooped line and every debug read
// must match the model; dirty data a snoop receives goes to memory as the interconnect would
// write it. Set CACHE_ORACLE_SEED to replay a run.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/master/RandomContextGenerator.h"
#include "tests/cache_bench/CacheBench.h"

namespace test_cache_snoop_oracle {

using cachebench::CacheBench;
using cachebench::describe;
using cachebench::Options;
using TA = pv::TransactionAttributes;
using pv::Tx_Result;

constexpr uint32_t kLine = 64;
constexpr uint64_t kSize = 0x4000;
constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04;

class SnoopOracle {
  public:
    SnoopOracle(CacheBench& b, uint32_t seed) : b(b), model(kSize, 0), rng(seed) {}

    Tx_Result access(uint32_t port, bool read, uint64_t address, uint8_t* data, int32_t log2,
                     uint32_t beats, uint32_t operation = ACE::Default, uint32_t share = 0) {
        TA a;
        a.flags = 0xFF | share << 8;
        a.masterId = port;
        pv::RequestHead head;
        head.operation = operation;
        pv::RandomContextParams p;
        p.log2Width = log2;
        p.data = data;
        p.beats = beats;
        pv::RandomContextTransactionGenerator& g = *b.upstream[port].random;
        const Tx_Result r = read ? g.read(&a, &head, address, &p) : g.write(&a, &head, address, &p);
        last_response = p.snoopResponse;
        return r;
    }

    bool check(const char* what, uint64_t address, const uint8_t* data, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i)
            if (data[i] != model[address + i]) {
                ADD_FAILURE() << what << std::hex << ": byte 0x" << address + i << " is 0x"
                              << int(data[i]) << ", model 0x" << int(model[address + i]) << std::dec
                              << " (step " << steps << ")";
                ++mismatches;
                return false;
            }
        return true;
    }

    void step() {
        ++steps;
        const uint32_t kind = rng() % 17;
        if (kind < 5) return traffic(rng() & 1, kind < 3);
        if (kind < 10) return shared_traffic(rng() & 1, kind < 7);
        if (kind < 14) return snoop();
        if (kind < 16) return debug_read(rng() & 1);
        return far_add(rng() & 1);
    }

    // A far add of 1, 2, 4 or 8 bytes, naturally aligned, by master `port` to one of its own
    // pages or a shared one: performed in an L1's unique line or passed on to memory. The prior
    // value it returns is the model's.
    void far_add(uint32_t port) {
        const uint32_t size = 1u << (rng() % 4);
        const bool shared = rng() & 1;
        const uint64_t address = place(shared ? 2 + (rng() & 1) : port, size, size);
        uint8_t operand[8];
        for (uint32_t i = 0; i < size; ++i) operand[i] = uint8_t(rng());
        pv::FarAtomicRequest q;
        q.init(far_atomic::atomic_add, false, true, operand, size);
        pv::UserPayloadBase payload;
        payload.kind = 2;
        payload.pointer = reinterpret_cast<uint64_t>(&q);
        TA a;
        a.flags = 0xFF | (shared ? 1u : 0u) << 8;
        a.masterId = port;
        a.userFlags = uint64_t(TA::KIND_FAR_ATOMIC) << TA::KIND_SHIFT;
        pv::RequestHead head;
        pv::RandomContextParams p;
        p.userPayload = &payload;
        b.upstream[port].random->read(&a, &head, address, &p);
        ++far_atomics[shared];
        ASSERT_EQ(q.getResponse(), Tx_Result::OK) << "far add, step " << steps;
        ASSERT_TRUE(q.prior_value_valid) << "far add, step " << steps;
        if (!check("far add's prior value", address, q.prior_value, size)) return;
        uint32_t carry = 0;
        for (uint32_t i = 0; i < size; ++i) {
            const uint32_t sum = model[address + i] + operand[i] + carry;
            model[address + i] = uint8_t(sum);
            carry = sum >> 8;
        }
    }

    // Pages 0 and 1 belong to master 0 and 1, non-shareable; pages 2 and 3 are shared by both,
    // inner shareable.
    static bool shared_page(uint64_t address) { return (address & 0x2000) != 0; }

    // An access of `size` bytes of `width` at a random place of page `page` that stays in it.
    uint64_t place(uint64_t page, uint64_t width, uint64_t size) {
        uint64_t address = (page << 12) | ((rng() % 0x1000) & ~(width - 1));
        if ((address & 0xFFF) + size > 0x1000) address = (address | 0xFFF) + 1 - size;
        return address;
    }

    // An access of master `port` within its own pages (page bit 12 is the master).
    void traffic(uint32_t port, bool read) {
        const int32_t log2 = int32_t(rng() % 4);
        const uint64_t width = uint64_t(1) << log2;
        const uint32_t beats = 1 + rng() % uint32_t(kLine / width);
        const uint64_t size = width * beats;
        const uint64_t address = place(port, width, size);
        uint8_t data[kLine];
        if (read) {
            ASSERT_EQ(access(port, true, address, data, log2, beats), Tx_Result::OK);
            check("read", address, data, size);
            return;
        }
        for (uint64_t i = 0; i < size; ++i) data[i] = uint8_t(rng());
        ASSERT_EQ(access(port, false, address, data, log2, beats), Tx_Result::OK);
        std::memcpy(&model[address], data, size);
    }

    // A coherent access of master `port` to a shared page: reads of every shared kind, writes
    // as Default (a PseudoWriteOnce), WriteUnique or a whole-line WriteLineUnique. Within one
    // line, as the coherent operations are.
    void shared_traffic(uint32_t port, bool read) {
        static const uint32_t kReads[] = {
            ACE::Default,    ACE::ReadOnce,           ACE::ReadClean,
            ACE::ReadShared, ACE::ReadNotSharedDirty, ACE::ReadUnique};
        static const uint32_t kWrites[] = {ACE::Default, ACE::WriteUnique, ACE::WriteLineUnique};
        const uint32_t op = read ? kReads[rng() % 6] : kWrites[rng() % 3];
        int32_t log2 = int32_t(rng() % 4);
        uint64_t width = uint64_t(1) << log2;
        uint32_t beats = 1 + rng() % uint32_t(kLine / width);
        // Whole lines, as a caching master asks for them: ReadUnique hands the line over.
        if (op == ACE::WriteLineUnique || op == ACE::ReadUnique) {
            log2 = 3;
            width = 8;
            beats = kLine / 8;
        }
        const uint64_t size = width * beats;
        uint64_t address = place(2 + (rng() & 1), width, size);
        if ((address & (kLine - 1)) + size > kLine) address &= ~uint64_t(kLine - 1);
        uint8_t data[kLine];
        ++coherent[read];
        if (read) {
            ASSERT_EQ(access(port, true, address, data, log2, beats, op, 1), Tx_Result::OK)
                << aceOperationName(op) << " step " << steps;
            check(aceOperationName(op), address, data, size);
            // The master took the line unique, dirty data with it: written back at once, as a
            // caching master would when evicting it.
            if (op == ACE::ReadUnique && (ACE::snoopResponseFlags(last_response) & PD))
                std::memcpy(&b.memory->bytes[address], data, kLine);
            return;
        }
        for (uint64_t i = 0; i < size; ++i) data[i] = uint8_t(rng());
        ASSERT_EQ(access(port, false, address, data, log2, beats, op, 1), Tx_Result::OK)
            << aceOperationName(op) << " step " << steps;
        std::memcpy(&model[address], data, size);
    }

    // A snoop of one whole line from below, as the interconnect sends it for another master.
    void snoop() {
        static const uint32_t kOps[] = {ACE::ReadShared, ACE::ReadUnique, ACE::CleanInvalid,
                                        ACE::MakeInvalid};
        const uint32_t op = kOps[rng() % 4];
        const uint64_t line = (rng() % kSize) & ~uint64_t(kLine - 1);
        std::array<uint8_t, kLine> buffer{};
        ACE::SnoopRequest s;
        s.operation = op;
        s.data = buffer.data();
        s.range = {line, line + kLine - 1};
        s.shareability = shared_page(line) ? 1 : 0;
        s.originating_operation = op;
        b.inject_snoop(s);
        ++snoops[op];
        ASSERT_FALSE(s.response_flags & ERR) << describe(s);
        if (op == ACE::MakeInvalid) {
            // The snooper writes the whole line: whatever the L1s held is gone.
            ASSERT_FALSE(s.response_flags & DT) << describe(s);
            for (auto& byte : buffer) byte = uint8_t(rng());
            std::memcpy(&model[line], buffer.data(), kLine);
            std::memcpy(&b.memory->bytes[line], buffer.data(), kLine);
            return;
        }
        if (s.response_flags & DT) {
            ++with_data;
            check(aceOperationName(op), line, buffer.data(), kLine);
        }
        // Dirty data passed goes to memory: no cache keeps the responsibility for it.
        if (s.response_flags & PD) {
            ++passed_dirty;
            std::memcpy(&b.memory->bytes[line], buffer.data(), kLine);
        }
    }

    // A debug read of any page: inner shareable, so the other master's L1 is asked too.
    void debug_read(uint32_t port) {
        const uint32_t bytes = 1 + rng() % 16;
        uint64_t address = rng() % kSize;
        if ((address & (kLine - 1)) + bytes > kLine) address &= ~uint64_t(kLine - 1);
        uint8_t data[16];
        ASSERT_EQ(access(port, true, address, data, 0, bytes, ACE::DebugRead, 1), Tx_Result::OK);
        check("debug read", address, data, bytes);
        ++debug_reads;
    }

    // Every byte through a debug read, then in memory once the L1s gave everything back.
    void check_everything() {
        uint8_t data[8];
        for (uint64_t a = 0; a < kSize && mismatches < 10; a += 8) {
            ASSERT_EQ(access(0, true, a, data, 0, 8, ACE::DebugRead, 1), Tx_Result::OK);
            check("final debug read", a, data, 8);
        }
        for (uint32_t port : {0u, 1u}) b.l1(port)->maintenance.clean_all();
        check("memory", 0, b.memory->bytes.data(), kSize);
    }

    CacheBench& b;
    std::vector<uint8_t> model;
    std::mt19937 rng;
    uint32_t steps = 0, mismatches = 0, with_data = 0, passed_dirty = 0, debug_reads = 0;
    uint32_t snoops[ACE::MakeInvalid + 1] = {};
    uint32_t coherent[2] = {};     // coherent writes and reads of the shared pages
    uint32_t far_atomics[2] = {};  // to private and to shared pages
    uint64_t last_response = 0;    // the response word of the last access
};

uint32_t oracle_seed() {
    if (const char* s = std::getenv("CACHE_ORACLE_SEED"))
        return uint32_t(std::strtoul(s, nullptr, 0));
    return std::random_device{}();
}

TEST(CacheSnoopOracle, L1sSnoopedFromBelowMatchTheModel) {
    const uint32_t seed = oracle_seed();
    SCOPED_TRACE("CACHE_ORACLE_SEED=" + std::to_string(seed));
    Options o;
    o.sets = 0;  // no storage here: every snoop reaches the L1s
    o.ways = 1;
    o.line_length = kLine;
    o.upstream_ports = 2;
    o.snoop_injector = true;
    o.l1_ports = 0b11;
    CacheBench b(o);
    b.memory->record = false;
    SnoopOracle oracle(b, seed);
    for (int i = 0; i < 30000 && !testing::Test::HasFatalFailure() && oracle.mismatches < 10; ++i)
        oracle.step();
    oracle.check_everything();
    // The run really took lines out of the L1s, dirty ones among them, and debug reads found
    // lines in the other master's L1.
    EXPECT_GT(oracle.with_data, 100u);
    EXPECT_GT(oracle.passed_dirty, 50u);
    EXPECT_GT(b.cache->core().snoop_stats.reads_served_from_upstream, 0u);
    EXPECT_GT(b.cache->core().snoop_stats.debug_reads_served_by_peers, 0u);
    for (uint32_t op : {ACE::ReadShared, ACE::ReadUnique, ACE::CleanInvalid, ACE::MakeInvalid})
        EXPECT_GT(oracle.snoops[op], 0u);
    // The coherent traffic of the shared pages: each L1 wrote into lines it held and lines it
    // filled unique, and the cache answered reads with the other L1's data.
    EXPECT_GT(oracle.coherent[0], 1000u);
    EXPECT_GT(oracle.coherent[1], 1000u);
    for (uint32_t port : {0u, 1u}) {
        const cache::coherent_write_statistics& w = b.l1(port)->core().write_stats;
        EXPECT_GT(w.hits_unique, 0u);
        EXPECT_GT(w.hits_shared, 0u);
        EXPECT_GT(w.misses_allocated, 0u);
    }
    EXPECT_GT(b.cache->core().coherent_stats.reads_from_peers, 0u);
    EXPECT_GT(oracle.far_atomics[0], 300u);
    EXPECT_GT(oracle.far_atomics[1], 300u);
}

}  // namespace test_cache_snoop_oracle
