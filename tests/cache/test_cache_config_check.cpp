// The check that caches facing each other agree on modelling and line length, run the way the
// bus map runs it after discovery, over small bus graphs built the way discovery builds them.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/cache/settings/VerifyCacheConfig.h"

namespace test_cache_config_check {

using pv::BusMapSingleton;
using pv::BusNode;

// Takes every error report.
struct ErrorLog : BusNode::Handler {
    bool handle(int type, const char* text) override {
        if (type != BusMapSingleton::NOTIFY_ERROR) return false;
        reports.push_back(text);
        return true;
    }
    std::vector<std::string> reports;
};

// Nodes are linked while unnamed (a named node forwards discovery only once), then named.
struct Graph {
    std::vector<std::unique_ptr<BusNode>> nodes;

    pv::CacheBusNode& cache(bool on, uint32_t sets, uint32_t ways, uint32_t line) {
        auto* n = new pv::CacheBusNode;
        n->setGeometry(on, sets, ways, line);
        nodes.emplace_back(n);
        return *n;
    }
    BusNode& mapper() {
        nodes.emplace_back(new pv::MapperBusNode);
        return *nodes.back();
    }
    static void link(BusNode& from, BusNode& to) {
        from.checkBusLoop(true, false, nullptr);
        pv::BusDiscovery(&to);
        from.leaveTraversal();
    }
    // A link whose probe reached nothing.
    static void dangling(BusNode& from) {
        from.checkBusLoop(true, false, nullptr);
        from.leaveTraversal();
    }
};

// The reports of one discovery-finished notification.
std::vector<std::string> check() {
    pv::VerifyCacheConfigSingleton checker(nullptr);
    ErrorLog log;
    BusMapSingleton::broadcast(BusMapSingleton::NOTIFY_DISCOVERY_FINISHED, nullptr);
    EXPECT_EQ(checker.error_reported(), !log.reports.empty());
    return log.reports;
}

const std::string kHead = "Incompatible Cache Configuration\n";

TEST(VerifyCacheConfig, NeighboursWithDifferentLinesAreReportedOnce) {
    for (bool with_single_line : {false, true}) {
        SCOPED_TRACE(with_single_line);
        Graph g;
        pv::CacheBusNode& upper = g.cache(true, 4, 2, 32);
        BusNode& m = g.mapper();
        pv::CacheBusNode& lower = g.cache(true, 8, 4, 64);
        Graph::link(upper, m);
        if (with_single_line) {
            // A 1 x 1 cache is looked through; it agrees with the one below.
            pv::CacheBusNode& single = g.cache(true, 1, 1, 64);
            Graph::link(m, single);
            Graph::link(single, lower);
            single.setName("top.single", false);
        } else {
            Graph::link(m, lower);
        }
        upper.setName("top.l1", false);
        m.setName("top.bus", false);
        lower.setName("top.l2", false);
        EXPECT_EQ(check(),
                  std::vector<std::string>{kHead + "Line length is 32 bytes in top.l1\n"
                                                   "Line length is 64 bytes in top.l2\n\n"});
    }
}

TEST(VerifyCacheConfig, ModellingAndLineAreComparedApart) {
    Graph g;
    pv::CacheBusNode& upper = g.cache(false, 4, 2, 64);
    pv::CacheBusNode& lower = g.cache(true, 4, 2, 128);
    pv::CacheBusNode& agreeing = g.cache(true, 4, 2, 128);
    Graph::link(upper, lower);
    Graph::link(lower, agreeing);
    upper.setName("a", false);
    lower.setName("b", false);
    agreeing.setName("c", false);
    EXPECT_EQ(check(),
              (std::vector<std::string>{
                  kHead + "Cache state modelling is off in a\nCache state modelling is on in b\n\n",
                  kHead + "Line length is 64 bytes in a\nLine length is 128 bytes in b\n\n"}));
}

TEST(VerifyCacheConfig, LoopIsReportedAndEndsItsBranch) {
    Graph g;
    pv::CacheBusNode& upper = g.cache(true, 4, 2, 32);
    BusNode& m = g.mapper();
    BusNode& n = g.mapper();
    pv::CacheBusNode& lower = g.cache(true, 4, 2, 64);
    Graph::link(upper, m);
    Graph::link(m, n);
    Graph::link(n, m);
    // The sibling after the looping branch is still searched.
    Graph::link(n, lower);
    upper.setName("top.cache", false);
    m.setName("top.m", false);
    n.setName("top.n", false);
    lower.setName("top.lower", false);
    EXPECT_EQ(check(), (std::vector<std::string>{
                           kHead + "Unexpected loop in bus connections near\ntop.m and\ntop.n\n\n",
                           kHead + "Line length is 32 bytes in top.cache\n"
                                   "Line length is 64 bytes in top.lower\n\n"}));
}

TEST(VerifyCacheConfig, NothingBelowOrAgreeingIsQuiet) {
    Graph g;
    pv::CacheBusNode& upper = g.cache(true, 4, 2, 64);
    pv::CacheBusNode& lower = g.cache(true, 16, 8, 64);
    Graph::link(upper, lower);
    Graph::dangling(lower);
    upper.setName("x", false);
    lower.setName("y", false);
    EXPECT_TRUE(check().empty());

    // Only notification 2 runs the check.
    pv::VerifyCacheConfigSingleton checker(nullptr);
    EXPECT_FALSE(checker.handle(BusMapSingleton::NOTIFY_PAIR, nullptr));
    EXPECT_TRUE(checker.handle(BusMapSingleton::NOTIFY_DISCOVERY_FINISHED, nullptr));
}

}  // namespace test_cache_config_check
