// Coherent reads, MakeInvalid/MakeUnique and the coherent miss path on the cache bench: an
// upstream master on port 0 issues the request, scripted peers on the other upstream ports
// answer the cache's snoops from a table, and a recording memory behind the cache shows what
// went downstream. Each case checks the answer, the response word the master sees, the line's
// state afterwards and the traffic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/records/PreloadRequest.h"
#include "framework/cache/records/TransactionContext.h"
#include "framework/cache/trace/CacheTrace.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/metadata/BusRequestText.h"
#include "tests/cache_bench/TrafficHelpers.h"
#include "tests/support/ExpectedReports.h"

namespace test_cache_coherent_reads {

using cachebench::CacheBench;
using cachebench::Options;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::with_flags;
using pv::Tx_Result;
using TA = pv::TransactionAttributes;
namespace tag = cache::cache_line_tag;

// Shareability sits in bits 8 and 9 of the attribute flags, so these constants are OR-ed onto one
// of the policy values below: kAllocating | ISH is 0x1FF. Masking the flags with 0x300 gets the
// shareability back, which is how the miss cases choose the attributes for their lookup.
constexpr uint32_t NSH = 0, ISH = 1u << 8, SYS = 3u << 8;
// The same bits are used both ways: a scripted peer answers with them, and issue() hands back the
// ones the master sees. They combine by OR, so DT | SH | WU is 0x19. peers_answer itself acts on
// DT alone, which makes it fill the buffer; the others just travel in the answer.
constexpr uint8_t DT = 0x01, ERR = 0x02, PD = 0x04, SH = 0x08, WU = 0x10;
constexpr uint32_t kAllocating = 0xFF;  // write-back, read- and write-allocate
constexpr uint32_t kNoAllocate = 0xBB;  // write-back, write-allocate only: reads do not allocate
constexpr uint32_t kDevice = 0x00;      // Device memory
// The start of a 64-byte line that runs from 0x140 to 0x17F. The default request at kLine + 8
// covers 0x148 to 0x14F, so it starts inside the line and a fill has to reach back to the line's
// start.
constexpr uint64_t kLine = 0x140;

// The order must match kStateNames, which is indexed by the enumerator.
enum State { I, SC, SD, UC, UD };
const char* const kStateNames[] = {"I", "SC", "SD", "UC", "UD"};

// Turns the tag bits of one entry into a state. VALID is tested first, so UNIQUE or DIRTY bits
// left behind in an invalid entry still read as I.
State state_of(const cache::gcache_core& e, uint32_t entry) {
    const uint64_t t = e.ram.tag(entry);
    if (!(t & tag::VALID)) return I;
    const bool unique = t & tag::UNIQUE, dirty = t & tag::DIRTY;
    return unique ? (dirty ? UD : UC) : (dirty ? SD : SC);
}

// The state of the line at `address` wherever it is held, I when nowhere.
State line_state(CacheBench& b, uint64_t address, uint32_t shareability = ISH) {
    cache::gcache_core& e = b.cache->core();
    // The tag is worked out from the attributes as well as the address, so the lookup has to use
    // the shareability the line was installed with. A caller that holds a non-shareable line must
    // pass NSH here instead of relying on the default.
    const auto [t, set] =
        e.geometry.tag_and_entries(with_flags(kAllocating | shareability), address);
    const uint32_t entry = e.find_entry(t, set);
    return entry == cache::kNoEntry ? I : state_of(e, entry);
}

// Installs the line in way 0 of its set, its bytes `fill`.
uint32_t hold(CacheBench& b, uint64_t address, State s, uint8_t fill, uint32_t share = ISH) {
    cache::gcache_core& e = b.cache->core();
    const TA a = with_flags(kAllocating | share);
    const auto [t, set] = e.geometry.tag_and_entries(a, address);
    e.install_entry(set.first, s == SD || s == UD, s == UC || s == UD, t, a);
    std::memset(e.ram.data(set.first), fill, e.geometry.line_length);
    return set.first;
}

// A request of upstream port 0 with an explicit operation; `response` gets the word the
// master sees.
struct Request {
    uint32_t operation;
    uint32_t flags;
    uint64_t address = kLine + 8;
    uint32_t bytes = 8;  // 0: dataless
};
Tx_Result issue(CacheBench& b, const Request& q, std::vector<uint8_t>& data, uint8_t& response) {
    // The buffer starts as 0xEE so that a request which copies nothing can be told from one that
    // delivered zeros. A dataless request still gets one element, but the master is handed a null
    // pointer for it below.
    data.assign(q.bytes ? q.bytes : 1, 0xEE);
    pv::RequestHead head;
    head.operation = q.operation;
    pv::RandomContextParams p;
    p.log2Width = 3;
    // Beats are 8 bytes wide (log2Width 3), so 8 bytes make one beat and a dataless request has
    // none. The byte count should be a multiple of 8: 12 would be cut down to one beat.
    p.beats = q.bytes / 8;
    p.data = q.bytes ? data.data() : nullptr;
    TA a = with_flags(q.flags);
    // Relies on the maintenance operations having consecutive numbers from CleanShared to
    // MakeUnique, with MakeInvalid and CleanUnique among them. These requests carry the
    // maintenance mark besides the caller's flags.
    if (q.operation >= ACE::CleanShared && q.operation <= ACE::MakeUnique)
        a.flags |= TA::CACHE_MAINTENANCE;
    // Dataless operations are issued as reads too, which is why MakeInvalid and MakeUnique show up
    // with an R in the expected traffic.
    const Tx_Result r = b.upstream[0].random->read(&a, &head, q.address, &p);
    response = ACE::snoopResponseFlags(p.snoopResponse);
    return r;
}

// Scripted peers: port n answers `flags[n]`, filling the snooped range with 0xA0 + n when it
// passes data.
void peers_answer(CacheBench& b, std::vector<uint8_t> flags) {
    // The flags are captured by value because the lambda outlives this call. Element 0 stands for
    // the requester and is there so that the index equals the port number. A port past the end of
    // the table answers 0: no data, no copy, no error.
    b.peer_answer = [flags](uint32_t port, ACE::SnoopRequest& r) {
        const uint8_t f = port < flags.size() ? flags[port] : 0;
        // The buffer is written only when the snoop brings one. The range is inclusive at both
        // ends, hence the + 1: 0x140 to 0x17F is 64 bytes.
        if ((f & DT) && r.data)
            std::memset(r.data, 0xA0 + int(port), r.range.last - r.range.first + 1);
        r.setResponse(0, f);
    };
}

// Port 0 is the requester and stays out of snooping_masters, so it is never asked about its own
// request. with_peers(2) gives three upstream ports, of which 1 and 2 are snooped.
Options with_peers(uint32_t peers) {
    Options o = traffic(4, 2);
    o.upstream_ports = 1 + peers;
    for (uint32_t n = 1; n <= peers; ++n) o.snooping_masters.set(n);
    return o;
}

// Writes the recorded accesses as a string in the order the memory saw them, so one comparison
// checks count, order, direction and operation together. Two reads with operation 9 give "R9 R9";
// no traffic gives an empty string.
std::string operations_of(const TrafficMemory& m, size_t from = 0) {
    std::string s;
    for (size_t i = from; i < m.seen.size(); ++i)
        s += std::string(s.empty() ? "" : " ") + (m.seen[i].read ? "R" : "W") +
             std::to_string(m.seen[i].operation);
    return s;
}

// The same idea for the snoops, as port and operation: "1:3 2:3" means port 1 and then port 2 were
// asked with operation 3. The order in the string is the order of asking.
std::string snoops_of(const CacheBench& b) {
    std::string s;
    for (const auto& p : b.peer_snoops)
        s += std::string(s.empty() ? "" : " ") + std::to_string(p.port) + ":" +
             std::to_string(p.operation);
    return s;
}

// Builds one item in the format of operations_of. The numbers used in the tables are 0
// ReadNoSnoop, 1 ReadOnce, 2 ReadClean, 3 ReadShared, 4 ReadNotSharedDirty, 5 ReadUnique, 8
// MakeInvalid, 9 CleanUnique and 10 MakeUnique.
std::string op(uint32_t r, uint32_t o) { return (r ? "R" : "W") + std::to_string(o); }

// ---- hits ----

TEST(CacheCoherentReads, HitsAreServedHereAndTellTheLinesState) {
    // clang-format off
    struct Case {
        uint32_t operation;
        // ReadShared, ReadClean and ReadNotSharedDirty make a unique line shared but leave it
        // dirty if it was, so UD becomes SD. ReadOnce and ReadNoSnoop leave the state as it is.
        State before, after;
        // WU tells the state before the read: a ReadShared that turns UD into SD still answers
        // with it. PD is never expected here, because the cache keeps the line and with it the
        // duty to write it back.
        uint8_t response;
    } cases[] = {
        {ACE::ReadShared, UD, SD, DT | SH | WU},
        {ACE::ReadOnce, UD, UD, DT | SH | WU},
        {ACE::ReadClean, UC, SC, DT | SH | WU},
        {ACE::ReadNotSharedDirty, UD, SD, DT | SH | WU},
        {ACE::ReadShared, SD, SD, DT | SH},
        {ACE::ReadOnce, SC, SC, DT | SH},
        // ReadNoSnoop of shareable data is served as ReadOnce.
        {ACE::ReadNoSnoop, UC, UC, DT | SH | WU},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.operation) + " on " + kStateNames[k.before]);
        CacheBench b(with_peers(1));
        hold(b, kLine, k.before, 0x5C);
        std::vector<uint8_t> data;
        uint8_t response = 0;
        ASSERT_EQ(issue(b, {k.operation, kAllocating | ISH}, data, response), Tx_Result::OK);
        EXPECT_EQ(data, std::vector<uint8_t>(8, 0x5C));
        EXPECT_EQ(response, k.response);
        EXPECT_EQ(line_state(b, kLine), k.after);
        // One peer is configured, so an empty snoop list really shows that a hit asks nobody, even
        // when the read changes the line from unique to shared.
        EXPECT_TRUE(b.memory->seen.empty());
        EXPECT_TRUE(b.peer_snoops.empty());
    }
}

