// The write snooper on, in this process: queries on real host pages written by real stores.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "framework/tq/support/WriteSnooper.h"

namespace ws = tq::WriteSnooper_MT_AS;
using ws::PageSlot;
using ws::WriteQuery;
using ws::WriteSnooper;

namespace {

// Before anything in the process asks the snooper: on, without the deprecation warning.
const bool switchedOn = [] {
    // The third argument overwrites a value inherited from the shell, so the mode is 1 whatever
    // the caller had set.
    setenv("TARVEX_WRITE_SNOOPER", "1", 1);
    setenv("TARVEX_WRITE_SNOOPER_NO_WARN", "1", 1);
    // A table size inherited from the shell has to go: the slot hash test expects exactly 1048576
    // slots.
    unsetenv("TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES");
    return true;
}();

// Whether the host page at `address` is writable now, as the kernel has it.
bool writable(const void* address) {
    // Protection is kept per mapping, and a watched page differs from its neighbours, so the
    // kernel lists it in a range of its own. If the list cannot be opened, or no range holds the
    // address, the answer is false.
    FILE* maps = std::fopen("/proc/self/maps", "r");
    const uintptr_t a = reinterpret_cast<uintptr_t>(address);
    char line[512];
    bool result = false;
    while (maps && std::fgets(line, sizeof line, maps)) {
        unsigned long start = 0, end = 0;
        char perms[8] = {};
        // The end of a range is exclusive: 7000-8000 holds 0x7fff but not 0x8000. Permissions read
        // like "rw-p", with the write flag at index 1 and '-' there when it is missing.
        if (std::sscanf(line, "%lx-%lx %7s", &start, &end, perms) == 3 && a >= start && a < end) {
            result = perms[1] == 'w';
            break;
        }
    }
    if (maps) std::fclose(maps);
    return result;
}

uint64_t addressOf(const void* p) { return reinterpret_cast<uint64_t>(p); }

PageSlot slotOfPage(const void* page) {
    // Several pages can hash to one slot, so the copy returned may describe another page; compare
    // its address before using the rest.
    return WriteSnooper::slotValue(WriteSnooper::slotFor(addressOf(page)));
}
uint64_t referencesOf(const void* page) {
    const PageSlot s = slotOfPage(page);
    // The page word carries the page address in its upper bits and the reference count in the low
    // 12, which page alignment leaves free: 0x7002 is page 0x7000 with two references. When
    // another page or none holds the slot, the count for this page is 0.
    return (s.page & ws::kPageAddressMask) == addressOf(page) ? s.page & 0xFFF : 0;
}

// Pages owned by one test, unwatched and given back at its end.
class Pages {
  public:
    // The zeroing runs before a test can put a query on the block, so it never counts as a change.
    // A refused allocation leaves base_ null, which the tests check through operator[].
    explicit Pages(uint64_t count) : base_(static_cast<char*>(WriteSnooper::allocatePages(count))) {
        if (base_) std::memset(base_, 0, count * 4096);
    }
    ~Pages() { WriteSnooper::freePages(base_); }
    // A copy would give the same block back twice.
    Pages(const Pages&) = delete;
    Pages& operator=(const Pages&) = delete;
    char* operator[](uint64_t i) const { return base_ + i * 4096; }

  private:
    char* base_;
};

}  // namespace

class WriteSnooperOn : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test goes on to expect
        // faults from a snooper that is off.
        ASSERT_TRUE(switchedOn);
        ASSERT_TRUE(WriteSnooper::isEnabled());
        ASSERT_EQ(WriteSnooper::mode(), 1u);
    }
};

