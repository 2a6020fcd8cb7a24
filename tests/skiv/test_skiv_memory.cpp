// Memory spaces and blocks of the debug base: listings, numbering by position, address
// translation and the operations the base does not offer. (Access from debugger threads is
// exercised with a running simulation in test_skiv_hand_over.cpp.)
#include <gtest/gtest.h>

#include "SKIVTestBench.h"

using namespace skivtest;

namespace {

const uint32_t kOneMau[32] = {1};

TEST(SKIVMemory, SpacesAreNumberedByPosition) {
    SKIVBase base("t", nullptr);
    base.AddMemorySpace("seven", "first added", 7, 8, 0xFFFF, true, 1, 0, 0, 0);
    base.AddMemorySpace("three", "second", 3, 16, 0xFF, false, 0, 0, 1, 0);
    testing::internal::CaptureStderr();
    base.AddMemorySpace("again", "", 7, 8, 0, false, 0, 0, 0, 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "SKIVBase::AddMemorySpace(): a memory space with id 7 already exists\n");
    ASSERT_NE(base.AddMemoryBlock(3, "lo", "low", 0, 0x1000, 0x1000, 2, SKIV_MEM_ReadOnly, kOneMau,
                                  nullptr, 0, 0, 0),
              nullptr);
    ASSERT_NE(base.AddMemoryBlock(3, "hi", "", 1, 0x2000, 0x100, 0, SKIV_MEM_ReadWrite, kOneMau,
                                  nullptr, 0, 0, 0),
              nullptr);
    EXPECT_EQ(base.AddMemoryBlock(4, "none", "", 0, 0, 1, 0, 0, kOneMau, nullptr, 0, 0, 0),
              nullptr);

    SKIVMemSpaceInfo_t spaces[4];
    spaces[0].dwarfMemSpaceId = 42;  // left as the caller gave it
    uint32_t n = 0;
    ASSERT_EQ(base.SKIVMemGetSpaces(0, 4, &n, spaces), SKIV_STATUS_OK);
    ASSERT_EQ(n, 2u);
    EXPECT_STREQ(spaces[0].memSpaceName, "seven");
    EXPECT_EQ(spaces[0].memSpaceId, 0u);
    EXPECT_EQ(spaces[0].isProgramMemory, 1u);
    EXPECT_EQ(spaces[0].endianness, 1);
    EXPECT_EQ(spaces[0].dwarfMemSpaceId, 42u);
    EXPECT_STREQ(spaces[1].description, "second");
    EXPECT_EQ(spaces[1].memSpaceId, 1u);
    EXPECT_EQ(spaces[1].bitsPerMau, 16u);
    EXPECT_EQ(spaces[1].nrMemBlocks, 2u);
    EXPECT_EQ(spaces[1].isVirtualMemory, 1u);
    ASSERT_EQ(base.SKIVMemGetSpaces(1, 4, &n, spaces), SKIV_STATUS_OK);
    EXPECT_EQ(n, 1u);
    EXPECT_EQ(spaces[0].memSpaceId, 1u);
    EXPECT_EQ(base.SKIVMemGetSpaces(0, 1, nullptr, spaces), SKIV_STATUS_IllegalArgument);

    SKIVMemBlockInfo_t blocks[5];
    struct Case {
        uint32_t space, from, desired, count;
    };
    for (const Case& k : {Case{1, 2, 5, 0}, Case{1, 1, 5, 1}, Case{1, 0, 1, 1}, Case{1, 0, 5, 2},
                          Case{0, 0, 5, 0}, Case{9, 0, 5, 0}}) {
        n = 99;
        EXPECT_EQ(base.SKIVMemGetBlocks(k.space, k.from, k.desired, &n, blocks), SKIV_STATUS_OK);
        EXPECT_EQ(n, k.count) << k.space << " " << k.from << " " << k.desired;
    }
    ASSERT_EQ(base.SKIVMemGetBlocks(1, 0, 5, &n, blocks), SKIV_STATUS_OK);
    EXPECT_STREQ(blocks[0].name, "lo");
    EXPECT_EQ(blocks[0].startAddr, 0x1000u);
    EXPECT_EQ(blocks[0].endAddr, 0x1FFFu);
    EXPECT_EQ(blocks[0].cyclesToAccess, 2u);
    EXPECT_EQ(blocks[0].readWrite, uint32_t(SKIV_MEM_ReadOnly));
    EXPECT_EQ(blocks[0].supportedMultiplesOfMAU[0], 1u);
    EXPECT_EQ(blocks[1].id, 1);
    EXPECT_EQ(blocks[1].parentID, 1);

    // The count of spaces is fixed at the first query; later spaces are listed only.
    SKIVTargetFeatures_t f;
    base.AddMemorySpace("late", "", 11, 8, 0, false, 0, 0, 0, 0);
    ASSERT_EQ(base.SKIVXfaceGetFeatures(&f), SKIV_STATUS_OK);
    EXPECT_EQ(f.nrMemSpaces, 2u);
    ASSERT_EQ(base.SKIVMemGetSpaces(0, 4, &n, spaces), SKIV_STATUS_OK);
    EXPECT_EQ(n, 3u);
}

struct Translator {
    uint32_t calls = 0;
    static AccessFuncResult translate(void* o, uint64_t vaddr, uint32_t space, uint64_t* paddr,
                                      bool doSideEffects, void* owner) {
        auto* self = static_cast<Translator*>(o);
        ++self->calls;
        if (vaddr == 0x10FF || doSideEffects || owner != self) return 1;
        *paddr = (vaddr & 0xFF) | (uint64_t(space) << 32);
        return 0;
    }
};

TEST(SKIVMemory, AddressTranslationAndWhatTheBaseDoesNotOffer) {
    SKIVBase base("t", nullptr);
    Translator tr;
    base.AddMemorySpace("v", "", 5, 8, 0xFFFF, false, 0, 0, 1, 0);
    base.AddMemorySpace("w", "", 6, 8, 0xFFFF, false, 0, 0, 1, 0);
    SKIVBase::MemoryBlock* b = base.AddMemoryBlock(6, "b", "", 0, 0x1000, 0x100, 0,
                                                   SKIV_MEM_ReadWrite, kOneMau, &tr, 0, 0, 0);
    b->virtualToPhysical = {&tr, &Translator::translate};

    struct Case {
        uint32_t space;
        uint64_t addr;
        uint32_t outSpace;
        uint64_t outAddr;
    };
    const Case cases[] = {
        {1, 0x1042, 1, 0x100000042ull},  // translated
        {1, 0x10FF, 0xFFFFFFFF, ~0ull},  // the function refuses
        {1, 0x0FFF, 0xFFFFFFFF, ~0ull},  // no block
        {0, 0x1042, 0xFFFFFFFF, ~0ull},  // a space without blocks
        {7, 0x1042, 0xFFFFFFFF, ~0ull},  // no such space
    };
    for (const Case& k : cases) {
        SKIVAddrComplete_t a;
        a.overlay = 3;
        a.location.spaceId = k.space;
        a.location.addr = k.addr;
        const SKIVAddrComplete_t p = base.SKIVVirtualToPhysical(a);
        EXPECT_EQ(p.overlay, 0u);
        EXPECT_EQ(p.location.spaceId, k.outSpace) << std::hex << k.addr;
        EXPECT_EQ(p.location.addr, k.outAddr) << std::hex << k.addr;
        const SKIVAddrComplete_t v = base.SKIVPhysicalToVirtual(a);
        EXPECT_EQ(v.location.spaceId, 0xFFFFFFFFu);
        EXPECT_EQ(v.location.addr, 0u);
    }
    EXPECT_EQ(tr.calls, 2u);

    uint32_t n = 5, overlays[2] = {8, 8};
    EXPECT_EQ(base.SKIVMemGetOverlays(0, 2, &n, overlays), SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(n, 5u);
    EXPECT_EQ(overlays[0], 8u);
    SKIVCacheInfo_t info;
    info.cacheLineSize = 7;
    EXPECT_EQ(base.SKIVGetCacheInfo(0, &info), SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(info.cacheLineSize, 7);
    EXPECT_EQ(base.SKIVCacheRead({}, 1, nullptr, nullptr, nullptr, nullptr, &n, false),
              SKIV_STATUS_CmdNotSupported);
    EXPECT_EQ(base.SKIVCacheWrite({}, 1, nullptr, nullptr, nullptr, nullptr, &n, false),
              SKIV_STATUS_CmdNotSupported);
}

}  // namespace