// ---- misses ----

TEST(CacheCoherentReads, MissesAskThePeersThenDownstream) {
    // clang-format off
    struct Case {
        const char* what;
        uint32_t operation;
        uint32_t flags;
        std::vector<uint8_t> peers;  // answers of ports 0.. (port 0 is the requester)
        Tx_Result answer;
        // When the read is served from a line just installed, this is the answer a hit on that
        // line would give, so WU appears if the fill made it unique. A forwarded read hands on the
        // flags it collected instead, such as a peer's SH, and 0 when there were none.
        uint8_t response;
        // The state once the read itself has been served, not just after the fill. A peer
        // answering DT | WU installs UC, then ReadShared takes the uniqueness away and SC is left;
        // ReadOnce on a unique fill leaves UC.
        State after;
        // For inner-shareable data an allocating read snoops and fills with ReadShared, whatever
        // the master asked: ReadOnce gives "1:3" and "R3". Without allocation the master's own
        // operation is used, so ReadClean gives "1:2" and "R2". An empty traffic string means the
        // peers' answer settled the read.
        std::string snoops, traffic;
        int data;  // the requester's bytes: -1 untouched (0xEE), else this value
        // The response word the memory returns for reads. With 0 nobody below claims a copy and
        // the fill is installed unique; PD | SH makes it come in shared and dirty, as it would
        // from a cache below.
        uint64_t memory_response = 0;
    } cases[] = {
        {"peer supplies dirty shared data: installed SD, nothing downstream", ACE::ReadShared,
         kAllocating | ISH, {0, DT | PD | SH}, Tx_Result::OK, DT | SH, SD, "1:3", "", 0xA1},
        {"peer supplies unique clean data: UC, then shared by the read", ACE::ReadShared,
         kAllocating | ISH, {0, DT | WU}, Tx_Result::OK, DT | SH | WU, SC, "1:3", "", 0xA1},
        {"no peer has it: ReadShared linefill, memory says unique", ACE::ReadShared,
         kAllocating | ISH, {0, 0}, Tx_Result::OK, DT | SH | WU, SC, "1:3", op(1, 3), 0x00},
        {"ReadClean with allocation fills with ReadShared", ACE::ReadClean, kAllocating | ISH,
         {0, 0}, Tx_Result::OK, DT | SH | WU, SC, "1:3", op(1, 3), 0x00},
        {"ReadOnce keeps the unique line it filled", ACE::ReadOnce, kAllocating | ISH, {0, 0},
         Tx_Result::OK, DT | SH | WU, UC, "1:3", op(1, 3), 0x00},
        {"a downstream cache answering Shared and PassDirty: SD", ACE::ReadOnce, kAllocating | ISH,
         {0, 0}, Tx_Result::OK, DT | SH, SD, "1:3", op(1, 3), 0x00,
         ACE::snoopResponseWord(0, PD | SH)},
        {"the second of two peers supplies it", ACE::ReadShared, kAllocating | ISH,
         {0, SH, DT | SH}, Tx_Result::OK, DT | SH, SC, "1:3 2:3", "", 0xA2},
        // Non-shareable and system-shareable reads are served as ReadNoSnoop.
        {"non-shareable data: ReadNoSnoop linefill, no peer asked", ACE::ReadOnce,
         kAllocating | NSH, {0, DT}, Tx_Result::OK, 0, UC, "", op(1, 0), 0x00},
        {"ReadClean without allocation: snooped and forwarded as ReadClean", ACE::ReadClean,
         kNoAllocate | ISH, {0, 0}, Tx_Result::OK, 0, I, "1:2", op(1, 2), 0x00},
        {"a peer answering Shared is passed on with the forwarded read", ACE::ReadClean,
         kNoAllocate | ISH, {0, SH}, Tx_Result::OK, SH, I, "1:2", op(1, 2), 0x00},
        {"a peer supplies a forwarded read: nothing downstream", ACE::ReadNotSharedDirty,
         kNoAllocate | ISH, {0, DT | PD | WU}, Tx_Result::OK, DT | PD | WU, I, "1:4", "", 0xA1},
        {"a peer error ends a forwarded read", ACE::ReadOnce, kNoAllocate | ISH, {0, ERR | SH},
         Tx_Result::ABORT, SH, I, "1:1", "", -1},
        {"Device reads skip the peers", ACE::ReadOnce, kDevice | ISH, {0, DT}, Tx_Result::OK, 0, I,
         "", op(1, 1), 0x00},
        {"a peer fill with an error copies nothing and sends nothing", ACE::ReadShared,
         kAllocating | ISH, {0, DT | ERR}, Tx_Result::ABORT, 0, I, "1:3", "", -1},
        {"system-shareable data is never held", ACE::ReadShared, kAllocating | SYS, {0, DT},
         Tx_Result::OK, 0, I, "", op(1, 3), 0x00},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // One peer for each element after the requester's, so {0, SH, DT | SH} builds a bench with
        // two peers.
        CacheBench b(with_peers(uint32_t(k.peers.size() - 1)));
        // Zeros in memory make the three sources distinct: 0x00 came from downstream, 0xA1 or 0xA2
        // from a peer, and 0xEE means the buffer was never touched.
        std::memset(b.memory->bytes.data() + kLine, 0, 64);
        b.memory->read_response = k.memory_response;
        peers_answer(b, k.peers);
        std::vector<uint8_t> data;
        uint8_t response = 0;
        EXPECT_EQ(issue(b, {k.operation, k.flags}, data, response), k.answer);
        EXPECT_EQ(response, k.response);
        // The lookup takes its shareability from the request: kAllocating | SYS is 0x3FF, and
        // masking leaves 0x300.
        EXPECT_EQ(line_state(b, kLine, k.flags & 0x300), k.after);
        EXPECT_EQ(snoops_of(b), k.snoops);
        EXPECT_EQ(operations_of(*b.memory), k.traffic);
        EXPECT_EQ(data, std::vector<uint8_t>(8, uint8_t(k.data < 0 ? 0xEE : k.data)));
    }
}

