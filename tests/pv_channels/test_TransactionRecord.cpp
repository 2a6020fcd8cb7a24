/*
 * Checks the bookkeeping of TransactionRecord: stepping through beats, and holding, dropping,
 * clipping and translating direct memory grants. The grant tests start from GrantedRecord, whose
 * host pointers, address range and tag grant describe the same 4 KiB block, so a change to one can
 * be checked against the others. The last test covers the inclusive Range type that the grant
 * arithmetic rests on.
 */
#include <gtest/gtest.h>

#include "framework/pv/bus/Channel.h"

using pv::TransactionRecord;
using pv::Tx_Result;
using Range = tq::range_t<uint64_t>;

// A fresh record is a single beat with no width: log2Width -1 makes width() 0. Empty ranges are
// stored as first 1, last 0. The tag grant starts with both access bits set but with no tags and
// an empty range. The numeric checks at the end pin enum values, so reordering those enums fails
// here.
TEST(TransactionRecord, Defaults) {
    const TransactionRecord r;
    EXPECT_EQ(r.operation, ACE::Default);
    EXPECT_EQ(r.operation, 18u);
    EXPECT_EQ(r.beats, 1u);
    EXPECT_EQ(r.beatsDone, 0u);
    EXPECT_EQ(r.log2Width, -1);
    EXPECT_EQ(r.width(), 0u);
    EXPECT_TRUE(r.grantRange.empty());
    EXPECT_EQ(r.grantRange, Range(1, 0));
    EXPECT_EQ(r.tagGrant.tags, nullptr);
    EXPECT_EQ(r.tagGrant.first, 1u);
    EXPECT_EQ(r.tagGrant.last, 0u);
    EXPECT_EQ(r.tagGrant.access, 3u);
    EXPECT_EQ(r.data, nullptr);
    EXPECT_EQ(r.userPayload, nullptr);
    EXPECT_EQ(ACE::NoOperation, 21u);
    EXPECT_EQ(ACE::DebugWrite + 1, ACE::ace_operation_count);
    EXPECT_EQ(static_cast<uint32_t>(Tx_Result::RESET_OCCURRED), 9u);
    EXPECT_EQ(static_cast<uint32_t>(Tx_Result::WONTPREFETCH), 5u);
}

TEST(TransactionRecord, BeatsAdvanceAndReturnToTheFirst) {
    uint8_t buffer[16] = {};
    // The 0xEE filler differs from each expected response, so a slot that was never written would
    // show up.
    uint8_t responses[4] = {0xEE, 0xEE, 0xEE, 0xEE};
    TransactionRecord r;
    r.data = buffer;
    r.beats = 4;
    r.setWidthFromBytes(4);
    r.beatResponses = responses;
    const Tx_Result answers[4] = {Tx_Result::OK, Tx_Result::ABORT, Tx_Result::DECODEABORT,
                                  Tx_Result::RESET_OCCURRED};
    // completeBeat() returns true while beats remain. Each of the first three calls moves data on
    // by the 4-byte width; the fourth returns false and puts data back at the start instead of at
    // buffer + 16.
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.data, buffer + 4 * i);
        EXPECT_EQ(r.completeBeat(answers[i]), i < 3) << i;
    }
    EXPECT_EQ(r.beatsDone, 4u);
    EXPECT_EQ(r.data, buffer);
    EXPECT_EQ(responses[0], 1);
    EXPECT_EQ(responses[1], 2);
    EXPECT_EQ(responses[2], 6);
    EXPECT_EQ(responses[3], 9);
    // A fifth call changes nothing.
    EXPECT_FALSE(r.completeBeat(Tx_Result::OK));
    EXPECT_EQ(r.beatsDone, 4u);
    EXPECT_EQ(r.data, buffer);
}

TEST(TransactionRecord, SeekBeat) {
    uint8_t buffer[32] = {};
    TransactionRecord r;
    r.data = buffer;
    r.beats = 4;
    r.log2Width = 3;
    // Seeking moves data by the difference from the current beat times the width: 2 beats of 8
    // bytes give +16, and going back to beat 1 gives +8.
    r.seekBeat(2);
    EXPECT_EQ(r.beatsDone, 2u);
    EXPECT_EQ(r.data, buffer + 16);
    r.seekBeat(1);
    EXPECT_EQ(r.data, buffer + 8);
    r.seekBeat(4, true);  // all done: data back at the first beat
    EXPECT_EQ(r.beatsDone, 4u);
    EXPECT_EQ(r.data, buffer);
    r.seekBeat(3);  // counted from the first beat, since all beats were done
    EXPECT_EQ(r.data, buffer + 24);
    // Below the last beat the second argument makes no difference to the result: from beat 3, data
    // moves back 8 bytes to beat 2.
    r.seekBeat(2, true);
    EXPECT_EQ(r.data, buffer + 16);
    EXPECT_EQ(r.beatsDone, 2u);
}

