// Memory tags through the cache on the cache bench: a memory that holds a tag byte per 16-byte
// granule, and masters whose accesses carry a memory-tag operation. Tags come in with the
// linefill, go out to the master with a hit, into the line with a write and down with the
// write-back; an operation that refuses an access leaves everything as it was.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "framework/pv/metadata/MetadataOperations.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::kWriteBack;
using cachebench::Options;
using cachebench::read32;
using cachebench::traffic;
using cachebench::TrafficMemory;
using cachebench::with_flags;
using cachebench::write32;
using pv::Tx_Result;
namespace md = pv::MetaData;

using GetTags = md::details::GetMetaDataOp_t<md::MetaDataElement_t, 1>;
using SetTags = md::details::SetMetaDataOp_t<md::MetaDataElement_t, 1>;

// A master's tags for an access at `address`: tags[i] for the granule i granules on.
template <class Element>
struct MasterTags {
    MasterTags(uint64_t address, std::vector<uint8_t> initial)
        : tags(std::move(initial)), op(element) {
        element.cursor.init(tags.data(), address);
    }
    std::vector<uint8_t> tags;
    Element element;
    md::MetaDataMultipleOp_t<Element&> op;
};

// An operation answering every window with `answer`, counting what it is asked.
class Answering : public md::MetaDataOpInterface {
  public:
    explicit Answering(uint32_t a) : answer(a) { kind = GET; }
    bool appliesTo(const pv::TransactionRecord&) const override { return true; }
    uint32_t check(const md::TagWindow& w) override {
        ++checks;
        window = w;
        return answer;
    }
    Tx_Result applyToWindow(const md::TagWindow&, Tx_Result r) override {
        ++applied;
        return r == Tx_Result::OK ? after : r;
    }
    Tx_Result applyToAccess(md::TagStore&, const pv::TransactionRecord&, uint64_t,
                            Tx_Result r) override {
        ++applied;
        return r == Tx_Result::OK ? after : r;
    }
    uint32_t answer;
    Tx_Result after = Tx_Result::OK;  // what applying answers after the data moved
    int checks = 0, applied = 0;
    md::TagWindow window;
};

// An access of `beats` 8-byte beats from upstream port `port` carrying `op`.
Tx_Result tagged_access(CacheBench& b, bool read, uint64_t address, uint8_t* data, uint32_t beats,
                        md::MetaDataOpInterface* op, uint8_t* responses = nullptr,
                        uint32_t flags = kWriteBack, uint32_t port = 0,
                        uint32_t operation = ACE::Default) {
    pv::RequestHead head;
    head.operation = operation;
    pv::RandomContextParams p;
    p.log2Width = 3;
    p.data = data;
    p.beats = beats;
    p.beatResponses = responses;
    p.metadataOp = reinterpret_cast<uintptr_t>(op);
    const pv::TransactionAttributes a = with_flags(flags);
    pv::RandomContextTransactionGenerator& g = *b.upstream[port].random;
    return read ? g.read(&a, &head, address, &p) : g.write(&a, &head, address, &p);
}

uint32_t entry_of(CacheBench& b, uint64_t address) {
    cache::gcache_core& e = b.cache->core();
    return e.find_entry(address & ~uint64_t(e.geometry.line_offset_mask),
                        e.geometry.entries_of(address));
}

TEST(CacheTags, TheLinefillBringsTheTagsAndAHitHandsThemOut) {
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    m.hold_tags();
    // Line 0x40: granule tags 3, 5, 10 and 7, two of them marked as written.
    const uint8_t stored[4] = {0x13, 0x05, 0x1A, 0x07};
    for (int g = 0; g < 4; ++g) *m.tags->tagPointer(0x40 + 16 * g) = stored[g];

    // Eight bytes in granule 1: a miss, the line and its tags come in.
    MasterTags<GetTags> first(0x58, {0xEE});
    uint8_t data[32] = {};
    ASSERT_EQ(tagged_access(b, true, 0x58, data, 1, &first.op), Tx_Result::OK);
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_TRUE(m.seen[0].tagged);  // the linefill asked for the tags
    const uint32_t entry = entry_of(b, 0x40);
    ASSERT_NE(entry, cache::kNoEntry);
    // A clean line holds its tags without the written mark.
    const uint8_t* line = b.cache->core().ram.metadata(entry);
    EXPECT_EQ(std::vector<uint8_t>(line, line + 4), (std::vector<uint8_t>{3, 5, 10, 7}));
    EXPECT_EQ(first.tags[0], 0x05);
    EXPECT_EQ(first.element.cursor.state, 1);

    // Two granules from the line, without memory.
    MasterTags<GetTags> second(0x50, {0xEE, 0xEE, 0xEE});
    ASSERT_EQ(tagged_access(b, true, 0x50, data, 4, &second.op), Tx_Result::OK);
    EXPECT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(second.tags, (std::vector<uint8_t>{5, 10, 0xEE}));

    // Across two lines: each piece gives the tags of its own granules.
    for (int g = 0; g < 4; ++g) *m.tags->tagPointer(0x80 + 16 * g) = uint8_t(0x8 + g);
    MasterTags<GetTags> across(0x70, {0xEE, 0xEE});
    ASSERT_EQ(tagged_access(b, true, 0x70, data, 4, &across.op), Tx_Result::OK);
    EXPECT_EQ(across.tags, (std::vector<uint8_t>{7, 8}));

    // Passed on uncached, the access takes the tags from memory itself, without the marks.
    *m.tags->tagPointer(0x100) = 0x1C;
    MasterTags<GetTags> passed(0x100, {0xEE});
    ASSERT_EQ(tagged_access(b, true, 0x100, data, 1, &passed.op, nullptr, cachebench::kNoAllocate),
              Tx_Result::OK);
    EXPECT_TRUE(m.seen.back().tagged);
    EXPECT_EQ(passed.tags[0], 0x0C);

    // A line refilled from a memory without tags holds tags 0, not those of the line before.
    CacheBench plain(traffic(1, 1));
    plain.memory->hold_tags(0x09);
    uint32_t v = 0;
    ASSERT_EQ(read32(plain, 0x40, v), Tx_Result::OK);
    plain.memory->tags.reset();
    ASSERT_EQ(read32(plain, 0x100, v), Tx_Result::OK);  // the same way
    MasterTags<GetTags> fresh(0x100, {0xEE});
    ASSERT_EQ(tagged_access(plain, true, 0x100, data, 1, &fresh.op), Tx_Result::OK);
    EXPECT_EQ(fresh.tags[0], 0x00);
}

