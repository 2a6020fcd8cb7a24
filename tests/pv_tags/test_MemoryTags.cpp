// Memory tags: the per-granule transfers, the owned store's array, grants, the tag check and
// the printers.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <vector>

#include "framework/pv/metadata/MemoryTags.h"

using namespace pv::MetaData;

namespace memory_tags_test {

// A store whose tag bytes are 0x20 | granule index, so a tag names its granule.
struct NumberedStore {
    // With the default size of 0x100 bytes the array holds 16 tags, 0x20 to 0x2F. The index lives
    // in the low four bits alone, so a larger store would repeat the sequence and a tag would no
    // longer name one granule.
    explicit NumberedStore(uint64_t size = 0x100, uint64_t base = 0x1000) : store(size, base, 0) {
        for (uint64_t i = 0; i < store.tagBytes(); ++i) store.tags[i] = uint8_t(0x20 | (i & 0xF));
    }
    OwnedTagStore store;
};

TEST(MemoryTags, TransfersMoveOneTagPerSixteenBytesFromTheStartingGranule) {
    struct Case {
        uint64_t address, offset, length;
        std::vector<uint8_t> expected;  // the caller's buffer after the read
    };
    // The last row traced: address 0x1018 lies 8 bytes into its granule, so the caller's index is
    // (8 + 8) >> 4 = 1, and out[1] gets the tag of granule 0x1010, which is 0x21. The number of
    // tags depends on the length alone, rounded up to whole granules.
    const Case cases[] = {
        {0x1008, 0, 16, {0x20, 0, 0, 0}},  // 8 bytes into a granule: one tag, not two
        {0x1000, 0, 64, {0x20, 0x21, 0x22, 0x23}},
        {0x1010, 0, 17, {0x21, 0x22, 0, 0}},  // ceil(17 / 16)
        {0x1010, 16, 16, {0, 0x21, 0, 0}},    // the offset moves the caller's index
        {0x1018, 8, 16, {0, 0x21, 0, 0}},     // (offset + (address & 0xF)) >> 4
    };
    for (const Case& c : cases) {
        NumberedStore s;
        // No tag in the store is zero, so a zero left in the buffer marks an entry the read didn't
        // touch.
        std::vector<uint8_t> out(4, 0);
        ASSERT_TRUE(s.store.readTags(c.address, out.data(), c.offset, c.length));
        EXPECT_EQ(out, c.expected) << std::hex << c.address << " " << c.length;
    }
}

TEST(MemoryTags, ReadFormsAndWriteFormsTreatTheUpperBitsAsTheyShould) {
    NumberedStore s;
    s.store.tags[0] = 0xF7;  // bits 5-7 set, dirty, tag 7
    uint8_t out[2] = {};
    ASSERT_TRUE(s.store.readTagValues(0x1000, out, 0, 32));
    // Values come out as the low four bits alone: 0xF7 gives 0x07 and 0x21 gives 0x01.
    EXPECT_EQ(out[0], 0x07);
    EXPECT_EQ(out[1], 0x01);

    ASSERT_TRUE(s.store.readTagsClean(0x1000, out, 0, 16));
    // Only the mark, bit 4, is cleared: 0xF7 without 0x10 is 0xE7.
    EXPECT_EQ(out[0], 0xE7);           // handed out without the mark
    EXPECT_EQ(s.store.tags[0], 0xF7);  // the store keeps it

    const uint8_t in[2] = {0x0A, 0xE3};
    s.store.tags[0] = 0xE0;
    ASSERT_TRUE(s.store.writeTagValues(0x1000, in, 0, 32));
    // The new byte is made of the old bits 5-7, the mark and the incoming low four bits: 0xE0 |
    // 0x10 | 0x0A = 0xFA. For the next granule it is 0x20 | 0x10 | 0x03 = 0x33, where the 0xE0
    // part of the input is dropped.
    EXPECT_EQ(s.store.tags[0], 0xFA);  // bits 5-7 kept, tag set, marked
    EXPECT_EQ(s.store.tags[1], 0x33);  // incoming upper bits ignored

    // This form replaces the byte outright, so the mark and upper bits set by the previous write
    // disappear: 0xFA becomes 0x0A.
    ASSERT_TRUE(s.store.writeTags(0x1000, in, 0, 32));
    EXPECT_EQ(s.store.tags[0], 0x0A);  // whole bytes
    EXPECT_EQ(s.store.tags[1], 0xE3);
}

TEST(MemoryTags, MarkedWritesStoreOnlyWhenSomeIncomingTagIsMarked) {
    NumberedStore s;
    const uint8_t clean[3] = {0x05, 0x06, 0x07};
    // None of the incoming bytes has bit 4 set. The call still returns true, so success doesn't
    // mean that something was stored.
    ASSERT_TRUE(s.store.writeMarkedTags(0x1000, clean, 0, 48));
    EXPECT_EQ(s.store.tags[0], 0x20);
    EXPECT_EQ(s.store.tags[2], 0x22);

    // Only 0x16 is marked, yet it causes all three granules to be written. The stored bits 5-7
    // survive here too: 0x20 | 0x10 | 0x05 = 0x35.
    const uint8_t oneMarked[3] = {0x05, 0x16, 0x07};
    ASSERT_TRUE(s.store.writeMarkedTags(0x1000, oneMarked, 0, 48));
    EXPECT_EQ(s.store.tags[0], 0x35);  // every granule stored and marked
    EXPECT_EQ(s.store.tags[1], 0x36);
    EXPECT_EQ(s.store.tags[2], 0x37);
}

TEST(MemoryTags, OwnedStoreHoldsATagForEveryGranuleItTouchesAndRefusesTransfersOutside) {
    // 40 bytes touch three granules; a tag array of size / 16 = 2 bytes would let a transfer
    // over the last granule write past its end.
    OwnedTagStore s(40, 0x2000, 0x01);
    EXPECT_EQ(s.first, 0x2000u);
    // The end is inclusive: 0x2000 + 40 - 1 = 0x2027. The third granule is covered only by its
    // first 8 bytes.
    EXPECT_EQ(s.last, 0x2027u);
    EXPECT_EQ(s.tagBytes(), 3u);
    const uint8_t in[1] = {0x0C};
    // The 8 bytes end exactly at the last address, so this is the longest transfer accepted from
    // 0x2020.
    EXPECT_TRUE(s.writeTagValues(0x2020, in, 0, 8));
    EXPECT_EQ(s.tags[2], 0x1C);

    uint8_t out[4] = {};
    struct Refused {
        uint64_t address, length;
    };
    // In order: an end at 0x202F, inside the third granule but past the last byte; a start below
    // the base; no length; a start one past the end; and an end that wraps around 2^64. Limits are
    // therefore kept by byte and not by granule.
    for (Refused r : {Refused{0x2020, 16}, Refused{0x1FF0, 16}, Refused{0x2000, 0},
                      Refused{0x2028, 1}, Refused{0xFFFFFFFFFFFFFFF8ull, 16}}) {
        EXPECT_FALSE(s.readTags(r.address, out, 0, r.length)) << std::hex << r.address;
        EXPECT_FALSE(s.writeTags(r.address, in, 0, r.length)) << std::hex << r.address;
    }
    // The store's tags are nonzero, so the zero shows that a refused read leaves the caller's
    // buffer alone.
    EXPECT_EQ(out[0], 0);

    // A size of zero and a range running past 2^64 - 1 both give an empty store: 0x20 bytes from
    // 2^64 - 16 would need 16 bytes that don't exist.
    for (auto [size, base] :
         {std::pair<uint64_t, uint64_t>{0, 0x1000}, {0x20, 0xFFFFFFFFFFFFFFF0ull}}) {
        OwnedTagStore empty(size, base, 0);
        EXPECT_TRUE(empty.empty());
        EXPECT_EQ(empty.tagBytes(), 0u);
        EXPECT_FALSE(empty.readTags(base, out, 0, 1));
    }
    OwnedTagStore top(0x10, 0xFFFFFFFFFFFFFFF0ull, 0x02);  // ends exactly at 2^64 - 1
    EXPECT_EQ(top.last, ~0ull);
    // An exclusive end for this transfer would wrap to 0, while its inclusive last byte, 2^64 - 1,
    // still fits.
    EXPECT_TRUE(top.readTags(0xFFFFFFFFFFFFFFF0ull, out, 0, 16));
    EXPECT_EQ(out[0], 0x02);
}

TEST(MemoryTags, OwnedStoreCopiesItsArrayAndMovesTakeItOver) {
    OwnedTagStore a(0x40, 0x3000, 0x05);
    OwnedTagStore b(a);
    EXPECT_NE(b.tags, a.tags);
    b.tags[0] = 0x09;
    EXPECT_EQ(a.tags[0], 0x05);
    // The pointer is remembered before the moves, so the checks below can tell a handed-over array
    // from a fresh copy with equal contents.
    uint8_t* const array = b.tags;
    OwnedTagStore c(std::move(b));
    EXPECT_EQ(c.tags, array);
    EXPECT_EQ(c.tags[0], 0x09);
    a = std::move(c);
    EXPECT_EQ(a.tags, array);
    EXPECT_EQ(a.tagBytes(), 4u);
}

TEST(MemoryTags, PlainBufferIndexesFromTheGranuleOfItsBase) {
    uint8_t tags[4] = {0x01, 0x02, 0x03, 0x04};
    // The base is rounded down to its granule, so tags[0] belongs to 0x1000 to 0x100F, and 0x1030
    // is entry (0x1030 - 0x1000) / 16 = 3.
    TagBuffer view{tags, 0x1008};
    EXPECT_EQ(view.tagPointer(0x1000), tags);
    EXPECT_EQ(view.tagPointer(0x1030), tags + 3);
    uint8_t out[2] = {};
    view.readTags(0x1010, out, 0, 32);
    EXPECT_EQ(out[0], 0x02);
    EXPECT_EQ(out[1], 0x03);
    const uint8_t in[1] = {0x0E};
    tags[3] = 0xE4;
    // Four bytes still count as one granule. The update keeps the upper bits and sets the mark:
    // 0xE0 | 0x10 | 0x0E = 0xFE.
    view.writeTagValues(0x1030, in, 0, 4);
    EXPECT_EQ(tags[3], 0xFE);
}

TEST(MemoryTags, GrantsNarrowOnlyWhenValid) {
    OwnedTagStore s(0x100, 0x4000, 0);
    pv::TagGrant g = s.grant();
    EXPECT_TRUE(isValid(g));
    EXPECT_EQ(g.access, 3u);
    // The tag pointer moves along with the start: (0x4040 - 0x4000) / 16 = 4. Lookups in the
    // narrowed grant count from its new first address, so 0x4050 is one entry further.
    const pv::TagGrant n = narrowTo(g, {0x4040, 0x407F});
    EXPECT_EQ(n.tags, s.tags + 4);
    EXPECT_EQ(n.first, 0x4040u);
    EXPECT_EQ(n.last, 0x407Fu);
    EXPECT_EQ(tagPointer(n, 0x4050), s.tags + 5);

    pv::TagGrant empty;
    empty.setEmpty();
    EXPECT_FALSE(isValid(empty));
    // Narrowing an invalid grant hands it back unchanged, with its inverted range 1 to 0, so a
    // valid range can't turn it into a usable grant.
    const pv::TagGrant same = narrowTo(empty, {0x4040, 0x407F});
    EXPECT_EQ(same.tags, nullptr);
    EXPECT_EQ(same.first, 1u);
    EXPECT_EQ(same.last, 0u);
    // Range and tag pointer are still good at this point; the missing access alone makes the grant
    // invalid.
    g.access = 0;
    EXPECT_FALSE(isValid(g));
}

TEST(MemoryTags, CheckComparesEveryGranuleOfTheAccessAndKeepsAFailure) {
    OwnedTagStore s(0x100, 0x5000, 0);
    for (uint64_t i = 0; i < s.tagBytes(); ++i) s.tags[i] = uint8_t(0x10 | (i & 0xF));
    pv::TransactionRecord t;
    // Two beats of 8 bytes make the 16-byte access used by the checks below.
    t.beats = 2;
    t.setWidthFromBytes(8);
    uint8_t wanted[4] = {0x00, 0x01, 0x02, 0x03};  // the requester's tags; marks are ignored
    uint8_t results[64] = {};

    TagCheckHolder h{UNUSED, wanted, results};
    compareAndMarkTags(h, {0x5008, &t, &s});  // 16 bytes from 8 into granule 0: granules 0, 1
    EXPECT_EQ(h.state, SUCCESS);

    // The low four bits differ, 7 against the stored 1, so this is a real mismatch and not a
    // difference in the mark.
    wanted[1] = 0x17;
    TagCheckHolder bad{UNUSED, wanted, results};
    compareAndMarkTags(bad, {0x5008, &t, &s});
    EXPECT_EQ(bad.state, FAILURE);
    EXPECT_EQ(results[8], FAILURE);  // granule 0x5010 is 8 bytes past the access address

    wanted[0] = 0x0F;
    // Cleared so that the entry tested next can only come from this check.
    std::memset(results, 0, sizeof results);
    TagCheckHolder first{UNUSED, wanted, results};
    compareAndMarkTags(first, {0x5008, &t, &s});
    EXPECT_EQ(results[0], FAILURE);  // the granule starting below the address: distance 0

    wanted[0] = 0x00, wanted[1] = 0x01;
    compareTags(bad, {0x5008, &t, &s});  // matches now, but a failure stays
    EXPECT_EQ(bad.state, FAILURE);

    t.metadataOp[0] = 16;  // the requester's tags for this access start one byte further
    // Without a results array the outcome is reported through the state alone.
    TagCheckHolder shifted{UNUSED, wanted, nullptr};
    compareTags(shifted, {0x5000, &t, &s});
    EXPECT_EQ(shifted.state, FAILURE);  // granule 0 against wanted[1]

    // This store has one granule, whose tag 0 matches wanted[0]. The failure below can therefore
    // only come from the granule at 0x5010, which has no tag.
    OwnedTagStore small(0x10, 0x5000, 0);
    TagCheckHolder outside{UNUSED, wanted, nullptr};
    t.metadataOp[0] = 0;
    t.beats = 4;  // 32 bytes: the second granule is not in the store
    compareTags(outside, {0x5000, &t, &small});
    EXPECT_EQ(outside.state, FAILURE);
}

TEST(MemoryTags, NamesOfCheckCodes) {
    // Unknown codes are treated differently: an action without a name gives an empty string, while
    // an unknown result reads as ERROR.
    const std::pair<uint32_t, const char*> actions[] = {
        {0, "DO_DATA_ACCESS"}, {1, "DO_DOWNSTREAM_BUS_ACCESS"}, {2, "ABORT_DATA_ACCESS"}, {3, ""}};
    for (auto [v, name] : actions) EXPECT_STREQ(tagCheckActionName(v), name);
    const std::pair<uint32_t, const char*> results[] = {
        {0, "UNUSED"}, {1, "SUCCESS"}, {2, "FAILURE"}, {3, "ERROR"}, {99, "ERROR"}};
    for (auto [v, name] : results) EXPECT_STREQ(tagCheckResultName(v), name);
    std::ostringstream os;
    os << ABORT_DATA_ACCESS << ' ' << SUCCESS;
    EXPECT_EQ(os.str(), "ABORT_DATA_ACCESS SUCCESS");
}

TEST(MemoryTags, PrintersShowDataAndATagPerByte) {
    uint8_t data[32];
    for (int i = 0; i < 32; ++i) data[i] = uint8_t(i * 9);
    const uint8_t tags[2] = {0x1A, 0x03};
    std::ostringstream os;
    // The end address is inclusive, so the region is 32 bytes with two tags.
    printTaggedRegion(os, {0xABC0, 0xABDF, data, tags});
    std::string expected = "begin address: 0x000000000000abc0\n(data:0x";
    for (int i = 0; i < 32; ++i) {
        static const char hex[] = "0123456789abcdef";
        expected += ' ';
        expected += hex[data[i] >> 4];
        expected += hex[data[i] & 0xF];
    }
    expected += ",\nmetadata:0x";
    // A tag prints as its low hex digit and then D when bit 4 is set or C when it isn't: 0x1A is
    // a-D and 0x03 is 3-C. It is repeated for each of the granule's 16 bytes.
    for (int i = 0; i < 16; ++i) expected += " a-D";
    for (int i = 0; i < 16; ++i) expected += " 3-C";
    expected += ")";
    EXPECT_EQ(os.str(), expected);

    std::ostringstream bare;
    printTaggedRegion(bare, {0x10, 0x11, nullptr, nullptr});
    // Missing data is printed as null, whereas missing tags drop the metadata part altogether.
    EXPECT_EQ(bare.str(), "begin address: 0x0000000000000010\n(data:0xnull)");
    std::ostringstream unaligned;
    // Bytes 0x1E and 0x1F use tags[0], 0x20 and 0x21 use tags[1]: the tags count from the granule
    // that holds the begin address.
    printTaggedRegion(unaligned, {0x1E, 0x21, nullptr, tags});  // crosses into the next granule
    EXPECT_EQ(unaligned.str(),
              "begin address: 0x000000000000001e\n(data:0xnull,\nmetadata:0x a-D a-D 3-C 3-C)");

    std::ostringstream byte;
    printTagByte(byte, 0xEF);
    printTagByte(byte, 0x00);
    EXPECT_EQ(byte.str(), "f-C0-C");
}

TEST(MemoryTags, DataViewAndPointerAndOffset) {
    uint8_t line[64];
    const DataView v(line, 64, 0x8000);
    EXPECT_EQ(v.first, 0x8000u);
    EXPECT_EQ(v.last, 0x803Fu);
    EXPECT_EQ(v.data, line);
    EXPECT_EQ(v.spare, 0u);
    // The last address is first + 63 and wraps to 0x36. Unlike the owned store, the view keeps
    // such a range as it is, so a reader has to expect last below first.
    const DataView wrapped(line, 64, ~0ull - 8);
    EXPECT_LT(wrapped.last, wrapped.first);
    const PointerAndOffset p(line);
    EXPECT_EQ(p.pointer, line);
    EXPECT_EQ(p.offset, 0u);
}

}  // namespace memory_tags_test