// Accepts the powers of two from 1 to 16. Other sizes, including 0 and 32, store -1, the same
// value as a record with no width set.
TEST(TransactionRecord, WidthFromBytes) {
    const std::pair<uint64_t, int32_t> cases[] = {{1, 0},  {2, 1},  {4, 2},  {8, 3},
                                                  {16, 4}, {0, -1}, {3, -1}, {32, -1}};
    for (const auto& c : cases) {
        TransactionRecord r;
        r.setWidthFromBytes(c.first);
        EXPECT_EQ(r.log2Width, c.second) << c.first;
    }
}

namespace {

// A record holding read and write grants over 0x1000..0x1FFF with a tag grant.
struct GrantedRecord {
    uint8_t memory[0x1000] = {};
    // One tag byte stands for 16 bytes of memory, so 0x1000 bytes need 0x100 tags.
    uint8_t tags[0x100] = {};
    // The record points into the arrays above, so a copied GrantedRecord would still refer to the
    // memory and tags of the one it was copied from.
    TransactionRecord r;

    GrantedRecord() {
        r.requestGrant(true, false);
        r.readHostPointer = memory;
        r.writeHostPointer = memory;
        r.grantRange = Range(0x1000, 0x1FFF);
        r.readGrantValid = 1;
        r.writeGrantValid = 1;
        // Access bit 1 stands for reads and bit 2 for writes, so 3 covers both directions.
        r.tagGrant = {tags, 0x1000, 0x1FFF, 3};
    }
};

}  // namespace

// The tag grant is shared by both directions. Clearing the read side takes only its bit away, 3 to
// 2, and the tags pointer and range go once the write side is cleared as well.
TEST(TransactionRecord, ClearingOneDirectionKeepsTheTagGrantForTheOther) {
    GrantedRecord g;
    g.r.clearReadGrant();
    EXPECT_EQ(g.r.readHostPointer, nullptr);
    EXPECT_EQ(g.r.readGrantValid, 0);
    EXPECT_EQ(g.r.writeHostPointer, g.memory);
    EXPECT_EQ(g.r.tagGrant.tags, g.tags);  // a write grant remains
    EXPECT_EQ(g.r.tagGrant.access, 2u);
    g.r.clearWriteGrant();  // nothing remains now
    EXPECT_EQ(g.r.tagGrant.tags, nullptr);
    EXPECT_EQ(g.r.tagGrant.access, 0u);
    EXPECT_TRUE(g.r.tagGrant.rangeEmpty());
}

TEST(TransactionRecord, DropKeepsTheOtherSideOfTheTagGrant) {
    GrantedRecord g;
    // With no write pointer left, dropping the write side must still remove access bit 2 while the
    // read pointer and tags stay.
    g.r.writeHostPointer = nullptr;  // only a read grant
    g.r.dropWriteGrant();
    EXPECT_EQ(g.r.readHostPointer, g.memory);
    EXPECT_EQ(g.r.tagGrant.tags, g.tags);
    EXPECT_EQ(g.r.tagGrant.access, 1u);
    g.r.dropReadGrant();
    EXPECT_EQ(g.r.readHostPointer, nullptr);
    EXPECT_EQ(g.r.tagGrant.access, 0u);
}

// directionIndependent is reset together with the pointers and ranges, so it does not linger on a
// record without grants.
TEST(TransactionRecord, ClearAllGrants) {
    GrantedRecord g;
    g.r.directionIndependent = 1;
    g.r.clearAllGrants();
    EXPECT_EQ(g.r.readHostPointer, nullptr);
    EXPECT_EQ(g.r.writeHostPointer, nullptr);
    EXPECT_EQ(g.r.directionIndependent, 0);
    EXPECT_TRUE(g.r.grantRange.empty());
    EXPECT_EQ(g.r.tagGrant.tags, nullptr);
    EXPECT_EQ(g.r.grantedRead().hostPointer, nullptr);
}

TEST(TransactionRecord, GrantedRangeIsClippedByTheTagGrant) {
    GrantedRecord g;
    // Tag range inside the host grant: the pointer follows the clip.
    g.r.tagGrant.first = 0x1800;
    // The overlap of 0x1000..0x1FFF and 0x1800..0x27FF is 0x1800..0x1FFF. Its start lies 0x800
    // into the host grant, and the host pointer must move by the same amount to keep matching the
    // first address.
    g.r.tagGrant.last = 0x27FF;
    pv::GrantedRange read = g.r.grantedRead();
    EXPECT_EQ(read.first, 0x1800u);
    EXPECT_EQ(read.last, 0x1FFFu);
    EXPECT_EQ(read.hostPointer, g.memory + 0x800);
    // Disjoint: nothing.
    g.r.tagGrant.first = 0x3000;
    g.r.tagGrant.last = 0x3FFF;
    read = g.r.grantedWrite();
    EXPECT_EQ(read.hostPointer, nullptr);
    EXPECT_TRUE(Range(read.first, read.last).empty());
    // No tag range: the host grant as it is.
    g.r.tagGrant.setEmpty();
    read = g.r.grantedRead();
    EXPECT_EQ(read.hostPointer, g.memory);
    EXPECT_EQ(read.first, 0x1000u);
    // Without grantRequested nothing is granted, though the raw pointer stays readable.
    g.r.grantRequested = 0;
    EXPECT_EQ(g.r.grantedRead().hostPointer, nullptr);
    EXPECT_EQ(g.r.grantedReadHostPointer(), g.memory);
}