TEST(CacheTags, WrittenTagsGoDownWithTheWriteBackAndUnwrittenOnesStay) {
    // One set of one way: the next line evicts.
    CacheBench b(traffic(1, 1));
    TrafficMemory& m = *b.memory;
    m.hold_tags(0x07);
    uint32_t v = 0;

    // A write with tags: the line takes its bytes and the tag, marked written, and is dirty.
    MasterTags<SetTags> put(0x40, {md::withTag(0, 0x9)});
    uint8_t data[16];
    std::memset(data, 0xA5, sizeof data);
    ASSERT_EQ(tagged_access(b, false, 0x40, data, 2, &put.op), Tx_Result::OK);
    const uint32_t entry = entry_of(b, 0x40);
    ASSERT_NE(entry, cache::kNoEntry);
    EXPECT_TRUE(b.cache->core().ram.tag(entry) & cache::cache_line_tag::DIRTY);
    EXPECT_EQ(b.cache->core().ram.metadata(entry)[0], 0x19);
    EXPECT_EQ(m.tag_byte(0x40), 0x07);  // not yet below

    // The write-back: the line's tags, one of them written, all stored marked.
    ASSERT_EQ(read32(b, 0x100, v), Tx_Result::OK);
    ASSERT_EQ(m.count_operation(ACE::WriteNoSnoop), 1u);
    EXPECT_EQ(m.word(0x40), 0xA5A5A5A5u);
    EXPECT_EQ(m.tag_byte(0x40), 0x19);
    EXPECT_EQ(m.tag_byte(0x50), 0x17);  // as the fill gave it, now marked

    // A dirty line whose tags nobody wrote leaves memory's tags alone.
    *m.tags->tagPointer(0x200) = 0x17;
    ASSERT_EQ(write32(b, 0x208, 0x11111111), Tx_Result::OK);
    ASSERT_EQ(read32(b, 0x300, v), Tx_Result::OK);
    ASSERT_EQ(m.count_operation(ACE::WriteNoSnoop), 2u);
    EXPECT_EQ(m.word(0x208), 0x11111111u);
    EXPECT_EQ(m.tag_byte(0x200), 0x17);
}

TEST(CacheTags, TagsPassThroughTwoLevelsOfCacheBothWays) {
    // The master reaches this cache through an L1 of one set of one way.
    Options o = traffic(4, 2);
    o.l1_ports.set(0);
    o.l1_sets = 1;
    o.l1_ways = 1;
    CacheBench b(o);
    TrafficMemory& m = *b.memory;
    m.hold_tags();
    *m.tags->tagPointer(0x50) = 0x05;
    MasterTags<GetTags> got(0x58, {0xEE});
    uint8_t data[16] = {};
    ASSERT_EQ(tagged_access(b, true, 0x58, data, 1, &got.op), Tx_Result::OK);
    EXPECT_EQ(got.tags[0], 0x05);
    cache::gcache_core& l1 = b.l1(0)->core();
    const uint32_t l1_entry = l1.find_entry(0x40, l1.geometry.entries_of(0x40));
    ASSERT_NE(l1_entry, cache::kNoEntry);
    EXPECT_EQ(l1.ram.metadata(l1_entry)[1], 0x05);

    // A tag written into the L1's line goes down with its write-back into this cache's line,
    // and from there to memory.
    MasterTags<SetTags> put(0x40, {md::withTag(0, 0xB)});
    ASSERT_EQ(tagged_access(b, false, 0x40, data, 2, &put.op), Tx_Result::OK);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x140, v), Tx_Result::OK);  // the L1's one way
    const uint32_t entry = entry_of(b, 0x40);
    ASSERT_NE(entry, cache::kNoEntry);
    EXPECT_EQ(b.cache->core().ram.metadata(entry)[0], 0x1B);
    EXPECT_EQ(m.tag_byte(0x40), 0x00);
    // Other lines of the set until the line leaves this cache too.
    for (uint64_t a = 0x240; a < 0x1240 && entry_of(b, 0x40) != cache::kNoEntry; a += 0x100)
        ASSERT_EQ(read32(b, a, v), Tx_Result::OK);
    ASSERT_EQ(entry_of(b, 0x40), cache::kNoEntry);
    EXPECT_EQ(m.tag_byte(0x40), 0x1B);
    EXPECT_EQ(m.tag_byte(0x50), 0x15);
}

TEST(CacheTags, ARefusedAccessMovesNothingAndAnotherAnswerMovesDataAlone) {
    struct Case {
        const char* what;
        bool read;
        uint32_t answer;
        Tx_Result result;
        bool moved;
    };
    const Case cases[] = {
        {"read, refused", true, 1, Tx_Result::ABORT, false},
        {"read, refused with a fault", true, 2, Tx_Result::ABORT, false},
        {"read, no tags wanted", true, 3, Tx_Result::OK, true},
        {"write, refused", false, 1, Tx_Result::ABORT, false},
        {"write, refused with a fault", false, 2, Tx_Result::ABORT, false},
        {"write, no tags wanted", false, 7, Tx_Result::OK, true},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(traffic(1, 1));
        TrafficMemory& m = *b.memory;
        for (uint32_t i = 0; i < 0x40; ++i) m.bytes[0x40 + i] = uint8_t(i);
        uint32_t v = 0;
        ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);  // the line is held, clean
        Answering op(k.answer);
        uint8_t data[16];
        std::memset(data, 0xEE, sizeof data);
        uint8_t responses[2] = {0, 0};
        EXPECT_EQ(tagged_access(b, k.read, 0x60, data, 2, &op, responses), k.result);
        EXPECT_EQ(op.checks, 1);
        EXPECT_EQ(op.window.first, 0x60u);  // the two beats' granule
        EXPECT_EQ(op.window.last, 0x6Fu);
        EXPECT_EQ(op.applied, 0);
        const uint8_t beat = uint8_t(k.moved ? Tx_Result::OK : Tx_Result::ABORT);
        EXPECT_EQ(responses[0], beat);
        EXPECT_EQ(responses[1], beat);
        const uint32_t entry = entry_of(b, 0x40);
        ASSERT_NE(entry, cache::kNoEntry);
        const uint8_t* line = b.cache->core().ram.data(entry);
        if (k.read) {
            EXPECT_EQ(data[0], k.moved ? 0x20 : 0xEE);
        } else {
            EXPECT_EQ(line[0x20], k.moved ? 0xEE : 0x20);
            EXPECT_EQ((b.cache->core().ram.tag(entry) & cache::cache_line_tag::DIRTY) != 0,
                      k.moved);
        }
        EXPECT_EQ(m.seen.size(), 1u);  // served by the line
    }

    // Written through, a refused write reaches memory no more than the line.
    Options o = traffic(1, 1);
    o.params["supports_wt"] = "1";
    CacheBench b(o);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v, cachebench::kWriteThrough), Tx_Result::OK);
    Answering refusing(1);
    uint8_t data[8];
    std::memset(data, 0xEE, sizeof data);
    EXPECT_EQ(tagged_access(b, false, 0x40, data, 1, &refusing, nullptr, cachebench::kWriteThrough),
              Tx_Result::ABORT);
    EXPECT_EQ(b.memory->seen.size(), 1u);
    EXPECT_EQ(b.memory->word(0x40), 0u);
}