// Compares the snoop an allocating read sends with the one a forwarded read sends. The first is
// widened to the line, 0x1234 becoming 0x1200 to 0x123F; the second keeps the 8 requested bytes,
// 0x2234 to 0x223B.
TEST(CacheCoherentReads, AFillSnoopTakesTheWholeLineOnBehalfOfTheFill) {
    CacheBench b(with_peers(1));
    peers_answer(b, {0, 0});
    std::vector<uint8_t> data;
    uint8_t response = 0;
    ASSERT_EQ(issue(b, {ACE::ReadOnce, kAllocating | ISH, 0x1234}, data, response), Tx_Result::OK);
    ASSERT_EQ(b.peer_snoops.size(), 1u);
    const auto& s = b.peer_snoops[0];
    EXPECT_EQ(s.range.first, 0x1200u);
    EXPECT_EQ(s.range.last, 0x123Fu);
    // The shareability field counts from 0 without the flag position: ISH is 1 << 8 in the
    // attributes and 1 here.
    EXPECT_EQ(s.shareability, 1u);
    // The snoop names the fill's ReadShared, not the ReadOnce the master issued. In the forwarded
    // case below it names the master's own operation.
    EXPECT_EQ(s.originating_operation, uint32_t(ACE::ReadShared));
    // A forwarded read asks for the requested bytes only.
    b.peer_snoops.clear();
    ASSERT_EQ(issue(b, {ACE::ReadOnce, kNoAllocate | ISH, 0x2234}, data, response), Tx_Result::OK);
    ASSERT_EQ(b.peer_snoops.size(), 1u);
    EXPECT_EQ(b.peer_snoops[0].range.first, 0x2234u);
    EXPECT_EQ(b.peer_snoops[0].range.last, 0x223Bu);
    EXPECT_EQ(b.peer_snoops[0].originating_operation, uint32_t(ACE::ReadOnce));
}

// A downstream fill that fails installs nothing and hands on zeros, never the bytes of the line
// that was in the entry before.
TEST(CacheCoherentReads, AFailedDownstreamFillInstallsNothing) {
    // With one set of one way, 0x1000 and kLine compete for the same entry, so the read has to
    // evict the line held here before it can fill.
    CacheBench b(traffic(1, 1));
    TrafficMemory& m = *b.memory;
    hold(b, 0x1000, UC, 0x66);  // the victim
    m.failures.push_back({kLine, kLine + 63, Tx_Result::DECODEABORT, true, false});
    std::vector<uint8_t> data;
    uint8_t response = 0;
    EXPECT_EQ(issue(b, {ACE::ReadShared, kAllocating | ISH, kLine + 8}, data, response),
              Tx_Result::DECODEABORT);
    // The buffer began as 0xEE and the victim held 0x66, so zeros show both that the buffer was
    // written and that the old contents of the entry did not leak into it.
    EXPECT_EQ(data, std::vector<uint8_t>(8, 0x00));
    EXPECT_EQ(line_state(b, kLine), I);
    // The victim is gone although the fill failed: the entry is given up before the answer from
    // below is known and is not restored afterwards.
    EXPECT_EQ(line_state(b, 0x1000), I);
    EXPECT_EQ(b.cache->core().stats.uninstalled_fills_failed, 1u);
}

// ALLOC_LINEFILL gives the attributes the linefill went with: where the coherency domain ends at
// this cache (both broadcast inputs low), the request's without its shareability, whether the
// line then came from downstream or from a peer. A line from downstream carries exactly what the
// memory saw.
TEST(CacheCoherentReads, TheLinefillTraceGivesTheAttributesTheFillWentWith) {
    // clang-format off
    struct Case {
        const char* what;
        bool domain_ends_here;
        uint8_t peer;  // the peer's answer
        uint32_t flags;
        // Expected flags of the linefill, 0x1FF where the domain goes on and 0xFF where it ends at
        // this cache. The master's request is 0x1FF in every case.
        uint32_t traced;
        // Low broadcast inputs do not stop the peers from being asked: the last case is still
        // filled by port 1 with nothing downstream. They change what goes below, where the fill
        // becomes ReadNoSnoop instead of ReadShared.
        std::string traffic;
    } cases[] = {
        {"domain goes on, from downstream", false, 0, kAllocating | ISH, kAllocating | ISH,
         op(1, ACE::ReadShared)},
        {"domain ends here, from downstream", true, 0, kAllocating | ISH, kAllocating,
         op(1, ACE::ReadNoSnoop)},
        {"domain goes on, from a peer", false, DT | SH, kAllocating | ISH, kAllocating | ISH, ""},
        {"domain ends here, from a peer", true, DT | SH, kAllocating | ISH, kAllocating, ""},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peers(1));
        // Both inputs are driven low before the request is issued, because the attributes of the
        // linefill depend on them.
        if (k.domain_ends_here)
            for (uint32_t which : {0u, 1u}) b.drive_broadcast(which, tq::Signal::Clear);
        peers_answer(b, {0, k.peer});
        cachebench::Records fills;
        fills.watch(b.cache->trace_sources().alloc_linefill, 0xF);
        std::vector<uint8_t> data;
        uint8_t response = 0;
        ASSERT_EQ(issue(b, {ACE::ReadShared, k.flags}, data, response), Tx_Result::OK);
        EXPECT_EQ(operations_of(*b.memory), k.traffic);
        ASSERT_EQ(fills.records.size(), 1u);
        // field() takes the record, a byte offset and a size. The line address is the 8 bytes at
        // offset 0, the flags the 4 bytes at 12 and the master id the 4 bytes at 16. The address
        // is the line's start although the request was for kLine + 8.
        EXPECT_EQ(fills.field(0, 0, 8), kLine);
        EXPECT_EQ(fills.field(0, 12, 4), k.traced) << std::hex << fills.field(0, 12, 4);
        EXPECT_EQ(fills.field(0, 16, 4), 1u);  // the master id
        // Only the downstream cases have an access to compare; a line that came from the peer
        // leaves this list empty.
        if (!b.memory->seen.empty()) {
            EXPECT_EQ(b.memory->seen[0].attributes.flags, k.traced)
                << std::hex << b.memory->seen[0].attributes.flags;
        }
    }
}

