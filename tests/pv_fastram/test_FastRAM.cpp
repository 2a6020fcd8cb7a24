// FastRAM configured from a real FastRAM.cfg in a directory of the test's own: every line code,
// every message, and the slab, alias and page bookkeeping behind the accesses.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "framework/pv/slave/FastRAM.h"
#include "tests/pv_fastram/FastRamFixture.h"

namespace fastram_test {

using fastram_fixture::ConfigDir;
using fastram_fixture::load;

// Prefix of the messages about ranges, aliases and slab memory; those about line codes and master
// ids do not carry it.
const std::string kStorage = "FastRAM: ERROR in Storage - ";

// Counts what FastRAM tells it; hands out a platform pointer when given one.
class CountingMaster : public FastRAM::DMI::Master {
  public:
    // With `platform` left null this refuses the request, which FastRAM reports as a failure to
    // gain DMI. The count shows whether it asked at all.
    uint8_t* getPlatformDmi(uint64_t base, uint64_t size) override {
        ++platformAsks;
        (void)base, (void)size;
        return platform;
    }
    void invalidateDmi(uint64_t base, uint64_t size) override {
        invalidated.push_back({base, size});
    }
    void pageClaimed(uint64_t base, uint64_t size) override { claimed.push_back({base, size}); }
    void monitorCleared() override { ++monitorNotices; }