TEST_F(WriteSnooperOn, AWriteFlipsEveryQueryOnThePageAndLeavesItWritable) {
    Pages pages(1);
    char* page = pages[0];
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(addressOf(page) % 4096, 0u);

    // Offsets 8 and 4095 both round down to the start of the page, so the second query joins the
    // first: same slot, same sequence number, and the count goes from 1 to 2.
    const WriteQuery a = WriteSnooper::beginQuery(page + 8);
    const WriteQuery b = WriteSnooper::beginQuery(page + 4095);
    EXPECT_EQ(a.page, addressOf(page));
    EXPECT_EQ(a.seq_id, b.seq_id);
    EXPECT_EQ(a.slot, b.slot);
    EXPECT_EQ(referencesOf(page), 2u);
    EXPECT_FALSE(writable(page));
    EXPECT_FALSE(a.hasChanged());
    EXPECT_EQ(page[8], 0);  // reading costs nothing

    // The page is read-only here, so the store faults. The handler steps the slot's sequence
    // number, clears its page and makes the page writable; then the store runs again and succeeds,
    // which is why 5 is read back.
    page[100] = 5;
    EXPECT_EQ(page[100], 5);
    EXPECT_TRUE(a.hasChanged());
    EXPECT_TRUE(b.hasChanged());
    EXPECT_TRUE(writable(page));
    EXPECT_EQ(slotOfPage(page).seq_id, a.seq_id + 1);
    // The whole word is 0: the write dropped both references together with the address, so neither
    // a nor b has anything left to release.
    EXPECT_EQ(slotOfPage(page).page, 0u);
    page[101] = 6;  // no second fault: the slot stays where it was
    EXPECT_EQ(slotOfPage(page).seq_id, a.seq_id + 1);

    // Watched again: one step for the write, one for the new take-over.
    const WriteQuery c = WriteSnooper::beginQuery(page);
    EXPECT_EQ(c.seq_id, a.seq_id + 2);
    EXPECT_FALSE(writable(page));
    EXPECT_EQ(referencesOf(page), 1u);
    // This was the only reference, so the watch ends. The query then reports a change although
    // nothing was written, because later writes would go unseen.
    WriteSnooper::releasePage(c.page);
    EXPECT_TRUE(c.hasChanged());
    EXPECT_TRUE(writable(page));
}

TEST_F(WriteSnooperOn, TheLastReleaseUnwatchesThePage) {
    Pages pages(1);
    const WriteQuery a = WriteSnooper::beginQuery(pages[0]);
    const WriteQuery b = WriteSnooper::beginQuery(pages[0]);
    // The count goes from 2 to 1 and the page stays protected, so b can still rely on it.
    WriteSnooper::releasePage(a.page);
    EXPECT_FALSE(b.hasChanged());
    EXPECT_FALSE(writable(pages[0]));
    EXPECT_EQ(referencesOf(pages[0]), 1u);
    WriteSnooper::releasePage(b.page);
    EXPECT_TRUE(b.hasChanged());
    EXPECT_TRUE(writable(pages[0]));
    // A stale release once the page is gone touches nothing.
    const PageSlot before = slotOfPage(pages[0]);
    // The slot no longer names this page, so the release finds no match and the sequence number
    // stays put.
    WriteSnooper::releasePage(b.page);
    EXPECT_EQ(slotOfPage(pages[0]).seq_id, before.seq_id);
}

TEST_F(WriteSnooperOn, TheReferenceCountSaturatesWithoutTouchingThePage) {
    Pages pages(1);
    std::vector<WriteQuery> queries;
    // The 12-bit count holds at most 4095. The last five of the 4100 queries leave it there, as
    // one more step would carry into the page address.
    for (int i = 0; i < 4100; ++i) queries.push_back(WriteSnooper::beginQuery(pages[0]));
    EXPECT_EQ(slotOfPage(pages[0]).page, addressOf(pages[0]) | 4095);
    for (const WriteQuery& q : queries) EXPECT_FALSE(q.hasChanged());
    // 4095 - 4094 leaves 1, while six of the 4100 queries are still unreleased. The next release
    // ends the watch for all six: they report a change too early, but none misses a write.
    for (int i = 0; i < 4094; ++i) WriteSnooper::releasePage(queries[i].page);
    EXPECT_EQ(referencesOf(pages[0]), 1u);
    EXPECT_FALSE(queries.back().hasChanged());
    WriteSnooper::releasePage(queries.back().page);  // early last release: conservative
    EXPECT_TRUE(queries.back().hasChanged());
    EXPECT_TRUE(writable(pages[0]));
}

TEST_F(WriteSnooperOn, PagesSharingASlotEvictEachOther) {
    // 4096 pages over 2^20 slots share a few slots; find one pair.
    Pages pages(4096);
    std::map<uint64_t, int> seen;
    int first = -1, second = -1;
    for (int i = 0; i < 4096 && second < 0; ++i) {
        // emplace keeps the earlier entry when the slot is already a key, so `it` gives the first
        // page of the pair and i the second.
        auto [it, fresh] = seen.emplace(WriteSnooper::slotFor(addressOf(pages[i])), i);
        if (!fresh) first = it->second, second = i;
    }
    ASSERT_GE(second, 0);
    const WriteQuery a = WriteSnooper::beginQuery(pages[first]);
    const WriteQuery b = WriteSnooper::beginQuery(pages[second]);
    // Taking the slot over steps its sequence number, which flips a although its page was never
    // written. The evicted page becomes writable again, since no slot would recognise a fault on
    // it any more.
    EXPECT_TRUE(a.hasChanged());
    EXPECT_FALSE(b.hasChanged());
    EXPECT_EQ(b.seq_id, a.seq_id + 1);
    EXPECT_TRUE(writable(pages[first]));
    EXPECT_FALSE(writable(pages[second]));
    // Only b is released: the reference of a went with the eviction.
    WriteSnooper::releasePage(b.page);
}

