// The coherency-domain record: where the domain ends for a request, what a request leaving it
// becomes, the reports of the first decision, and the promotion of non-shared requests.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "framework/cache/store/CoherencyDomain.h"

namespace {

using namespace ACE;
using cache::downstream_side;
using Signal = downstream_side::signal;
// Flag carried in a request's flag word next to its shareability. It makes the boundary ports
// matter: with ports 0b10 a marked outer shareable request ends on port 1 and goes on through port
// 0.
constexpr uint32_t kMarker = cache::kReallyNonShared;

// Puts the shareability above the low byte of the flag word: 0 non-shareable, 1 inner, 2 outer, 3
// system. sh(2) | 0xFF is 0x2FF.
uint32_t sh(uint32_t s) { return s << 8; }

// A domain with all three signals driven, so that the reports about uninitialised signals stay
// out, plus a log of what it reports. The report callback captures this, so a Record must be used
// where it was built and not copied or moved.
struct Record {
    Record(bool inner, bool outer, bool cachemaint, bool iocoherent = false, uint64_t ports = 0) {
        // Installed ahead of the setters, so that anything reported while the domain is being
        // configured is logged too.
        d.report = [this](const std::string& text, bool error) {
            reports.push_back({text, error});
        };
        d.set_signal(Signal::inner, inner);
        d.set_signal(Signal::outer, outer);
        d.set_signal(Signal::cachemaint, cachemaint);
        d.set_iocoherent(iocoherent);
        // One bit per port: 0b10 lists port 1.
        d.set_really_non_shared_boundary_ports(ports);
    }
    downstream_side d;
    std::vector<std::pair<std::string, bool>> reports;
};

// Unless the cache is io-coherent or a special rule applies, a request ends here when its
// shareability is below the threshold. The threshold is 1 with both signals asserted, 2 with one
// off and 3 with both off, so system shareable, 3, always goes on.
TEST(CoherencyDomain, RequestsLeavingTheDomain) {
    struct Case {
        const char* what;
        bool inner, outer, cachemaint, iocoherent;
        uint64_t boundary_ports;
        uint32_t port, operation, flags;
        bool send;
        uint32_t out_operation, out_flags;
    };
    // A request that ends here leaves with shareability and marker cleared and its low byte kept:
    // 0x2FF under threshold 3 becomes ReadNoSnoop with 0xFF. The io-coherent rows differ in that
    // the operation changes while the shareability stays.
    const Case cases[] = {
        {"both asserted: non-shareable ends", 1, 1, 1, 0, 0, 0, ReadShared, 0xFF, true, ReadNoSnoop,
         0xFF},
        {"both asserted: inner shareable goes on", 1, 1, 1, 0, 0, 0, ReadShared, sh(1) | 0xFF, true,
         ReadShared, sh(1) | 0xFF},
        {"both off: outer ReadShared leaves non-shared", 0, 0, 1, 0, 0, 0, ReadShared, sh(2) | 0xFF,
         true, ReadNoSnoop, 0xFF},
        {"both off: system shareable never converts", 0, 0, 1, 0, 0, 0, ReadShared, sh(3), true,
         ReadShared, sh(3)},
        {"one off: inner shareable ends", 0, 1, 1, 0, 0, 0, WriteBack, sh(1), true, WriteNoSnoop,
         0},
        {"one off: outer shareable goes on", 0, 1, 1, 0, 0, 0, WriteBack, sh(2), true, WriteBack,
         sh(2)},
        {"io-coherent ReadUnique becomes ReadOnce, shareability kept", 0, 0, 1, 1, 0, 0, ReadUnique,
         sh(2), true, ReadOnce, sh(2)},
        {"io-coherent WriteBack becomes PseudoWriteOnce", 0, 0, 1, 1, 0, 0, WriteBack, sh(1), true,
         PseudoWriteOnce, sh(1)},
        {"io-coherent maintenance never ends here", 0, 0, 0, 1, 0, 0, CleanInvalid, 0, true,
         CleanInvalid, 0},
        {"cachemaint off: CleanInvalid becomes NoOperation", 1, 1, 0, 0, 0, 0, CleanInvalid, 0,
         true, NoOperation, 0},
        {"cachemaint on: non-shareable CleanInvalid goes on", 1, 1, 1, 0, 0, 0, CleanInvalid, 0,
         true, CleanInvalid, 0},
        {"cachemaint on: inner CleanInvalid leaves non-shared", 0, 1, 1, 0, 0, 0, CleanInvalid,
         sh(1), true, CleanInvalid, 0},
        {"Evict ending here is consumed", 1, 1, 1, 0, 0, 0, Evict, 0, false, Evict, 0},
        {"Evict going on is sent", 1, 1, 1, 0, 0, 0, Evict, sh(1), true, Evict, sh(1)},
        {"marked request ends on a boundary port", 1, 1, 1, 0, 0b10, 1, ReadShared,
         sh(2) | kMarker | 0xFF, true, ReadNoSnoop, 0xFF},
        {"marked request goes on through another port", 1, 1, 1, 0, 0b10, 0, ReadShared,
         sh(2) | kMarker, true, ReadShared, sh(2) | kMarker},
        {"port 65 is no alias of port 1", 1, 1, 1, 0, 0b10, 65, ReadShared, sh(2) | kMarker, true,
         ReadShared, sh(2) | kMarker},
        {"DebugRead leaves non-shared", 0, 0, 1, 0, 0, 0, DebugRead, sh(2), true, DebugRead, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new domain for each row, so that neither settings nor first-decision state pass from
        // one case to the next.
        Record r(c.inner, c.outer, c.cachemaint, c.iocoherent, c.boundary_ports);
        const downstream_side::conversion out = r.d.convert(c.port, c.operation, c.flags);
        EXPECT_EQ(out.send, c.send);
        // A consumed request has no outgoing form, so the operation and flags of such a row are
        // not compared.
        if (!c.send) continue;
        EXPECT_EQ(out.operation, c.out_operation);
        EXPECT_EQ(out.flags, c.out_flags);
    }
}

// ReadNoSnoop and WriteNoSnoop leave the cache as they came under every boundary: the entry
// of every table keeps them and their shareability, and the conversion, first decision or
// later, changes nothing.
TEST(CoherencyDomain, NonSnoopingRequestsLeaveUnchanged) {
    // Covers the four shareability values, with and without the marker on outer shareable.
    const uint32_t flag_sets[] = {0xFF, sh(1) | 0xFF, sh(2) | 0x3F, sh(2) | kMarker | 0xFF, sh(3)};
    // The five low bits of config are the five settings, giving all 32 combinations. Among them is
    // the contradictory pair of inner on and outer off, as in config 5, which also has cachemaint
    // on.
    for (uint32_t config = 0; config < 32; ++config) {
        const bool inner = config & 1, outer = config & 2, cachemaint = config & 4,
                   iocoherent = config & 8;
        // Lists ports 0 and 1; port 2, tried below, stays unlisted.
        const uint64_t ports = (config & 16) ? 0b11 : 0;
        for (const uint32_t operation : {uint32_t(ReadNoSnoop), uint32_t(WriteNoSnoop)}) {
            Record r(inner, outer, cachemaint, iocoherent, ports);
            SCOPED_TRACE(testing::Message() << "config " << config << " operation " << operation);
            // The table entry for a non-snooping operation is the operation itself, so a lookup
            // has nothing to change.
            EXPECT_EQ(r.d.conversion_byte(operation), operation);
            for (const uint32_t flags : flag_sets)
                for (const uint32_t port : {0u, 1u, 2u}) {
                    // The same domain serves all fifteen combinations of flags and port, so the
                    // first conversion and the later ones are both checked.
                    const downstream_side::conversion out = r.d.convert(port, operation, flags);
                    EXPECT_TRUE(out.send);
                    EXPECT_EQ(out.operation, operation);
                    EXPECT_EQ(out.flags, flags);
                }
        }
    }
    // The first conversion of a non-snooping request is the first decision: it reports.
    downstream_side d;
    uint32_t reports = 0;
    d.report = [&](const std::string&, bool) { ++reports; };
    d.convert(0, WriteNoSnoop, 0);
    d.convert(0, WriteNoSnoop, 0);
    // One report for each of the three signals left unset, all from the first call; the second
    // call adds none.
    EXPECT_EQ(reports, 3u);
}

// The threshold is 3 minus the number of shareability signals asserted. The contradictory pair of
// inner on and outer off follows the same sum and gives 2.
TEST(CoherencyDomain, ThresholdFollowsTheSignals) {
    const std::pair<std::pair<bool, bool>, int32_t> cases[] = {
        {{true, true}, 1}, {{true, false}, 2}, {{false, true}, 2}, {{false, false}, 3}};
    for (const auto& [signals, threshold] : cases) {
        Record r(signals.first, signals.second, true);
        EXPECT_EQ(r.d.threshold(), threshold);
    }
}

// Reports are tied to the first decision: repeating the decision, or setting a signal again to the
// value it has, must not produce them a second time.
TEST(CoherencyDomain, FirstDecisionReportsOnce) {
    downstream_side d;
    std::vector<std::pair<std::string, bool>> reports;
    d.report = [&](const std::string& text, bool error) { reports.push_back({text, error}); };
    // Signals that were not set count as asserted, so the threshold is 3 - 2 = 1.
    EXPECT_EQ(d.threshold(), 1);
    d.ends_here(0, ReadShared, 0);
    d.ends_here(0, ReadShared, 0);
    ASSERT_EQ(reports.size(), 3u);
    // The second member is the error mark. Falling back to a default is a plain message, so it is
    // false here; the contradictory configuration below sets it to true.
    EXPECT_EQ(reports[0], std::make_pair(std::string("Signal broadcastinner has not been "
                                                     "initialised\n  defaulting to "
                                                     "broadcastinner=1\n"),
                                         false));
    EXPECT_EQ(reports[1].first,
              "Signal broadcastouter has not been initialised\n  defaulting to broadcastouter=1\n");
    EXPECT_EQ(reports[2].first,
              "Signal broadcastcachemaint has not been initialised\n  "
              "defaulting to broadcastcachemaint=1\n");

    // A contradictory pair: the error once, and the cache goes on with threshold 2.
    Record r(true, false, true);
    r.d.ends_here(0, ReadShared, 0);
    // Drives the signal again with an unchanged value, to show that this does not bring the
    // configuration error back.
    r.d.set_signal(Signal::outer, false);
    r.d.ends_here(0, ReadShared, 0);
    ASSERT_EQ(r.reports.size(), 1u);
    EXPECT_TRUE(r.reports[0].second);
    EXPECT_EQ(r.reports[0].first,
              "Invalid configuration:\n  broadcastinner=1\n  broadcastouter=0\nif broadcastouter "
              "is deasserted, broadcastinner must also be deasserted\n");
    EXPECT_EQ(r.d.threshold(), 2);
    // Inner shareable is 1, below the threshold of 2, so the request ends here despite
    // broadcastinner being asserted.
    EXPECT_TRUE(r.d.ends_here(0, ReadShared, sh(1)));
}

// Promotion turns a non-shareable request on a listed port into outer shareable plus the marker,
// provided it allocates or is maintenance. The marker is what later lets convert() end the request
// on a boundary port.
TEST(CoherencyDomain, NonSharedPromotion) {
    struct Case {
        const char* what;
        uint32_t flags;
        // -1 stands for any port and matches as soon as one port is listed.
        int32_t port;
        uint64_t ports;
        bool inner;
        uint32_t out;
    };
    // The last flag argument picks which half of the low byte decides. For 0xC0 the allocate bits
    // are in the upper half: promoted with inner false, left alone with inner true. 0x04 has its
    // bit in the lower half and is promoted with inner true. The rows for ports 63 and 64 fix the
    // end of the mask: shifting a 64-bit word by 64 is undefined, so port 64 needs a range check
    // even when all bits are set.
    const Case cases[] = {
        {"outer cache: write-allocate promoted", 0xC0, 0, 1, false, 0xC0 | sh(2) | kMarker},
        {"inner cache: outer allocate alone stays", 0xC0, 0, 1, true, 0xC0},
        {"inner cache: inner allocate promoted", 0x04, 0, 1, true, 0x04 | sh(2) | kMarker},
        {"maintenance promoted", 1u << 19, 0, 1, true, (1u << 19) | sh(2) | kMarker},
        {"inner shareable unchanged, marker kept", 0xFF | sh(1) | kMarker, 0, 1, true,
         0xFF | sh(1) | kMarker},
        {"non-allocating stays", 0x22, 0, 1, true, 0x22},
        {"unlisted port loses the marker", 0xFF | sh(2) | kMarker, 1, 1, true, 0xFF | sh(2)},
        {"any port with a listed one", 0x0C, -1, 1ull << 40, true, 0x0C | sh(2) | kMarker},
        {"port 64 never listed", 0x0C, 64, ~uint64_t(0), true, 0x0C},
        {"port 63 listed", 0x0C, 63, 1ull << 63, true, 0x0C | sh(2) | kMarker},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(cache::promote_non_shared(c.flags, c.port, c.ports, c.inner), c.out);
    }
    // The bare-word form leaves maintenance out.
    EXPECT_EQ(cache::promote_non_shared(1u << 19, 0, 1, true, false), 1u << 19);
}

}  // namespace