// A preload of shareable data brings the line in through the coherent miss path and moves no
// data; an exclusive shared read records its load-exclusive, hit or miss.
TEST(CacheCoherentReads, PreloadsAndExclusiveReadsOfSharedData) {
    CacheBench b(with_peers(1));
    cache::gcache_core& e = b.cache->core();
    peers_answer(b, {0, DT | SH});
    uint64_t latency = 0;
    EXPECT_EQ(e.preload(with_flags(kAllocating | ISH), kLine, false, latency), Tx_Result::OK);
    EXPECT_EQ(line_state(b, kLine), SC);
    EXPECT_EQ(snoops_of(b), "1:3");
    EXPECT_EQ(e.stats.preload_read_misses, 1u);
    // The line is now held, so the second preload counts as a hit and asks nobody. The snoop count
    // checked further down stays at 1 for all three preloads.
    EXPECT_EQ(e.preload(with_flags(kAllocating | ISH), kLine, false, latency), Tx_Result::OK);
    EXPECT_EQ(e.stats.preload_read_hits, 1u);
    // Not allocating: nothing to do, nobody asked.
    EXPECT_EQ(e.preload(with_flags(kNoAllocate | ISH), 0x2000, false, latency),
              Tx_Result::WONTPREFETCH);
    EXPECT_EQ(b.peer_snoops.size(), 1u);
    EXPECT_TRUE(b.memory->seen.empty());

    std::vector<uint8_t> data;
    uint8_t response = 0;
    for (const uint64_t address : {kLine + 8, uint64_t(0x3008)}) {  // a hit, then a miss
        SCOPED_TRACE(address);
        // Clears the record of the previous round, so the one slot found in use must come from
        // this read. Without the reset the miss could pass on the slot the hit had left.
        e.monitor.reset();
        EXPECT_EQ(
            issue(b, {ACE::ReadShared, kAllocating | ISH | TA::EXCLUSIVE, address}, data, response),
            Tx_Result::OK);
        EXPECT_EQ(e.monitor.slots_in_use(), 1u);
        EXPECT_EQ(response & DT, DT);
    }
}

// A preload record as the engine leaves it: brought in with the caller's attributes less the
// exclusive, debug and maintenance marks, its latency grown, and answered as a read that leaves
// a copy in the cache is (shared), whether a peer keeps one too or the cache has it unique.
TEST(CacheCoherentReads, APreloadRecordTellsHowTheLineCameIn) {
    struct Case {
        const char* what;
        // An answer of 0 sends the fill to the memory, which claims no copy, so the line comes in
        // unique. Unlike a ReadShared from the master, the preload does not then turn it into a
        // shared one.
        uint8_t peer;
        State state;
    };
    const Case cases[] = {
        {"a peer keeps a copy", uint8_t(DT | SH), SC},
        {"nobody else holds it", 0, UC},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheBench b(with_peers(1));
        peers_answer(b, {0, c.peer});
        // All three marks are put on the caller's attributes on purpose, so that finding none of
        // them in the record shows that make_preload_request takes them off.
        const uint32_t marks = TA::EXCLUSIVE | TA::DEBUG | TA::CACHE_MAINTENANCE;
        cache::preload_request r =
            cache::make_preload_request(with_flags(kAllocating | ISH | marks), kLine + 4, 7);
        EXPECT_EQ(r.attributes.flags & marks, 0u);
        EXPECT_EQ(b.cache->core().preload(r, false), Tx_Result::OK);
        EXPECT_EQ(line_state(b, kLine), c.state);
        // The record starts with a latency of 7 and the engine adds to it, so the test sets a
        // lower bound and not an exact figure.
        EXPECT_GE(r.latency, 7u);
        std::ostringstream os;
        cache::printPreloadRequest(os, r);
        std::ostringstream attributes;
        pv::MetaData::printRequestAttributes(attributes, with_flags(kAllocating | ISH));
        // The address is the caller's kLine + 4, that is 0x144, not the line's start. The
        // attribute text comes from the same printer without the marks, so this check does not
        // depend on its wording. The ending is the same for both cases, even where the line is
        // held UC.
        EXPECT_EQ(os.str(),
                  "preload:[ s-0000000000000144, " + attributes.str() + " -> PassClean-Shared]");
    }
}

// A cache without storage asks the peers and passes everything on, counting no miss.
TEST(CacheCoherentReads, AZeroSizeCacheAsksThePeersThenPassesOn) {
    // clang-format off
    struct Case {
        uint32_t operation;
        std::vector<uint8_t> peers;
        // With nothing stored here the peers' flags reach the master unchanged: DT | PD comes back
        // without the SH that a stored copy would add. ReadUnique answers DT even when its data
        // came from the memory.
        uint8_t response;
        std::string snoops, traffic;
    } cases[] = {
        {ACE::ReadShared, {0, SH}, SH, "1:3", op(1, 3)},
        {ACE::ReadShared, {0, DT | PD}, DT | PD, "1:3", ""},
        {ACE::ReadUnique, {0, 0}, DT, "1:5", op(1, 5)},
        {ACE::MakeInvalid, {0, 0}, 0, "1:8", op(1, 8)},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.operation));
        Options o = with_peers(1);
        // No sets means no storage at all, which the assertion on zero_size() confirms before the
        // case relies on it.
        o.sets = 0;
        CacheBench b(o);
        ASSERT_TRUE(b.cache->zero_size());
        peers_answer(b, k.peers);
        std::vector<uint8_t> data;
        uint8_t response = 0;
        // MakeInvalid names a whole line and moves no data, so it is sent with the line's address
        // and 0 bytes; the reads use 8 bytes inside the line.
        const bool dataless = k.operation == ACE::MakeInvalid;
        EXPECT_EQ(issue(b,
                        {k.operation, kAllocating | ISH, dataless ? kLine : kLine + 8,
                         dataless ? 0u : 8u},
                        data, response),
                  Tx_Result::OK);
        EXPECT_EQ(response, k.response);
        EXPECT_EQ(snoops_of(b), k.snoops);
        EXPECT_EQ(operations_of(*b.memory), k.traffic);
        EXPECT_EQ(b.cache->core().stats.read_misses_without_allocation, 0u);
    }
}

// ---- MakeInvalid and MakeUnique ----