// The grant is cut to the target range and then moved by the distance from target to holder. In
// the second case 0x1000..0x1FFF is cut to 0x1800..0x1FFF and moved up by 0x8000, and the pointers
// advance by the 0x800 bytes lost at the front. Bytes cut from the end would not move them.
TEST(TransactionRecord, TranslateGrant) {
    struct Case {
        Range holder, target;  // the channel's range and targetRange
        Range expected;
        uint64_t pointerAdvance;
        bool pointers;
    };
    const Case cases[] = {
        // Same size, re-based: pointers unchanged.
        {{0x80000, 0x80FFF}, {0x1000, 0x1FFF}, {0x80000, 0x80FFF}, 0, true},
        // The channel only reaches the upper half of the grant.
        {{0x9800, 0x9FFF}, {0x1800, 0x1FFF}, {0x9800, 0x9FFF}, 0x800, true},
        // A channel wider than the grant: the grant keeps its size.
        {{0x0, 0xFFFFF}, {0x0, 0xFFFFF}, {0x1000, 0x1FFF}, 0, true},
        // Misses the target range: nothing survives.
        {{0x0, 0xFFF}, {0x4000, 0x4FFF}, {1, 0}, 0, false},
    };
    for (const Case& c : cases) {
        // translateGrant() changes the record in place, so each case needs a fresh one.
        GrantedRecord g;
        g.r.translateGrant(c.holder, c.target);
        EXPECT_EQ(g.r.grantRange, c.expected) << std::hex << c.holder.first;
        EXPECT_EQ(g.r.readHostPointer, c.pointers ? g.memory + c.pointerAdvance : nullptr);
        EXPECT_EQ(g.r.writeHostPointer, c.pointers ? g.memory + c.pointerAdvance : nullptr);
    }
}

TEST(TransactionRecord, TranslateTagGrantAdvancesOneTagPerGranule) {
    GrantedRecord g;
    // Both addresses must be turned into granule numbers before subtracting: 0x184 - 0x100 = 0x84.
    // Shifting the plain difference, 0x838 >> 4, would give 0x83, one tag short.
    g.r.tagGrant.first = 0x1008;  // not granule-aligned
    g.r.translateGrant(Range(0x10840, 0x10FFF), Range(0x1840, 0x1FFF));
    // (0x1840 >> 4) - (0x1000 >> 4) granules further on
    EXPECT_EQ(g.r.tagGrant.tags, g.tags + 0x84);
    EXPECT_EQ(g.r.tagGrant.first, 0x10840u);
    EXPECT_EQ(g.r.tagGrant.last, 0x10FFFu);
    // A tag grant without access bits is left alone.
    GrantedRecord idle;
    idle.r.tagGrant.access = 0;
    idle.r.translateGrant(Range(0x10840, 0x10FFF), Range(0x1840, 0x1FFF));
    EXPECT_EQ(idle.r.tagGrant.tags, idle.tags);
    EXPECT_EQ(idle.r.tagGrant.first, 0x1000u);
}

// Both ends are inclusive, so 0..10 and 11..20 touch without overlapping. Each empty intersection
// comes back as (1, 0), which lets results be compared directly, and an empty range is not
// contained in another.
TEST(Range, EmptyWholeAndIntersection) {
    EXPECT_TRUE(Range().empty());
    EXPECT_TRUE(Range::whole().isWhole());
    EXPECT_FALSE(Range::whole().empty());
    EXPECT_EQ(Range(0, 10).intersect(Range(5, 20)), Range(5, 10));
    EXPECT_EQ(Range(0, 10).intersect(Range(11, 20)), Range(1, 0));
    EXPECT_EQ(Range(0, 10).intersect(Range()), Range(1, 0));
    EXPECT_TRUE(Range(0, 10).contains(Range(10, 10)));
    EXPECT_FALSE(Range(0, 10).contains(Range()));
    // The whole range holds 2^64 addresses, one more than uint64_t can express, so the largest
    // value is expected instead.
    EXPECT_EQ(Range::whole().span(), ~uint64_t(0));
}