TEST_F(WriteSnooperOn, RenewingAQuery) {
    Pages pages(3);
    // With a shared slot, watching the other page would evict p by itself, and the test could not
    // tell whether the renewal had released it.
    char* p = pages[0];
    // A page of another slot.
    char* other = WriteSnooper::slotFor(addressOf(pages[1])) != WriteSnooper::slotFor(addressOf(p))
                      ? pages[1]
                      : pages[2];

    // After a change, on the same page: watched again.
    WriteQuery q = WriteSnooper::beginQuery(p);
    p[0] = 1;
    ASSERT_TRUE(q.hasChanged());
    // The offset of 12 is dropped: the query again names the start of the page.
    WriteSnooper::renewQuery(q, p + 12);
    EXPECT_FALSE(q.hasChanged());
    EXPECT_EQ(q.page, addressOf(p));
    EXPECT_FALSE(writable(p));
    EXPECT_EQ(referencesOf(p), 1u);

    // Unchanged, same page: nothing happens.
    const WriteQuery before = q;
    // A second reference here would leave the count at 2, and the single release that q owes would
    // no longer end the watch.
    WriteSnooper::renewQuery(q, p);
    EXPECT_EQ(q.seq_id, before.seq_id);
    EXPECT_EQ(referencesOf(p), 1u);

    // Onto a page of another slot: the old reference goes.
    WriteSnooper::renewQuery(q, other);
    EXPECT_EQ(q.page, addressOf(other));
    EXPECT_TRUE(writable(p));
    EXPECT_FALSE(writable(other));
    EXPECT_EQ(referencesOf(p), 0u);

    // Onto nothing: released, and the empty query.
    WriteSnooper::renewQuery(q, uint64_t(0));
    EXPECT_TRUE(writable(other));
    EXPECT_EQ(q.page, 0u);
    EXPECT_EQ(q.slot, &ws::kEmptyCell);
    EXPECT_FALSE(q.hasChanged());

    // From the empty query.
    WriteSnooper::renewQuery(q, p);
    EXPECT_FALSE(q.hasChanged());
    EXPECT_EQ(referencesOf(p), 1u);
    WriteSnooper::releasePage(q.page);
}

TEST_F(WriteSnooperOn, QueriesThatHoldNoReferenceNeverReleaseSomebodyElses) {
    Pages pages(3);
    char* p = pages[0];
    char* other = WriteSnooper::slotFor(addressOf(pages[1])) != WriteSnooper::slotFor(addressOf(p))
                      ? pages[1]
                      : pages[2];
    // This is the one real reference on p. The queries below carry the address of p without having
    // taken a reference, so releasing by address alone would bring the count to 0 and flip `held`.
    const WriteQuery held = WriteSnooper::beginQuery(p);

    struct Case {
        const char* name;
        WriteQuery query;
    };
    for (Case k : {Case{"untracked", WriteQuery::makeUntracked(addressOf(p))},
                   Case{"empty", WriteQuery::makeEmpty(addressOf(p))}}) {
        WriteSnooper::renewQuery(k.query, other);
        EXPECT_EQ(referencesOf(p), 1u) << k.name;
        EXPECT_FALSE(held.hasChanged()) << k.name;
        EXPECT_FALSE(k.query.hasChanged()) << k.name;
        // Gives back the reference on the other page, so the next case starts with it unwatched.
        WriteSnooper::renewQuery(k.query, uint64_t(0));
    }
    WriteSnooper::releasePage(held.page);

    // A query that saw a change holds nothing, also once the page is taken again.
    WriteQuery stale = WriteSnooper::beginQuery(p);
    p[0] = 1;
    const WriteQuery taker = WriteSnooper::beginQuery(p);
    // The page and the slot of `stale` match those of `taker`; only the sequence number, two steps
    // behind, shows that the reference now belongs to somebody else.
    WriteSnooper::renewQuery(stale, other);
    EXPECT_EQ(referencesOf(p), 1u);
    EXPECT_FALSE(taker.hasChanged());
    WriteSnooper::renewQuery(stale, uint64_t(0));
    WriteSnooper::releasePage(taker.page);
}