    uint8_t* platform = nullptr;
    int platformAsks = 0;
    int monitorNotices = 0;
    std::vector<std::pair<uint64_t, uint64_t>> invalidated, claimed;
};

TEST(FastRamConfig, RangeServesItsSlabOnly) {
    ConfigDir dir;
    // Numbers in the file are hexadecimal. The range is exactly one 64 MB slab, and its index is
    // the base shifted right by 26: 0x80000000 >> 26 = 32.
    auto l = load(dir, "A\n+ 80000000 4000000\nM ALL\n");
    EXPECT_EQ(l.err, "");
    EXPECT_EQ(l.out, "");
    ASSERT_TRUE(l.fastRam->usable());
    EXPECT_TRUE(l.fastRam->configured());
    EXPECT_TRUE(l.fastRam->slabEnabled(32));
    EXPECT_FALSE(l.fastRam->slabEnabled(33));
    EXPECT_TRUE(l.fastRam->isFastRamMasterEnabled("top.anything.pvbus_m"));

    CountingMaster m;
    uint8_t byte = 0x5A;
    // 0x83FFFFFF is the last byte of slab 32, and 0x84000000 below is the first of slab 33, which
    // was not enabled.
    EXPECT_TRUE(l.fastRam->fastRamWrite(0x83FFFFFF, 1, &byte, &m));
    uint8_t back = 0;
    EXPECT_TRUE(l.fastRam->fastRamRead(0x83FFFFFF, 1, &back, &m));
    EXPECT_EQ(back, 0x5A);
    EXPECT_FALSE(l.fastRam->fastRamRead(0x84000000, 1, &back, &m));
    // An access that leaves the slab is not FastRAM's.
    uint32_t word = 0;
    // Four bytes from 0x83FFFFFE would end at 0x84000001, in the next slab. The whole access is
    // refused, not split.
    EXPECT_FALSE(l.fastRam->fastRamRead(0x83FFFFFE, 4, &word, &m));
    // 2^40 is the first address past the 40-bit address space.
    EXPECT_FALSE(l.fastRam->isFastRamAddress(0x10000000000ULL, 0));
}

TEST(FastRamConfig, BadLinesStopTheReading) {
    struct Case {
        const char* config;
        std::string err;
    };
    // The limit is 2^40 = 0x10000000000. FFC0000000 + 80000000 = 10040000000 passes it by its size
    // although its base is inside; the alias target FFFC000000 + 8000000 passes it likewise. In "=
    // 0 4000000 8000000" the first range ends at 7FFFFFF, inside the second. A 0x prefix is
    // accepted, as the FC000000000 case shows.
    const Case cases[] = {
        {"+ 80000001 4000000\nM ALL\n", kStorage + "range base must be aligned to slab size\n"},
        {"+ 80000000 4000001\nM ALL\n", kStorage + "range size must be aligned to slab size\n"},
        {"+ 80000000 0\nM ALL\n", kStorage + "range cannot be empty\n"},
        {"- 10000000000 4000000\nM ALL\n", kStorage + "range base outside of address space size\n"},
        {"+ FFC0000000 80000000\nM ALL\n", kStorage + "range size outside of address space size\n"},
        {"+ 0xFC000000000 0x4000000\nM ALL\n",
         kStorage + "range base outside of address space size\n"},
        {"= 0 4000000 8000000\nM ALL\n",
         kStorage + "aliased ranges cannot be empty, equal or overlapping\n"},
        {"= 4000000 4000000 4000000\nM ALL\n",
         kStorage + "aliased ranges cannot be empty, equal or overlapping\n"},
        {"= 0 8000000 0\nM ALL\n",
         kStorage + "aliased ranges cannot be empty, equal or overlapping\n"},
        {"= 1000 8000000 4000000\nM ALL\n",
         kStorage + "aliased range bases must be aligned to slab size\n"},
        {"= 0 8000000 1000\nM ALL\n",
         kStorage + "aliased range size must be aligned to slab size\n"},
        {"= 0 FFFC000000 8000000\nM ALL\n",
         kStorage + "aliased range overflows address space size\n"},
        {"M ALL\n\n", "FastRAM: Line 2, Unrecognised code '\n'\n"},
        {"# ok\nM ALL\n m\n", "FastRAM: Line 3, Unrecognised code ' '\n"},
        {"t\nM ALL\n", "FastRAM: Line 1, Unrecognised code 't'\n"},
        // Numbers that do not all scan set nothing.
        {"+ 80000000\nM ALL\n", kStorage + "range needs a base and a size\n"},
        {"- zz 4000000\nM ALL\n", kStorage + "range needs a base and a size\n"},
        {"= 0 8000000\nM ALL\n", kStorage + "aliased range needs two bases and a size\n"},
    };
    for (const Case& c : cases) {
        ConfigDir dir;
        // The exact comparison of the error text also proves that nothing after the bad line added
        // a message.
        auto l = load(dir, c.config);
        EXPECT_EQ(l.err, c.err) << c.config;
        EXPECT_FALSE(l.fastRam->usable()) << c.config;
        EXPECT_FALSE(l.fastRam->configured()) << c.config;
        // In the cases with a bad line after "M ALL" the masters had already been named, yet none
        // is enabled: one error turns the whole configuration off.
        EXPECT_FALSE(l.fastRam->isFastRamMasterEnabled("top.cpu.pvbus_m")) << c.config;
    }
}

TEST(FastRamConfig, MissingFileWarns) {
    ConfigDir dir;
    testing::internal::CaptureStderr();
    // Built directly and not through load(), which would write the file first.
    FastRAM::BusMaster fastRam;
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "FastRAM: WARNING no 'FastRAM.cfg' file in CWD\n");
    EXPECT_FALSE(fastRam.usable());
    EXPECT_FALSE(fastRam.isFastRamMasterEnabled("ALL"));
}

