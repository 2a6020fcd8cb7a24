// The access path of a valid channel allocates nothing: counted with a replaced global
// operator new in this program only.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "framework/pv/bus/Channel.h"
#include "tests/pv_channels/ChannelTestDoubles.h"

namespace {
std::atomic<uint64_t> allocations{0};
}

// The replaced operators pair malloc with free; g++ does not see that they replace each other when
// it inlines them at -O2.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif
void* operator new(std::size_t size) {
    ++allocations;
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(ChannelAccessPath, RepeatedAccessesThroughAValidChannelAllocateNothing) {
    using ReadChannel = pv::Channel<pv::AccessRead>;
    pvtest::TestEndpoint<pv::AccessRead> endpoint;
    pvtest::TestPathNode<pv::AccessRead> node;
    ReadChannel* channel = ReadChannel::create();
    channel->reset(pv::TransactionAttributes());
    channel->addHandler(&node);
    channel->addHandler(&endpoint);
    channel->restrictToPage(0x4000);
    uint8_t map[24];
    for (uint8_t i = 0; i < 24; ++i) map[i] = 0xC0 | i;
    channel->opcodeMap = map;
    uint8_t data[16] = {};
    pv::TransactionRecord record;
    record.data = data;
    record.beats = 4;
    record.setWidthFromBytes(4);
    record.requestGrant(true, false);

    const uint64_t before = allocations.load();
    for (uint64_t a = 0x4000; a < 0x5000; a += 16) {
        ASSERT_TRUE(channel->covers(a));
        EXPECT_EQ(pvtest::issue(channel, record, a), pv::Tx_Result::OK);
    }
    EXPECT_EQ(allocations.load(), before);
    EXPECT_EQ(endpoint.calls, 256u);
    channel->release();
}