// ---- lines passing between caches, far atomics, failed fills ----

constexpr uint32_t kInnerShareable = 0x1FF;            // write-back, allocating, inner shareable
constexpr uint32_t kInnerShareableNoAllocate = 0x1BB;  // no read allocation

// Master n reaches this cache through its own L1; the L1s snoop each other through it.
Options two_l1s() {
    Options o = traffic(4, 2);
    o.upstream_ports = 2;
    o.l1_ports = 0b11;
    return o;
}

// A cache whose second upstream port's master takes snoops (the peer).
Options with_snooping_peer() {
    Options o = traffic(4, 2);
    o.upstream_ports = 2;
    o.snooping_masters.set(1);
    return o;
}

// The peer passing data: the snooped bytes filled with `fill`, and the tags of `granules` (from
// the snooped range's first granule on) handed to the snoop's tag operation when it has one
// and `give_tags`.
void pass_data(ACE::SnoopRequest& r, uint8_t fill, uint8_t* granules, bool give_tags = true) {
    std::memset(r.data, fill, r.range.last - r.range.first + 1);
    const md::TagWindow w = md::windowOver(granules, r.range.first, r.range.last);
    if (give_tags && r.metadata_handler &&
        r.metadata_handler->check(w) == md::MetaDataOpInterface::GO_ON)
        r.metadata_handler->applyToWindow(w, Tx_Result::OK);
}

uint32_t entry_in(cache::gcache_core& e, uint64_t address) {
    return e.find_entry(address & ~uint64_t(e.geometry.line_offset_mask),
                        e.geometry.entries_of(address));
}

TEST(CacheTags, ALinePassingFromOneL1ToTheOtherTakesItsTags) {
    CacheBench b(two_l1s());
    ASSERT_TRUE(b.l1(0) && b.l1(1));
    TrafficMemory& m = *b.memory;
    m.hold_tags(0x02);
    uint8_t data[32];
    std::memset(data, 0x5A, sizeof data);

    // Master 1 writes a tag into its L1's line, which is then the only dirty copy.
    MasterTags<SetTags> put(0x40, {md::withTag(0, 0xB)});
    ASSERT_EQ(tagged_access(b, false, 0x40, data, 2, &put.op, nullptr, kInnerShareable, 1),
              Tx_Result::OK);
    cache::gcache_core& l1 = b.l1(1)->core();
    const uint32_t held = entry_in(l1, 0x40);
    ASSERT_NE(held, cache::kNoEntry);
    ASSERT_EQ(l1.ram.metadata(held)[0], 0x1B);
    ASSERT_EQ(m.tag_byte(0x40), 0x02);

    // Master 0 reads it: this cache snoops master 1's L1 for the line, which comes with its
    // tags into this cache's line and from there through master 0's L1.
    const uint32_t from_peers = b.cache->core().coherent_stats.linefills_from_peers;
    MasterTags<GetTags> got(0x40, {0xEE});
    uint8_t read[16] = {};
    ASSERT_EQ(tagged_access(b, true, 0x40, read, 2, &got.op, nullptr, kInnerShareable, 0),
              Tx_Result::OK);
    EXPECT_EQ(read[0], 0x5A);
    EXPECT_EQ(b.cache->core().coherent_stats.linefills_from_peers, from_peers + 1);
    EXPECT_EQ(md::tagOf(got.tags[0]), 0xB);
    const uint32_t shared = entry_of(b, 0x40);
    ASSERT_NE(shared, cache::kNoEntry);
    EXPECT_EQ(md::tagOf(b.cache->core().ram.metadata(shared)[0]), 0xB);
    cache::gcache_core& other = b.l1(0)->core();
    const uint32_t copy = entry_in(other, 0x40);
    ASSERT_NE(copy, cache::kNoEntry);
    EXPECT_EQ(md::tagOf(other.ram.metadata(copy)[0]), 0xB);
}

TEST(CacheTags, APeerServingAForwardedReadHandsTheMasterItsTags) {
    // Not allocated here: the peer on port 1 answers with the line's bytes and offers its
    // tags to the snoop's handler, which must be the master's own operation.
    CacheBench b(with_snooping_peer());
    uint8_t peer_tags[4] = {0x01, 0x0C, 0x03, 0x04};  // the line 0x80's granules
    b.peer_answer = [&](uint32_t, ACE::SnoopRequest& r) {
        const uint64_t first = r.range.first & ~uint64_t(15);
        pass_data(r, 0x5A, peer_tags + ((first - 0x80) >> 4));
        r.setResponse(0, ACE::CRRESP_DATA_TRANSFER | ACE::CRRESP_SHARED);
    };
    MasterTags<GetTags> passed(0x90, {0xEE});
    uint8_t read[8] = {};
    ASSERT_EQ(tagged_access(b, true, 0x90, read, 1, &passed.op, nullptr, kInnerShareableNoAllocate,
                            0, ACE::ReadOnce),
              Tx_Result::OK);
    EXPECT_EQ(read[0], 0x5A);
    EXPECT_TRUE(b.memory->seen.empty());
    EXPECT_EQ(passed.tags[0], 0x0C);
    EXPECT_EQ(passed.element.cursor.state, 1);
}

TEST(CacheTags, ASnoopWhoseHandlerRefusesTheTagsCopiesNothingAndFails) {
    CacheBench b(two_l1s());
    uint8_t data[16];
    std::memset(data, 0x5A, sizeof data);
    ASSERT_EQ(tagged_access(b, false, 0x40, data, 2, nullptr, nullptr, kInnerShareable, 1),
              Tx_Result::OK);
    cache::gcache_core& l1 = b.l1(1)->core();
    const uint32_t held = entry_in(l1, 0x40);
    ASSERT_NE(held, cache::kNoEntry);
    ACE::SnoopRequest s;
    std::vector<uint8_t> buffer(64, 0xEE);
    s.operation = ACE::ReadShared;
    s.data = buffer.data();
    s.range = {0x50, 0x5F};
    s.shareability = 1;
    Answering refusing(1);
    s.metadata_handler = &refusing;
    EXPECT_EQ(l1.handle_downstream_snoop(0, s), Tx_Result::ABORT);
    EXPECT_EQ(refusing.checks, 1);
    EXPECT_EQ(refusing.window.first, 0x50u);
    EXPECT_EQ(refusing.window.last, 0x5Fu);
    EXPECT_EQ(refusing.applied, 0);
    EXPECT_EQ(buffer[0], 0xEE);
    // The line's state changes all the same: it is shared now, still dirty.
    EXPECT_EQ(l1.ram.tag(held) & 7, 5u);
}

