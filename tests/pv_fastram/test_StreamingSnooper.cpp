// ctest-labels: snooper
// The streaming generator with the write snooper on (a program of its own: the snooper reads its
// switch once per process): a kept page is watched, and a store into it between two fetches,
// through the host pointer or through the bus, is seen by the second.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>

#include "framework/pv/master/StreamingGenerator.h"
#include "framework/tq/support/WriteSnooper.h"
#include "tests/bus_bench/BusBench.h"

namespace streaming_snooper_test {

using tq::WriteSnooper_MT_AS::WriteSnooper;

// Before anything in the process asks the snooper: on, without the deprecation warning.
const bool snooperSwitchedOn = [] {
    setenv("TARVEX_WRITE_SNOOPER", "1", 1);
    setenv("TARVEX_WRITE_SNOOPER_NO_WARN", "1", 1);
    unsetenv("TARVEX_WRITE_SNOOPER_LOG2_SIZE_IN_BYTES");
    return true;
}();

uint32_t wordAt(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

TEST(StreamingSnooper, StoreIntoTheKeptPageIsSeenAtTheNextFetch) {
    ASSERT_TRUE(snooperSwitchedOn);
    ASSERT_TRUE(WriteSnooper::isEnabled());
    busbench::BusBench bench;
    auto* generator = static_cast<pv::StreamingTransactionGeneratorImpl*>(
        bench.master->control().createStreamingTransactionGenerator());
    for (uint64_t a = 0x1000; a < 0x2000; a += 4) bench.write32(a, uint32_t(0xA0000000 | a));
    generator->setRange(0x1000, 0x1000);

    struct Case {
        const char* name;
        bool throughTheBus;  // else straight into the host page, as a model with the pointer
    };
    for (const Case c : {Case{"host store", false}, Case{"bus write", true}}) {
        SCOPED_TRACE(c.name);
        generator->seek(0x1000);
        const uint8_t* page = nullptr;
        uint32_t n = 0x1000;
        generator->fetch(&page, &n);  // to the end of the page: kept for the next stay
        ASSERT_EQ(n, 0x1000u);
        const pv::PrefetchRegion* region = generator->regions();
        ASSERT_EQ(region->borrowed, 1u);
        ASSERT_TRUE(region->watching);

        generator->seek(0x1000);
        const uint8_t* p = nullptr;
        n = 4;
        EXPECT_EQ(generator->fetch(&p, &n), 0);  // unchanged since it was kept
        n = 4;
        EXPECT_EQ(generator->fetch(&p, &n), 0);
        ASSERT_EQ(p, page + 4);

        const uint32_t v = c.throughTheBus ? 0x0BADF00D : 0x5EED5EED;
        if (c.throughTheBus)
            bench.write32(0x1008, v);
        else
            std::memcpy(const_cast<uint8_t*>(page) + 8, &v, 4);
        n = 4;
        EXPECT_EQ(generator->fetch(&p, &n), 1);
        ASSERT_EQ(p, page + 8);
        EXPECT_EQ(n, 4u);
        EXPECT_EQ(wordAt(p), v);
        // The watch is renewed: the rest of this stay is reported fresh, a later stay is not.
        n = 4;
        EXPECT_EQ(generator->fetch(&p, &n), 1);
        n = 0x1000;
        generator->fetch(&p, &n);
        generator->seek(0x1000);
        n = 4;
        EXPECT_EQ(generator->fetch(&p, &n), 0);
        n = 0x1000;
        generator->fetch(&p, &n);  // off the end again, for the next case
    }
}

}  // namespace streaming_snooper_test
