// The bus decoder on real ports: range names, lookup order, remap windows, unmapped and
// not-address-routed accesses, map-change notices and the factory.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "tests/bus_bench/BusBench.h"
#include "tests/pv_graph/GraphBench.h"
#include "tests/support/ExpectedReports.h"

namespace test_bus_decoder {

using pv::Tx_Result;
using ReadChannel = pv::Channel<pv::AccessRead>;
using Range = tq::range_t<uint64_t>;
using Change = std::pair<uint64_t, uint64_t>;

// Collects decoder messages as (level, text) pairs in arrival order. The function is static
// because bindFunction takes a plain function plus the object pointer that comes back as self.
struct Messages {
    std::vector<std::pair<int, std::string>> seen;
    static void record(void* self, const std::string& text, int level) {
        static_cast<Messages*>(self)->seen.emplace_back(level, text);
    }
};

// A requester in front of the decoder, with its map-change notices recorded.
struct Bench {
    pv::BusDecoder decoder{"top.dec"};
    pv::Bus master;
    pv::forward_downstream_handler_t<pv::AccessRead> toDecoder{&master};
    std::vector<Change> changes;
    Messages messages;
    // Held by pointer so that the references map() hands out stay valid when the vector grows.
    std::vector<std::unique_ptr<pvgraph::TestSlave>> slaves;

    // Notices carry a base and a size, not a first and last address: page 0x8000..0x8fff is
    // recorded as {0x8000, 0x1000}.
    static void changed(void* self, uint64_t base, uint64_t size) {
        static_cast<Bench*>(self)->changes.emplace_back(base, size);
    }
    Bench() {
        master.busMapChanged.bindFunction(this, &changed);
        EXPECT_TRUE(master.connectTo(&decoder.slavePort()));
        decoder.getControlPort().message.bindFunction(&messages, &Messages::record);
    }
    // Maps first..last, both inclusive, to a new slave named s0, s1 and so on. Leaving rf and rl
    // at 0 means no remap window, and the slave then sees offsets from the start of the range.
    pvgraph::TestSlave& map(uint64_t first, uint64_t last, uint64_t rf = 0, uint64_t rl = 0) {
        slaves.emplace_back(new pvgraph::TestSlave("s" + std::to_string(slaves.size())));
        tq::Port* port = decoder.mapRange(first, last, rf, rl);
        EXPECT_NE(port, nullptr);
        if (port) {
            EXPECT_TRUE(port->connectTo(&slaves.back()->port));
        }
        return *slaves.back();
    }
    // One read on a fresh channel; the channel's range afterwards in `kept`.
    Tx_Result read(uint64_t address, pv::TransactionAttributes attributes = {}, uint32_t beats = 1,
                   uint8_t* responses = nullptr, Range* kept = nullptr) {
        // A new channel per read makes the decoder route each one afresh; a range kept by an
        // earlier read cannot hide a change in the map.
        ReadChannel* c = ReadChannel::create();
        c->reset(attributes, &toDecoder);
        // Beats are 4 bytes wide here, so this buffer has room for at most 16 of them.
        uint8_t data[64] = {};
        pv::TransactionRecord record;
        record.data = data;
        record.beats = beats;
        record.beatResponses = responses;
        record.setWidthFromBytes(4);
        const Tx_Result r = pvgraph::issueOn(c, record, address);
        // Copied before the release below, after which this function no longer holds the channel.
        if (kept) *kept = c->range;
        // The beat count must be complete even when the access aborts, since callers pass
        // responses for failing reads as well.
        if (responses) {
            EXPECT_EQ(record.beatsDone, beats);
        }
        c->release();
        return r;
    }
};

// Port names show the bounds in lower-case hex without padding. A window equal to the range is
// still spelled out, while rf and rl both 0 give no window part. A last address of all ones is
// shown as fffffffffffffffe.
TEST(BusDecoder, RangePortNames) {
    pv::BusDecoder d("d");
    struct Case {
        uint64_t first, last, rf, rl;
        const char* name;
    };
    for (const Case& c : {
             Case{0x22000000, 0x22ffffff, 0, 0, "pvbus_m_range[22000000..22ffffff]"},
             Case{0x22000000, 0x22ffffff, 0x22000000, 0x22ffffff,
                  "pvbus_m_range[22000000..22ffffff]=>[22000000..22ffffff]"},
             Case{0, ~0ull, 0, 0, "pvbus_m_range[0..fffffffffffffffe]"},
             Case{0x1000, 0x1fff, 0, 0x3fff, "pvbus_m_range[1000..1fff]=>[0..3fff]"},
         }) {
        tq::Port* p = d.mapRange(c.first, c.last, c.rf, c.rl);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getName(), c.name);
        EXPECT_EQ(p->getParent(), &d);
    }
    EXPECT_EQ(d.mapDefault()->getName(), "pvbus_m_range[default]");
    EXPECT_NE(d.findPort("pvbus_s"), nullptr);
    EXPECT_NE(d.findPort("pvbus_m_range"), nullptr);
}