// ---- ReadUnique hands the line over ----

constexpr uint8_t DT = ACE::CRRESP_DATA_TRANSFER, PD = ACE::CRRESP_PASS_DIRTY,
                  WU = ACE::CRRESP_WAS_UNIQUE;
constexpr uint64_t kLine = 0x140;
enum Held { kNone, kUniqueDirty, kSharedClean };

// A ReadUnique of 8 bytes at `address` from upstream port 0 carrying `op`; the response flags
// the master sees in `flags`.
Tx_Result read_unique(CacheBench& b, uint64_t address, uint8_t* data, uint8_t* responses,
                      md::MetaDataOpInterface* op, uint8_t& flags) {
    pv::RequestHead head;
    head.operation = ACE::ReadUnique;
    pv::RandomContextParams p;
    p.log2Width = 3;
    p.data = data;
    p.beats = 1;
    p.beatResponses = responses;
    p.metadataOp = reinterpret_cast<uintptr_t>(op);
    const pv::TransactionAttributes a = with_flags(kInnerShareable);
    const Tx_Result r = b.upstream[0].random->read(&a, &head, address, &p);
    flags = ACE::snoopResponseFlags(p.snoopResponse);
    return r;
}

TEST(CacheTags, AReadUniqueHandsTheLineOverWithItsTagsOrNotAtAll) {
    // The line 0x140 held here or not; the scripted peer on port 1 answering `peer` with bytes
    // 0xA1 and its own tags; the master on port 0 asks for the 8 bytes at 0x158 (granule 1)
    // with a get-tags operation, or with one refusing the window.
    // clang-format off
    struct Case {
        const char* what;
        Held held;
        uint8_t peer;
        bool refused;
        uint8_t flags;      // what the master is told
        uint8_t data;       // the master's first byte
        uint8_t tag;        // the tag the master gets
        bool kept;          // the line is still held here, dirty
        uint8_t kept_data;  // its bytes
        bool written_back;  // a write of the line reached memory, with the peer's tags
    } cases[] = {
        {"UD hit",                              kUniqueDirty, 0,            false, DT | PD, 0x5C, 0x1C, false, 0, false},
        {"SC hit, a peer passes dirty",         kSharedClean, DT | PD,      false, DT | PD, 0xA1, 0x1A, false, 0, false},
        {"miss, a peer passes unique dirty",    kNone,        DT | PD | WU, false, DT | PD, 0xA1, 0x1A, false, 0, false},
        {"miss, from memory",                   kNone,        0,            false, DT,      0x77, 0x06, false, 0, false},
        {"UD hit, refused",                     kUniqueDirty, 0,            true,  0,       0xEE, 0xEE, true, 0x5C, false},
        {"SC hit, a peer passes dirty, refused", kSharedClean, DT | PD,     true,  0,       0xEE, 0xEE, true, 0xA1, false},
        {"miss, a peer passes dirty, refused",  kNone,        DT | PD | WU, true,  0,       0xEE, 0xEE, false, 0, true},
        {"miss, from memory, refused",          kNone,        0,            true,  0,       0xEE, 0xEE, false, 0, false},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_snooping_peer());
        TrafficMemory& m = *b.memory;
        m.hold_tags(0x06);
        std::memset(m.bytes.data() + kLine, 0x77, 64);
        cache::gcache_core& e = b.cache->core();
        const pv::TransactionAttributes a = with_flags(kInnerShareable);
        const auto [t, set] = e.geometry.tag_and_entries(a, kLine);
        if (k.held != kNone) {
            const bool ud = k.held == kUniqueDirty;
            e.install_entry(set.first, ud, ud, t, a);
            std::memset(e.ram.data(set.first), 0x5C, 64);
            const uint8_t line_tags[4] = {0x1B, 0x1C, 0x1D, 0x1E};
            std::memcpy(e.ram.metadata(set.first), line_tags, 4);
        }
        uint8_t peer_tags[4] = {0x19, 0x1A, 0x13, 0x14};
        b.peer_answer = [&](uint32_t, ACE::SnoopRequest& r) {
            if (k.peer & DT) pass_data(r, 0xA1, peer_tags);
            r.setResponse(0, k.peer);
        };
        MasterTags<GetTags> got(0x158, {0xEE});
        Answering refusing(1);
        uint8_t data[8];
        std::memset(data, 0xEE, sizeof data);
        uint8_t responses[1] = {0};
        uint8_t flags = 0xFF;
        md::MetaDataOpInterface* op =
            k.refused ? static_cast<md::MetaDataOpInterface*>(&refusing) : &got.op;
        EXPECT_EQ(read_unique(b, 0x158, data, responses, op, flags),
                  k.refused ? Tx_Result::ABORT : Tx_Result::OK);
        EXPECT_EQ(responses[0], uint8_t(k.refused ? Tx_Result::ABORT : Tx_Result::OK));
        EXPECT_EQ(flags, k.flags);
        EXPECT_EQ(data[0], k.data);
        if (k.refused) {
            EXPECT_EQ(refusing.checks, 1);
            EXPECT_EQ(refusing.window.first, 0x150u);
            EXPECT_EQ(refusing.applied, 0);
        } else {
            EXPECT_EQ(got.tags[0], k.tag);
            EXPECT_EQ(got.element.cursor.state, 1);
        }
        const uint32_t entry = e.find_entry(t, set);
        if (k.kept) {
            ASSERT_NE(entry, cache::kNoEntry);
            EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);
            EXPECT_EQ(e.ram.data(entry)[0x18], k.kept_data);
            // A peer's dirty data came with its tags.
            EXPECT_EQ(e.ram.metadata(entry)[1], k.kept_data == 0xA1 ? 0x1A : 0x1C);
        } else {
            EXPECT_EQ(entry, cache::kNoEntry);
        }
        size_t writes = 0;
        for (const TrafficMemory::Access& w : m.seen)
            if (!w.read) {
                ++writes;
                EXPECT_EQ(w.address, kLine);
                EXPECT_TRUE(w.tagged);
            }
        EXPECT_EQ(writes, k.written_back ? 1u : 0u);
        if (k.written_back) {
            EXPECT_EQ(m.bytes[kLine + 0x18], 0xA1);
            EXPECT_EQ(m.tag_byte(kLine + 0x10), 0x1A);
            EXPECT_EQ(m.tag_byte(kLine + 0x30), 0x14);
        } else {
            EXPECT_EQ(m.bytes[kLine + 0x18], 0x77);
            EXPECT_EQ(m.tag_byte(kLine + 0x10), 0x06);
        }
        for (uint32_t p = e.first_phantom_entry(); p < e.number_of_entries(); ++p)
            EXPECT_FALSE(e.ram.valid(p));
    }
}