TEST(CacheCoherentReads, MakeInvalidAndMakeUniqueDropTheLineUnwritten) {
    // clang-format off
    struct Case {
        const char* what;
        uint32_t operation;
        State before, after;
        uint32_t share;
        std::vector<uint8_t> peers;
        bool memory_fails;
        Tx_Result answer;
        // WU comes back only when this cache held the line unique. When a peer held it unique the
        // request also stops here, but the master gets 0.
        uint8_t response;
        // Peers are asked with MakeInvalid (8) for both operations, while downstream sees the
        // master's own: 8 for MakeInvalid, 10 for MakeUnique. MakeUnique stops as soon as
        // uniqueness is proven, by this cache's line or by a peer's WU. MakeInvalid goes on
        // downstream even after a peer has answered with an error, which then becomes the result.
        std::string snoops, traffic;
    } cases[] = {
        {"MakeInvalid of a dirty line: peers invalidated, on downstream", ACE::MakeInvalid, UD, I,
         ISH, {0, 0}, false, Tx_Result::OK, 0, "1:8", op(1, 8)},
        {"MakeUnique of a unique line ends here", ACE::MakeUnique, UC, I, ISH, {0, 0}, false,
         Tx_Result::OK, WU, "", ""},
        {"MakeUnique of a shared line asks everyone", ACE::MakeUnique, SD, I, ISH, {0, 0}, false,
         Tx_Result::OK, 0, "1:8", op(1, 10)},
        {"MakeUnique a peer held unique goes no further", ACE::MakeUnique, I, I, ISH, {0, WU},
         false, Tx_Result::OK, 0, "1:8", ""},
        // Outside the inner and outer domains MakeUnique is served as NoOperation.
        {"non-shareable MakeUnique ends at this cache", ACE::MakeUnique, UD, UD, NSH, {0, 0}, false,
         Tx_Result::OK, 0, "", ""},
        {"system-shareable MakeUnique: nothing to do", ACE::MakeUnique, I, I, SYS, {0, 0}, false,
         Tx_Result::OK, 0, "", ""},
        {"non-shareable MakeInvalid goes on while maintenance is broadcast", ACE::MakeInvalid, UD,
         I, NSH, {0, 0}, false, Tx_Result::OK, 0, "", op(1, 8)},
        {"a peer's error is the answer", ACE::MakeInvalid, SC, I, ISH, {0, ERR}, false,
         Tx_Result::ABORT, 0, "1:8", op(1, 8)},
        {"a downstream refusal is the answer", ACE::MakeUnique, SC, I, ISH, {0, 0}, true,
         Tx_Result::DECODEABORT, 0, "1:8", op(1, 10)},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peers(1));
        // The line is installed with the case's shareability, and the lookup after the request
        // uses the same, so both work out the same tag.
        if (k.before != I) hold(b, kLine, k.before, 0x77, k.share);
        if (k.memory_fails)
            b.memory->failures.push_back({kLine, kLine + 63, Tx_Result::DECODEABORT, true, true});
        peers_answer(b, k.peers);
        std::vector<uint8_t> data;
        // Starts as 0xFF so that an expected 0 cannot be just the initial value.
        uint8_t response = 0xFF;
        EXPECT_EQ(issue(b, {k.operation, kAllocating | k.share, kLine, 0}, data, response),
                  k.answer);
        EXPECT_EQ(response, k.response);
        EXPECT_EQ(line_state(b, kLine, k.share), k.after);
        EXPECT_EQ(snoops_of(b), k.snoops);
        EXPECT_EQ(operations_of(*b.memory), k.traffic);
        // Dirty data is dropped, never written.
        for (const TrafficMemory::Access& a : b.memory->seen) EXPECT_TRUE(a.read);
    }
}

// ---- ReadUnique ----

TEST(CacheCoherentReads, ReadUniqueHandsTheLineOver) {
    // clang-format off
    struct Case {
        const char* what;
        State before;
        std::vector<uint8_t> peers;
        // PD is set when the dirty data came from this cache or from a peer, since the line leaves
        // and the master takes over the duty to write it back. SH and WU are not expected in any
        // case, because no copy stays here.
        uint8_t response;
        // An SC hit snoops with 7, which lets a peer hand over newer dirty data; an SD hit uses 8,
        // as its own data is already the newest. Both then send CleanUnique (9) to drop copies
        // below. A miss snoops with ReadUnique (5): data without WU still needs the 9, data with
        // WU needs nothing more, and no data means a ReadUnique fill.
        std::string snoops, traffic;
        uint8_t data;
    } cases[] = {
        {"UD hit: pass dirty, no snoop", UD, {0, 0}, DT | PD, "", "", 0x5C},
        {"UC hit: clean, no snoop", UC, {0, 0}, DT, "", "", 0x5C},
        {"SC hit, a peer passes dirty: its data, dirty", SC, {0, DT | PD}, DT | PD, "1:7", op(1, 9),
         0xA1},
        {"SD hit: the peers' copies dropped", SD, {0, 0}, DT | PD, "1:8", op(1, 9), 0x5C},
        {"miss, a peer passes shared data: upgraded below", I, {0, DT}, DT, "1:5", op(1, 9), 0xA1},
        {"miss, a peer held it unique and dirty", I, {0, DT | PD | WU}, DT | PD, "1:5", "", 0xA1},
        {"miss, no peer: ReadUnique downstream", I, {0, 0}, DT, "1:5", op(1, 5), 0x00},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peers(1));
        std::memset(b.memory->bytes.data() + kLine, 0, 64);
        if (k.before != I) hold(b, kLine, k.before, 0x5C);
        peers_answer(b, k.peers);
        std::vector<uint8_t> data;
        uint8_t response = 0;
        EXPECT_EQ(issue(b, {ACE::ReadUnique, kAllocating | ISH}, data, response), Tx_Result::OK);
        EXPECT_EQ(response, k.response);
        EXPECT_EQ(line_state(b, kLine), I);
        EXPECT_EQ(snoops_of(b), k.snoops);
        EXPECT_EQ(operations_of(*b.memory), k.traffic);
        EXPECT_EQ(data, std::vector<uint8_t>(8, k.data));
        // No phantom entry stays in use.
        cache::gcache_core& e = b.cache->core();
        // Phantom entries lie after the ordinary ones. One left valid would not change the answer
        // of this request, so the whole range is searched after each case.
        for (uint32_t p = e.first_phantom_entry(); p < e.number_of_entries(); ++p)
            EXPECT_FALSE(e.ram.valid(p));
    }
}

// ---- the reports of ReadUnique, in a child process per level ----

const char* const kChild = "CACHE_COHERENT_READS_CHILD";

// Not a test in its own right: it provokes the reports and leaves the checking to the parent,
// which runs it in a child process with the variable set. In a normal run it is skipped.
TEST(CacheCoherentReadsChild, ProvokeReports) {
    if (!std::getenv(kChild))
        GTEST_SKIP() << "run by CacheCoherentReads.ReadUniqueReportsAContradictingPeer...";
    // clang-format off
    struct Case {
        const char* tag;
        // Each pair contradicts itself. SC here rules out a peer that had the line unique, and SD
        // here rules out a second dirty copy. The last case has both contradictions at once.
        State line;
        uint8_t peer;
    } cases[] = {
        {"<unique>", SC, WU},
        {"<dirty>", SD, DT | PD},
        // Marked by the first report: the second is not written.
        {"<both>", SD, DT | PD | WU},
    };
    // clang-format on
    for (const Case& k : cases) {
        CacheBench b(with_peers(1));
        hold(b, kLine, k.line, 0x5C);
        peers_answer(b, {0, k.peer});
        std::vector<uint8_t> data;
        uint8_t response = 0;
        // The tag goes out before the request, so any report that follows can be assigned to its
        // case in the captured output.
        std::fprintf(stderr, "%s", k.tag);
        issue(b, {ACE::ReadUnique, kAllocating | ISH}, data, response);
    }
}