TEST(FastRamConfig, LinesAreReadAsTextInPieces) {
    ConfigDir dir;
    // 254 characters and the end of line: one line.
    auto l = load(dir, "#" + std::string(253, 'x') + "\nM ALL\n");
    EXPECT_EQ(l.err, "");
    EXPECT_TRUE(l.fastRam->usable());
    // Longer: the rest is a line of its own, counted.
    l = load(dir, "#" + std::string(254, 'x') + "a\nM ALL\n");
    EXPECT_EQ(l.err, "FastRAM: Line 2, Unrecognised code 'a'\n");
    // Here the leftover piece starts with '#' itself, so it passes as another comment.
    l = load(dir, "#" + std::string(254, 'x') + "#\nM ALL\n");
    EXPECT_EQ(l.err, "");
    EXPECT_TRUE(l.fastRam->usable());
    // A CR before each LF is dropped, so the id does not end in one.
    l = load(dir, "+ 80000000 4000000\r\nM cpu0\r\nA\r\n");
    EXPECT_EQ(l.err, "");
    EXPECT_TRUE(l.fastRam->isFastRamMasterEnabled("top.board.cpu0"));
    EXPECT_TRUE(l.fastRam->allocates());
    // A CR that ends no line is part of the text.
    l = load(dir, "M ALL\n\rM\n");
    EXPECT_EQ(l.err, "FastRAM: Line 2, Unrecognised code '\r'\n");
}

TEST(FastRamConfig, MasterIdsMatchAsSubstrings) {
    ConfigDir dir;
    // T stands first because tracing affects only the lines read after it; the message for M would
    // otherwise be missing.
    auto l = load(dir, "T\nM cpu0\n");
    EXPECT_NE(l.out.find("FastRAM: Enable masters with an id containing 'cpu0'\n"),
              std::string::npos);
    EXPECT_TRUE(l.fastRam->isFastRamMasterEnabled("top.board.cpu0.pvbus_m"));
    // Matching by substring means that cpu0 also enables cpu01. An id has to be long enough to
    // tell such names apart.
    EXPECT_TRUE(l.fastRam->isFastRamMasterEnabled("top.board.cpu01.pvbus_m"));
    // The refusal is printed when the master is asked about, not while the file is read, so it
    // needs a capture here.
    testing::internal::CaptureStdout();
    EXPECT_FALSE(l.fastRam->isFastRamMasterEnabled("top.board.dma.pvbus_m"));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "FastRAM: Disable master 'top.board.dma.pvbus_m'\n");

    l = load(dir, "T\nM ALL\n");
    EXPECT_NE(l.out.find("FastRAM: Enable ALL masters\n"), std::string::npos);
    // An id longer than 63 characters keeps its first 63.
    l = load(dir, "M " + std::string(70, 'q') + "\n");
    // The name asked for has 63 characters, so it can contain the stored id only if that was cut
    // from 70 to 63.
    EXPECT_TRUE(l.fastRam->isFastRamMasterEnabled(std::string(63, 'q').c_str()));

    std::string many;
    // The 17th id is the one too many. The error also takes away the ids accepted before it, so
    // not even id0 is enabled.
    for (int i = 0; i < 17; ++i) many += "M id" + std::to_string(i) + "\n";
    l = load(dir, many);
    EXPECT_EQ(l.err, "FastRAM: ERROR too many master ids\n");
    EXPECT_FALSE(l.fastRam->isFastRamMasterEnabled("id0"));
    // A bare "M" enables nobody.
    l = load(dir, "M\nM  \n");
    EXPECT_EQ(l.err, "");
    EXPECT_FALSE(l.fastRam->isFastRamMasterEnabled("top.cpu.pvbus_m"));
}