TEST(CacheTags, AWriteUniqueOnASharedLineTakesTheTagsOfAPeersDirtyCopy) {
    // The line 0x140 held shared here with tags 5 in every granule; a WriteUnique of 8 bytes at
    // 0x158 snoops the scripted peer on port 1, which passes its dirty copy (bytes 0xA1) once,
    // with tags 0x19..0x1C or without tags. The line keeps its own bytes and takes the peer's
    // tags, whether it was clean or dirty itself.
    struct Case {
        const char* what;
        bool dirty;
        bool peer_tags;
        uint8_t tags[4];  // the line's afterwards
    };
    const Case cases[] = {
        {"SC, the peer passes its tags", false, true, {0x19, 0x1A, 0x1B, 0x1C}},
        {"SD, the peer passes its tags", true, true, {0x19, 0x1A, 0x1B, 0x1C}},
        {"SC, the peer passes no tags", false, false, {0x05, 0x05, 0x05, 0x05}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_snooping_peer());
        TrafficMemory& m = *b.memory;
        m.hold_tags(0x06);
        cache::gcache_core& e = b.cache->core();
        const pv::TransactionAttributes a = with_flags(kInnerShareable);
        const auto [t, set] = e.geometry.tag_and_entries(a, kLine);
        e.install_entry(set.first, k.dirty, false, t, a);
        std::memset(e.ram.data(set.first), 0x5C, 64);
        std::memset(e.ram.metadata(set.first), 0x05, 4);
        uint8_t peer_tags[4] = {0x19, 0x1A, 0x1B, 0x1C};
        int snoops = 0;
        b.peer_answer = [&](uint32_t, ACE::SnoopRequest& r) {
            if (snoops++ > 0) return;  // its copy is gone after the first
            pass_data(r, 0xA1, peer_tags, k.peer_tags);
            r.setResponse(0, DT | PD);
        };
        uint8_t data[8];
        std::memset(data, 0x5A, sizeof data);
        ASSERT_EQ(tagged_access(b, false, 0x158, data, 1, nullptr, nullptr, kInnerShareable, 0,
                                ACE::WriteUnique),
                  Tx_Result::OK);
        EXPECT_GE(snoops, 1);
        const uint32_t entry = e.find_entry(t, set);
        ASSERT_NE(entry, cache::kNoEntry);
        EXPECT_EQ(e.ram.tag(entry) & 7, 7u);  // UD
        EXPECT_EQ(e.ram.data(entry)[0x18], 0x5A);
        EXPECT_EQ(e.ram.data(entry)[0x00], 0x5C);
        for (int g = 0; g < 4; ++g) EXPECT_EQ(e.ram.metadata(entry)[g], k.tags[g]) << g;
    }
}

TEST(CacheTags, AWriteTakingALineFromTheOtherL1TakesItsTags) {
    // Master 1's L1 holds the line dirty with a written tag; master 0 writes other bytes of it,
    // so its L1 asks for the line unique: this cache collects it from master 1's L1 and hands
    // it over, tags and all.
    CacheBench b(two_l1s());
    TrafficMemory& m = *b.memory;
    m.hold_tags(0x02);
    uint8_t data[16];
    std::memset(data, 0x5A, sizeof data);
    MasterTags<SetTags> put(0x40, {md::withTag(0, 0xB)});
    ASSERT_EQ(tagged_access(b, false, 0x40, data, 2, &put.op, nullptr, kInnerShareable, 1),
              Tx_Result::OK);
    ASSERT_EQ(tagged_access(b, false, 0x70, data, 1, nullptr, nullptr, kInnerShareable, 0),
              Tx_Result::OK);
    EXPECT_EQ(entry_in(b.l1(1)->core(), 0x40), cache::kNoEntry);
    cache::gcache_core& l1 = b.l1(0)->core();
    const uint32_t held = entry_in(l1, 0x40);
    ASSERT_NE(held, cache::kNoEntry);
    EXPECT_EQ(l1.ram.data(held)[0], 0x5A);
    EXPECT_EQ(md::tagOf(l1.ram.metadata(held)[0]), 0xB);
    EXPECT_TRUE(md::tagDirty(l1.ram.metadata(held)[0]));
    EXPECT_EQ(md::tagOf(l1.ram.metadata(held)[1]), 0x2);
    EXPECT_EQ(m.tag_byte(0x40), 0x02);
    // Master 0 reads the tag from its L1; written back later, it reaches memory.
    MasterTags<GetTags> got(0x40, {0xEE});
    uint8_t read[8] = {};
    ASSERT_EQ(tagged_access(b, true, 0x40, read, 1, &got.op, nullptr, kInnerShareable, 0),
              Tx_Result::OK);
    EXPECT_EQ(md::tagOf(got.tags[0]), 0xB);
}

// A far atomic from upstream port 0 whose access carries `op`.
Tx_Result tagged_atomic(CacheBench& b, uint64_t address, pv::FarAtomicRequest& q,
                        md::MetaDataOpInterface* op, uint32_t flags = kWriteBack) {
    pv::UserPayloadBase payload;
    payload.kind = 2;
    payload.pointer = reinterpret_cast<uint64_t>(&q);
    pv::TransactionAttributes a = with_flags(flags, 7);
    a.userFlags = uint64_t(pv::TransactionAttributes::KIND_FAR_ATOMIC)
                  << pv::TransactionAttributes::KIND_SHIFT;
    pv::RequestHead head;
    pv::RandomContextParams p;
    p.userPayload = &payload;
    p.metadataOp = reinterpret_cast<uintptr_t>(op);
    return b.upstream[0].random->read(&a, &head, address, &p);
}

