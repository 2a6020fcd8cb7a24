// The streaming generator over the shared bus bench: page grants through the mapper, buffered
// reads where no page is granted, and the freshness flag as the user sees it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/pv/master/StreamingGenerator.h"
#include "tests/bus_bench/BusBench.h"

namespace streaming_test {

using busbench::BusBench;
using Range = tq::range_t<uint64_t>;

class StreamingGeneratorTest : public ::testing::Test {
  protected:
    void SetUp() override {
        generator = static_cast<pv::StreamingTransactionGeneratorImpl*>(
            bench.master->control().createStreamingTransactionGenerator());
        ASSERT_NE(generator, nullptr);
        for (uint64_t a = 0; a < 0x4000; a += 4) bench.write32(a, uint32_t(0xA0000000 | a));
    }

    // One fetch of at most `want` bytes.
    struct Got {
        const uint8_t* p;
        uint32_t n;
        uint8_t fresh;
    };
    Got fetch(uint32_t want) {
        Got g{nullptr, want, 0};
        g.fresh = generator->fetch(&g.p, &g.n);
        return g;
    }
    static uint32_t word(const uint8_t* p) {
        uint32_t v;
        std::memcpy(&v, p, 4);
        return v;
    }

    BusBench bench;
    pv::StreamingTransactionGeneratorImpl* generator = nullptr;  // owned by the master
};

TEST_F(StreamingGeneratorTest, BorrowsOnePageAndWalksTheWindow) {
    generator->setRange(0x1000, 0x2000);
    generator->seek(0x1800);
    Got g = fetch(0x10000);
    ASSERT_NE(g.p, nullptr);
    EXPECT_EQ(g.n, 0x800u);
    EXPECT_EQ(g.fresh, 1);
    EXPECT_EQ(word(g.p), 0xA0001800u);
    EXPECT_EQ(word(g.p + 0x7FC), 0xA0001FFCu);
    ASSERT_NE(generator->current(), nullptr);
    EXPECT_EQ(generator->current()->range, Range(0x2000, 0x2FFF));
    const pv::PrefetchRegion* first = generator->regions();
    EXPECT_EQ(first->range, Range(0x1000, 0x1FFF));
    EXPECT_EQ(first->borrowed, 1u);

    g = fetch(0x10);
    ASSERT_NE(g.p, nullptr);
    EXPECT_EQ(g.n, 0x10u);
    EXPECT_EQ(word(g.p), 0xA0002000u);
    EXPECT_EQ(generator->position(), 0x2010u);

    // The rest of the window, then nothing.
    g = fetch(0x10000);
    EXPECT_EQ(g.n, 0xFF0u);
    g = fetch(4);
    EXPECT_EQ(g.p, nullptr);
    EXPECT_EQ(g.n, 0u);
    EXPECT_EQ(g.fresh, 0);
}

TEST_F(StreamingGeneratorTest, FreshnessAcrossStays) {
    generator->setRange(0x1000, 0x1000);
    generator->seek(0x1000);
    EXPECT_EQ(fetch(4).fresh, 1);  // filled in this stay
    // Back to an unchanged borrowed page: the bytes are known.
    generator->seek(0x1000);
    Got g = fetch(4);
    // A seek after use gave the page up, so it is filled again.
    EXPECT_EQ(g.fresh, 1);
    EXPECT_EQ(word(g.p), 0xA0001000u);
    // A write through the bus revokes the watched grant: the next fetch sees the new bytes.
    bench.write32(0x1004, 0x12345678);
    g = fetch(4);
    ASSERT_NE(g.p, nullptr);
    EXPECT_EQ(g.fresh, 1);
    EXPECT_EQ(word(g.p), 0x12345678u);
}

TEST_F(StreamingGeneratorTest, DisabledPrefetchReportsEveryFetchFresh) {
    generator->disablePrefetch(true);
    generator->setRange(0x1000, 0x1000);
    generator->seek(0x1000);
    for (int i = 0; i < 3; ++i) {
        Got g = fetch(4);
        ASSERT_NE(g.p, nullptr);
        EXPECT_EQ(g.fresh, 1) << i;
    }
    EXPECT_EQ(generator->regions()->borrowed, 1u);
}

TEST_F(StreamingGeneratorTest, SetRangeKeepsOrDropsRegions) {
    generator->setRange(0x1000, 0x2000);
    generator->seek(0x1000);
    fetch(4);
    const pv::PrefetchRegion* before = generator->regions();
    generator->setRange(0x1000, 0x2000);
    EXPECT_EQ(generator->regions(), before);
    generator->setRange(0x1000, 0x1000);
    EXPECT_EQ(generator->regions(), nullptr);
    EXPECT_EQ(generator->current(), nullptr);
    EXPECT_EQ(generator->window(), Range(0x1000, 0x1FFF));
    // An empty or wrapping window leaves nothing to seek into.
    for (auto size : {uint64_t(0), uint64_t(0x10)}) {
        generator->setRange(size ? ~uint64_t(0) - 4 : 0x1000, size);
        EXPECT_TRUE(generator->window().empty());
        generator->seek(0x1000);
        EXPECT_EQ(fetch(4).p, nullptr);
    }
}

TEST_F(StreamingGeneratorTest, SeekBelowTheFirstRegionAddsAFrontRegion) {
    generator->setRange(0x1000, 0x3000);
    generator->seek(0x2800);
    fetch(4);  // the region shrinks to its page [0x2000, 0x2FFF]
    ASSERT_EQ(generator->regions()->range, Range(0x2000, 0x2FFF));
    generator->seek(0x1400);
    const pv::PrefetchRegion* front = generator->regions();
    EXPECT_EQ(front->range, Range(0x1000, 0x1FFF));
    EXPECT_EQ(generator->current(), front);
    Got g = fetch(0x10000);
    EXPECT_EQ(g.n, 0xC00u);
    EXPECT_EQ(word(g.p), 0xA0001400u);
    // The walk goes on into the region that was there already.
    EXPECT_EQ(generator->current(), front->nextRegion);
}

TEST_F(StreamingGeneratorTest, SeeksBackAndForthAcrossPagesFindTheirBytes) {
    // Forward within a page and into the next, back into pages behind, back to the first,
    // across a gap region made meanwhile, and to the last word.
    generator->setRange(0, 0x4000);
    const uint64_t at[] = {0x2008, 0x2010, 0x2FFC, 0x3000, 0x1004, 0x0000, 0x3FFC, 0x2004,
                           0x0800, 0x1FFC, 0x1000, 0x3800, 0x0004, 0x2FF8, 0x1800, 0x3FF0};
    for (const uint64_t a : at) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        generator->seek(a);
        // Served from the region of the position, not by a read apart.
        ASSERT_NE(generator->current(), nullptr);
        EXPECT_TRUE(generator->current()->range.contains(a));
        const Got g = fetch(4);
        ASSERT_NE(g.p, nullptr);
        EXPECT_EQ(word(g.p), uint32_t(0xA0000000 | a));
        EXPECT_EQ(generator->position(), a + 4);
    }
    // The regions still in the order of their addresses, each after the one before.
    uint64_t next = 0;
    for (const pv::PrefetchRegion* r = generator->regions(); r; r = r->nextRegion) {
        EXPECT_EQ(r->range.first, next);
        next = r->range.last + 1;
    }
}

