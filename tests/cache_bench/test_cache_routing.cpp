// Page routing and reset of the cache component on the cache bench: which pages go through the
// cache and which around it, attribute rewriting on the way, the reset_in and
// ram_clear_on_reset_disable inputs, and the verbosity-gated messages (each level in a child
// process, since the level is read once per process).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "framework/cache/print/CachePrinters.h"
#include "framework/cache/print/CacheVerbosity.h"
#include "framework/cache/store/CoherencyDomain.h"
#include "framework/pv/dvm/DVMMessages.h"
#include "framework/pv/mapper/BusMapper.h"
#include "tests/cache_bench/CacheBench.h"
#include "tests/cache_bench/TrafficHelpers.h"

namespace {

using cachebench::CacheBench;
using cachebench::Options;
using TA = pv::TransactionAttributes;
constexpr uint32_t kNoRoute = pv::cache_component::kNoRoute;

TA attributes(uint32_t flags, uint64_t kind = 0) {
    TA a;
    a.flags = flags;
    a.userFlags = kind << TA::KIND_SHIFT;
    return a;
}

struct RouteCase {
    const char* what;
    bool modelled;
    uint32_t flags;
    uint64_t kind;
    uint32_t route;
};

TEST(CacheRouting, PagesThroughOrAroundTheCache) {
    const RouteCase cases[] = {
        {"unmodelled cacheable goes around", false, 0xFF, 0, 1},
        {"unmodelled maintenance goes around", false, TA::CACHE_MAINTENANCE | 0xFF, 0, 1},
        {"modelled non-cacheable goes around", true, 0x00, 0, 1},
        {"modelled device goes around", true, 0x22, 0, 1},
        {"modelled write-back through the cache", true, 0xFF, 0, 0},
        {"modelled non-secure write-back through the cache", true, 0xFF | TA::NON_SECURE, 0, 0},
        {"modelled 0x33 (already squashed) goes around", true, 0x33, 0, 1},
        {"modelled maintenance through the cache", true, TA::CACHE_MAINTENANCE, 0, 0},
        {"far atomic is routed", true, 0xFF, TA::KIND_FAR_ATOMIC, 0},
        {"PCIe kind has no route", true, 0x00, TA::KIND_PCIE, kNoRoute},
        {"PCIe kind has no route unmodelled", false, 0x00, TA::KIND_PCIE, kNoRoute},
        {"kind 5 has no route", false, 0x00, 5, kNoRoute},
    };
    for (const RouteCase& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.cache_state_modelled = c.modelled;
        CacheBench b(o);
        TA a = attributes(c.flags, c.kind);
        EXPECT_EQ(b.cache->route_upstream_page(0, true, 0x1234, a), c.route);
    }
}

TEST(CacheRouting, SquashAndSharedPromotionRewriteTheAttributes) {
    {
        // Memory type 0xFF listed: served as outer-shareable 0x33, so routed around; R, G and
        // the transient bits go.
        Options o;
        o.params["squash_memory_type_to_non_cacheable_bitmap"] =
            "1" + std::string(255, '0');  // bit 255
        CacheBench b(o);
        TA a = attributes(0xFF | (1u << 13) | (1u << 15));
        EXPECT_EQ(b.cache->route_upstream_page(0, true, 0, a), 1u);
        EXPECT_EQ(a.flags, 0x33u | (2u << 8));
        // A maintenance access is never squashed.
        TA m = attributes(0xFF | TA::CACHE_MAINTENANCE);
        EXPECT_EQ(b.cache->route_upstream_page(0, true, 0, m), 0u);
        EXPECT_EQ(m.flags, 0xFFu | TA::CACHE_MAINTENANCE);
    }
    {
        // Write-through on both levels from a listed port only.
        Options o;
        o.upstream_ports = 2;
        o.params["squash_innerWTouterWT_to_non_cacheable_bitmap"] = "2";
        CacheBench b(o);
        TA p0 = attributes(0xAA), p1 = attributes(0xAA), wb = attributes(0xAB);
        EXPECT_EQ(b.cache->route_upstream_page(0, true, 0, p0), 0u);
        EXPECT_EQ(b.cache->route_upstream_page(1, true, 0, p1), 1u);
        EXPECT_EQ(p1.flags, 0x233u);
        EXPECT_EQ(b.cache->route_upstream_page(1, true, 0, wb), 0u);  // bufferable: not WT
    }
    {
        // Non-shared as shared on port 0: cacheable and maintenance accesses are promoted and
        // marked; a stale mark from another port is cleared.
        Options o;
        o.upstream_ports = 2;
        o.params["bitmap_of_upstream_ports_that_treat_non_shared_as_shared"] = "1";
        CacheBench b(o);
        TA wb = attributes(0xFF), nc = attributes(0x00), stale = attributes(0xFF | (1u << 23));
        b.cache->route_upstream_page(0, true, 0, wb);
        b.cache->route_upstream_page(0, true, 0, nc);
        b.cache->route_upstream_page(1, true, 0, stale);
        EXPECT_EQ(wb.flags, 0xFFu | (2u << 8) | (1u << 23));
        EXPECT_EQ(nc.flags, 0x00u);
        EXPECT_EQ(stale.flags, 0xFFu);
    }
}

TEST(CacheRouting, SquashedTypeReachesMemoryAsOuterShareableNonCacheable) {
    for (uint32_t t : {0x00u, 0x4Fu, 0xFFu}) {
        SCOPED_TRACE(t);
        Options o;
        o.recording_memory = true;
        std::string bits(256, '0');
        bits[255 - t] = '1';
        o.params["squash_memory_type_to_non_cacheable_bitmap"] = bits;
        CacheBench b(o);
        b.upstream[0].generator->setAttributes(attributes(t));
        EXPECT_TRUE(b.write32(0, 0x208, 0x01020304));
        uint32_t v = 0;
        EXPECT_TRUE(b.read32(0, 0x208, v));
        EXPECT_EQ(v, 0x01020304u);
        ASSERT_EQ(b.recording->seen.size(), 2u);
        for (const auto& access : b.recording->seen) {
            EXPECT_EQ(access.attributes.flags & 0xFF, 0x33u);
            EXPECT_EQ(access.attributes.shareability(), TA::OUTER_SHAREABLE);
        }
    }
}

TEST(CacheRouting, BypassedTrafficAndDebugAccessesReachTheRams) {
    for (bool modelled : {false, true}) {
        SCOPED_TRACE(modelled);
        Options o;
        o.cache_state_modelled = modelled;
        CacheBench b(o);
        const uint64_t ram1 = busbench::BusBench::kRam1Base;
        // Non-cacheable from a modelled cache, anything from an unmodelled one.
        b.upstream[0].generator->setAttributes(attributes(modelled ? 0x22 : 0xFF));
        EXPECT_TRUE(b.write32(0, 0x100, 0x11223344));
        EXPECT_TRUE(b.upstream[0].generator->write32(ram1 + 8, 0xA5A5A5A5, true));
        uint32_t v = 0;
        EXPECT_TRUE(b.read32(0, 0x100, v));
        EXPECT_TRUE(b.upstream[0].generator->read32(ram1 + 8, &v, true));
        EXPECT_EQ(v, 0xA5A5A5A5u);
        EXPECT_TRUE(b.upstream[0].generator->read32(0x100, &v, true));
        EXPECT_EQ(v, 0x11223344u);
        // PCIe traffic is aborted.
        b.upstream[0].generator->setAttributes(attributes(0, TA::KIND_PCIE));
        EXPECT_FALSE(b.upstream[0].generator->read32(0x100, &v));
    }
}

// How many routings of upstream port 0 took an answer the router kept for every page.
uint64_t kept_answers_given(CacheBench& b) {
    return static_cast<pv::PVBusMapper<1, 64>*>(b.cache->upstream_port(0).router)
        ->pageWideAnswersGiven();
}

// A world the cache does not model, with no second-port window, goes around the cache whatever
// the page: the router keeps that answer for every page, so the next page's reads go the same
// way without asking. An answer that depends on the page is asked for page by page.
TEST(CacheRouting, AnAnswerThatHoldsForEveryPageIsKeptForThemAll) {
    struct Case {
        const char* what;
        bool modelled;
        uint32_t flags;
        bool window;
        bool kept;
    };
    const Case cases[] = {
        {"unmodelled without a window", false, cachebench::kWriteBack, false, true},
        {"unmodelled non-cacheable without a window", false, 0x00, false, true},
        {"unmodelled with a window elsewhere", false, cachebench::kWriteBack, true, false},
        {"modelled non-cacheable", true, 0x22, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Options o;
        o.cache_state_modelled = c.modelled;
        CacheBench b(o);
        if (c.window) {
            b.cache->second_port_window_first = 0x80000000;
            b.cache->second_port_window_last = 0x8FFFFFFF;
        }
        b.upstream[0].generator->setAttributes(attributes(c.flags));
        EXPECT_TRUE(b.upstream[0].generator->write32(0x7008, 0x5A5A0001, true));
        uint32_t v = 0;
        EXPECT_TRUE(b.read32(0, 0x3010, v));
        EXPECT_EQ(kept_answers_given(b), 0u);
        // The next page reads what is there, whichever way it went.
        EXPECT_TRUE(b.read32(0, 0x7008, v));
        EXPECT_EQ(v, 0x5A5A0001u);
        EXPECT_EQ(kept_answers_given(b), c.kept ? 1u : 0u);
    }
}

// A kept answer ends when an input of the routing changes: the next page is asked for again
// and routed by the new state.
TEST(CacheRouting, AKeptAnswerEndsWhenTheRoutingChanges) {
    {
        // The cache starts modelling its state: the next cacheable read of another page goes
        // into the cache (a line fill below it).
        Options o = cachebench::traffic(4, 2);
        o.cache_state_modelled = false;
        CacheBench b(o);
        b.upstream[0].generator->setAttributes(attributes(cachebench::kWriteBack));
        uint32_t v = 0;
        EXPECT_TRUE(b.read32(0, 0x3010, v));
        ASSERT_EQ(b.memory->seen.size(), 1u);
        EXPECT_EQ(b.memory->seen[0].beats << b.memory->seen[0].log2Width, 4u);
        ASSERT_TRUE(b.cache->set_cache_state_modelled(true));
        EXPECT_TRUE(b.read32(0, 0x7008, v));
        ASSERT_EQ(b.memory->seen.size(), 2u);
        EXPECT_EQ(b.memory->seen[1].address, 0x7000u);
        EXPECT_EQ(b.memory->seen[1].beats << b.memory->seen[1].log2Width, 64u);
        EXPECT_EQ(kept_answers_given(b), 0u);
    }
    {
        // The broadcast inputs fall: the domain now ends here, and an outer-shareable read of
        // another page leaves the cache non-shareable.
        Options o = cachebench::traffic(4, 2);
        o.cache_state_modelled = false;
        CacheBench b(o);
        b.upstream[0].generator->setAttributes(attributes(cachebench::kWriteBack | (2u << 8)));
        uint32_t v = 0;
        EXPECT_TRUE(b.read32(0, 0x3010, v));
        EXPECT_TRUE(b.read32(0, 0x4010, v));
        EXPECT_EQ(kept_answers_given(b), 1u);
        ASSERT_EQ(b.memory->seen.size(), 2u);
        EXPECT_EQ(b.memory->seen[1].attributes.shareability(), TA::OUTER_SHAREABLE);
        for (uint32_t s = 0; s < 3; ++s) b.drive_broadcast(s, tq::Signal::Clear);
        EXPECT_TRUE(b.read32(0, 0x7008, v));
        EXPECT_EQ(kept_answers_given(b), 1u);
        ASSERT_EQ(b.memory->seen.size(), 3u);
        EXPECT_EQ(b.memory->seen[2].attributes.shareability(), TA::NON_SHAREABLE);
    }
}

TEST(CacheRouting, BypassLeavesTheDomainThroughTheBroadcastSignals) {
    Options o;
    o.cache_state_modelled = false;
    o.recording_memory = true;
    CacheBench b(o);
    const cache::downstream_side& domain = b.cache->core().domain;
    for (uint32_t s = 0; s < 3; ++s) b.drive_broadcast(s, tq::Signal::Clear);
    EXPECT_EQ(domain.threshold(), 3);
    EXPECT_FALSE(domain.asserted(cache::downstream_side::signal::cachemaint));

    // An outer-shareable write-back read around the cache arrives non-shareable.
    b.upstream[0].generator->setAttributes(attributes(0xFF | (2u << 8)));
    uint32_t v = 0;
    EXPECT_TRUE(b.read32(0, 0x300, v));
    ASSERT_EQ(b.recording->seen.size(), 1u);
    EXPECT_EQ(b.recording->seen[0].attributes.shareability(), TA::NON_SHAREABLE);
    // System shareable goes on as it is.
    TA system = attributes(0xFF | (3u << 8));
    EXPECT_EQ(b.cache->route_upstream_page(0, true, 0x4000, system), 1u);
    EXPECT_EQ(system.shareability(), TA::SYSTEM_SHAREABLE);
    // Maintenance that has nothing to do past the boundary is answered without traffic.
    TA cmo = attributes(TA::CACHE_MAINTENANCE | (1u << 8));
    EXPECT_EQ(b.cache->route_upstream_page(0, true, 0x4000, cmo),
              pv::cache_component::kAnswerWithoutTraffic);
    b.drive_broadcast(2, tq::Signal::Set);
    cmo = attributes(TA::CACHE_MAINTENANCE | (1u << 8));
    EXPECT_EQ(b.cache->route_upstream_page(0, true, 0x4000, cmo), 1u);
    EXPECT_EQ(cmo.shareability(), TA::NON_SHAREABLE);
}

TEST(CacheReset, ResetInHoldsTrafficAndReleasesIt) {
    CacheBench b;
    uint32_t v = 0;
    EXPECT_TRUE(b.write32(0, 0x40, 7));
    b.drive_reset_in(tq::Signal::Set);
    EXPECT_TRUE(b.cache->in_reset());
    EXPECT_TRUE(b.cache->reset_value_seen());
    // Pages routed before the reset are asked for again: the access fails.
    EXPECT_FALSE(b.upstream[0].generator->read32(0x40, &v));
    EXPECT_FALSE(b.upstream[0].generator->write32(0x80, 1));
    // Debug accesses still pass.
    EXPECT_TRUE(b.upstream[0].generator->read32(0x40, &v, true));
    EXPECT_EQ(v, 7u);
    b.drive_reset_in(tq::Signal::Clear);
    EXPECT_FALSE(b.cache->in_reset());
    EXPECT_TRUE(b.read32(0, 0x40, v));
    EXPECT_EQ(v, 7u);
}

TEST(CacheReset, RamClearOnResetDisableKeepsTheTags) {
    for (bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        CacheBench b;
        cache::gcache_core& e = b.cache->core();
        e.install_entry(3, true, true, 0x1C0, TA{});
        e.ram.side(3).routing_decisions[0] = 0;
        b.drive_ram_clear_disable(keep ? tq::Signal::Set : tq::Signal::Clear);
        b.drive_reset_in(tq::Signal::Set);
        // Asserted twice: one reset entry; the line survives until release either way.
        b.drive_reset_in(tq::Signal::Set);
        EXPECT_TRUE(e.ram.valid(3));
        b.drive_reset_in(tq::Signal::Clear);
        EXPECT_EQ(e.ram.valid(3), keep);
        EXPECT_EQ(e.ram.tag(3) != 0, keep);
        // The simulation reset always clears.
        b.reset(0);
        EXPECT_FALSE(e.ram.valid(3));
        EXPECT_EQ(e.ram.tag(3), 0u);
    }
}

// ---- verbosity, one child process per level ----

const char* const kChildVariable = "CACHE_ROUTING_CHILD";

// Run by the parent in a child process: prints the level, then provokes every in-reset
// message, a reset seen after untold traffic and a hit with other attributes.
TEST(CacheRoutingChild, ProvokeMessages) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by CacheVerbosity.* in a child";
    std::fprintf(stderr, "level=%d\n", cache::pv_cache_verbosity());
    CacheBench b;
    uint32_t v = 0;
    b.upstream[0].generator->setAttributes(attributes(TA::NON_SECURE));
    EXPECT_TRUE(b.read32(0, 0x5040, v));
    b.drive_reset_in(tq::Signal::Set);
    EXPECT_FALSE(b.upstream[0].generator->read32(0x5040, &v));
    DVM::Sync sync;
    EXPECT_EQ(b.cache->dvm_node().handleDVMMessageFromUpstream(nullptr, 0, &sync), DVM::DVM_ERROR);
    b.drive_reset_in(tq::Signal::Clear);
    // A line filled write-back allocating, then hit with outer no-allocate: a coherency report.
    b.upstream[0].generator->setAttributes(attributes(0xFF));
    EXPECT_TRUE(b.read32(0, 0x40, v));
    b.upstream[0].generator->setAttributes(attributes(0x3F));
    EXPECT_TRUE(b.read32(0, 0x44, v));
}

// Sixteen one-way sets, entry i holding the dirty line 0x1000 + 64 * i for i below `lines`.
std::unique_ptr<CacheBench> with_dirty_lines(uint32_t lines) {
    Options o;
    o.sets = 16;
    o.ways = 1;
    auto b = std::make_unique<CacheBench>(o);
    b->upstream[0].generator->setAttributes(attributes(0xFF));
    for (uint32_t i = 0; i < lines; ++i) EXPECT_TRUE(b->write32(0, 0x1000 + 64 * i, i));
    return b;
}

// Run in a child: resets discard 12 dirty lines, then 10, between markers.
TEST(CacheRoutingChild, DiscardDirtyLines) {
    if (!std::getenv(kChildVariable)) GTEST_SKIP() << "run by CacheVerbosity.* in a child";
    for (uint32_t n : {12u, 10u}) {
        auto b = with_dirty_lines(n);
        std::cerr << "<" << n << ">\n";
        b->reset(0);
    }
    std::cerr << "<end>\n";
}

std::string run_child(const char* level, const char* test = "ProvokeMessages") {
    std::string command = "(" + std::string(kChildVariable) + "=1 ";
    if (level)
        command += std::string(cache::kVerbosityVariable) + "='" + level + "' ";
    else
        command += "env -u " + std::string(cache::kVerbosityVariable) + " ";
    command += "/proc/" + std::to_string(getpid()) + "/exe --gtest_filter=CacheRoutingChild." +
               test + " 2>&1 >/dev/null || echo '<the child test failed>' >&2) 2>&1";
    const std::string out = cachebench::output_of(command);
    // The child's own failed checks go to its standard output.
    EXPECT_EQ(out.find("<the child test failed>"), std::string::npos)
        << test << " failed in a child process at verbosity " << (level ? level : "<unset>");
    return out;
}

TEST(CacheVerbosity, LevelReadOncePerProcessGatesTheMessages) {
    const std::string in_reset =
        "top.cache: received transactions from upstream whilst in reset.\n"
        "    The transaction have attributes ";
    const std::string page =
        " and were for the page ns-0000000000005000\n"
        "This is almost certainly an error in the way that resets are being "
        "used.\n";
    std::ostringstream sync_text;
    DVM::Sync().printDvmMessage(sync_text);
    const std::string dvm =
        "top.cache: Received a Distributed Virtual Memory (DVM) message "
        "whilst cache is held in reset.\nThis could deadlock the hardware.  "
        "Message is:-\n    " +
        sync_text.str() + "\n";
    const std::string untold =
        "top.cache: We didn't receive a value for the reset pin before "
        "seeing some transactions and then we saw a reset!\n";
    const std::string mismatch =
        ": Mismatch in transaction from upstream port0 and an existing entry in the cache:\n"
        "    Mismatch between cache entry  s-0000000000000040-nsh-iHittable-oHittable\n"
        "                 and transaction  s-0000000000000040-nsh-iHittable\n";
    struct Case {
        const char* value;  // null: unset
        int level;
    };
    const Case cases[] = {{nullptr, 0}, {"", 0},    {"abc", 0}, {"1", 1},
                          {"2", 2},     {"0x2", 2}, {"-5", -5}, {"010", 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "<unset>");
        const std::string out = run_child(c.value);
        EXPECT_NE(out.find("level=" + std::to_string(c.level) + "\n"), std::string::npos) << out;
        const bool resets = c.level >= 1, reports = c.level >= 2;
        EXPECT_EQ(out.find(in_reset) != std::string::npos, resets) << out;
        EXPECT_EQ(out.find(page) != std::string::npos, resets) << out;
        EXPECT_EQ(out.find(dvm) != std::string::npos, resets) << out;
        EXPECT_EQ(out.find(untold) != std::string::npos, reports) << out;
        EXPECT_EQ(out.find("top.cache-entry2" + mismatch) != std::string::npos, reports) << out;
    }
}

TEST(CacheVerbosity, AResetReportsTheDirtyLinesItDiscards) {
    // The report the child should print, from the same lines written here.
    auto report = [](uint32_t n) {
        auto b = with_dirty_lines(n);
        std::ostringstream os;
        os << "top.cache: Reset received whilst dirty lines exist in the cache.\n"
              "  (Both secure and non-secure worlds)\n";
        for (uint32_t i = 0; i < n && i < 10; ++i) {
            os << "    ";
            cache::printEntryTag(os, b->cache->core().ram.tag(i)) << "\n";
        }
        if (n > 10) os << "    ...\n";
        os << "  Total : " << n << "\n";
        return os.str();
    };
    const std::string out = run_child("2", "DiscardDirtyLines");
    EXPECT_NE(out.find("<12>\n" + report(12) + "<10>\n" + report(10) + "<end>\n"),
              std::string::npos)
        << out;
    const std::string quiet = run_child("1", "DiscardDirtyLines");
    EXPECT_NE(quiet.find("<12>\n<10>\n<end>\n"), std::string::npos) << quiet;
}

}  // namespace