// Where ranges overlap, the one in the higher slot answers, so moving a range between slots can
// change the routing. At first 0xa010 belongs to s2 in slot 2. Removing slot 0 moves s2's range
// there, below s1's in slot 1, and the same address now reaches s1.
TEST(BusDecoder, LaterRangeWinsAndRemovalMovesTheLastRangeIntoTheFreedSlot) {
    Bench b;
    pvgraph::TestSlave& a = b.map(0x0000, 0x0fff);
    pvgraph::TestSlave& s1 = b.map(0x8000, 0xbfff);
    pvgraph::TestSlave& s2 = b.map(0xa000, 0xffff);
    EXPECT_EQ(b.read(0xa010), Tx_Result::OK);
    EXPECT_EQ(s2.reads, 1u);
    tq::Port* first = b.decoder.rangeAt(0);
    b.decoder.unmapRange(first);
    EXPECT_EQ(b.decoder.rangeCount(), 2u);
    EXPECT_EQ(b.decoder.rangeAt(0)->first, 0xa000u);
    EXPECT_EQ(b.read(0xa010), Tx_Result::OK);
    EXPECT_EQ(s1.reads, 1u);
    EXPECT_EQ(s1.lastAddress, 0x2010u);  // no window given: the slave sees offsets from 0
    EXPECT_EQ(a.reads, 0u);
    // A port that is no range of this decoder is left alone.
    pv::Bus stranger;
    b.decoder.unmapRange(&stranger);
    EXPECT_EQ(b.decoder.rangeCount(), 2u);
}

// The offset into the range is reduced by the window size of 0x4000: 0x14123 has offset 0x4123 and
// arrives as 0x123, and 0x22005234 has offset 0x5234 and arrives as 0x1234. A window identical to
// its range leaves addresses unchanged.
TEST(BusDecoder, RemapWindowsRepeatOverTheRange) {
    Bench b;
    pvgraph::TestSlave& w = b.map(0x10000, 0x1ffff, 0, 0x3fff);
    pvgraph::TestSlave& big = b.map(0x22000000, 0x22ffffff, 0, 0x3fff);
    pvgraph::TestSlave& same = b.map(0x30000000, 0x30ffffff, 0x30000000, 0x30ffffff);
    Range kept;
    EXPECT_EQ(b.read(0x10123, {}, 1, nullptr, &kept), Tx_Result::OK);
    EXPECT_EQ(w.lastAddress, 0x123u);
    // The channel keeps one 4 KiB page, in the requester's addresses, although the mapped range is
    // sixteen times as long.
    EXPECT_EQ(kept, Range(0x10000, 0x10FFF));
    EXPECT_EQ(b.read(0x14123), Tx_Result::OK);
    EXPECT_EQ(w.lastAddress, 0x123u);
    EXPECT_EQ(b.read(0x22005234), Tx_Result::OK);
    EXPECT_EQ(big.lastAddress, 0x1234u);
    EXPECT_EQ(b.read(0x30abcdef), Tx_Result::OK);
    EXPECT_EQ(same.lastAddress, 0x30abcdefu);
    // Empty ranges match nothing.
    b.map(0x40000, 0);
    // Here the last address is one below the first. The port is still created and connected,
    // unlike with an empty remap window, but reads at the start address and beyond abort.
    b.map(0x50000, 0x4ffff);
    EXPECT_EQ(b.read(0x40010), Tx_Result::ABORT);
    EXPECT_EQ(b.read(0x50010), Tx_Result::ABORT);
}