TEST_F(StreamingGeneratorTest, RevokedChannelEmptiesTheRegion) {
    generator->setRange(0x1000, 0x1000);
    generator->seek(0x1000);
    fetch(4);
    pv::PrefetchRegion* region = generator->regions();
    ASSERT_NE(region->channel, nullptr);
    region->channel->revokeAll();
    EXPECT_EQ(region->channel, nullptr);
    EXPECT_EQ(region->data, nullptr);
    Got g = fetch(4);
    ASSERT_NE(g.p, nullptr);
    EXPECT_EQ(g.fresh, 1);
    EXPECT_EQ(word(g.p), 0xA0001004u);
}

// Between two fetches from a kept page, whatever drops the regions, the page or the grant is
// seen by the second: it gets nothing or refilled bytes, never the page as it was.
TEST_F(StreamingGeneratorTest, ChangeBetweenTwoFetchesIsSeenByTheSecond) {
    struct Case {
        const char* name;
        std::function<void()> change;
        bool current;       // the stream still has a region to fetch from, else it needs a seek
        uint8_t fresh;      // of the fetch that follows (after that seek)
        uint32_t expected;  // the word at 0x1008 then
    };
    const Case cases[] = {
        {"another window", [this] { generator->setRange(0x1000, 0x2000); }, false, 1, 0xA0001008},
        {"attributes", [this] { generator->setAttributes(pv::TransactionAttributes()); }, false, 1,
         0xA0001008},
        {"prefetch switch", [this] { generator->disablePrefetch(false); }, false, 1, 0xA0001008},
        // Leaves the regions: the page is kept, unchanged.
        {"seek outside", [this] { generator->seek(0x8000); }, false, 0, 0xA0001008},
        {"channel revoked", [this] { generator->regions()->channel->revokeAll(); }, true, 1,
         0xA0001008},
        {"range revoked",
         [this] {
             auto* channel = generator->regions()->channel;
             channel->revokeRange(channel->targetRange);
         },
         true, 1, 0xA0001008},
        {"write through the bus", [this] { bench.write32(0x1008, 0x0BADF00D); }, true, 1,
         0x0BADF00D},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bench.write32(0x1008, 0xA0001008);
        generator->setRange(0x1000, 0x1000);
        generator->disablePrefetch(false);  // starts from no regions
        generator->seek(0x1000);
        ASSERT_EQ(fetch(0x1000).n, 0x1000u);  // fills the page and walks off its end
        generator->seek(0x1000);
        // The kept page: known bytes, fetch after fetch.
        EXPECT_EQ(fetch(4).fresh, 0);
        EXPECT_EQ(fetch(4).fresh, 0);
        c.change();
        Got g = fetch(4);
        if (!c.current) {
            EXPECT_EQ(g.p, nullptr);
            EXPECT_EQ(g.n, 0u);
            EXPECT_EQ(g.fresh, 0);
            generator->setRange(0x1000, 0x1000);
            generator->seek(0x1008);
            g = fetch(4);
        }
        ASSERT_NE(g.p, nullptr);
        EXPECT_EQ(g.n, 4u);
        EXPECT_EQ(g.fresh, c.fresh);
        EXPECT_EQ(word(g.p), c.expected);
        EXPECT_EQ(generator->position(), 0x100Cu);
    }
}

