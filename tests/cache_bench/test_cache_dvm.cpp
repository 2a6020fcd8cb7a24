// The cache as a DVM node: neighbours found through its ports after a reset, where a message
// goes on from each side, DVM-disabled ports, the domain boundary and reset.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "framework/cache/component/CacheMaintenance.h"
#include "framework/cache/mpam/MpamCacheComponent.h"
#include "framework/cache/print/CachePrinters.h"
#include "framework/pv/dvm/DVMMessages.h"
#include "tests/cache_bench/CacheBench.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

// A neighbour with one bus port, answering every message and counting them.
struct Neighbour : DVMNodeSimpleImpl {
    // A master above the cache (discovered upward), or a slave below it (discovered downward).
    Neighbour(const std::string& name, bool master) : DVMNodeSimpleImpl(name), master(master) {
        if (master)
            port.discoverUpstreamParentDVMNodes
                .bindMember<&DVMNodePortBinding::discoverUpstreamParentDVMNodes>(getPortBinding(0));
        else
            port.discoverDownstreamChildDVMNodes
                .bindMember<&DVMNodePortBinding::discoverDownstreamChildDVMNodes>(
                    getPortBinding(0));
    }
    DVM::error_response_t handleDVMMessageFromDownstream(DVMNode*, int, DVM::Message*) override {
        ++received;
        return DVM::DVM_OK;
    }
    DVM::error_response_t handleDVMMessageFromUpstream(DVMNode*, int, DVM::Message*) override {
        ++received;
        return DVM::DVM_OK;
    }
    // Hands a message to the cache's node as arriving through this neighbour's port of the
    // cache (arc `arc`). The neighbours' own discovery is not used: through a routing port it
    // also finds the nodes behind the cache's bypass paths.
    DVM::error_response_t send(DVMNode& cache, int arc, DVM::Message* message) {
        return master ? cache.handleDVMMessageFromUpstream(this, arc, message)
                      : cache.handleDVMMessageFromDownstream(this, arc, message);
    }
    bool master;
    pv::Bus port;
    int received = 0;
};

struct Wiring {
    explicit Wiring(tq::Params params = {}, uint32_t ups = 2) {
        cache = cachebench::create_cache(cachebench::bench_kind(), "top.dvmcache",
                                         &cachebench::shared_simulation(), 4, 2, 64, true, false,
                                         {}, ups, 1, params);
        for (uint32_t n = 0; n < ups; ++n) {
            masters.push_back(std::make_unique<Neighbour>("top.cpu" + std::to_string(n), true));
            EXPECT_TRUE(masters.back()->port.connectTo(&cache->upstream_port(n)));
        }
        EXPECT_TRUE(cache->downstream_port(0).connectTo(&slave.port));
        EXPECT_TRUE(reset.connectTo(cache->findPort("reset_in")));
    }
    ~Wiring() {
        cache.reset();
        masters.clear();
    }
    std::unique_ptr<pv::cache_component> cache;
    std::vector<std::unique_ptr<Neighbour>> masters;
    Neighbour slave{"top.memory", false};
    tq::Signal reset;
};

TEST(CacheDvm, MessagesGoOnByTheSideTheyCameFrom) {
    Wiring w;
    w.cache->getControlPort().reset(0);
    DVM::Sync sync;
    // From upstream port 0: to the other master and below.
    EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, &sync), DVM::DVM_OK);
    EXPECT_EQ(w.masters[0]->received, 0);
    EXPECT_EQ(w.masters[1]->received, 1);
    EXPECT_EQ(w.slave.received, 1);
    // From downstream: upstream only.
    EXPECT_EQ(w.slave.send(w.cache->dvm_node(), 16, &sync), DVM::DVM_OK);
    EXPECT_EQ(w.masters[0]->received, 1);
    EXPECT_EQ(w.masters[1]->received, 2);
    EXPECT_EQ(w.slave.received, 1);
    // A DVM-disabled upstream port gets none.
    w.cache->set_dvm_disabled_upstream(1, true);
    EXPECT_EQ(w.slave.send(w.cache->dvm_node(), 16, &sync), DVM::DVM_OK);
    EXPECT_EQ(w.masters[0]->received, 2);
    EXPECT_EQ(w.masters[1]->received, 2);
}