TEST(FastRamConfig, TraceTexts) {
    ConfigDir dir;
    // The first T prints the full banner, Q the "Trace disabled" line, and the second T only the
    // size and monitor lines again.
    auto l = load(dir, "T\nQ\nT\n");
    EXPECT_EQ(l.out,
              "FastRAM: CONSTRUCTED\n"
              "FastRAM: Address space size = 40 bits\n"
              "FastRAM: Slab size          = 64 Mb\n"
              "FastRAM: Page size          = 4 kb\n"
              "FastRAM: Singleton size     = 147 kb\n"
              "FastRAM: Number of monitors = 16\n"
              "FastRAM: Trace disabled\n"
              "FastRAM: Singleton size     = 147 kb\n"
              "FastRAM: Number of monitors = 16\n");
    EXPECT_TRUE(l.fastRam->tracing());

    // Adding the same range twice prints one "Add range" line, as the second changes nothing. An
    // alias enables both of its ranges, each with its own line, before the line for the pair.
    l = load(dir,
             "T\nA\nD\n+ 80000000 4000000\n+ 80000000 4000000\n- 80000000 4000000\n"
             "= 0 8000000 4000000\nQ\nA\n");
    const std::string expected =
        "FastRAM: Allocate RAM\n"
        "FastRAM: Use platform DMI\n"
        "FastRAM: Add range 0x00_80000000...00_83ffffff\n"
        "FastRAM: Remove range 0x00_80000000...00_83ffffff\n"
        "FastRAM: Add range 0x00_00000000...00_03ffffff\n"
        "FastRAM: Add range 0x00_08000000...00_0bffffff\n"
        "FastRAM: Alias range 0x00_00000000...00_03ffffff <=> 0x00_08000000...00_0bffffff\n"
        "FastRAM: Trace disabled\n";
    // Skips the banner printed by T, which was checked above, and compares everything from the
    // first "A" to the end.
    const auto at = l.out.find("FastRAM: Allocate RAM\n");
    ASSERT_NE(at, std::string::npos) << l.out;
    EXPECT_EQ(l.out.substr(at), expected);
    EXPECT_TRUE(l.fastRam->allocates());  // the last "A" came with tracing off
}

TEST(FastRamSlabs, TracedSlabCreation) {
    ConfigDir dir;
    auto l = load(dir, "T\nA\n+ 4000000 4000000\nM ALL\n");
    CountingMaster m;
    uint32_t v = 0;
    testing::internal::CaptureStdout();
    // 0x4000010 lies in slab 1. Its memory is allocated by this first access and not by the
    // constructor, so the capture starts just before it.
    ASSERT_TRUE(l.fastRam->fastRamRead(0x4000010, 4, &v, &m));
    const std::string out = testing::internal::GetCapturedStdout();
    // The address is known only once the slab exists, so the expected line is put together
    // afterwards from the slab's own host base.
    char allocated[64];
    std::snprintf(allocated, sizeof allocated, "FastRAM: Allocated memory => %p\n",
                  static_cast<void*>(l.fastRam->slabAt(1)->hostBase()));
    EXPECT_EQ(out, std::string("FastRAM: Get DMI for 0004000000[0x4000000]\n") + allocated +
                       "FastRAM: Slab ready 0x0004000000...0007ffffff\n");
    testing::internal::CaptureStdout();
    l.fastRam.reset();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "FastRAM: DESTRUCT\n");

    // Without an "A" line the memory has to come from the master. `m` has no platform pointer, so
    // the access fails and no "Slab ready" line follows.
    l = load(dir, "T\n+ 0 4000000\nM ALL\n");
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(l.fastRam->fastRamRead(0x10, 4, &v, &m));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kStorage + "failed to gain DMI\n");
    char got[64];
    // How %p prints a null pointer depends on the C library, so the expected text is made with the
    // same format.
    std::snprintf(got, sizeof got, "FastRAM: Got platform DMI => %p\n",
                  static_cast<void*>(nullptr));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              std::string("FastRAM: Get DMI for 0000000000[0x4000000]\n") + got);
}