// Word by word over the end of a page: every word from its address, the stream moving on to
// the next page's region at the edge; an empty fetch gives a pointer and moves nothing.
TEST_F(StreamingGeneratorTest, SmallFetchesCrossThePageEdge) {
    generator->setRange(0x1000, 0x2000);
    generator->seek(0x1FF0);
    for (uint64_t a = 0x1FF0; a < 0x2010; a += 4) {
        Got g = fetch(4);
        ASSERT_NE(g.p, nullptr) << std::hex << a;
        EXPECT_EQ(g.n, 4u);
        EXPECT_EQ(g.fresh, 1);
        EXPECT_EQ(word(g.p), uint32_t(0xA0000000 | a)) << std::hex << a;
        ASSERT_NE(generator->current(), nullptr);
        EXPECT_EQ(generator->current()->range.first, a + 4 < 0x2000 ? 0x1000u : 0x2000u);
    }
    Got g = fetch(0);
    ASSERT_NE(g.p, nullptr);
    EXPECT_EQ(g.n, 0u);
    EXPECT_EQ(word(g.p), 0xA0002010u);
    EXPECT_EQ(generator->position(), 0x2010u);
    // Asking for more than the page holds gives the rest of it.
    g = fetch(0x2000);
    EXPECT_EQ(g.n, 0xFF0u);
    EXPECT_EQ(generator->current(), nullptr);
}

TEST_F(StreamingGeneratorTest, BusErrorDoesNotAdvance) {
    generator->setRange(0x200000, 0x1000);  // nothing is mapped there
    generator->seek(0x200000);
    Got g = fetch(4);
    EXPECT_EQ(g.p, nullptr);
    EXPECT_EQ(g.n, 0u);
    EXPECT_EQ(generator->position(), 0x200000u);
}

// An endpoint whose grants the test shapes: a whole page, more than a page, or a page whose host
// pointer is not page-aligned. Reads of data are served from its memory.
struct ShapedSlave : pv::Channel<pv::AccessRead>::Handler {
    using Request = pv::DownstreamRequest<pv::AccessRead>;
    pv::Bus port;
    alignas(4096) uint8_t memory[0x4000] = {};
    uint64_t grantFirst = 0x1000, grantLast = 0x1FFF;
    uint64_t hostSkew = 0;  // added to the granted host pointer
    uint32_t dataReads = 0;

