// The application loader: segments at their physical addresses, the rest zeroed, the
// entry point; every malformed file refused with its reason and without writing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>

#include "coremodel/ElfLoader.h"
#include "tests/coremodel/FlatBench.h"

namespace test_elf_loader {

using coremodeltest::FlatMemory;

void put16(std::vector<uint8_t>& f, size_t at, uint16_t v) { std::memcpy(&f[at], &v, 2); }
void put32(std::vector<uint8_t>& f, size_t at, uint32_t v) { std::memcpy(&f[at], &v, 4); }

constexpr size_t kPh = 52;  // program headers follow the file header
constexpr size_t kData = 52 + 2 * 32;

// An executable with two PT_LOAD segments: 8 bytes at physical 0x2000 (virtual 0x8000)
// with 8 more zeroed, and 4 bytes at physical 0x3000.
std::vector<uint8_t> image() {
    std::vector<uint8_t> f(kData + 12, 0);
    std::memcpy(f.data(),
                "\x7f"
                "ELF",
                4);
    f[4] = 1;  // 32-bit
    f[5] = 1;  // little-endian
    f[6] = 1;
    put16(f, 16, 2);   // executable
    put16(f, 18, 40);  // machine
    put32(f, 20, 1);
    put32(f, 24, 0x2001);  // entry
    put32(f, 28, kPh);
    put16(f, 40, 52);
    put16(f, 42, 32);
    put16(f, 44, 2);
    auto seg = [&](size_t ph, uint32_t off, uint32_t vaddr, uint32_t paddr, uint32_t filesz,
                   uint32_t memsz) {
        put32(f, ph, 1);
        put32(f, ph + 4, off);
        put32(f, ph + 8, vaddr);
        put32(f, ph + 12, paddr);
        put32(f, ph + 16, filesz);
        put32(f, ph + 20, memsz);
    };
    seg(kPh, kData, 0x8000, 0x2000, 8, 16);
    seg(kPh + 32, kData + 8, 0x3000, 0x3000, 4, 4);
    for (size_t i = 0; i < 12; ++i) f[kData + i] = uint8_t(0xA0 + i);
    return f;
}

TEST(ElfLoader, WritesSegmentsAtPhysicalAddressesAndZeroesTheRest) {
    FlatMemory memory;
    std::memset(memory.ram.data() + 0x2000, 0xEE, 32);
    auto r = coremodel::loadElfImage(image(), memory);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.entry, 0x2001u);
    EXPECT_EQ(memory.word(0x2000), 0xA3A2A1A0u);
    EXPECT_EQ(memory.word(0x2004), 0xA7A6A5A4u);
    EXPECT_EQ(memory.word(0x2008), 0u);
    EXPECT_EQ(memory.word(0x200C), 0u);
    EXPECT_EQ(memory.word(0x2010), 0xEEEEEEEEu);  // beyond the segment: untouched
    EXPECT_EQ(memory.word(0x3000), 0xABAAA9A8u);
    EXPECT_EQ(memory.word(0x8000), 0u);  // not at the virtual address
}

TEST(ElfLoader, RefusesMalformedFilesWithAReasonAndWritesNothing) {
    struct Case {
        const char* name;
        std::function<void(std::vector<uint8_t>&)> spoil;
        const char* reason;
    } cases[] = {
        {"short", [](auto& f) { f.resize(40); }, "not an ELF file"},
        {"magic", [](auto& f) { f[1] = 'X'; }, "not an ELF file"},
        {"64-bit", [](auto& f) { f[4] = 2; }, "not a 32-bit ELF file"},
        {"big-endian", [](auto& f) { f[5] = 2; }, "not a little-endian ELF file"},
        {"relocatable", [](auto& f) { put16(f, 16, 1); }, "not an executable ELF file"},
        {"machine", [](auto& f) { put16(f, 18, 62); },
         "ELF machine 62 is not this processor's (40)"},
        {"no headers", [](auto& f) { put16(f, 44, 0); }, "no program headers"},
        {"header size", [](auto& f) { put16(f, 42, 16); }, "program header entries too small"},
        {"headers past end", [](auto& f) { put32(f, 28, 0xFFFFFFF0u); },
         "program headers beyond the end of the file"},
        {"header count", [](auto& f) { put16(f, 44, 0xFFFF); },
         "program headers beyond the end of the file"},
        {"contents past end",
         [](auto& f) {
             put32(f, kPh + 32 + 16, 0xFFFFFFFFu);
             put32(f, kPh + 32 + 20, 0xFFFFFFFFu);
         },
         "segment 1: contents beyond the end of the file"},
        {"offset past end", [](auto& f) { put32(f, kPh + 32 + 4, 0xFFFFFFFEu); },
         "segment 1: contents beyond the end of the file"},
        {"file over memory", [](auto& f) { put32(f, kPh + 32 + 20, 2); },
         "segment 1: file size exceeds memory size"},
        {"wraps", [](auto& f) { put32(f, kPh + 32 + 12, 0xFFFFFFFEu); },
         "segment 1: 0xfffffffe + 0x4 wraps past the end of the address space"},
        {"segments larger than the address space",
         [](auto& f) {
             put32(f, kPh + 20, 0xFFFFE000u);   // 0x2000 up to the end
             put32(f, kPh + 32 + 20, 0x2001u);  // one byte more than what is left
         },
         "segments of 0x100000001 bytes in all, more than the 4 GiB address space holds"},
        {"nothing to load",
         [](auto& f) {
             put32(f, kPh, 4);
             put32(f, kPh + 32, 6);
         },
         "no loadable segment"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto f = image();
        k.spoil(f);
        FlatMemory memory;
        auto r = coremodel::loadElfImage(f, memory);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.error, k.reason);
        EXPECT_EQ(memory.word(0x2000), 0u) << "wrote before refusing";
    }
}