TEST(FastRamSlabs, AliasesShareMemory) {
    ConfigDir dir;
    std::string config = "A\n= 0 8000000 4000000\n= 0 8000000 4000000\nM ALL\n";
    auto l = load(dir, config);
    ASSERT_TRUE(l.fastRam->usable()) << l.err;
    // The alias is given twice in the file but takes one entry.
    EXPECT_EQ(l.fastRam->aliasCount(), 1u);
    EXPECT_TRUE(l.fastRam->slabEnabled(0));
    // 0x8000000 >> 26 = 2, so the alias joins slabs 0 and 2; slab 1 between them stays off.
    EXPECT_FALSE(l.fastRam->slabEnabled(1));
    EXPECT_TRUE(l.fastRam->slabEnabled(2));

    CountingMaster m;
    const uint32_t v = 0xC0FFEE11;
    ASSERT_TRUE(l.fastRam->fastRamWrite(0x123450, 4, &v, &m));
    // Only an address in slab 0 has been used so far, yet slab 2 already has the same object:
    // creating one side of an alias fills in both.
    EXPECT_EQ(l.fastRam->slabAt(0), l.fastRam->slabAt(2));
    uint32_t back = 0;
    // 0x8123450 is 0x8000000 + 0x123450, the same offset in the other range.
    ASSERT_TRUE(l.fastRam->fastRamRead(0x8123450, 4, &back, &m));
    EXPECT_EQ(back, v);

    // Seven more distinct aliases fill the table; the ninth does not fit.
    config = "";
    // Each pair has its own 256 MB, for example 10000000 with 18000000 for i = 1, so no pair
    // overlaps or repeats another and only the table size can stop them.
    for (int i = 1; i <= 9; ++i) {
        char line[64];
        const unsigned long long base = i * 0x10000000ULL;
        std::snprintf(line, sizeof line, "= %llx %llx 4000000\n", base, base + 0x8000000);
        config += line;
    }
    // This is a new object with an empty table: the lines for i = 1 to 8 are stored and the one
    // for i = 9 brings the error.
    l = load(dir, config + "M ALL\n");
    EXPECT_EQ(l.err, kStorage + "alias range table full\n");
    EXPECT_EQ(l.fastRam->aliasCount(), 8u);
}

TEST(FastRamSlabs, PlatformModeAsksTheMasterEachTime) {
    ConfigDir dir;
    auto l = load(dir, "+ 0 4000000\nM ALL\n");
    ASSERT_TRUE(l.fastRam->usable());
    CountingMaster m;  // no platform pointer
    uint32_t word = 0xFFFFFFFF;
    // A refusal is not remembered: the second read asks the master again and reports the error
    // again.
    for (int i = 0; i < 2; ++i) {
        testing::internal::CaptureStderr();
        EXPECT_FALSE(l.fastRam->fastRamRead(0x100, 4, &word, &m));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), kStorage + "failed to gain DMI\n");
    }
    EXPECT_EQ(m.platformAsks, 2);
    EXPECT_EQ(word, 0xFFFFFFFFu);  // nothing copied from nowhere
    // Swallows the errors that the failing write and page access print; their text was checked
    // above.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(l.fastRam->fastRamWrite(0x100, 4, &word, &m));
    FastRAM::GrantRecord grant;
    grant.master = &m;
    EXPECT_EQ(l.fastRam->fastRamPageAccess(0x100, 4, &grant, 2), nullptr);
    // A failed page access leaves no host pointer in the record, so a caller can test either that
    // or the returned pointer.
    EXPECT_EQ(grant.hostPointer, nullptr);
    testing::internal::GetCapturedStderr();

    // Once the platform hands out memory the slab uses it.
    std::vector<uint8_t> host(FastRAM::kSlabSize);
    m.platform = host.data();
    word = 0x01020304;
    EXPECT_TRUE(l.fastRam->fastRamWrite(0x100, 4, &word, &m));
    uint32_t stored;
    // The slab starts at address 0, so its offsets are the addresses themselves and the word must
    // be at host + 0x100.
    std::memcpy(&stored, host.data() + 0x100, 4);
    EXPECT_EQ(stored, 0x01020304u);
    // Done by hand because `host` is declared after `l` and would otherwise be destroyed first.
    l.fastRam.reset();  // platform memory is not FastRAM's to free
}