    ShapedSlave() {
        port.doReadAccess.bindMember<&ShapedSlave::doReadAccess>(this);
        for (size_t i = 0; i < sizeof memory; i += 4) {
            const uint32_t v = 0xB0000000u | uint32_t(i);
            std::memcpy(memory + i, &v, 4);
        }
    }
    pv::Tx_Result doReadAccess(Request* request) {
        const pv::ChannelRanges w{0, 0x2FFF, 0, 0};
        request->channel->restrict(&w);
        pv::Tx_Result out = pv::Tx_Result::Undefined;
        request->forwardToPath(out, this);
        return out;
    }
    void handle(pv::Tx_Result& out, Request* request) override {
        pv::TransactionRecord* t = request->transaction;
        if (t->grantRequested) {
            t->readHostPointer = memory + grantFirst + hostSkew;
            t->grantRange = Range(grantFirst, grantLast);
            t->readGrantValid = 1;
        }
        if (t->beats && t->log2Width == 0) {
            ++dataReads;
            std::memcpy(t->data, memory + request->address, t->beats);
        }
        out = pv::Tx_Result::OK;
    }
};

class StreamingGeneratorShaped : public ::testing::Test {
  protected:
    void SetUp() override {
        auto* factory = pv::BusMaster_GetFactory();
        master.reset(
            static_cast<pv::BusMaster*>(factory->instantiate("top.shaped.master", &context, {})));
        factory->release();
        ASSERT_TRUE(master->pvbus_m().connectTo(&slave.port));
        stream = master->control().createStreamingTransactionGenerator();
        stream->setRange(0x1000, 0x2000);
    }
    void TearDown() override { master.reset(); }  // generators go with their master

    busbench::NullContext context;
    ShapedSlave slave;
    std::unique_ptr<pv::BusMaster> master;
    pv::StreamingTransactionGenerator* stream = nullptr;
};

TEST_F(StreamingGeneratorShaped, OnlyAnAlignedPageIsBorrowed) {
    struct Case {
        uint64_t last, skew;
        bool borrowed;
    };
    const Case cases[] = {{0x1FFF, 0, true}, {0x2FFF, 0, false}, {0x1FFF, 0x10, false}};
    for (const Case& c : cases) {
        slave.grantLast = c.last;
        slave.hostSkew = c.skew;
        stream->disablePrefetch(false);  // drops the regions of the case before
        stream->seek(0x1F00);
        const uint8_t* p = nullptr;
        uint32_t n = 0x400;
        const uint32_t readsBefore = slave.dataReads;
        EXPECT_EQ(stream->fetch(&p, &n), 1);
        ASSERT_NE(p, nullptr);
        uint32_t v;
        std::memcpy(&v, p, 4);
        EXPECT_EQ(v, 0xB0001F00u) << std::hex << c.last << " " << c.skew;
        // To the end of the page either way; the bytes come from the grant or a bus read.
        EXPECT_EQ(n, 0x100u);
        EXPECT_EQ(p == slave.memory + 0x1F00, c.borrowed);
        EXPECT_EQ(slave.dataReads - readsBefore, c.borrowed ? 0u : 1u);
    }
}

TEST_F(StreamingGeneratorShaped, GrantBesideThePositionIsNotBorrowed) {
    // The slave grants [0x1000, 0x1FFF] whatever is asked: a stream at 0x2100 reads instead.
    stream->seek(0x2100);
    const uint8_t* p = nullptr;
    for (int i = 0; i < 2; ++i) {
        uint32_t n = 4;
        stream->fetch(&p, &n);
        ASSERT_NE(p, nullptr) << i;
        uint32_t v;
        std::memcpy(&v, p, 4);
        EXPECT_EQ(v, 0xB0002100u + 4 * i);
    }
}

TEST_F(StreamingGeneratorShaped, BufferedRegionReadsAgainEachTime) {
    slave.grantLast = 0x2FFF;  // never borrowed
    stream->seek(0x1800);
    const uint8_t* p = nullptr;
    uint32_t n = 8;
    EXPECT_EQ(stream->fetch(&p, &n), 1);
    EXPECT_EQ(n, 8u);
    const uint32_t v = 0x55AA55AA;
    std::memcpy(slave.memory + 0x1808, &v, 4);
    n = 4;
    EXPECT_EQ(stream->fetch(&p, &n), 1);
    ASSERT_NE(p, nullptr);
    uint32_t got;
    std::memcpy(&got, p, 4);
    EXPECT_EQ(got, v);
    EXPECT_EQ(slave.dataReads, 2u);
}

}  // namespace streaming_test