std::string run_child(const char* level) {
    return cachebench::run_test_in_child(kChild, "CacheCoherentReadsChild.ProvokeReports", level);
}

TEST(CacheCoherentReads, ReadUniqueReportsAContradictingPeerAtVerbosityTwo) {
    // The range printed is that of the request, 8 bytes from kLine + 8, and not that of the whole
    // line.
    const std::string head =
        "top.cache-entry2 [ s-0000000000000148,  s-000000000000014f]: ReadUnique";
    const std::string tail =
        "This means that the system's coherent state has been corrupted in some\n"
        "way.  Typically this is by mixed attributes, or by poorly entering and\n"
        "leaving the coherency domain.  Data corruption may occur.\n";
    const std::string unique = head +
                               " had a copy of this this line.\n"
                               "However, the upstream system claimed that it had a Unique "
                               "copy.\n" +
                               tail;
    const std::string dirty = head +
                              " had a Dirty copy of this this line.\n"
                              "However, the upstream system claimed that it also had Dirty "
                              "copy.\n" +
                              tail;
    // At level 1 the tags alone must appear. They prove that the child ran all three requests;
    // without them an empty output could also mean that it never got that far.
    EXPECT_EQ(run_child("1"), "<unique><dirty><both>");
    // The last case has two contradictions but gives one report, the one about the unique copy.
    EXPECT_EQ(run_child("2"), "<unique>" + unique + "<dirty>" + dirty + "<both>" + unique);
}

// ---- the make-unique miss path ----

// The miss path of a write that needs the line unique, called as the write handlers call it.
struct MakeUniqueMiss {
    CacheBench& b;
    pv::TransactionRecord record;
    cache::transaction_context c;
    cache::gcache_core::miss_outcome outcome;

    explicit MakeUniqueMiss(CacheBench& bench) : b(bench) {
        record.beats = 1;
        record.log2Width = 3;
        // The context points at this object's own record, so the object has to stay where it was
        // built: in a copy the pointer would still lead to the first one's record.
        c.record = &record;
        c.address = kLine;
        c.read_entry = false;
        c.operation = ACE::WriteUnique;
        c.attributes = with_flags(kAllocating | ISH);
        c.upstream_port = 0;
        // Inclusive range of the single 8-byte beat set up above, 0x140 to 0x147.
        c.byte_range = {kLine, kLine + 7};
        // The tag comes last because it is derived from the attributes, which must already be set.
        c.tag = b.cache->core().geometry.tag_and_entries(c.attributes, kLine).first;
    }
    Tx_Result run() {
        cache::gcache_core& e = b.cache->core();
        const Tx_Result r = e.handle_miss(c, ACE::ReadUnique, ACE::ReadUnique, true, outcome);
        // The miss path can return with the entry still marked busy, to protect it until the
        // caller has done its write. The test has nothing to write, so it lifts the mark at once;
        // kNoEntry means there is none to lift.
        if (c.busy_entry != cache::kNoEntry)
            e.hazard_checker.clear_entry_busy(c.busy_entry, c.operation);
        return r;
    }
};

TEST(CacheCoherentMissPath, ALineAPeerPassedSharedIsUpgraded) {
    // clang-format off
    struct Case {
        const char* what;
        uint8_t peer;
        // Makes the memory refuse the CleanUnique, which reaches it as a read. The line the peer
        // passed has been installed by then and stays, but as SC, and the refusal is what the
        // caller gets.
        bool refuse_upgrade;
        Tx_Result answer;
        // Dirty data from a peer stays dirty through the upgrade, so DT | PD | SH ends as UD.
        // Without peer data the ReadUnique fill brings the line in unique and no second request is
        // needed.
        State after;
        std::string traffic;
    } cases[] = {
        {"shared data: CleanUnique below, then unique", DT, false, Tx_Result::OK, UC, op(1, 9)},
        {"dirty shared data: CleanUnique below, then UD", DT | PD | SH, false, Tx_Result::OK, UD,
         op(1, 9)},
        {"unique data needs no upgrade", DT | WU, false, Tx_Result::OK, UC, ""},
        {"a refused upgrade leaves the line shared", DT, true, Tx_Result::DECODEABORT, SC,
         op(1, 9)},
        {"no peer data: a ReadUnique fill", 0, false, Tx_Result::OK, UC, op(1, 5)},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_peers(1));
        peers_answer(b, {0, k.peer});
        if (k.refuse_upgrade)
            b.memory->failures.push_back({kLine, kLine + 63, Tx_Result::DECODEABORT, true, false});
        MakeUniqueMiss miss(b);
        EXPECT_EQ(miss.run(), k.answer);
        EXPECT_EQ(line_state(b, kLine), k.after);
        EXPECT_EQ(operations_of(*b.memory), k.traffic);
    }
}

// The peer's data is installed shared and CleanUnique goes out; the hook then removes the line
// before the memory answers. An upgrade without a line is worthless, so the miss starts over,
// which gives two snoops, two CleanUnique requests and one counted restart.
TEST(CacheCoherentMissPath, ALineTakenDuringTheUpgradeRestartsTheMiss) {
    CacheBench b(with_peers(1));
    cache::gcache_core& e = b.cache->core();
    peers_answer(b, {0, DT});
    int taken = 0;
    // The first upgrade loses the line to a snoop from below.
    b.memory->before = [&](const TrafficMemory::Access& a) {
        // Other operations return before the counter is touched. The first CleanUnique finds 0 and
        // goes on to take the line; the second finds 1 and returns, so the retry can succeed.
        if (a.operation != ACE::CleanUnique || taken++) return;
        const auto [t, set] = e.geometry.tag_and_entries(with_flags(kAllocating | ISH), kLine);
        const uint32_t entry = e.find_entry(t, set);
        ASSERT_NE(entry, cache::kNoEntry);
        e.invalidate_entry(entry);
    };
    MakeUniqueMiss miss(b);
    EXPECT_EQ(miss.run(), Tx_Result::OK);
    EXPECT_EQ(snoops_of(b), "1:5 1:5");
    EXPECT_EQ(operations_of(*b.memory), op(1, 9) + " " + op(1, 9));
    EXPECT_EQ(e.coherent_stats.miss_restarts, 1u);
    EXPECT_EQ(line_state(b, kLine), UC);
}

TEST(CacheCoherentMissPath, PeersAnsweringDataWithAnErrorEndTheAttempt) {
    CacheBench b(with_peers(1));
    peers_answer(b, {0, DT | ERR});
    MakeUniqueMiss miss(b);
    EXPECT_EQ(miss.run(), Tx_Result::ABORT);
    // The flag tells the caller that the error came from the peers and not from downstream; the
    // result alone would not say which. The single snoop and the empty traffic show that there was
    // no retry and no fill from below.
    EXPECT_TRUE(miss.outcome.peers_failed);
    EXPECT_EQ(snoops_of(b), "1:5");
    EXPECT_TRUE(b.memory->seen.empty());
    EXPECT_EQ(line_state(b, kLine), I);
}