TEST(ElfLoader, ZeroesMemorySizeBeyondTheFileInPlaceOrByWrites) {
    // One segment of 4 file bytes and 3 pages more, starting in the middle of a page.
    auto f = image();
    put32(f, kPh + 12, 0x4800);
    put32(f, kPh + 16, 4);
    put32(f, kPh + 20, 4 + 3 * coremodel::kPageSize);
    for (bool hostPages : {true, false}) {
        SCOPED_TRACE(hostPages ? "host pages" : "writes only");
        FlatMemory memory;
        memory.hostPages = hostPages;
        std::memset(memory.ram.data() + 0x4000, 0xEE, 0x5000);
        auto r = coremodel::loadElfImage(f, memory);
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(memory.word(0x4000 + 0x7FC), 0xEEEEEEEEu);  // before the segment
        EXPECT_EQ(memory.word(0x4800), 0xA3A2A1A0u);
        const uint32_t end = 0x4800 + 4 + 3 * coremodel::kPageSize;
        size_t nonZero = 0;
        for (uint32_t a = 0x4804; a < end; ++a) nonZero += memory.ram[a] != 0;
        EXPECT_EQ(nonZero, 0u);
        EXPECT_EQ(memory.ram[end], 0xEE);  // beyond the segment: untouched
        // The whole pages in between are cleared in place: what goes through the bus is the
        // partial pages at both ends, a word per whole page and the other segment.
        size_t writes = 0;
        std::set<uint32_t> pagesWritten;
        for (const FlatMemory::Access& a : memory.accesses) {
            writes += a.write;
            if (a.write) pagesWritten.insert(a.address & ~coremodel::kPageMask);
        }
        if (hostPages) {
            EXPECT_LT(writes, 2 * coremodel::kPageSize);
        }
        // Still a debug write in every page, so that code decoded from it is dropped.
        for (uint32_t page = 0x4000; page < end; page += coremodel::kPageSize)
            EXPECT_EQ(pagesWritten.count(page), 1u) << std::hex << page;
    }
}

TEST(ElfLoader, ReportsARefusedWriteAndAMissingFile) {
    auto f = image();
    put32(f, kPh + 32 + 12, 0x50000000u);  // nothing there
    FlatMemory memory;
    auto r = coremodel::loadElfImage(f, memory);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "write refused in 0x50000000..0x50000003");

    r = coremodel::loadElfFile("/nonexistent/app.elf", memory);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot open \"/nonexistent/app.elf\": No such file or directory");

    const std::string directory = ::testing::TempDir();
    r = coremodel::loadElfFile(directory, memory);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "\"" + directory + "\" is a directory");
}

TEST(ElfLoader, LoadsTheTestFirmware) {
    if (!coremodeltest::haveToolchain()) GTEST_SKIP() << "no arm-none-eabi toolchain";
    FlatMemory memory;
    auto r = coremodel::loadElfFile(coremodeltest::firmwarePath("hello"), memory);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.entry & 1, 1u);              // Thumb
    EXPECT_EQ(memory.word(0), 0x00100000u);  // initial stack pointer of the vector table
}

}  // namespace test_elf_loader