TEST(CacheDvm, DomainEndingHereKeepsMessagesAbove) {
    for (bool as_ish : {false, true}) {
        SCOPED_TRACE(as_ish);
        tq::Params p;
        p["for_dvm_consider_downstream_as_ish"] = std::string(as_ish ? "1" : "0");
        Wiring w(p);
        w.cache->getControlPort().reset(0);
        tq::Signal inner, outer;
        EXPECT_TRUE(inner.connectTo(w.cache->findPort("broadcastinner")));
        EXPECT_TRUE(outer.connectTo(w.cache->findPort("broadcastouter")));
        inner.setValue(tq::Signal::Clear);
        outer.setValue(tq::Signal::Clear);  // threshold 3: every domain ends here
        DVM::Sync sync;
        sync.domain = DVM::DOMAIN_OUTER;
        w.masters[0]->send(w.cache->dvm_node(), 0, &sync);
        EXPECT_EQ(w.slave.received, as_ish ? 1 : 0);
        EXPECT_EQ(w.masters[1]->received, 1);
    }
}

TEST(CacheDvm, DiscoveryThroughAPortFindsTheCacheAlone) {
    // Discovered from the master's side, the way a master finds where its messages go: the
    // paths around the cache are no way for DVM messages.
    Wiring w;
    w.cache->getControlPort().reset(0);
    Neighbour& cpu = *w.masters[0];
    DVMNodeSimpleImpl::discoverWithLoopGuard(&cpu, &cpu.port, 1, 1);
    const auto& found = cpu.getDownstream().getEntries();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].node, &w.cache->dvm_node());
    DVMNodeSimpleImpl::visitGuarded(&w.slave, &w.slave.port, 1, 1);
    const auto& above = w.slave.getUpstream().getEntries();
    ASSERT_EQ(above.size(), 1u);
    EXPECT_EQ(above[0].node, &w.cache->dvm_node());
    // Sent down the found list: it reaches the memory once, through the cache.
    DVM::Sync sync;
    EXPECT_EQ(cpu.forwardDVMMessage(&sync, nullptr), DVM::DVM_OK);
    EXPECT_EQ(w.slave.received, 1);
    EXPECT_EQ(w.masters[1]->received, 1);
}

TEST(CacheDvm, TwoCachesInALoopFindEachOtherOnceOnEachSide) {
    // The paths around each cache carry neither DVM discovery nor snoops: the wiring meets no
    // connector cycle through them, and each cache finds the other once above and once below.
    auto make = [](const char* name) {
        return cachebench::create_cache(cachebench::bench_kind(), name,
                                        &cachebench::shared_simulation(), 4, 2, 64, true, false, {},
                                        1, 1, {});
    };
    std::unique_ptr<pv::cache_component> a = make("top.loopa"), b = make("top.loopb");
    testing::internal::CaptureStderr();
    ASSERT_TRUE(a->downstream_port(0).connectTo(&b->upstream_port(0)));
    ASSERT_TRUE(b->downstream_port(0).connectTo(&a->upstream_port(0)));
    a->getControlPort().reset(0);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(said.find("connector cycle"), std::string::npos) << said;
    const auto& above = a->dvm_node().getUpstream().getEntries();
    const auto& below = a->dvm_node().getDownstream().getEntries();
    ASSERT_EQ(above.size(), 1u);
    ASSERT_EQ(below.size(), 1u);
    EXPECT_EQ(above[0].node, &b->dvm_node());
    EXPECT_EQ(below[0].node, &b->dvm_node());
    b.reset();
    a.reset();
}

TEST(CacheDvm, InResetAnsweredTwoAndNotPassedOn) {
    Wiring w;
    w.cache->getControlPort().reset(0);
    w.reset.setValue(tq::Signal::Set);
    DVM::Sync sync;
    EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, &sync), DVM::DVM_ERROR);
    EXPECT_EQ(w.masters[1]->received, 0);
    EXPECT_EQ(w.slave.received, 0);
    w.reset.setValue(tq::Signal::Clear);
    EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, &sync), DVM::DVM_OK);
    EXPECT_EQ(w.slave.received, 1);
}

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(CacheDvm, AMessageGoingRoundARingOfCachesIsReportedAndEnds) {
    // Discovery stops at each cache's node, so a ring of caches is found without a loop; a
    // message, though, is passed on by each cache from the side it came from and would go round
    // for ever. Three caches: with two, each skips the other as the sender.
    std::vector<std::unique_ptr<pv::cache_component>> ring;
    for (const char* name : {"top.ringa", "top.ringb", "top.ringc"})
        ring.push_back(cachebench::create_cache(cachebench::bench_kind(), name,
                                                &cachebench::shared_simulation(), 4, 2, 64, true,
                                                false, {}, 2, 1, {}));
    Neighbour cpu("top.ringcpu", true);
    ASSERT_TRUE(cpu.port.connectTo(&ring[0]->upstream_port(1)));
    for (size_t i = 0; i < ring.size(); ++i)
        ASSERT_TRUE(
            ring[i]->downstream_port(0).connectTo(&ring[(i + 1) % ring.size()]->upstream_port(0)));
    testing::internal::CaptureStderr();
    for (auto& cache : ring) cache->getControlPort().reset(0);
    const std::string at_reset = testing::internal::GetCapturedStderr();
    EXPECT_EQ(count_of(at_reset, "Potential infinite loop"), 0u) << at_reset;
    EXPECT_EQ(ring[0]->dvm_node().getDownstream().getEntries().size(), 1u);

    testing::internal::CaptureStderr();
    DVM::Sync sync;
    EXPECT_EQ(cpu.send(ring[0]->dvm_node(), 1, &sync), DVM::DVM_OK);
    const std::string said = testing::internal::GetCapturedStderr();
    // One report, where the send that first met the loop began; the send returns its answer.
    EXPECT_EQ(count_of(said, "Potential infinite loop involving nodes:-\n"), 1u) << said;
    EXPECT_EQ(said.rfind("Potential infinite loop involving nodes:-\n", 0), 0u) << said;
    EXPECT_NE(said.find(" : top.ringb\n"), std::string::npos) << said;
    EXPECT_NE(said.find(" : top.ringc\n"), std::string::npos) << said;
    // The caches still answer afterwards.
    ring[1]->getControlPort().reset(0);
    while (!ring.empty()) ring.pop_back();
}