// A page whose target passes the top of the address space: its lower half reaches the top of
// the slave's space and its upper half wraps to 0, as unsigned arithmetic does. No one
// translation covers that page, so the decoder keeps no channel over it: a channel kept over the
// page with either side of the window emptied would send later accesses of the page, through the
// master's stored channel, to addresses the window never named.
TEST(BusDecoder, APageWhoseTargetWrapsKeepsNoChannel) {
    busbench::BusBench b;
    busbench::RecordingMemory memory(0x10000);
    // The target is the window start plus the offset into the range. Offset 0x1010 gives
    // 0xFFFFFFFFFFFFF810, and from offset 0x1800 on the sum passes 2^64, so 0x1910 arrives as
    // 0x110. The wrap thus falls in the middle of the page at 0x20001000.
    tq::Port* port =
        b.decoder->mapRange(0x20000000, 0x20001FFF, 0xFFFFFFFFFFFFE800, 0xFFFFFFFFFFFFFFFE);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(port->connectTo(&memory));

    const struct {
        uint64_t address, seen;
    } cases[] = {
        {0x20001910, 0x110},               // wrapped half first
        {0x20001010, 0xFFFFFFFFFFFFF810},  // then the top half
        {0x20001914, 0x114},
        {0x20001014, 0xFFFFFFFFFFFFF814},
        {0x20000010, 0xFFFFFFFFFFFFE810},  // the page below wraps nowhere
        {0x20000020, 0xFFFFFFFFFFFFE820},
    };
    // Each address is written with its own value and read back, so a later access sent to the
    // wrong half shows up as a wrong address or wrong data. The log is cleared first, leaving
    // entry 0 for the write and entry 1 for the read.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address);
        memory.seen.clear();
        b.write32(c.address, static_cast<uint32_t>(c.address));
        EXPECT_EQ(b.read32(c.address), static_cast<uint32_t>(c.address));
        ASSERT_EQ(memory.seen.size(), 2u);
        EXPECT_EQ(memory.seen[0].address, c.seen);
        EXPECT_EQ(memory.seen[1].address, c.seen);
    }
    // The page that does not wrap is remembered as usual (up to the memory's own page).
    auto* g = static_cast<pv::TransactionGeneratorImpl*>(b.generator);
    // The last case read from the page at 0x20000000, so its channel is still stored. It stops at
    // 0x200007FF because the target there, 0xFFFFFFFFFFFFEFFF, ends a page on the memory's side.
    ASSERT_NE(g->readChannel().channel(), nullptr);
    EXPECT_EQ(g->readChannel().channel()->range, Range(0x20000000, 0x200007FF));
    // A read in the wrapping page must also drop the stored channel, not just avoid storing a new
    // one.
    b.read32(0x20001010);
    EXPECT_EQ(g->readChannel().channel(), nullptr);
}

// The window's last address is one below its first. Refusal means a null port, no range added, one
// Error message and no map-change notice, so the requester sees nothing happen.
TEST(BusDecoder, AnEmptyRemapWindowIsRefused) {
    qntest::ExpectReports reports("is empty; the range is not mapped");
    Bench b;
    EXPECT_EQ(b.decoder.mapRange(0, 0xffff, 0x4000, 0x3fff), nullptr);
    EXPECT_EQ(b.decoder.rangeCount(), 0u);
    ASSERT_EQ(b.messages.seen.size(), 1u);
    EXPECT_EQ(b.messages.seen[0].first, tq::Component::Error);
    EXPECT_TRUE(b.changes.empty());
}