// ---- data in flight during the fan-out ----

// Data one peer passed is shown to debug accesses while the later peers are asked: on the clean
// list while it is clean, on the dirty list once dirty data came.
TEST(CacheCoherentReads, DataPassedDuringTheFanOutIsPublished) {
    CacheBench b(with_peers(3));
    cache::gcache_core& e = b.cache->core();
    struct Seen {
        bool clean, dirty;
    };
    std::vector<Seen> seen;
    b.peer_answer = [&](uint32_t port, ACE::SnoopRequest& r) {
        // True when the first element of the list is exactly this snoop's buffer and range.
        // Comparing the pointer and not the bytes shows that the data is published in place, in
        // the buffer every peer is handed.
        auto covers = [&](const cache::inflight_list& l) {
            const cache::line_view v = l.element_at(0);
            return !v.empty() && v.data == r.data && v.range.first == r.range.first &&
                   v.range.last == r.range.last;
        };
        // Taken before this peer writes or answers, so each element shows what the earlier peers
        // caused. List 1 holds clean data and list 0 dirty data.
        seen.push_back({covers(e.inflight_lists[1]), covers(e.inflight_lists[0])});
        // Clean, dirty, then clean again. The third peer's own answer comes too late to affect
        // what was recorded for it.
        const uint8_t f = port == 1 ? DT : port == 2 ? DT | PD : DT;
        std::memset(r.data, 0xA0 + int(port), r.range.last - r.range.first + 1);
        r.setResponse(0, f);
    };
    std::vector<uint8_t> data;
    uint8_t response = 0;
    // CleanInvalid asks every peer whatever they pass.
    ASSERT_EQ(issue(b, {ACE::CleanInvalid, kAllocating | ISH, kLine, 0}, data, response),
              Tx_Result::OK);
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_FALSE(seen[0].clean || seen[0].dirty);
    EXPECT_TRUE(seen[1].clean && !seen[1].dirty);
    // The buffer has moved from one list to the other and is not in both.
    EXPECT_TRUE(!seen[2].clean && seen[2].dirty);
    // Once the request is over nothing may still be listed, since the views point into a buffer
    // that served this request.
    EXPECT_TRUE(e.inflight_lists[0].empty());
    EXPECT_TRUE(e.inflight_lists[1].empty());
}

// ---- against a model of memory ----

// Random coherent reads, non-shareable writes, ReadUnique (whose dirty line the master writes
// back, as a cache above would), MakeInvalid followed by the whole line written, forwarded reads
// and CleanInvalid over eight lines of a four-line cache: every read matches the model, and
// after a final clean so does memory. CACHE_ORACLE_SEED replays a run.
TEST(CacheCoherentReads, RandomTrafficMatchesTheModel) {
    uint32_t seed = std::random_device{}();
    // Base 0 lets the seed be given in decimal or, with 0x, in hexadecimal. The trace prints it
    // with every failure.
    if (const char* e = std::getenv("CACHE_ORACLE_SEED"))
        seed = uint32_t(std::strtoul(e, nullptr, 0));
    SCOPED_TRACE("CACHE_ORACLE_SEED=" + std::to_string(seed));
    std::mt19937 rng(seed);
    Options o = with_peers(1);
    o.sets = 2;
    o.ways = 2;
    CacheBench b(o);
    // The peer is asked but never has a copy, so the cache and the memory are the only places
    // where data can be.
    peers_answer(b, {0, 0});
    b.memory->record = false;
    std::vector<uint8_t> model(8 * 64);
    // Memory and model start out equal, so even the first read of a line can be checked.
    for (uint32_t i = 0; i < model.size(); ++i)
        b.memory->bytes[0x4000 + i] = model[i] = uint8_t(rng());
    auto access = [&](uint32_t operation, uint32_t flags, bool read, uint64_t address,
                      uint8_t* data, uint32_t bytes, uint8_t& response) {
        pv::RequestHead head;
        head.operation = operation;
        pv::RandomContextParams p;
        // A whole line goes as 8 beats of 8 bytes, a word as one beat of 4. Those are the two
        // sizes the loop uses.
        p.log2Width = bytes == 64 ? 3 : 2;
        p.beats = bytes == 64 ? 8 : bytes / 4;
        p.data = data;
        TA a = with_flags(flags);
        if (operation >= ACE::CleanShared && operation <= ACE::MakeUnique) {
            a.flags |= TA::CACHE_MAINTENANCE;
            p.beats = 0;
            p.data = nullptr;
        }
        pv::RandomContextTransactionGenerator& g = *b.upstream[0].random;
        const Tx_Result r = read ? g.read(&a, &head, address, &p) : g.write(&a, &head, address, &p);
        response = ACE::snoopResponseFlags(p.snoopResponse);
        return r;
    };
    const uint32_t reads[] = {ACE::ReadShared, ACE::ReadOnce, ACE::ReadClean,
                              ACE::ReadNotSharedDirty};
    uint32_t checked = 0, read_uniques_dirty = 0;
    for (int n = 0; n < 3000; ++n) {
        const uint32_t line = rng() % 8, word = rng() % 16;
        const uint64_t base = 0x4000 + 64 * line, address = base + 4 * word;
        uint8_t* m = &model[64 * line];
        uint8_t d[64];
        uint8_t response = 0;
        // Out of ten: three stores, three shared reads, two ReadUniques, one MakeInvalid with a
        // full write and one CleanInvalid.
        const uint32_t kind = rng() % 10;
        if (kind < 3) {  // a non-shareable store
            const uint32_t v = rng();
            std::memcpy(d, &v, 4);
            ASSERT_EQ(access(ACE::Default, kAllocating, false, address, d, 4, response),
                      Tx_Result::OK);
            std::memcpy(m + 4 * word, d, 4);
        } else if (kind < 6) {  // a shared read, allocating or not
            const uint32_t flags = (rng() % 3 ? kAllocating : kNoAllocate) | ISH;
            ASSERT_EQ(access(reads[rng() % 4], flags, true, address, d, 4, response),
                      Tx_Result::OK);
            ASSERT_EQ(std::memcmp(d, m + 4 * word, 4), 0) << "read " << n;
            ++checked;
        } else if (kind < 8) {  // ReadUnique of the line; its dirty data goes back down
            ASSERT_EQ(access(ACE::ReadUnique, kAllocating | ISH, true, base, d, 64, response),
                      Tx_Result::OK);
            ASSERT_EQ(std::memcmp(d, m, 64), 0) << "ReadUnique " << n;
            ++checked;
            // PD means the cache has given up the line and the memory is still stale, so the
            // buffer holds the only current copy. If it were not written back, the next read of
            // the line would differ from the model.
            if (response & PD) {
                ++read_uniques_dirty;
                ASSERT_EQ(access(ACE::Default, kAllocating, false, base, d, 64, response),
                          Tx_Result::OK);
            }
        } else if (kind < 9) {  // MakeInvalid, then the whole line written
            ASSERT_EQ(access(ACE::MakeInvalid, kAllocating | ISH, true, base, nullptr, 0, response),
                      Tx_Result::OK);
            // MakeInvalid may have thrown away dirty data, so the line's contents are unknown
            // until all 64 bytes are written. A partial write would leave old bytes that the model
            // does not have.
            for (uint8_t& x : d) x = uint8_t(rng());
            ASSERT_EQ(access(ACE::Default, kAllocating, false, base, d, 64, response),
                      Tx_Result::OK);
            std::memcpy(m, d, 64);
        } else {
            // Moves data but does not change it, so the model stays as it is. Later reads of the
            // line have to fetch it again.
            ASSERT_EQ(
                access(ACE::CleanInvalid, kAllocating | ISH, true, base, nullptr, 0, response),
                Tx_Result::OK);
        }
    }
    for (uint32_t line = 0; line < 8; ++line) {
        uint8_t d[64], response = 0;
        // Dirty lines may still be only in the cache, so each is cleaned before memory is
        // compared. It is done with shareable and then non-shareable attributes because the loop
        // used both.
        ASSERT_EQ(access(ACE::CleanInvalid, kAllocating | ISH, true, 0x4000 + 64 * line, nullptr, 0,
                         response),
                  Tx_Result::OK);
        ASSERT_EQ(
            access(ACE::CleanInvalid, kAllocating, true, 0x4000 + 64 * line, nullptr, 0, response),
            Tx_Result::OK);
        ASSERT_EQ(std::memcmp(b.memory->bytes.data() + 0x4000 + 64 * line, &model[64 * line], 64),
                  0)
            << "line " << line;
        (void)d;
    }
    // Half of the 3000 rounds compare data, about 1500, and about 600 are ReadUniques. The bounds
    // lie well below that: they are there to catch a run that passed because it hardly tested
    // anything.
    EXPECT_GT(checked, 1000u);
    EXPECT_GT(read_uniques_dirty, 50u);
    EXPECT_GT(b.cache->core().stats.read_hits, 100u);
}