TEST_F(WriteSnooperOn, TheTwoCellsIgnoreMemory) {
    Pages pages(1);
    const WriteQuery empty = WriteQuery::makeEmpty(0);
    const WriteQuery idle{};
    const WriteQuery untracked = WriteQuery::makeUntracked(addressOf(pages[0]));
    const WriteQuery watched = WriteSnooper::beginQuery(pages[0]);
    pages[0][0] = 1;
    EXPECT_TRUE(watched.hasChanged());
    // Empty and default queries cover no memory, so they never change. An untracked one has no way
    // to notice a write and therefore always reports a change.
    EXPECT_FALSE(empty.hasChanged());
    EXPECT_FALSE(idle.hasChanged());
    EXPECT_TRUE(untracked.hasChanged());
    EXPECT_EQ(untracked.seq_id, ws::BIG);
    EXPECT_EQ(untracked.page, addressOf(pages[0]));
}

TEST_F(WriteSnooperOn, GivingPagesBackUnwatchesThem) {
    auto* block = static_cast<char*>(WriteSnooper::allocatePages(2));
    // The query is on the second page, to show that freeing covers the whole block and not just
    // the page whose address is passed.
    const WriteQuery q = WriteSnooper::beginQuery(block + 4096);
    WriteSnooper::freePages(block);
    // The memory is gone by now. The checks below use its address only as a number and do not read
    // through it.
    EXPECT_TRUE(q.hasChanged());
    EXPECT_EQ(slotOfPage(block + 4096).page, 0u);

    EXPECT_EQ(WriteSnooper::allocatePages(0), nullptr);
    // UINT64_MAX / 4096 + 1 is 2^52 pages, whose size in bytes is 2^64 and wraps to 0. The byte
    // count in the next check would wrap in the same way when rounded up to a whole page.
    EXPECT_EQ(WriteSnooper::allocatePages(UINT64_MAX / 4096 + 1), nullptr);
    EXPECT_EQ(WriteSnooper::allocatePageBytes(UINT64_MAX), nullptr);
    void* rounded = WriteSnooper::allocatePageBytes(4097);
    ASSERT_NE(rounded, nullptr);
    static_cast<char*>(rounded)[8191] = 1;  // two whole pages
    WriteSnooper::freePages(rounded);
    WriteSnooper::freePages(nullptr);
}

TEST(WriteSnooperSlots, SlotHash) {
    ASSERT_EQ(WriteSnooper::slotCount(), 1048576u);
    struct Case {
        uint64_t address;
        uint64_t slot;
    };
    // 0x10000 and 0x10FFF lie in one page and must share a slot: the offset within the page does
    // not enter the hash.
    for (const Case& k : {Case{0x10000, 0x3DB05}, Case{0x10FFF, 0x3DB05}, Case{0x1000, 0x127AB}})
        EXPECT_EQ(WriteSnooper::slotFor(k.address), k.slot) << std::hex << k.address;
}

TEST(WriteSnooperText, Forms) {
    struct Case {
        PageSlot slot;
        const char* text;
    };
    // The busy mark is the top bit of the sequence number and is printed as part of it: mark | 9
    // gives 0x8000000000000009.
    for (const Case& k : {
             Case{{5, 0x7000 | 2}, "<seq_id:0x0000000000000005, 0x0000000000007002>"},
             Case{{ws::BIG, 0}, "<BIG,                       0x0000000000000000>"},
             Case{{ws::kBusyMark | 9, 0xABCDEF}, "<*BUSY*:0x8000000000000009, 0x0000000000abcdef>"},
         })
        EXPECT_EQ(ws::toString(k.slot), k.text);
    // "<seq_id:" (8), the 18 characters of the number and ", " also make 28, so the page column
    // lines up in all three forms.
    EXPECT_EQ(std::string("<BIG,                       ").size(), 28u);
    EXPECT_EQ(ws::toString(WriteQuery{3, 0x12345000, &ws::kUntrackedCell}),
              "WriteQuery[seq_id:0x0000000000000003, page:0x0000000012345000]");
    // A retry record packs page and count the way a slot does: 25 is 0x19, hence 0x5019.
    EXPECT_EQ(ws::retryRecordText(0x5000 | 25), "retry_record:0x0000000000005019");
}