// A miss marks each beat's response as ABORT and still narrows the channel to the page around the
// address, 0x5000..0x5FFF for 0x5008.
TEST(BusDecoder, UnmappedAccessesAbortEveryBeatAndTheDefaultRangeCatchesThem) {
    Bench b;
    uint8_t responses[4] = {};
    Range kept;
    EXPECT_EQ(b.read(0x5008, {}, 4, responses, &kept), Tx_Result::ABORT);
    for (uint8_t r : responses) EXPECT_EQ(r, uint8_t(Tx_Result::ABORT));
    EXPECT_EQ(kept, Range(0x5000, 0x5FFF));

    pvgraph::TestSlave fallback("fallback");
    tq::Port* first = b.decoder.mapDefault();
    pvgraph::TestSlave second("second");
    // From here first points to a deleted port; it may be compared with null but not used.
    tq::Port* d = b.decoder.mapDefault();  // replaces and deletes the first
    EXPECT_NE(first, nullptr);
    ASSERT_TRUE(d->connectTo(&second.port));
    EXPECT_EQ(b.read(0x5008), Tx_Result::OK);
    // The default range passes the full address on, where an ordinary range without a window would
    // pass an offset.
    EXPECT_EQ(second.lastAddress, 0x5008u);
    b.decoder.unmapRange(d);
    EXPECT_EQ(b.decoder.defaultRange(), nullptr);
    EXPECT_EQ(b.read(0x5008), Tx_Result::ABORT);
    // The whole address space is 2^64 bytes, which a 64-bit size cannot hold, so the notice
    // carries all ones instead.
    EXPECT_EQ(b.changes.back(), Change(0, ~0ull));
}

// Such a request aborts even though the address is mapped, and the slave is never called. The kind
// decides whether it is also reported: a far atomic fails silently, anything without that kind
// raises one Fatal message.
TEST(BusDecoder, RequestsNotRoutedByAddress) {
    qntest::ExpectReports reports("marked as not being routed based on the address");
    Bench b;
    pvgraph::TestSlave& s = b.map(0, 0xffff);
    pv::TransactionAttributes atomic;
    atomic.flags = pv::TransactionAttributes::NOT_ADDRESS_ROUTED;
    // The kind sits in the upper 32 bits of userFlags, hence the shift after widening to 64 bits.
    atomic.userFlags = uint64_t(pv::TransactionAttributes::KIND_FAR_ATOMIC) << 32;
    uint8_t responses[2] = {};
    EXPECT_EQ(b.read(0x10, atomic, 2, responses), Tx_Result::ABORT);
    EXPECT_TRUE(b.messages.seen.empty());
    pv::TransactionAttributes plain;
    plain.flags = pv::TransactionAttributes::NOT_ADDRESS_ROUTED;
    EXPECT_EQ(b.read(0x10, plain), Tx_Result::ABORT);
    ASSERT_EQ(b.messages.seen.size(), 1u);
    EXPECT_EQ(b.messages.seen[0].first, tq::Component::Fatal);
    EXPECT_EQ(b.messages.seen[0].second,
              "top.dec: received a request that is marked as not being routed based on the "
              "address\nfield of the transaction.  However, this component routes based on "
              "address.\nTypically this indicates a topological error where the bus has been "
              "connect to somewhere\nit shouldn't have.\n");
    EXPECT_EQ(s.reads, 0u);
}

