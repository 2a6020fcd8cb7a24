// The byte ring: capacity, wrap-around of the two-piece copies, dropping the oldest byte of a
// full ring, and a reader in place that the producer never writes over.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>
#include <vector>

#include "devices/terminal/ByteRing.h"

namespace {

using terminal::ByteRing;

std::vector<uint8_t> bytesOf(const ByteRing::Pieces& pieces) {
    std::vector<uint8_t> bytes;
    for (uint32_t i = 0; i < pieces.count; ++i)
        bytes.insert(bytes.end(), pieces.data[i], pieces.data[i] + pieces.size[i]);
    return bytes;
}

std::vector<uint8_t> range(int first, int end) {
    std::vector<uint8_t> bytes;
    for (int i = first; i < end; ++i) bytes.push_back(static_cast<uint8_t>(i));
    return bytes;
}

TEST(ByteRing, HoldsOneByteLessThanItsSize) {
    ByteRing ring(16384);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.get(), -1);
    for (uint32_t i = 0; i < 16383; ++i) ASSERT_EQ(ring.put(static_cast<uint8_t>(i)), 1) << i;
    EXPECT_TRUE(ring.isFull());
    EXPECT_EQ(ring.used(), 16383u);
    EXPECT_EQ(ring.free(), 0u);
    EXPECT_EQ(ring.put(0xAA), -1);
    for (uint32_t i = 0; i < 16383; ++i) ASSERT_EQ(ring.get(), static_cast<int>(i & 0xFF)) << i;
    EXPECT_EQ(ring.get(), -1);
}

// Ten bytes at write index 16380 with the read index at 100: four at the end, six at the start.
TEST(ByteRing, WriteWrapsInTwoPieces) {
    ByteRing ring(16384);
    ring.reposition(100);
    std::vector<uint8_t> filler(16280, 0xEE);  // up to write index 16380
    ASSERT_EQ(ring.write(filler.data(), static_cast<uint32_t>(filler.size())), 16280u);
    ASSERT_EQ(ring.writeIndex(), 16380u);
    ASSERT_EQ(ring.readIndex(), 100u);
    uint8_t ten[10];
    std::iota(ten, ten + 10, 1);
    EXPECT_EQ(ring.write(ten, 10), 10u);
    EXPECT_EQ(ring.writeIndex(), 6u);
    ASSERT_EQ(ring.consume(16280), 16280u);
    uint8_t out[16] = {};
    EXPECT_EQ(ring.peek(out, 16), 10u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 10), std::vector<uint8_t>(ten, ten + 10));
    EXPECT_EQ(ring.read(out, 16), 10u);
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.readIndex(), 6u);
}

TEST(ByteRing, WriteStoresOnlyWhatFits) {
    ByteRing ring(8);
    const uint8_t bytes[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    EXPECT_EQ(ring.write(bytes, 10), 7u);
    EXPECT_EQ(ring.write(bytes, 10), 0u);
    ring.clear();
    EXPECT_TRUE(ring.isEmpty());
    EXPECT_EQ(ring.readIndex(), ring.writeIndex());
}

// A full ring drops its oldest byte and keeps the newest; the stream stays in order.
TEST(ByteRing, FullRingDropsTheOldest) {
    ByteRing ring(16);
    int dropped = 0;
    for (int i = 0; i < 40; ++i) dropped += ring.putDroppingOldest(static_cast<uint8_t>(i));
    EXPECT_EQ(dropped, 40 - 15);
    ByteRing::Pieces pieces;
    uint64_t from = 0;
    ASSERT_EQ(ring.beginRead(pieces, 16, from), 15u);
    EXPECT_EQ(from, 25u);
    EXPECT_EQ(bytesOf(pieces), range(25, 40));
    // Taking part of what was handed out leaves the rest, in order.
    ring.endRead(from, 5);
    EXPECT_EQ(ring.get(), 30);
    // A consumer that hands back bytes the producer has dropped meanwhile takes nothing more.
    ASSERT_EQ(ring.beginRead(pieces, 4, from), 4u);
    for (int i = 0; i < 20; ++i) ring.putDroppingOldest(static_cast<uint8_t>(100 + i));
    EXPECT_EQ(bytesOf(pieces), range(31, 35));
    ring.endRead(from, 4);
    EXPECT_EQ(ring.used(), 15u);
    EXPECT_EQ(ring.get(), 105);
}

// A reader in place keeps its bytes while the producer overflows the ring many times over
// (the producer writes elsewhere meanwhile); the producer waits only once it has gone round
// the whole storage and would reach the reader's first byte.
TEST(ByteRing, ReaderInPlaceKeepsItsBytesWhileTheProducerOverflows) {
    ByteRing ring(16);  // 15 bytes, 32 of storage
    for (int i = 0; i < 15; ++i) ring.putDroppingOldest(static_cast<uint8_t>(i));
    ByteRing::Pieces pieces;
    uint64_t from = 0;
    ASSERT_EQ(ring.beginRead(pieces, 16, from), 15u);
    // The storage's spare half: 17 more before the next byte would land on the reader's first.
    for (int i = 15; i < 32; ++i) ring.putDroppingOldest(static_cast<uint8_t>(i));
    EXPECT_EQ(bytesOf(pieces), range(0, 15));
    std::atomic<bool> stored{false};
    std::thread producer([&] {
        ring.putDroppingOldest(32);
        stored = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(stored);
    EXPECT_EQ(bytesOf(pieces), range(0, 15));
    ring.endRead(from, 15);  // all of them were dropped meanwhile: nothing more is taken
    producer.join();
    EXPECT_TRUE(stored);
    uint8_t out[16];
    ASSERT_EQ(ring.read(out, 16), 15u);
    EXPECT_EQ(std::vector<uint8_t>(out, out + 15), range(18, 33));
}

}  // namespace
