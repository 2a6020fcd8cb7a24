// Caches in a platform's bus map: discovery run from the masters finds each cache as one node
// with its place in the graph, so the configuration check sees caches that face each other.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/cache/mpam/MpamCacheComponent.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "tests/cache_bench/CacheBench.h"

namespace test_cache_bus_map {

using pv::BusMapSingleton;
using pv::BusNode;

struct ErrorLog : BusNode::Handler {
    bool handle(int type, const char* text) override {
        if (type != BusMapSingleton::NOTIFY_ERROR) return false;
        reports.push_back(text);
        return true;
    }
    std::vector<std::string> reports;
};

struct Geometry {
    const char* name;
    uint32_t sets, ways, line;
};

// master -> caches[0] -> caches[1] -> ... -> memory, every link a real bus connection; then the
// bus map is built as a platform builds it.
struct Chain {
    explicit Chain(const std::vector<Geometry>& geometries) {
        pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(
            factory->instantiate("top.cpu.master", &cachebench::shared_simulation(), {})));
        factory->release();
        for (const Geometry& g : geometries)
            caches.push_back(cachebench::create_cache(cachebench::bench_kind(), g.name,
                                                      &cachebench::shared_simulation(), g.sets,
                                                      g.ways, g.line, true, false, {}, 1, 1, {}));
        memory = std::make_unique<pv::BusSlave>("top.memory", nullptr, 0x100000, 3);
        EXPECT_TRUE(master->pvbus_m().connectTo(&caches[0]->upstream_port(0)));
        for (size_t i = 0; i + 1 < caches.size(); ++i)
            EXPECT_TRUE(caches[i]->downstream_port(0).connectTo(&caches[i + 1]->upstream_port(0)));
        EXPECT_TRUE(caches.back()->downstream_port(0).connectTo(&memory->pvbus_s()));
        BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY, nullptr);
    }
    ~Chain() {
        master.reset();
        caches.clear();
        memory.reset();
    }
    ErrorLog log;  // first: it takes the reports of the discovery below
    std::unique_ptr<pv::BusMaster> master;
    std::vector<std::unique_ptr<pv::cache_component>> caches;
    std::unique_ptr<pv::BusSlave> memory;
};

TEST(CacheBusMap, EachCacheIsOneNodeBetweenWhatIsAboveAndBelowIt) {
    Chain c({{"top.l1", 4, 2, 64}, {"top.l2", 8, 4, 64}});
    const pv::CacheBusNode& l1 = c.caches[0]->bus_graph_node();
    const pv::CacheBusNode& l2 = c.caches[1]->bus_graph_node();
    EXPECT_EQ(l1.name(), "top.l1");
    EXPECT_EQ(l2.name(), "top.l2");
    // Above l2: l1, and l1's own master of its linefills and write-backs; below l1, l2.
    bool l1_above = false, l2_below = false, memory_below = false;
    for (uint32_t i = 0; i < l2.upstreamCount(); ++i) l1_above |= l2.upstreamSource(i) == &l1;
    EXPECT_TRUE(l1_above);
    for (uint32_t i = 0; i < l1.downstreamCount(); ++i) l2_below |= l1.downstreamTarget(i) == &l2;
    for (uint32_t i = 0; i < l2.downstreamCount(); ++i)
        memory_below |=
            l2.downstreamTarget(i) && l2.downstreamTarget(i)->kind() == BusNode::KIND_SLAVE;
    EXPECT_TRUE(l2_below);
    EXPECT_TRUE(memory_below);
    EXPECT_TRUE(c.log.reports.empty());
}

TEST(CacheBusMap, CachesThatDisagreeAreReportedOnce) {
    const std::string lines =
        "Line length is 32 bytes in top.l1\nLine length is 64 bytes in top.l2";
    struct Case {
        const char* what;
        std::vector<Geometry> chain;
        size_t reports;
    } cases[] = {
        {"32 above 64", {{"top.l1", 4, 2, 32}, {"top.l2", 4, 2, 64}}, 1},
        {"a 1 x 1 cache between them, of neither line",
         {{"top.l1", 4, 2, 32}, {"top.one", 1, 1, 8}, {"top.l2", 4, 2, 64}},
         1},
        {"agreeing caches", {{"top.l1", 4, 2, 64}, {"top.l2", 4, 2, 64}}, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Chain c(k.chain);
        ASSERT_EQ(c.log.reports.size(), k.reports);
        if (k.reports) {
            EXPECT_EQ(c.log.reports[0],
                      std::string("Incompatible Cache Configuration\n") + lines + "\n\n");
        }
    }
}

TEST(CacheBusMap, ALoopThroughACacheIsReportedOnceAndTheCheckEnds) {
    // master -> top.l2 -> top.one (1 x 1) -> top.one's second upstream port. The bus map meets
    // the loop at the single-line cache's router and says so once; the configuration check,
    // which looks through single-line caches, ends and has nothing to compare.
    ErrorLog log;
    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    std::unique_ptr<pv::BusMaster> master(static_cast<pv::BusMaster*>(
        factory->instantiate("top.cpu.master", &cachebench::shared_simulation(), {})));
    factory->release();
    auto make = [](const char* name, uint32_t sets_and_ways, uint32_t ups) {
        return cachebench::create_cache(cachebench::bench_kind(), name,
                                        &cachebench::shared_simulation(), sets_and_ways,
                                        sets_and_ways, 64, true, false, {}, ups, 1, {});
    };
    std::unique_ptr<pv::cache_component> l2 = make("top.l2", 4, 1), one = make("top.one", 1, 2);
    EXPECT_TRUE(master->pvbus_m().connectTo(&l2->upstream_port(0)));
    EXPECT_TRUE(l2->downstream_port(0).connectTo(&one->upstream_port(0)));
    EXPECT_TRUE(one->downstream_port(0).connectTo(&one->upstream_port(1)));
    testing::internal::CaptureStderr();
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY, nullptr);
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_RUN_DISCOVERY, nullptr);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string warning = "Bus loop detected near component 'top.one.upstream[1]_router'\n";
    EXPECT_NE(said.find(warning), std::string::npos) << said;
    EXPECT_EQ(said.find(warning), said.rfind(warning)) << said;
    EXPECT_TRUE(log.reports.empty());
    master.reset();
    one.reset();
    l2.reset();
}

}  // namespace test_cache_bus_map