TEST(CacheTags, AFarAtomicInALineMovesTheTagsOfItsGranule) {
    const uint8_t add[4] = {0x10, 0, 0, 0};
    CacheBench b(traffic(4, 2));
    TrafficMemory& m = *b.memory;
    m.hold_tags(0x03);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);
    const uint32_t entry = entry_of(b, 0x40);
    ASSERT_NE(entry, cache::kNoEntry);
    cache::gcache_core& e = b.cache->core();

    // Refused: nothing moves and the atomic answers ABORT; the line is as clean as it was.
    Answering refusing(2);
    pv::FarAtomicRequest refused;
    refused.init(far_atomic::atomic_add, false, false, add, 4);
    EXPECT_NE(tagged_atomic(b, 0x64, refused, &refusing), Tx_Result::OK);
    EXPECT_EQ(refused.getResponse(), Tx_Result::ABORT);
    EXPECT_EQ(refusing.checks, 1);
    EXPECT_EQ(refusing.window.first, 0x60u);
    EXPECT_EQ(e.ram.data(entry)[0x24], 0x00);
    EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);

    // Taken: the master gets the granule's tag, the atomic is performed.
    MasterTags<GetTags> got(0x54, {0xEE});
    pv::FarAtomicRequest q;
    q.init(far_atomic::atomic_add, false, false, add, 4);
    EXPECT_EQ(tagged_atomic(b, 0x54, q, &got.op), Tx_Result::OK);
    EXPECT_EQ(q.getResponse(), Tx_Result::OK);
    EXPECT_EQ(got.tags[0], 0x03);
    EXPECT_EQ(got.element.cursor.state, 1);
    EXPECT_EQ(e.ram.data(entry)[0x14], 0x10);

    // Given: the granule takes the master's tag, marked written, and the line is dirty.
    MasterTags<SetTags> put(0x70, {md::withTag(0, 0x9)});
    pv::FarAtomicRequest set;
    set.init(far_atomic::atomic_add, false, false, add, 4);
    EXPECT_EQ(tagged_atomic(b, 0x78, set, &put.op), Tx_Result::OK);
    EXPECT_EQ(set.getResponse(), Tx_Result::OK);
    EXPECT_EQ(e.ram.metadata(entry)[3], 0x19);
    EXPECT_EQ(e.ram.data(entry)[0x38], 0x10);
    EXPECT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);
    EXPECT_EQ(m.seen.size(), 1u);  // all in the line
}

TEST(CacheTags, AnAtomicPerformedBelowTakesItsTagOperationThere) {
    // Not held here: without write allocation a non-shareable atomic is performed by this cache
    // as the slave (a read and a write of its bytes, the domain ending here), a shareable one
    // by the memory itself, handed down whole; with a scripted peer on port 1 passing its
    // dirty line, that line goes down first. Memory's granule 0x1050 holds tag 3 (marked).
    constexpr uint32_t kNonShareable = 0x77, kShareable = 0x177;
    enum Kind { kGet, kSet, kRefuse };
    // clang-format off
    struct Case {
        const char* what;
        uint32_t flags;
        Kind kind;
        bool peer_dirty;
        uint8_t tag;         // what the master gets (kGet)
        uint8_t stored;      // memory's tag byte of the granule afterwards
        uint8_t byte;        // memory's byte 0x1054 afterwards
        Tx_Result response;  // the atomic's
    } cases[] = {
        {"as the slave, tags taken",        kNonShareable, kGet,    false, 0x03, 0x13, 0x10, Tx_Result::OK},
        {"as the slave, tags given",        kNonShareable, kSet,    false, 0,    0x19, 0x10, Tx_Result::OK},
        {"as the slave, refused",           kNonShareable, kRefuse, false, 0,    0x13, 0x00, Tx_Result::ABORT},
        {"handed down, tags taken",         kShareable,    kGet,    false, 0x03, 0x13, 0x10, Tx_Result::OK},
        {"handed down, tags given",         kShareable,    kSet,    false, 0,    0x19, 0x10, Tx_Result::OK},
        {"after a peer's dirty line, taken", kShareable,   kGet,    true,  0x0A, 0x1A, 0x11, Tx_Result::OK},
    };
    // clang-format on
    const uint8_t add[4] = {0x10, 0, 0, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_snooping_peer());
        TrafficMemory& m = *b.memory;
        m.hold_tags(0x12);
        *m.tags->tagPointer(0x1050) = 0x13;
        uint8_t peer_tags[4] = {0x19, 0x1A, 0x1B, 0x1C};  // the line 0x1040's granules
        b.peer_answer = [&](uint32_t, ACE::SnoopRequest& r) {
            if (!k.peer_dirty) return;
            pass_data(r, 0x01, peer_tags);
            r.setResponse(0, ACE::CRRESP_DATA_TRANSFER | ACE::CRRESP_PASS_DIRTY);
        };
        MasterTags<GetTags> got(0x1054, {0xEE});
        MasterTags<SetTags> put(0x1054, {md::withTag(0, 0x9)});
        Answering refusing(1);
        md::MetaDataOpInterface* op =
            k.kind == kGet   ? static_cast<md::MetaDataOpInterface*>(&got.op)
            : k.kind == kSet ? static_cast<md::MetaDataOpInterface*>(&put.op)
                             : &refusing;
        pv::FarAtomicRequest q;
        q.init(far_atomic::atomic_add, false, false, add, 4);
        tagged_atomic(b, 0x1054, q, op, k.flags);
        EXPECT_EQ(q.getResponse(), k.response);
        EXPECT_EQ(m.bytes[0x1054], k.byte);
        EXPECT_EQ(m.tag_byte(0x1050), k.stored);
        if (k.kind == kGet) {
            EXPECT_EQ(got.tags[0], k.tag);
            EXPECT_EQ(got.element.cursor.state, 1);
        }
        if (k.kind == kRefuse) {
            EXPECT_EQ(refusing.checks, 1);
            EXPECT_EQ(refusing.window.first, 0x1050u);
            EXPECT_EQ(m.count(false), 0u);  // nothing written back
        }
        // The other granules keep their tags unless the peer's line brought its own.
        EXPECT_EQ(m.tag_byte(0x1060), k.peer_dirty ? 0x1B : 0x12);
    }
}

