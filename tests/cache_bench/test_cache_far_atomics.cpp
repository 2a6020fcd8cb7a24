// Far atomics through the cache on the cache bench: performed in a line the cache holds or
// allocates, performed by the cache as the slave (a read and a write) where the coherency domain
// ends here, or forwarded whole to the slave below. What reaches memory, what memory holds
// afterwards, the record's response and ATOMIC_SLAVE_ACCESS are checked.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/atomics/FarAtomicAccess.h"
#include "framework/cache/engine/GCache.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/metadata/BusRequestText.h"
#include "tests/cache_bench/TrafficHelpers.h"

// A namespace of its own: the bench's test files are compiled as one unit.
namespace far_atomics_test {

using cachebench::CacheBench;
using cachebench::kWriteBack;
using cachebench::Options;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::with_flags;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;
using Bytes = std::vector<uint8_t>;
namespace fa = far_atomic;

// A miss with these attributes does not fill the line, so an atomic on a line the cache does not
// hold is done on memory's bytes, which lets a test watch it as a read and a write.
constexpr uint32_t kNoWriteAllocate = 0x77;  // write-back, read-allocate only
// This is 0xFF, the allocating write-back value also used by page_flags, with 0x100 added. The
// 0x100 is the shareability field that the forwarding test expects to find unchanged at memory.
constexpr uint32_t kInnerShareable = 0x1FF;  // write-back, allocating, inner shareable

// One far atomic from upstream port `port`, as a master sends one: a read of the far-atomic kind
// carrying the record.
Tx_Result send_atomic(CacheBench& b, uint64_t address, uint32_t flags, pv::FarAtomicRequest& q,
                      uint32_t port = 0) {
    // The outcome comes back in two places. The returned Tx_Result tells how the call ended, for
    // instance OK when the cache did the work in a line and WONTPREFETCH when it was done below,
    // while success, failure and the prior value are in q.
    pv::UserPayloadBase payload;
    payload.kind = 2;
    // The record travels as a bare address, so q has to stay alive and in place until the read
    // returns. The answer is written into it rather than into a data buffer.
    payload.pointer = reinterpret_cast<uint64_t>(&q);
    // Master 7 is what the tests expect in the master field of both trace sources.
    TA a = with_flags(flags, 7);
    a.userFlags = uint64_t(TA::KIND_FAR_ATOMIC) << TA::KIND_SHIFT;
    pv::RequestHead head;
    pv::RandomContextParams p;
    p.userPayload = &payload;
    return b.upstream[port].random->read(&a, &head, address, &p);
}

// Every event of a source, all fields.
struct TraceLog {
    // Logging starts at construction, so a log is built after any set-up traffic and before the
    // access under test. The callback keeps a pointer to the records member, so a log must not be
    // moved or copied while events can still arrive.
    template <class Source>
    explicit TraceLog(Source& s) {
        s.ensureDescribed();
        // One bit per field selects them all: a source of 9 fields gives (1 << 9) - 1 = 0x1FF. The
        // source must be described first, because the mask is built from its field count.
        event_class = s.MakeEventClass((1u << s.GetFieldCount()) - 1);
        event_class->AddCallback(&cachebench::Records::callback, &records);
    }
    size_t size() const { return records.records.size(); }
    // Puts a field together from its raw bytes, lowest byte first, and keeps at most the first 8.
    // Stored bytes 04 11 00 00 read back as 0x1104. An event index past the end throws from at()
    // instead of returning a value.
    uint64_t field(size_t e, int32_t n) const {
        const Bytes& r = records.records.at(e);
        const size_t at = event_class->GetFieldOffset(n);
        const size_t size = std::min<size_t>(event_class->GetFieldAt(n)->GetSize(), 8);
        uint64_t v = 0;
        for (size_t k = 0; k < size; ++k) v |= uint64_t(r.at(at + k)) << (8 * k);
        return v;
    }
    // A byte block: its length precedes it.
    Bytes bytes(size_t e, int32_t n) const {
        const Bytes& r = records.records.at(e);
        const size_t at = event_class->GetFieldOffset(n);
        // The length is two bytes, low byte first, directly before the data: 04 00 means that 4
        // bytes follow. A length of zero gives an empty vector, which is how the tests recognise a
        // value that was not captured.
        const size_t length = size_t(r.at(at - 2)) | size_t(r.at(at - 1)) << 8;
        return Bytes(r.begin() + long(at), r.begin() + long(at + length));
    }
    PXT::v1::EventClass* event_class = nullptr;
    cachebench::Records records;
};

// Field numbers of ATOMIC_SLAVE_ACCESS, in the source's order, so the order here must follow it.
// The entry_after_far_atomic source is laid out differently and is indexed with plain numbers
// below.
enum Field { MASTER, PADDR, NS, OPERATION, RESULT, OPERAND, COMPARE, LOAD, STORE };

// Reads the backing store directly, without going through the cache and without adding to m.seen.
// While a line is dirty in the cache this shows the older bytes, and several tests depend on that.
Bytes memory_at(const TrafficMemory& m, uint64_t address, size_t n) {
    return Bytes(m.bytes.begin() + long(address), m.bytes.begin() + long(address + n));
}

// Values wrap at 256, as those of fill_memory do, so counting(uint8_t(address), n) is what memory
// held at first. For address 0x1038 and 16 bytes that is 0x38 to 0x47.
Bytes counting(uint8_t from, size_t n) {
    Bytes v(n);
    for (size_t i = 0; i < n; ++i) v[i] = uint8_t(from + i);
    return v;
}

// Compare-and-swap takes one operand block with the compare value first and the swap value after
// it; this joins the two in that order.
Bytes cat(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The bench's memory holds counting bytes (address & 0xFF) from 0x1000.
Options bench_options(uint32_t upstream = 1) {
    Options o = traffic(4, 2);
    o.upstream_ports = upstream;
    return o;
}

// Fills 0x1000 to 0x11FF behind the cache's back, so it has to run before any line of that range
// is cached. The second half repeats the first: 0x1104 holds 0x04, just as 0x1004 does.
void fill_memory(TrafficMemory& m) {
    for (uint32_t i = 0; i < 0x200; ++i) m.bytes[0x1000 + i] = uint8_t(i);
}

// One access as memory saw it, reduced to what the tables compare. The address and the attributes
// are not part of the comparison, so tests that care about them check m.seen as well.
struct Beat {
    bool read;
    uint32_t operation;
    int32_t log2;
    uint32_t beats;
    bool operator==(const Beat& o) const {
        return read == o.read && operation == o.operation && log2 == o.log2 && beats == o.beats;
    }
};

// Lets the test framework print readable beats when two lists differ; a read of eight 8-byte beats
// shows as R, its operation number, then 2^3 x8.
std::ostream& operator<<(std::ostream& os, const Beat& b) {
    return os << (b.read ? "R" : "W") << " op" << b.operation << " 2^" << b.log2 << " x" << b.beats;
}

// Passing an earlier m.seen.size() as from leaves out the traffic that set up the case. A
// forwarded atomic is given 0 beats whatever memory recorded, because it is handed over whole and
// not as a burst.
std::vector<Beat> seen_beats(const TrafficMemory& m, size_t from = 0) {
    std::vector<Beat> out;
    for (size_t i = from; i < m.seen.size(); ++i)
        out.push_back({m.seen[i].read, m.seen[i].operation, m.seen[i].log2Width,
                       m.seen[i].far_atomic ? 0u : m.seen[i].beats});
    return out;
}

// ---- performed by the cache as the slave, where the domain ends here ----

TEST(CacheFarAtomics, PerformedAsTheSlaveByAReadAndAWrite) {
    // The read and the write of an atomic done as the slave carry the Default operation, which
    // tells them apart from line fills and write-backs in the beat lists.
    constexpr uint32_t D = ACE::Default;
    // cmp16 equals the bytes memory holds at 0x1008, so the first compare-and-swap matches and
    // stores its swap value.
    const Bytes cmp16 = counting(0x08, 16), swap16(16, 0xA5);
    // cmp8 differs on purpose from the 0x10 to 0x17 held at 0x1010, so that compare fails and the
    // old bytes are written back.
    const Bytes cmp8 = {1, 2, 3, 4, 5, 6, 7, 8}, swap8(8, 0x5A);
    // add4 is 0x10 with the low byte first. At 0x1021 memory holds 21 22 23 24, so the sum changes
    // the first byte to 0x31 and carries nothing into the others.
    const Bytes add4 = {0x10, 0, 0, 0}, add16(16, 1);
    enum Fail { none, reads, writes };
    struct Case {
        const char* name;
        uint32_t op;
        Bytes operand;  // compare value then swap value for compare-and-swap
        unsigned size;
        uint64_t address;
        Fail fail;
        std::vector<Beat> beats;
        Bytes memory_after;  // from the address
        Tx_Result response;
        // As the cases show, 0 stands for an atomic that completed, 1 for a failed read, and 2 for
        // a failed write or an operation refused after its read.
        uint32_t access_result;
        // Filled in even when nothing was stored: zeros of the operand's size after a failed read,
        // the unchanged prior bytes for a refused operation, and the computed answer when the
        // write fails.
        Bytes store;  // STORE_VALUE
    };
    // The address picks the beats. An atomic aligned to its size moves as one beat, or as two
    // 8-byte beats for 16 bytes at a multiple of 8; otherwise it moves byte by byte. So 16 bytes
    // at 0x1008 give 2 beats of 8, and at 0x1004 they give 16 beats of 1.
    const Case cases[] = {
        {"16-byte CAS at a multiple of 8 moves two 8-byte beats",
         fa::atomic_compare_and_swap,
         cat(cmp16, swap16),
         16,
         0x1008,
         none,
         {{true, D, 3, 2}, {false, D, 3, 2}},
         swap16,
         Tx_Result::OK,
         0,
         swap16},
        {"16-byte CAS elsewhere moves 16 byte beats",
         fa::atomic_compare_and_swap,
         cat(counting(0x04, 16), swap16),
         16,
         0x1004,
         none,
         {{true, D, 0, 16}, {false, D, 0, 16}},
         swap16,
         Tx_Result::OK,
         0,
         swap16},
        {"a CAS that does not match writes the bytes back unchanged",
         fa::atomic_compare_and_swap,
         cat(cmp8, swap8),
         8,
         0x1010,
         none,
         {{true, D, 3, 1}, {false, D, 3, 1}},
         counting(0x10, 8),
         Tx_Result::OK,
         0,
         counting(0x10, 8)},
        {"an unaligned 4-byte add moves byte beats",
         fa::atomic_add,
         add4,
         4,
         0x1021,
         none,
         {{true, D, 0, 4}, {false, D, 0, 4}},
         {0x31, 0x22, 0x23, 0x24},
         Tx_Result::OK,
         0,
         {0x31, 0x22, 0x23, 0x24}},
        {"a 2-byte swap moves one beat",
         fa::atomic_swap,
         {0xEE, 0xFF},
         2,
         0x1032,
         none,
         {{true, D, 1, 1}, {false, D, 1, 1}},
         {0xEE, 0xFF},
         Tx_Result::OK,
         0,
         {0xEE, 0xFF}},
        {"a failing read leaves memory untouched",
         fa::atomic_add,
         add4,
         4,
         0x1040,
         reads,
         {{true, D, 2, 1}},
         counting(0x40, 4),
         Tx_Result::ABORT,
         1,
         Bytes(4, 0)},
        {"a failing write stores its answer",
         fa::atomic_swap,
         {0xEE, 0xFF},
         2,
         0x1050,
         writes,
         {{true, D, 1, 1}, {false, D, 1, 1}},
         counting(0x50, 2),
         Tx_Result::ABORT,
         2,
         {0xEE, 0xFF}},
        {"a 16-byte add is refused and nothing is written",
         fa::atomic_add,
         add16,
         16,
         0x1060,
         none,
         {{true, D, 3, 2}},
         counting(0x60, 16),
         Tx_Result::ABORT,
         2,
         counting(0x60, 16)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CacheBench b(bench_options());
        TrafficMemory& m = *b.memory;
        fill_memory(m);
        // The failing range covers exactly the atomic's bytes and one direction, so a write
        // failure still lets the read through and both accesses are seen.
        if (k.fail != none)
            m.failures.push_back({k.address, k.address + k.size - 1, Tx_Result::ABORT,
                                  k.fail == reads, k.fail == writes});
        TraceLog log(b.cache->trace_sources().atomic_slave_access);
        pv::FarAtomicRequest q;
        // The fourth operand counts as the data block and the last as the size of one value, so a
        // 16-byte compare-and-swap passes 32 bytes with size 16. The third argument asks for the
        // prior value.
        q.init(k.op, false, true, k.operand.data(), k.size);

        // WONTPREFETCH is expected for the failing cases too: the failure is reported through
        // q.response, not through the call's own result.
        EXPECT_EQ(send_atomic(b, k.address, kNoWriteAllocate, q), Tx_Result::WONTPREFETCH);
        EXPECT_EQ(seen_beats(m), k.beats);
        // Memory is not asked for an atomic here. Both halves are ordinary accesses that start at
        // the atomic's own address, even when it is unaligned.
        for (const TrafficMemory::Access& a : m.seen) {
            EXPECT_EQ(a.address, k.address);
            EXPECT_EQ(a.attributes.kind(), TA::KIND_ORDINARY);
        }
        EXPECT_EQ(memory_at(m, k.address, k.memory_after.size()), k.memory_after);
        EXPECT_EQ(q.response, uint32_t(k.response));
        EXPECT_TRUE(q.service_found);
        ASSERT_EQ(log.size(), 1u);
        EXPECT_EQ(log.field(0, MASTER), 7u);
        EXPECT_EQ(log.field(0, PADDR), k.address);
        EXPECT_EQ(log.field(0, NS), 0u);
        EXPECT_EQ(log.field(0, OPERATION), k.op);
        EXPECT_EQ(log.field(0, RESULT), k.access_result);
        // Splits the operand block the way the trace does. A compare-and-swap has k.size compare
        // bytes followed by the swap value; other operations have an empty compare field and the
        // whole block as operand.
        const bool cas = k.op == fa::atomic_compare_and_swap;
        const Bytes compare(k.operand.begin(), k.operand.begin() + (cas ? k.size : 0));
        const Bytes operand(k.operand.begin() + (cas ? k.size : 0), k.operand.end());
        EXPECT_EQ(log.bytes(0, OPERAND), operand);
        EXPECT_EQ(log.bytes(0, COMPARE), compare);
        // The prior value, captured only once the bytes were read.
        const bool applied = k.fail != reads && q.isWellFormed();
        // The 16-byte add does read its bytes, but the record is not well formed and is never
        // applied, so no prior value is captured and the field is empty just as after a failed
        // read.
        EXPECT_EQ(log.bytes(0, LOAD), applied ? counting(uint8_t(k.address), k.size) : Bytes());
        EXPECT_EQ(log.bytes(0, STORE), k.store);
        EXPECT_EQ(b.cache->core().atomic_slave_accesses, 1u);
    }
}

TEST(CacheFarAtomics, LoadValueOnlyWhenThePriorValueIsAskedFor) {
    CacheBench b(bench_options());
    fill_memory(*b.memory);
    TraceLog log(b.cache->trace_sources().atomic_slave_access);
    // Compare-and-swap always returns the prior value; a bit-set may leave it.
    const Bytes operand = {0x80, 0, 0, 0};
    pv::FarAtomicRequest q;
    // The third argument is false, so the caller does not want the old value. The store must still
    // happen: 0x80 set in 00 01 02 03 gives 80 01 02 03, with the load field left empty.
    q.init(fa::atomic_bit_set, false, false, operand.data(), 4);
    EXPECT_EQ(send_atomic(b, 0x1000, kNoWriteAllocate, q), Tx_Result::WONTPREFETCH);
    EXPECT_FALSE(q.prior_value_valid);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_TRUE(log.bytes(0, LOAD).empty());
    EXPECT_EQ(log.bytes(0, STORE), (Bytes{0x80, 1, 2, 3}));
    EXPECT_EQ(memory_at(*b.memory, 0x1000, 4), (Bytes{0x80, 1, 2, 3}));
}

// The first atomic is sent with no log attached and raises the counter to 1. Once a log listens to
// the source, a second one neither adds an event nor moves the counter.
TEST(CacheFarAtomics, MetadataOperationsAreCountedOnlyWhileUntraced) {
    CacheBench b(bench_options());
    const uint8_t zero = 0;
    pv::FarAtomicRequest q;
    q.init(fa::atomic_metadata_op, false, false, &zero, 1);
    send_atomic(b, 0x1000, kNoWriteAllocate, q);
    EXPECT_EQ(b.cache->core().atomic_slave_accesses, 1u);
    {
        TraceLog log(b.cache->trace_sources().atomic_slave_access);
        // The record is set up again because the first send has already used it.
        q.init(fa::atomic_metadata_op, false, false, &zero, 1);
        send_atomic(b, 0x1000, kNoWriteAllocate, q);
        EXPECT_EQ(log.size(), 0u);
        EXPECT_EQ(b.cache->core().atomic_slave_accesses, 1u);
    }
}

// ---- in the cache ----

TEST(CacheFarAtomics, PerformedInTheLineTheCacheHoldsOrAllocates) {
    struct Case {
        const char* name;
        uint32_t flags;
        bool held;                // the line read into the cache first
        std::vector<Beat> beats;  // after the read that brought the line in
        bool in_line;             // performed in the cache: memory keeps the old bytes
    };
    // A line fill asks with ReadNoSnoop for the whole line, 8 beats of 8 bytes, unlike the Default
    // accesses sized to the atomic itself.
    constexpr uint32_t R = ACE::ReadNoSnoop;
    const Case cases[] = {
        {"a held line", kWriteBack, true, {}, true},
        {"a write-allocate miss fills the line", kWriteBack, false, {{true, R, 3, 8}}, true},
        {"a miss without write allocation is performed below",
         kNoWriteAllocate,
         false,
         {{true, ACE::Default, 2, 1}, {false, ACE::Default, 2, 1}},
         false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CacheBench b(bench_options());
        TrafficMemory& m = *b.memory;
        fill_memory(m);
        uint32_t v = 0;
        // Reading 0x1100 brings in the 64-byte line that also contains 0x1104, the atomic's
        // address. The count taken afterwards keeps this fill out of the expected beats.
        if (k.held) {
            ASSERT_EQ(cachebench::read32(b, 0x1100, v, k.flags), Tx_Result::OK);
        }
        const size_t before = m.seen.size();
        // The two logs exclude each other: an atomic done in a line reports the entry afterwards,
        // and one done below reports a slave access.
        TraceLog after(b.cache->trace_sources().entry_after_far_atomic);
        TraceLog slave(b.cache->trace_sources().atomic_slave_access);
        const Bytes add = {0x10, 0, 0, 0};
        pv::FarAtomicRequest q;
        q.init(fa::atomic_add, false, true, add.data(), 4);

        const Tx_Result r = send_atomic(b, 0x1104, k.flags, q);
        EXPECT_EQ(r, k.in_line ? Tx_Result::OK : Tx_Result::WONTPREFETCH);
        EXPECT_EQ(q.getResponse(), Tx_Result::OK);
        EXPECT_TRUE(q.prior_value_valid);
        EXPECT_EQ(Bytes(q.prior_value, q.prior_value + 4), counting(0x04, 4));
        EXPECT_EQ(seen_beats(m, before), k.beats);
        // The add turns 04 05 06 07 into 14 05 06 07. Done in the line, that result lives in the
        // cache alone and memory still shows the old bytes; done below, memory has it at once.
        EXPECT_EQ(memory_at(m, 0x1104, 4),
                  k.in_line ? counting(0x04, 4) : (Bytes{0x14, 0x05, 0x06, 0x07}));
        EXPECT_EQ(after.size(), k.in_line ? 1u : 0u);
        EXPECT_EQ(slave.size(), k.in_line ? 0u : 1u);
        if (k.in_line) {
            EXPECT_EQ(after.field(0, 0), 7u);       // master
            EXPECT_EQ(after.field(0, 2), 0x1100u);  // line
            EXPECT_EQ(after.field(0, 4), 0x1104u);  // access
            EXPECT_EQ(after.bytes(0, 7), add);
            EXPECT_EQ(after.bytes(0, 8), counting(0x04, 4));
            // The last field checked is the complete line after the operation, not just the 4
            // bytes that the atomic touched.
            EXPECT_EQ(after.bytes(0, 9).size(), 64u);
        }
        // The cache's copy answers the next read; a line performed in is dirty and reaches
        // memory when cleaned.
        ASSERT_EQ(cachebench::read32(b, 0x1104, v, k.flags), Tx_Result::OK);
        // These are the bytes 14 05 06 07 read as one word with the low byte first. In the third
        // case the read may bring the line in, but from updated memory, so it is clean.
        EXPECT_EQ(v, 0x07060514u);
        cache::gcache_core& e = b.cache->core();
        // Walks all the entries because the test does not rely on which way the line landed in.
        // The tag of an invalid entry means nothing, so validity is checked first.
        uint32_t dirty = 0;
        for (uint32_t i = 0; i < e.number_of_entries(); ++i)
            if (e.ram.valid(i) && (e.ram.tag(i) & cache::cache_line_tag::DIRTY)) ++dirty;
        EXPECT_EQ(dirty, k.in_line ? 1u : 0u);
    }
}

// The line is held beforehand, so the atomic is done in the cache. The prior-value field then has
// the single byte 0xFA instead of being empty, and a reader of the trace must not take it for
// data.
TEST(CacheFarAtomics, AnAtomicWithoutItsPriorValueTracesOnePlaceholderByte) {
    CacheBench b(bench_options());
    fill_memory(*b.memory);
    uint32_t v = 0;
    ASSERT_EQ(cachebench::read32(b, 0x1100, v, kWriteBack), Tx_Result::OK);
    TraceLog after(b.cache->trace_sources().entry_after_far_atomic);
    const Bytes add = {0x10, 0, 0, 0};
    pv::FarAtomicRequest q;
    q.init(fa::atomic_add, false, false, add.data(), 4);
    ASSERT_EQ(send_atomic(b, 0x1104, kWriteBack, q), Tx_Result::OK);
    EXPECT_FALSE(q.prior_value_valid);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after.bytes(0, 7), add);
    EXPECT_EQ(after.bytes(0, 8), Bytes{0xFA});
}

TEST(CacheFarAtomics, ALineTheAtomicSpansIsWrittenBackFirst) {
    CacheBench b(bench_options());
    TrafficMemory& m = *b.memory;
    fill_memory(m);
    // Line 0x1000 held dirty; a 16-byte compare-and-swap at 0x1038 ends in the next line.
    ASSERT_EQ(cachebench::write32(b, 0x1030, 0xDDCCBBAA), Tx_Result::OK);
    const size_t before = m.seen.size();
    const Bytes cmp = counting(0x38, 16), swap(16, 0x77);
    pv::FarAtomicRequest q;
    q.init(fa::atomic_compare_and_swap, false, true, cat(cmp, swap).data(), 16);
    EXPECT_EQ(send_atomic(b, 0x1038, kWriteBack, q), Tx_Result::WONTPREFETCH);
    // The order matters. If the dirty line went out after the atomic, its old bytes at 0x1038 to
    // 0x103F would overwrite the swap value just stored there.
    const std::vector<Beat> expected = {
        {false, ACE::WriteNoSnoop, 3, 8}, {true, ACE::Default, 3, 2}, {false, ACE::Default, 3, 2}};
    EXPECT_EQ(seen_beats(m, before), expected);
    EXPECT_EQ(q.getResponse(), Tx_Result::OK);
    EXPECT_EQ(memory_at(m, 0x1030, 4), (Bytes{0xAA, 0xBB, 0xCC, 0xDD}));
    EXPECT_EQ(memory_at(m, 0x1038, 16), swap);
    uint32_t v = 0;
    // Address 0x1040 is in the second line, so this shows that the cache does not answer with
    // bytes older than the atomic.
    ASSERT_EQ(cachebench::read32(b, 0x1040, v), Tx_Result::OK);
    EXPECT_EQ(v, 0x77777777u);
}

TEST(CacheFarAtomics, AShareableAtomicIsPerformedInAUniqueLineOnly) {
    struct Case {
        const char* name;
        bool dirty, unique;
        bool in_line;
        std::vector<Beat> beats;  // the line written back, the atomic forwarded (no beats)
    };
    const Case cases[] = {
        {"UniqueDirty", true, true, true, {}},
        {"UniqueClean", false, true, true, {}},
        {"SharedDirty",
         true,
         false,
         false,
         {{false, ACE::WriteBack, 3, 8}, {true, ACE::Default, -1, 0}}},
        {"SharedClean", false, false, false, {{true, ACE::Default, -1, 0}}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CacheBench b(bench_options());
        TrafficMemory& m = *b.memory;
        fill_memory(m);
        // The line as the coherent handlers leave it, holding 0x40 bytes.
        cache::gcache_core& e = b.cache->core();
        // The state is placed directly in the engine and not reached by traffic, so m.seen starts
        // empty and holds just what the atomic causes.
        const TA a = with_flags(kInnerShareable);
        const auto [tag, set] = e.geometry.tag_and_entries(a, 0x1100);
        e.install_entry(set.first, k.dirty, k.unique, tag, a);
        // Memory holds counting bytes, so a prior value of 0x40s proves that the line's data was
        // used, and 08 09 0A 0B proves that it came from memory.
        std::memset(e.ram.data(set.first), 0x40, 64);

        const Bytes add = {1, 0, 0, 0};
        pv::FarAtomicRequest q;
        q.init(fa::atomic_add, false, true, add.data(), 4);
        EXPECT_EQ(send_atomic(b, 0x1108, kInnerShareable, q),
                  k.in_line ? Tx_Result::OK : Tx_Result::WONTPREFETCH);
        EXPECT_EQ(seen_beats(m), k.beats);
        EXPECT_EQ(q.getResponse(), Tx_Result::OK);
        // The prior value is the line's (or, written back, what memory then holds).
        const Bytes prior(q.prior_value, q.prior_value + 4);
        // SharedDirty also gives 0x40s, because the write-back reaches memory before the forwarded
        // atomic. SharedClean has nothing to write back, so memory answers with its own bytes at
        // 0x1108.
        EXPECT_EQ(prior, k.in_line || k.dirty ? Bytes(4, 0x40) : counting(0x08, 4));
        // A shared line must not stay behind: the slave changes the data below, and a copy kept
        // here would be stale.
        EXPECT_EQ(e.ram.valid(set.first), k.in_line);
        if (k.in_line) {
            // UniqueClean becomes dirty too, since the new value exists in the cache alone.
            EXPECT_NE(e.ram.tag(set.first) & cache::cache_line_tag::DIRTY, 0u);
        }
    }
}

// ---- forwarded whole ----

TEST(CacheFarAtomics, ShareableAtomicsAreForwardedToTheSlave) {
    CacheBench b(bench_options());
    TrafficMemory& m = *b.memory;
    fill_memory(m);
    const Bytes add = {1, 0, 0, 0, 0, 0, 0, 0};
    pv::FarAtomicRequest q;
    q.init(fa::atomic_add, false, true, add.data(), 8);
    EXPECT_EQ(send_atomic(b, 0x1080, kInnerShareable, q), Tx_Result::WONTPREFETCH);
    // A single access means that the cache did not split the atomic into a read and a write; the
    // kind and the shareability reach the slave unchanged.
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_TRUE(m.seen[0].far_atomic);
    EXPECT_EQ(m.seen[0].address, 0x1080u);
    EXPECT_EQ(m.seen[0].attributes.kind(), TA::KIND_FAR_ATOMIC);
    EXPECT_EQ(m.seen[0].attributes.flags & TA::SHAREABILITY_MASK, 0x100u);
    // Memory performed the add: 0x80 became 0x81, and the next byte was 0x81 from the start, so
    // there was no carry.
    EXPECT_EQ(memory_at(m, 0x1080, 2), (Bytes{0x81, 0x81}));
    EXPECT_EQ(q.getResponse(), Tx_Result::OK);
}

TEST(CacheFarAtomics, ShareableAtomicTakesThePeersDirtyDataFirst) {
    // A cache without storage holds no copy of its own, but its peers are asked all the same.
    for (uint32_t sets : {4u, 0u}) {
        SCOPED_TRACE(sets);
        // Port 0 sends the atomic and port 1 is the peer that gets snooped, so two upstream ports
        // are needed.
        Options o = bench_options(2);
        o.sets = sets;
        o.snooping_masters.set(1);
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        fill_memory(m);
        // The peer hands over a full line of 0x40 and passes on the duty to write it back, so its
        // data exists nowhere else once the snoop is done.
        b.peer_answer = [](uint32_t, ACE::SnoopRequest& r) {
            std::memset(r.data, 0x40, 64);
            r.setResponse(0, 0x01 | 0x04);  // DataTransfer, PassDirty
        };
        const Bytes add = {2, 0, 0, 0};
        pv::FarAtomicRequest q;
        q.init(fa::atomic_add, false, true, add.data(), 4);
        EXPECT_EQ(send_atomic(b, 0x1090, kInnerShareable, q), Tx_Result::WONTPREFETCH);
        ASSERT_EQ(b.peer_snoops.size(), 1u);
        EXPECT_EQ(b.peer_snoops[0].operation, uint32_t(ACE::CleanInvalid));
        // The peer's line has to reach memory before the atomic, because memory works on its own
        // bytes. That gives a prior value of 0x40s and 0x40 + 2 = 0x42 in the first byte.
        ASSERT_EQ(m.seen.size(), 2u);
        EXPECT_FALSE(m.seen[0].read);  // the peer's line, written back
        EXPECT_EQ(m.seen[0].address, 0x1080u);
        EXPECT_TRUE(m.seen[1].far_atomic);
        EXPECT_EQ(Bytes(q.prior_value, q.prior_value + 4), Bytes(4, 0x40));
        EXPECT_EQ(memory_at(m, 0x1090, 4), (Bytes{0x42, 0x40, 0x40, 0x40}));
    }
}

TEST(CacheFarAtomics, AForwardedAtomicWhosePortFailsSaysAbort) {
    // No slave at this address: the decoder refuses the call and no slave answers the record.
    Options o;
    o.sets = 4;
    o.ways = 2;
    CacheBench b(o);
    const Bytes add = {1, 0, 0, 0};
    pv::FarAtomicRequest q;
    q.init(fa::atomic_add, false, true, add.data(), 4);
    // The call's own result is left unchecked; the test is about the record, which must end with
    // ABORT even though no slave has claimed it.
    send_atomic(b, 0x30000000, kInnerShareable, q);
    EXPECT_FALSE(q.service_found);
    EXPECT_EQ(q.response, uint32_t(Tx_Result::ABORT));
}

TEST(CacheFarAtomics, TheMemorySlaveBelowPerformsAForwardedAtomic) {
    Options o;
    o.sets = 4;
    o.ways = 2;
    CacheBench b(o);
    pv::slave_config_t config;
    // The slave has to be configured for far atomics before the access; the bench's recording
    // memory, used in the other tests, is not involved here.
    config.far_atomic_support = true;
    b.bus.ram0->configure(&config);
    ASSERT_EQ(cachebench::write32(b, 0x2000, 41, 0x22), Tx_Result::OK);
    const Bytes add = {1, 0, 0, 0};
    pv::FarAtomicRequest q;
    q.init(fa::atomic_add, false, true, add.data(), 4);
    EXPECT_EQ(send_atomic(b, 0x2000, kInnerShareable, q), Tx_Result::WONTPREFETCH);
    EXPECT_TRUE(q.service_found);
    EXPECT_EQ(q.getResponse(), Tx_Result::OK);
    // The 41 written earlier must already be in the slave for it to come back as the prior value,
    // and the final read finds 41 + 1 = 42.
    EXPECT_EQ(Bytes(q.prior_value, q.prior_value + 4), (Bytes{41, 0, 0, 0}));
    uint32_t v = 0;
    ASSERT_EQ(cachebench::read32(b, 0x2000, v, 0x22), Tx_Result::OK);
    EXPECT_EQ(v, 42u);
}

// ---- refused ----

TEST(CacheFarAtomics, SizesWithoutABeatLayoutStoreAbortAndMoveNothing) {
    CacheBench b(bench_options());
    fill_memory(*b.memory);
    for (unsigned size : {0u, 3u, 12u, 32u}) {
        // The three attribute values lead to the three ways of handling an atomic: as the slave,
        // in a line, and forwarded. The size is refused on each of them before anything moves.
        for (uint32_t flags : {kNoWriteAllocate, kWriteBack, kInnerShareable}) {
            SCOPED_TRACE(testing::Message() << size << " bytes, flags " << std::hex << flags);
            // Large enough for the biggest size tried, 32 bytes.
            const Bytes operand(32, 1);
            pv::FarAtomicRequest q;
            q.init(fa::atomic_swap, false, true, operand.data(), size);
            EXPECT_EQ(send_atomic(b, 0x1000, flags, q), Tx_Result::ABORT);
            EXPECT_EQ(q.response, uint32_t(Tx_Result::ABORT));
            // The bench is shared by all the iterations, so one stray access would also fail those
            // that follow.
            EXPECT_TRUE(b.memory->seen.empty());
            EXPECT_EQ(memory_at(*b.memory, 0x1000, 4), counting(0, 4));
        }
    }
}

// ---- against a model ----

// Pages by attributes, each page reached with one kind only: non-shareable write-back
// (allocating and read-allocate only), write-through, inner shareable.
uint32_t page_flags(uint64_t address) {
    // Bits 12 and 13 of the address choose the type, so 0x2040 is write-through. Deriving the
    // flags from the address keeps a line from being reached with two kinds of attributes.
    static const uint32_t types[4] = {0xFF, 0x77, 0xEE, kInnerShareable};
    return types[(address >> 12) & 3];
}

TEST(CacheFarAtomics, RandomAtomicsReadsAndWritesMatchAModel) {
    const struct {
        const char* name;
        // The 8-byte line makes a 16-byte compare-and-swap span lines even when aligned, and zero
        // sets leave no storage, so no atomic can be done in the cache.
        uint32_t sets, ways, line;
    } geometries[] = {{"2 x 2 x 64", 2, 2, 64}, {"4 x 2 x 8", 4, 2, 8}, {"zero-size", 0, 4, 64}};
    uint32_t seed = 0x5eed;
    // Base 0 lets the seed be given in decimal or with an 0x prefix, and the trace message above
    // each run prints the seed needed to repeat a failure.
    if (const char* text = std::getenv("CACHE_ORACLE_SEED"))
        seed = uint32_t(std::strtoul(text, nullptr, 0));
    for (const auto& g : geometries) {
        SCOPED_TRACE(std::string(g.name) + ", CACHE_ORACLE_SEED=" + std::to_string(seed));
        Options o = traffic(g.sets, g.ways, g.line);
        o.upstream_ports = 2;
        // Needed for the write-through page of page_flags.
        o.params["supports_wt"] = "true";
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        // The model starts as zeros, so memory must too; fill_memory is deliberately not called
        // here.
        Bytes model(0x4000, 0);
        std::mt19937 rng(seed);
        // Each call uses up one random number. Adding or reordering calls changes the whole
        // sequence, and a seed noted earlier then no longer reproduces the same run.
        auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
        uint32_t atomics_in_cache = 0, atomics_below = 0;
        for (uint32_t step = 0; step < 3000; ++step) {
            const uint32_t port = pick(2);
            const uint32_t kind = pick(10);
            // A few lines of each page, so lines are hit as well as evicted.
            uint64_t address = uint64_t(pick(4)) << 12 | pick(0x200 - 32);
            const uint32_t flags = page_flags(address);
            if (kind < 6) {
                // A read or write of 1 to 8 bytes, aligned.
                const int32_t log2 = int32_t(pick(4));
                // Clears the low bits for the size: with log2 = 3, 0x11EB becomes 0x11E8. The
                // highest start offset is 0x1DF, so even 16 unaligned bytes stay below 0x200 in
                // the page.
                address &= ~uint64_t((1u << log2) - 1);
                uint8_t data[8];
                const bool read = kind < 3;
                // The buffer is filled with random bytes for reads as well, so a read that
                // delivered nothing would be very unlikely to match the model.
                for (uint8_t& d : data) d = uint8_t(rng());
                TA a = with_flags(flags, port);
                ASSERT_EQ(cachebench::access(b, port, read, address, a, data, log2, 1),
                          Tx_Result::OK)
                    << step;
                if (read) {
                    ASSERT_EQ(Bytes(data, data + (1 << log2)),
                              Bytes(model.begin() + long(address),
                                    model.begin() + long(address + (1u << log2))))
                        << "step " << step << " read at 0x" << std::hex << address;
                } else {
                    std::memcpy(model.data() + address, data, size_t(1) << log2);
                }
                continue;
            }
            // A far atomic: any operation, 1 to 8 bytes (16 for compare-and-swap), now and then
            // unaligned; a compare-and-swap's compare value matches half the time.
            const uint32_t op = pick(10);
            const bool cas = op == fa::atomic_compare_and_swap;
            const unsigned size = (cas && pick(3) == 0) ? 16u : 1u << pick(4);
            if (pick(4)) address &= ~uint64_t(size - 1);
            uint8_t operand[32];
            for (uint8_t& d : operand) d = uint8_t(rng());
            // Random bytes would almost never equal memory at the larger sizes, so the current
            // value is copied in to exercise the swapping path too. Only the first size bytes are
            // replaced; the swap value after them stays random.
            if (cas && pick(2)) std::memcpy(operand, model.data() + address, size);
            pv::FarAtomicRequest q;
            q.init(op, pick(2) != 0, true, operand, size);
            const size_t below = m.seen.size();
            send_atomic(b, address, flags, q, port);
            ASSERT_EQ(q.getResponse(), Tx_Result::OK) << step;
            ASSERT_EQ(Bytes(q.prior_value, q.prior_value + size),
                      Bytes(model.begin() + long(address), model.begin() + long(address + size)))
                << "step " << step << " atomic at 0x" << std::hex << address;
            pv::FarAtomicRequest reference = q;
            // The record's own arithmetic updates the model, after the prior value has been
            // compared with the old bytes. This checks where and when the cache applies an atomic,
            // not the arithmetic itself.
            reference.execute(model.data() + address);
            // An atomic counts as done in the cache only if memory saw nothing at all. One that
            // first filled or evicted a line is counted as below, even if it was then done in that
            // line.
            ++(m.seen.size() == below ? atomics_in_cache : atomics_below);
        }
        // Every byte, through the cache.
        for (uint64_t address = 0; address < model.size();
             address += (address & 0x1F8) == 0x1F8 ? 0xE08 : 8) {
            // The loop visits the first 0x200 bytes of each page, which is all the steps can
            // touch: from 0x01F8 the step of 0xE08 leads straight to 0x1000. Reading through the
            // cache also covers lines that are still dirty.
            uint8_t data[8];
            ASSERT_EQ(cachebench::access(b, 0, true, address, with_flags(page_flags(address)), data,
                                         3, 1),
                      Tx_Result::OK);
            ASSERT_EQ(Bytes(data, data + 8),
                      Bytes(model.begin() + long(address), model.begin() + long(address + 8)))
                << "at 0x" << std::hex << address;
        }
        // These counts guard against a run that passes without having used both paths. With zero
        // sets the first count can stay at 0, so it is not required there.
        if (g.sets) {
            EXPECT_GT(atomics_in_cache, 10u);
        }
        EXPECT_GT(atomics_below, 50u);
    }
}

// ---- in reset ----

const char* const kChildVariable = "CACHE_FAR_ATOMIC_CHILD";

// Run in a child: a far atomic handed to the cache while it is held in reset.
TEST(CacheFarAtomicsChild, InReset) {
    // Without the variable the test skips itself, so an ordinary run of the whole binary does not
    // execute it; the parent test sets it for the child.
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by CacheFarAtomics.* in a child";
    CacheBench b(bench_options());
    b.drive_reset_in(tq::Signal::Set);
    const uint32_t one = 1;
    pv::FarAtomicRequest q;
    q.init(fa::atomic_add, false, false, &one, 4);
    pv::UserPayloadBase payload;
    payload.kind = 2;
    payload.pointer = reinterpret_cast<uint64_t>(&q);
    pv::TransactionRecord record;
    record.userPayload = &payload;
    TA a = with_flags(kWriteBack, 7);
    a.userFlags = uint64_t(TA::KIND_FAR_ATOMIC) << TA::KIND_SHIFT;
    // Calls the cache's upstream entry directly, so the result printed is the cache's own answer.
    const Tx_Result result = b.cache->upstreamRead(0, {0x1000, &record, &a});
    // The parent finds this line by its exact text, so any change here must be made there as well.
    std::cerr << "<result " << int(result) << " response " << q.response << " seen "
              << b.memory->seen.size() << ">\n";
    // The request is printed without its user flags, since that is the form in which the cache's
    // own message is expected to show it.
    TA printed = a;
    printed.userFlags = 0;
    cache::far_atomic_access access{&q, printed, 0x1000, &record};
    std::cerr << "<expected>";
    cache::printAccessWithMetadata(std::cerr, access) << "\n";
}

std::string run_child(const char* level) {
    return cachebench::run_test_in_child(kChildVariable, "CacheFarAtomicsChild.InReset", level);
}

TEST(CacheFarAtomics, InResetRefusedAndReportedAtVerbosityOne) {
    for (const char* level : {"0", "1"}) {
        SCOPED_TRACE(level);
        const std::string out = run_child(level);
        // Refused: nothing moves and no answer is stored.
        EXPECT_NE(out.find("<result 2 response 0 seen 0>\n"), std::string::npos) << out;
        // Everything after the 10-character marker is taken as the expected request text, up to
        // the end of the output. The child must therefore print nothing more to the captured
        // stream after it.
        const size_t at = out.find("<expected>");
        ASSERT_NE(at, std::string::npos) << out;
        const std::string access = out.substr(at + 10);
        const std::string message =
            "top.cache: Received a downstream request whilst cache is held in reset.\n"
            "This implies that the upstream system is not in reset but we are.\n"
            "The request from upstream was:-\n    " +
            access;
        // The same message must appear at level 1 and be absent at level 0, while the refusal
        // itself is the same at both.
        EXPECT_EQ(out.find(message) != std::string::npos, level[0] == '1') << out;
    }
}

TEST(CacheFarAtomics, PrinterNamesTheRecordTheAttributesAndTheAddress) {
    const uint32_t one = 1;
    pv::FarAtomicRequest q;
    q.init(fa::atomic_add, false, false, &one, 4);
    q.service_found = true;
    q.setResponse(Tx_Result::OK);
    cache::far_atomic_access access;
    access.request = &q;
    access.attributes = with_flags(0x3FF);
    access.address = 0x1234;
    std::ostringstream attributes, expected, os;
    pv::MetaData::printRequestAttributes(attributes, access.attributes);
    expected << "atomic_add-le- 01 00 00 00-OK-" << attributes.str() << "-0x0000000000001234";
    // The address is printed in hexadecimal, so the 17 that follows checks that the stream is
    // returned in decimal; a base left at hexadecimal would show 11.
    os << std::dec;
    cache::printAccessWithMetadata(os, access) << 17;
    EXPECT_EQ(os.str(), expected.str() + "17");
}

}  // namespace far_atomics_test