// ---- instruction-cache invalidations ----

constexpr uint64_t kNs = cache::cache_line_tag::NON_SECURE;

// Entries 0-3 hold: a clean secure line, a clean non-secure line, a dirty non-secure line and a
// clean non-secure line at 0xC0 (set 3).
void hold_lines(pv::cache_component& c) {
    cache::gcache_core& e = c.core();
    e.install_entry(0, false, true, 0x000, pv::TransactionAttributes{});
    e.install_entry(2, false, true, kNs | 0x040, pv::TransactionAttributes{});
    e.install_entry(4, true, true, kNs | 0x080, pv::TransactionAttributes{});
    e.install_entry(6, false, true, kNs | 0x0C0, pv::TransactionAttributes{});
}

std::string valid_entries(pv::cache_component& c) {
    std::string held;
    for (uint32_t e : {0u, 2u, 4u, 6u}) held += c.core().ram.valid(e) ? '1' : '0';
    return held;
}

std::unique_ptr<DVM::Message> physical(DVM::security_t security, bool with_address,
                                       uint64_t address = 0) {
    auto m = std::make_unique<DVM::PhysicalInstructionCacheInvalidate>();
    m->security = security;
    m->pa_valid = with_address;
    m->pa = address;
    return m;
}

std::unique_ptr<DVM::Message> virtual_by(DVM::regime_t regime, DVM::security_t security,
                                         bool with_asid = false) {
    auto m = std::make_unique<DVM::VirtualInstructionCacheInvalidate>();
    m->regime = regime;
    m->security = security;
    m->asid_valid = with_asid;
    m->va_valid = true;
    m->va = 0x40;  // never matched
    return m;
}