TEST(CacheTags, AnAtomicWrittenThroughTakesTheTagsItGaveDown) {
    // A write-through line 0x1040 held here (unique when shareable) takes the atomic at 0x1054,
    // whose bytes go straight down; tags the access gives the line go down with them, a refused
    // atomic writes nothing. Memory's granule 0x1050 holds tag 3 (marked).
    constexpr uint32_t kNonShareable = 0xEE, kShareable = 0x1EE;
    // kFaultAfter: an operation letting the bytes move and then answering a fault; the line
    // changed, so memory changes with it.
    enum Kind { kGet, kSet, kRefuse, kFaultAfter };
    // clang-format off
    struct Case {
        const char* what;
        uint32_t flags;
        Kind kind;
        uint8_t tag;         // what the master gets (kGet)
        uint8_t stored;      // memory's tag byte of the granule afterwards
        uint8_t byte;        // memory's byte 0x1054 afterwards
        Tx_Result response;  // the atomic's
    } cases[] = {
        {"non-shareable, tags taken",  kNonShareable, kGet,        0x03, 0x13, 0x10, Tx_Result::OK},
        {"non-shareable, tags given",  kNonShareable, kSet,        0,    0x19, 0x10, Tx_Result::OK},
        {"non-shareable, refused",     kNonShareable, kRefuse,     0,    0x13, 0x00, Tx_Result::ABORT},
        {"non-shareable, fault after", kNonShareable, kFaultAfter, 0,    0x13, 0x10, Tx_Result::ABORT},
        {"shareable, tags taken",      kShareable,    kGet,        0x03, 0x13, 0x10, Tx_Result::OK},
        {"shareable, tags given",      kShareable,    kSet,        0,    0x19, 0x10, Tx_Result::OK},
        {"shareable, refused",         kShareable,    kRefuse,     0,    0x13, 0x00, Tx_Result::ABORT},
        {"shareable, fault after",     kShareable,    kFaultAfter, 0,    0x13, 0x10, Tx_Result::ABORT},
    };
    // clang-format on
    const uint8_t add[4] = {0x10, 0, 0, 0};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Options o = traffic(4, 2);
        o.params["supports_wt"] = "1";
        CacheBench b(o);
        TrafficMemory& m = *b.memory;
        m.hold_tags(0x12);
        *m.tags->tagPointer(0x1050) = 0x13;
        uint32_t v = 0;
        ASSERT_EQ(read32(b, 0x1040, v, k.flags), Tx_Result::OK);
        const uint32_t entry = entry_of(b, 0x1040);
        ASSERT_NE(entry, cache::kNoEntry);
        cache::gcache_core& e = b.cache->core();
        ASSERT_TRUE(e.ram.tag(entry) & cache::cache_line_tag::UNIQUE);
        MasterTags<GetTags> got(0x1054, {0xEE});
        MasterTags<SetTags> put(0x1054, {md::withTag(0, 0x9)});
        Answering refusing(1), faulting(md::MetaDataOpInterface::GO_ON);
        faulting.after = Tx_Result::ABORT;
        md::MetaDataOpInterface* op =
            k.kind == kGet      ? static_cast<md::MetaDataOpInterface*>(&got.op)
            : k.kind == kSet    ? static_cast<md::MetaDataOpInterface*>(&put.op)
            : k.kind == kRefuse ? &refusing
                                : &faulting;
        pv::FarAtomicRequest q;
        q.init(far_atomic::atomic_add, false, false, add, 4);
        tagged_atomic(b, 0x1054, q, op, k.flags);
        EXPECT_EQ(q.getResponse(), k.response);
        EXPECT_EQ(m.bytes[0x1054], k.byte);
        EXPECT_EQ(e.ram.data(entry)[0x14], k.byte);
        EXPECT_EQ(m.tag_byte(0x1050), k.stored);
        EXPECT_EQ(m.tag_byte(0x1060), 0x12);
        EXPECT_FALSE(e.ram.tag(entry) & cache::cache_line_tag::DIRTY);
        if (k.kind == kGet) {
            EXPECT_EQ(got.tags[0], k.tag);
            EXPECT_EQ(got.element.cursor.state, 1);
        }
        if (k.kind == kSet) {
            EXPECT_EQ(e.ram.metadata(entry)[1], 0x19);
        }
        if (k.kind == kRefuse) {
            EXPECT_EQ(refusing.checks, 1);
            EXPECT_EQ(refusing.window.first, 0x1050u);
        }
        // One write of the atomic's bytes, tagged only when the access gave tags.
        size_t writes = 0;
        for (const TrafficMemory::Access& w : m.seen)
            if (!w.read) {
                ++writes;
                EXPECT_EQ(w.address, 0x1054u);
                EXPECT_EQ(w.tagged, k.kind == kSet);
            }
        EXPECT_EQ(writes, k.kind == kRefuse ? 0u : 1u);
    }
}

TEST(CacheTags, ANonAllocatingWriteUniqueTakesThePeersLineDownWithItsTags) {
    // A WriteUnique of 8 bytes at 0x118 with a set-tags operation misses without allocation;
    // the scripted peer passes its dirty line 0x100 with its tags. Where the domain ends here
    // the write joins that line and goes down as one write, tags and all; elsewhere the line
    // goes down first and the write follows it.
    // clang-format off
    struct Case {
        const char* what;
        bool ends_here;
        bool refused;
        Tx_Result result;
        uint8_t byte;       // memory at 0x118
        uint8_t tag;        // memory's tag of granule 0x110
        uint8_t other_tag;  // of granule 0x130
    } cases[] = {
        {"joined",             true,  false, Tx_Result::OK,    0x5A, 0x19, 0x1C},
        {"joined, refused",    true,  true,  Tx_Result::ABORT, 0x9C, 0x1A, 0x1C},
        {"written back first", false, false, Tx_Result::OK,    0x5A, 0x19, 0x1C},
    };
    // clang-format on
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_snooping_peer());
        if (k.ends_here)
            for (uint32_t s = 0; s < 3; ++s) b.drive_broadcast(s, tq::Signal::Clear);
        TrafficMemory& m = *b.memory;
        m.hold_tags(0x02);
        uint8_t peer_tags[4] = {0x19, 0x1A, 0x1B, 0x1C};
        b.peer_answer = [&](uint32_t, ACE::SnoopRequest& r) {
            pass_data(r, 0x9C, peer_tags);
            r.setResponse(0, ACE::CRRESP_DATA_TRANSFER | ACE::CRRESP_PASS_DIRTY);
        };
        MasterTags<SetTags> put(0x118, {md::withTag(0, 0x9)});
        Answering refusing(1);
        md::MetaDataOpInterface* op =
            k.refused ? static_cast<md::MetaDataOpInterface*>(&refusing) : &put.op;
        uint8_t data[8];
        std::memset(data, 0x5A, sizeof data);
        EXPECT_EQ(tagged_access(b, false, 0x118, data, 1, op, nullptr, 0x177, 0, ACE::WriteUnique),
                  k.result);
        EXPECT_EQ(m.bytes[0x100], 0x9C);  // the peer's line is in memory either way
        EXPECT_EQ(m.bytes[0x118], k.byte);
        EXPECT_EQ(m.tag_byte(0x110), k.tag);
        EXPECT_EQ(m.tag_byte(0x130), k.other_tag);
        EXPECT_EQ(m.count(false), k.ends_here ? 1u : 2u);
    }
}