TEST(BusDecoder, MapChangesAreTranslatedUpstreamAroundLaterRanges) {
    Bench b;
    pvgraph::TestSlave& whole = b.map(0x0000, 0xffff);
    b.map(0x8000, 0x8fff);
    pvgraph::TestSlave& windowed = b.map(0x10000, 0x1ffff, 0, 0x3fff);
    // Each mapping raises one notice covering its own range, including the part of 0x8000 that
    // overlaps the first.
    EXPECT_EQ(b.changes, (std::vector<Change>{{0, 0x10000}, {0x8000, 0x1000}, {0x10000, 0x10000}}));

    b.changes.clear();
    // The slave reports 0x7000..0x9fff, but 0x8000..0x8fff is answered by the later range. The
    // change is invisible there, so the notice is split around it.
    whole.port.busMapChanged(0x7000, 0x3000);
    EXPECT_EQ(b.changes, (std::vector<Change>{{0x7000, 0x1000}, {0x9000, 0x1000}}));

    b.changes.clear();
    // The 0x4000 window repeats four times over the 0x10000 range, so one changed page in it shows
    // up at four places upstream, 0x4000 apart.
    windowed.port.busMapChanged(0x1000, 0x1000);
    EXPECT_EQ(b.changes,
              (std::vector<Change>{
                  {0x11000, 0x1000}, {0x15000, 0x1000}, {0x19000, 0x1000}, {0x1d000, 0x1000}}));

    b.changes.clear();
    windowed.port.busMapChanged(0, 0x4000);  // the whole window: one notice
    EXPECT_EQ(b.changes, (std::vector<Change>{{0x10000, 0x10000}}));
    b.changes.clear();
    windowed.port.busMapChanged(0x8000, 0x1000);  // outside the window
    EXPECT_TRUE(b.changes.empty());
}

TEST(BusDecoder, RangesBeyondTheFourthAndRemovalDuringAWalk) {
    Bench b;
    std::vector<pvgraph::TestSlave*> s;
    for (uint64_t i = 0; i < 6; ++i) s.push_back(&b.map(i * 0x1000, i * 0x1000 + 0xfff));
    // Six ranges are enough to make the decoder report overflow, and the sixth must be found as
    // readily as the first.
    EXPECT_TRUE(b.decoder.rangesOverflow());
    EXPECT_EQ(b.read(0x5010), Tx_Result::OK);
    EXPECT_EQ(s[5]->reads, 1u);

    // A notice passed up removes ranges of the decoder while it sweeps.
    struct Remover {
        Bench* bench;
        static void changed(void* self, uint64_t base, uint64_t size) {
            Remover* r = static_cast<Remover*>(self);
            r->bench->changes.emplace_back(base, size);
            // Removal happens only while all six ranges are mapped; later notices are just
            // recorded. Slot 5 is looked up after slot 1 has been removed, and both removals must
            // take effect, as the count of 4 below shows.
            if (r->bench->decoder.rangeCount() == 6) {
                r->bench->decoder.unmapRange(r->bench->decoder.rangeAt(1));
                r->bench->decoder.unmapRange(r->bench->decoder.rangeAt(5));
            }
        }
    } remover{&b};
    // The bench's own handler is unbound first so that a notice is recorded once; Remover appends
    // to the same list.
    b.master.busMapChanged.unbindFunction(&b, &Bench::changed);
    b.master.busMapChanged.bindFunction(&remover, &Remover::changed);
    b.changes.clear();
    s[0]->port.busMapChanged(0, 0x1000);
    EXPECT_EQ(b.decoder.rangeCount(), 4u);
    // No emptied slot may remain once the sweep is over, and a range that was not removed must
    // still route.
    for (uint32_t i = 0; i < b.decoder.rangeCount(); ++i) EXPECT_NE(b.decoder.rangeAt(i), nullptr);
    EXPECT_EQ(b.read(0x3010), Tx_Result::OK);
    EXPECT_EQ(s[3]->reads, 1u);
}