TEST(CacheDvm, InstructionCacheInvalidationsDropCleanLinesOfTheirWorlds) {
    using Counts = cache::maintenance_server::dvm_invalidation_counts;
    struct Case {
        const char* what;
        std::unique_ptr<DVM::Message> message;
        const char* held;  // entries 0, 2, 4, 6 afterwards: secure, ns, ns dirty, ns
        uint32_t Counts::*counter;
    };
    Case cases[] = {
        {"physical, no address, secure: both worlds", physical(DVM::SECURITY_S, false), "0010",
         &Counts::physical},
        {"physical, no address, non-secure: that world", physical(DVM::SECURITY_NS, false), "1010",
         &Counts::physical},
        {"physical, no address, both: the non-secure world",
         physical(DVM::SECURITY_S_AND_NS, false), "1010", &Counts::physical},
        {"physical by address, non-secure", physical(DVM::SECURITY_NS, true, 0xFF00'0000'0000'0047),
         "1011", &Counts::physical},
        {"physical by address, secure: the secure line only", physical(DVM::SECURITY_S, true, 0x40),
         "1111", &Counts::physical},
        {"physical by address, secure", physical(DVM::SECURITY_S, true, 0x08), "0111",
         &Counts::physical},
        {"physical by address of a dirty line keeps it", physical(DVM::SECURITY_NS, true, 0x80),
         "1111", &Counts::physical},
        {"ICIALLUIS", virtual_by(DVM::REGIME_HYP_AND_GUEST, DVM::SECURITY_S_AND_NS), "0010",
         &Counts::all_inner_shareable},
        {"ICIALLUIS, non-secure", virtual_by(DVM::REGIME_HYP_AND_GUEST, DVM::SECURITY_NS), "1010",
         &Counts::all_inner_shareable},
        {"secure by ASID and VA", virtual_by(DVM::REGIME_GUEST, DVM::SECURITY_S, true), "0010",
         &Counts::secure_by_asid_and_va},
        {"guest all", virtual_by(DVM::REGIME_GUEST, DVM::SECURITY_NS), "1010", &Counts::guest_all},
        {"guest by VA", virtual_by(DVM::REGIME_GUEST, DVM::SECURITY_NS, true), "1010",
         &Counts::guest_by_va},
        {"hypervisor by VA", virtual_by(DVM::REGIME_HYP, DVM::SECURITY_S), "1010",
         &Counts::hypervisor_by_va},
        {"monitor: nothing", virtual_by(DVM::REGIME_MONITOR, DVM::SECURITY_S), "1111", nullptr},
        {"guest, both worlds: nothing", virtual_by(DVM::REGIME_GUEST, DVM::SECURITY_S_AND_NS),
         "1111", nullptr},
        {"TLB invalidation: nothing", std::make_unique<DVM::TLBInvalidate>(), "1111", nullptr},
        {"sync: nothing", std::make_unique<DVM::Sync>(), "1111", nullptr},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        Wiring w;
        w.cache->getControlPort().reset(0);
        hold_lines(*w.cache);
        EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, c.message.get()), DVM::DVM_OK);
        EXPECT_EQ(valid_entries(*w.cache), c.held);
        // The dirty line keeps its data and its dirty bit.
        EXPECT_NE(w.cache->core().ram.tag(4) & cache::cache_line_tag::DIRTY, 0u);
        // The message goes on as before.
        EXPECT_EQ(w.slave.received, 1);
        const Counts& counts = w.cache->maintenance_behaviour().dvm_invalidations;
        const uint32_t total = counts.physical + counts.all_inner_shareable +
                               counts.secure_by_asid_and_va + counts.guest_all +
                               counts.guest_by_va + counts.hypervisor_by_va;
        EXPECT_EQ(total, c.counter ? 1u : 0u);
        if (c.counter) {
            EXPECT_EQ(counts.*c.counter, 1u);
        }
    }
}

TEST(CacheDvm, InstructionCacheInvalidationsOnlyWithLocalProcessing) {
    Wiring w;
    w.cache->getControlPort().reset(0);
    w.cache->maintenance.enableLocalDVMMessageProcessing(false);
    hold_lines(*w.cache);
    auto m = virtual_by(DVM::REGIME_HYP_AND_GUEST, DVM::SECURITY_S_AND_NS);
    EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, m.get()), DVM::DVM_OK);
    EXPECT_EQ(valid_entries(*w.cache), "1111");
    EXPECT_EQ(w.slave.received, 1);
    w.cache->maintenance.enableLocalDVMMessageProcessing(true);
    EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, m.get()), DVM::DVM_OK);
    EXPECT_EQ(valid_entries(*w.cache), "0010");
}

const char* const kChild = "CACHE_DVM_CHILD";

// Run in a child by the test below: the dirty line kept by a walk and by an address.
TEST(CacheDvmChild, KeptDirtyLines) {
    if (!std::getenv(kChild)) GTEST_SKIP() << "run by CacheDvm.KeptDirtyLinesAreReported";
    Wiring w;
    w.cache->getControlPort().reset(0);
    hold_lines(*w.cache);
    std::fprintf(stderr, "<all>");
    auto all = virtual_by(DVM::REGIME_HYP_AND_GUEST, DVM::SECURITY_S_AND_NS);
    EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, all.get()), DVM::DVM_OK);
    std::fprintf(stderr, "<line>");
    auto line = physical(DVM::SECURITY_NS, true, 0x80);
    EXPECT_EQ(w.masters[0]->send(w.cache->dvm_node(), 0, line.get()), DVM::DVM_OK);
    std::fprintf(stderr, "<end>");
}

TEST(CacheDvm, KeptDirtyLinesAreReported) {
    Wiring w;
    hold_lines(*w.cache);
    std::ostringstream tag;
    cache::printEntryTag(tag, w.cache->core().ram.tag(4));
    const std::string quiet = "<all><line><end>";
    EXPECT_EQ(cachebench::run_test_in_child(kChild, "CacheDvmChild.KeptDirtyLines", "1"), quiet);
    EXPECT_EQ(cachebench::run_test_in_child(kChild, "CacheDvmChild.KeptDirtyLines", "2"),
              "<all>top.dvmcache: VirtualInstructionCacheInvalidate (ICIALLUIS) received and hit "
              "dirty lines\n  (Both secure and non-secure worlds)\n    " +
                  tag.str() +
                  "\n  Total : 1\n<line>top.dvmcache: ICIMVAU (non-secure) "
                  "received that hits dirty lines\n    " +
                  tag.str() + "\n<end>");
}

}  // namespace