TEST(CacheTags, ACleanWritingAPeersDirtyLineDownTakesItsTags) {
    // The scripted peer on port 1 passes its dirty line 0x180 with its tags, or without them;
    // the clean writes the line down, its tags with it when they came.
    struct Case {
        const char* what;
        uint32_t operation;
        bool peer_tags;
        uint8_t stored;  // memory's tag of granule 0x190 afterwards
    };
    const Case cases[] = {
        {"CleanShared", ACE::CleanShared, true, 0x1A},
        {"CleanInvalid", ACE::CleanInvalid, true, 0x1A},
        {"CleanShared, a peer without tags", ACE::CleanShared, false, 0x02},
        {"CleanInvalid, a peer without tags", ACE::CleanInvalid, false, 0x02},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        CacheBench b(with_snooping_peer());
        TrafficMemory& m = *b.memory;
        m.hold_tags(0x02);
        uint8_t peer_tags[4] = {0x19, 0x1A, 0x1B, 0x1C};
        b.peer_answer = [&](uint32_t, ACE::SnoopRequest& r) {
            pass_data(r, 0xAB, peer_tags, k.peer_tags);
            r.setResponse(0, ACE::CRRESP_DATA_TRANSFER | ACE::CRRESP_PASS_DIRTY);
        };
        pv::TransactionAttributes a =
            with_flags(0x133 | pv::TransactionAttributes::CACHE_MAINTENANCE);
        EXPECT_EQ(cachebench::access(b, 0, true, 0x180, a, nullptr, 3, 0, nullptr, k.operation),
                  Tx_Result::OK);
        EXPECT_EQ(m.bytes[0x190], 0xAB);
        EXPECT_EQ(m.tag_byte(0x190), k.stored);
        EXPECT_EQ(m.tag_byte(0x1B0), k.peer_tags ? 0x1C : 0x02);
    }
}

TEST(CacheTags, AFailedFillHandsTheMasterNoTags) {
    CacheBench b(traffic(1, 1));
    TrafficMemory& m = *b.memory;
    m.hold_tags(0x06);
    uint32_t v = 0;
    ASSERT_EQ(read32(b, 0x40, v), Tx_Result::OK);  // the way holds a line with tags 6
    m.failures.push_back({0x100, 0x13F, Tx_Result::ABORT, true, false});
    MasterTags<GetTags> got(0x100, {0xEE, 0xEE});
    uint8_t data[32] = {};
    uint8_t responses[4] = {};
    EXPECT_EQ(tagged_access(b, true, 0x100, data, 4, &got.op, responses), Tx_Result::ABORT);
    EXPECT_EQ(got.tags, (std::vector<uint8_t>{0xEE, 0xEE}));
    EXPECT_NE(got.element.cursor.state, 1);
    for (uint8_t r : responses) EXPECT_EQ(r, uint8_t(Tx_Result::ABORT));
}

// A line that turns clean, by its fill or by the write-back of a CleanShared, holds each of its
// granules' tags without the written mark, on every line length (a line shorter than a granule
// has one); the next write-back then stores only what was written since.
TEST(CacheTags, EveryGranuleOfALineLosesItsWrittenMarkWhenTheLineTurnsClean) {
    for (const uint32_t length : {8u, 16u, 32u, 64u, 128u}) {
        SCOPED_TRACE(length);
        CacheBench b(traffic(2, 1, length));
        TrafficMemory& m = *b.memory;
        m.hold_tags(0x1F);  // every granule marked, tag 0xF
        const uint32_t granules = (length + 15) / 16;
        const uint64_t line = 0x400;
        uint32_t v = 0;
        ASSERT_EQ(read32(b, line, v), Tx_Result::OK);
        const uint32_t entry = entry_of(b, line);
        ASSERT_NE(entry, cache::kNoEntry);
        const uint8_t* held = b.cache->core().ram.metadata(entry);
        for (uint32_t g = 0; g < granules; ++g) EXPECT_EQ(held[g], 0x0F) << "granule " << g;

        // The whole line written with tags 1, 2, ...: dirty, every tag marked.
        std::vector<uint8_t> tags;
        for (uint32_t g = 0; g < granules; ++g) tags.push_back(md::withTag(0, uint8_t(1 + g)));
        MasterTags<SetTags> put(line, tags);
        std::vector<uint8_t> data(length, 0x3C);
        ASSERT_EQ(tagged_access(b, false, line, data.data(), length / 8, &put.op), Tx_Result::OK);
        for (uint32_t g = 0; g < granules; ++g)
            EXPECT_EQ(held[g], 0x10 | (1 + g)) << "granule " << g;

        // CleanShared: written back, kept and clean, its tags unmarked.
        ASSERT_EQ(tagged_access(b, true, line, nullptr, 0, nullptr, nullptr, kWriteBack, 0,
                                ACE::CleanShared),
                  Tx_Result::OK);
        ASSERT_EQ(m.count_operation(ACE::WriteNoSnoop), 1u);
        ASSERT_EQ(entry_of(b, line), entry);
        EXPECT_FALSE(b.cache->core().ram.tag(entry) & cache::cache_line_tag::DIRTY);
        for (uint32_t g = 0; g < granules; ++g) {
            EXPECT_EQ(m.tag_byte(line + 16 * g), 0x11 + g) << "granule " << g;
            EXPECT_EQ(held[g], 1 + g) << "granule " << g;
        }

        // Memory's tags change; a plain write makes the line dirty again, and its write-back
        // (by the next line of the set) stores none of the tags nobody wrote since.
        for (uint32_t g = 0; g < granules; ++g) *m.tags->tagPointer(line + 16 * g) = 0x0A;
        ASSERT_EQ(write32(b, line, 0x12345678), Tx_Result::OK);
        ASSERT_EQ(read32(b, line + 2 * length, v), Tx_Result::OK);
        ASSERT_EQ(m.count_operation(ACE::WriteNoSnoop), 2u);
        EXPECT_EQ(m.word(line), 0x12345678u);
        for (uint32_t g = 0; g < granules; ++g)
            EXPECT_EQ(m.tag_byte(line + 16 * g), 0x0A) << "granule " << g;
    }
}

}  // namespace