// The window arithmetic is the same as for reads: 0x14123 has offset 0x4123 and arrives as 0x123.
// The kept range is given in the requester's addresses, 0x14000..0x14FFF, not the slave's.
TEST(BusDecoder, WritesAreRoutedLikeReads) {
    Bench b;
    pvgraph::TestSlave& w = b.map(0x10000, 0x1ffff, 0, 0x3fff);
    pv::forward_downstream_handler_t<pv::AccessWrite> toDecoder{&b.master};
    auto* c = pv::Channel<pv::AccessWrite>::create();
    c->reset(pv::TransactionAttributes(), &toDecoder);
    uint8_t data[4] = {};
    pv::TransactionRecord record;
    record.data = data;
    record.setWidthFromBytes(4);
    EXPECT_EQ(pvgraph::issueOn(c, record, 0x14123), Tx_Result::OK);
    EXPECT_EQ(w.writes, 1u);
    EXPECT_EQ(w.lastAddress, 0x123u);
    EXPECT_EQ(c->range, Range(0x14000, 0x14FFF));
    uint8_t responses[1] = {};
    record.beatResponses = responses;
    // The first write narrowed this channel to the page at 0x14000, so it must be reset before it
    // can carry an access to 0x90000.
    c->reset(pv::TransactionAttributes(), &toDecoder);
    EXPECT_EQ(pvgraph::issueOn(c, record, 0x90000), Tx_Result::ABORT);
    EXPECT_EQ(responses[0], uint8_t(Tx_Result::ABORT));
    c->release();
}

// Stand-ins for visitor and snoop objects: only their addresses travel.
struct Opaque {
    int unused = 0;
};

// Three slaves are connected, but only s0 and the default one bind the discovery handler, so
// exactly two calls are logged. In the other direction a call from one slave's port reaches the
// master once, whether it comes from a range or from the default.
TEST(BusDecoder, DvmDiscoveryGoesDownAndSnoopsComeStraightUp) {
    Bench b;
    struct Seen {
        std::vector<std::string> log;
        static void down(void* self, DVM::DownstreamVisitor*) {
            static_cast<Seen*>(self)->log.push_back("down");
        }
        static void snoop(void* self, ACE::SnoopRequest*) {
            static_cast<Seen*>(self)->log.push_back("snoop");
        }
        static void up(void* self, DVM::UpstreamVisitor*) {
            static_cast<Seen*>(self)->log.push_back("up");
        }
    } seen;
    pvgraph::TestSlave& s0 = b.map(0, 0xfff);
    b.map(0x1000, 0x1fff);  // its slave does not take part in DVM discovery
    pvgraph::TestSlave fallback("fallback");
    ASSERT_TRUE(b.decoder.mapDefault()->connectTo(&fallback.port));
    s0.port.discoverDownstreamChildDVMNodes.bindFunction(&seen, &Seen::down);
    fallback.port.discoverDownstreamChildDVMNodes.bindFunction(&seen, &Seen::down);
    b.master.aceSnoopRequest.bindFunction(&seen, &Seen::snoop);
    b.master.discoverUpstreamParentDVMNodes.bindFunction(&seen, &Seen::up);

    Opaque o;
    // The cast pointer is only passed along; the handlers above ignore it, so no real visitor is
    // needed.
    b.master.discoverDownstreamChildDVMNodes(reinterpret_cast<DVM::DownstreamVisitor*>(&o));
    EXPECT_EQ(seen.log, (std::vector<std::string>{"down", "down"}));
    seen.log.clear();
    s0.port.aceSnoopRequest(reinterpret_cast<ACE::SnoopRequest*>(&o));
    fallback.port.discoverUpstreamParentDVMNodes(reinterpret_cast<DVM::UpstreamVisitor*>(&o));
    EXPECT_EQ(seen.log, (std::vector<std::string>{"snoop", "up"}));
}

// A null second argument and empty parameters are enough to build one. The decoder is owned by d
// and destroyed after the factory has been released, so it must be able to outlive that reference.
TEST(BusDecoder, FactoryMakesADecoderFromTheNameAlone) {
    pv::BusDecoderFactory* f = pv::BusDecoder_GetFactory();
    tq::Params params;
    std::unique_ptr<tq::ComponentBase> d(f->instantiate("top.bus", nullptr, params));
    ASSERT_NE(dynamic_cast<pv::BusDecoder*>(d.get()), nullptr);
    EXPECT_EQ(f->getTargetInfoCount(), 0u);
    f->release();
}

}  // namespace test_bus_decoder