// ---- a cache above this one ----

// master -> l1 -> l2 -> memory over real bus connections: what l2 answers l1's fill decides the
// state l1 installs, and l1 tells its master the same way.
struct TwoLevels {
    TwoLevels() {
        pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(
            factory->instantiate("top.cpu.master", &cachebench::shared_simulation(), {})));
        factory->release();
        // The order matters: caches[0] is l1 and caches[1] is l2, which the connections below and
        // state() rely on.
        for (const char* name : {"top.l1", "top.l2"})
            caches.push_back(cachebench::create_cache(cachebench::bench_kind(), name,
                                                      &cachebench::shared_simulation(), 4, 2, 64,
                                                      true, false, {}, 1, 1, {}));
        memory = std::make_unique<TrafficMemory>();
        EXPECT_TRUE(master->pvbus_m().connectTo(&caches[0]->upstream_port(0)));
        EXPECT_TRUE(caches[0]->downstream_port(0).connectTo(&caches[1]->upstream_port(0)));
        EXPECT_TRUE(caches[1]->downstream_port(0).connectTo(memory.get()));
        for (auto& c : caches) c->getControlPort().interconnect();
        random = master->control().createRandomContextTransactionGenerator();
    }
    // Takes the chain down from the top. Left to the members' own order, the last declared would
    // go first and the memory would disappear while l2 was still connected to it.
    ~TwoLevels() {
        master.reset();
        caches.clear();
        memory.reset();
    }
    Tx_Result read(uint32_t operation, uint32_t flags, uint64_t address, uint8_t& value,
                   uint8_t& response) {
        pv::RequestHead head;
        head.operation = operation;
        pv::RandomContextParams p;
        // One-byte beats, so the read fits the single byte that value refers to.
        p.log2Width = 0;
        p.data = &value;
        TA a = with_flags(flags);
        const Tx_Result r = random->read(&a, &head, address, &p);
        response = ACE::snoopResponseFlags(p.snoopResponse);
        return r;
    }
    // Level 0 is l1 and level 1 is l2. The lookup uses allocating, inner-shareable attributes, the
    // same the test installs its l2 lines with.
    State state(size_t level, uint64_t address) {
        cache::gcache_core& e = caches[level]->core();
        const auto [t, set] = e.geometry.tag_and_entries(with_flags(kAllocating | ISH), address);
        const uint32_t entry = e.find_entry(t, set);
        return entry == cache::kNoEntry ? I : state_of(e, entry);
    }

    std::unique_ptr<pv::BusMaster> master;
    std::vector<std::unique_ptr<pv::cache_component>> caches;
    std::unique_ptr<TrafficMemory> memory;
    pv::RandomContextTransactionGenerator* random = nullptr;
};

TEST(CacheCoherentReads, ACacheAboveInstallsWhatTheCacheBelowAnswers) {
    qntest::ExpectReports reports("has not been initialised");
    // clang-format off
    struct Case {
        const char* what;
        uint32_t operation;
        uint32_t flags;
        State l2_before;
        // For a line it held unique l2 answers a ReadShared with SH and WU, and the SH makes l1
        // install SC. l2 keeps the dirty data, so UD becomes SD and no PD goes up.
        State l1_after, l2_after;
        // l1 answers from its own shared copy, so WU is missing even when l2 held the line unique.
        // It does reach the master when l1 only passes the read on.
        uint8_t response;  // what the master sees
        std::string traffic;
    } cases[] = {
        {"l2 holds it dirty: both keep shared copies", ACE::ReadShared, kAllocating | ISH, UD, SC,
         SD, DT | SH, ""},
        {"l2 fills it from memory and keeps a copy", ACE::ReadShared, kAllocating | ISH, I, SC, SC,
         DT | SH, op(1, 3)},
        // Not allocated in l1: l2's answer goes straight back to the master.
        {"a ReadOnce l1 passes on leaves l2's line unique", ACE::ReadOnce, kNoAllocate | ISH, UC, I,
         UC, DT | SH | WU, ""},
        // l1 passes the line on and keeps nothing; the dirty responsibility reaches the master.
        {"ReadUnique takes the dirty line out of both", ACE::ReadUnique, kAllocating | ISH, UD, I,
         I, DT | PD, ""},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        TwoLevels t;
        // The two values tell the source apart: 0x11 can come only from the memory, 0x22 only from
        // the line put into l2.
        t.memory->bytes[kLine + 5] = 0x11;
        if (k.l2_before != I) {
            cache::gcache_core& e = t.caches[1]->core();
            const TA a = with_flags(kAllocating | ISH);
            const auto [tg, set] = e.geometry.tag_and_entries(a, kLine);
            // Distinguishes UC and UD, the two held states the table uses for l2.
            e.install_entry(set.first, k.l2_before == UD, k.l2_before == UC || k.l2_before == UD,
                            tg, a);
            std::memset(e.ram.data(set.first), 0x22, 64);
        }
        uint8_t value = 0, response = 0;
        ASSERT_EQ(t.read(k.operation, k.flags, kLine + 5, value, response), Tx_Result::OK);
        EXPECT_EQ(value, k.l2_before == I ? 0x11 : 0x22);
        EXPECT_EQ(response, k.response);
        EXPECT_EQ(t.state(0, kLine), k.l1_after);
        EXPECT_EQ(t.state(1, kLine), k.l2_after);
        EXPECT_EQ(operations_of(*t.memory), k.traffic);
    }
}

}  // namespace test_cache_coherent_reads