TEST(FastRamSlabs, PagesTellTheirMasters) {
    ConfigDir dir;
    auto l = load(dir, "A\n+ 0 4000000\nM ALL\n");
    // Declared after `l`, so they are destroyed before it and can leave their pages while the slab
    // still exists.
    CountingMaster reader, watcher, writer;
    FastRAM::GrantRecord g;
    g.master = &reader;
    // 0x5123 is in page 5, as pages are 4 kB. The record describes the whole page from 0x5000,
    // while the returned pointer is for the byte asked for, 0x123 further on.
    uint8_t* p = l.fastRam->fastRamPageAccess(0x5123, 1, &g, 1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(g.pageBase, 0x5000u);
    EXPECT_EQ(g.pageSize, 4096u);
    EXPECT_EQ(g.hostPointer + 0x123, p);
    EXPECT_TRUE(reader.isLinked());

    // A fresh record, so that nothing from the reader's grant is carried into the watcher's.
    g = FastRAM::GrantRecord();
    g.master = &watcher;
    g.watch = 1;
    uint8_t byte = 0;
    ASSERT_TRUE(l.fastRam->fastRamReadTracked(0x5000, 1, &byte, &g));
    // The reader is told that the page is now watched.
    ASSERT_EQ(reader.claimed.size(), 1u);
    EXPECT_EQ(reader.claimed[0], std::make_pair(uint64_t(0x5000), uint64_t(4096)));
    FastRAM::Slab* slab = l.fastRam->slabAt(0);
    // The mark comes from the watched read. It is what makes a later store tell the masters on the
    // page.
    EXPECT_TRUE(slab->pageMarked(5));

    // A store tells every master on the page and clears the mark; the next store tells none.
    byte = 7;
    // 0x5FFF is the last byte of page 5: notices go by page, so a store far from the watched byte
    // at 0x5000 still counts.
    ASSERT_TRUE(l.fastRam->fastRamWrite(0x5FFF, 1, &byte, &writer));
    EXPECT_EQ(watcher.invalidated.size(), 1u);
    EXPECT_EQ(reader.invalidated.size(), 1u);
    EXPECT_FALSE(slab->pageMarked(5));
    ASSERT_TRUE(l.fastRam->fastRamWrite(0x5FFF, 1, &byte, &writer));
    EXPECT_EQ(watcher.invalidated.size(), 1u);
    // A plain store does not register its master on the page.
    EXPECT_FALSE(writer.isLinked());

    // A store that clears a monitor entry tells the others on the page.
    FastRAM::FastRamMonitorBlock::Entry e;
    e.flag = 1;
    e.address = 0x5000;
    ASSERT_TRUE(l.fastRam->monitors().open(e));
    // The entry was opened at 0x5000 and the store goes to 0x5008, so an entry covers more than
    // its exact address. The reader is the one storing and hears nothing; the watcher is told,
    // which shows that the earlier invalidation left it linked.
    ASSERT_TRUE(l.fastRam->fastRamWrite(0x5008, 4, &e.word, &reader));
    EXPECT_EQ(watcher.monitorNotices, 1);
    EXPECT_EQ(reader.monitorNotices, 0);
    EXPECT_EQ(l.fastRam->monitors().count.load(), 0u);

    // A master leaves its page when it goes.
    {
        // `brief` is destroyed at the closing brace, and its link has to go with it, or the slab
        // would keep a pointer to a dead object.
        CountingMaster brief;
        g = FastRAM::GrantRecord();
        g.master = &brief;
        l.fastRam->fastRamPageAccess(0x5000, 1, &g, 1);
        EXPECT_TRUE(slab->isLinkedOn(5, &brief));
    }
    EXPECT_FALSE(slab->isLinkedOn(5, &writer));
    // Neither the invalidation nor the departure of `brief` has taken the reader off the page.
    EXPECT_TRUE(slab->isLinkedOn(5, &reader));
}

}  // namespace fastram_test
