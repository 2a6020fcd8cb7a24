// The IDAU labeller between the shared bus bench and a recording memory, with the real IDAU
// behind "idau" (through a switch that can refuse its accesses): page labels, split accesses at
// region boundaries, the region cache and its invalidation, and a labeller without an IDAU.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "framework/pv/mapper/IDAU.h"
#include "models/protection/LabellerIdauSecurity.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/platform_filters/FilterBench.h"
#include "tests/pv_bridge/BridgeBench.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace labeller_test {

using filter_bench::Attributes;
using filter_bench::FilterBus;
using pv::Tx_Result;
using Unit = pv::IDAU<256>;
using Switch = pv::PVBusMapper<1, 1>;

// Region 0 non-secure, 1 secure, 2 non-secure callable; the boundary of 0 and 1 lies inside the
// page at 0x20004000.
constexpr uint64_t kBoundary = 0x20004800;
struct Region {
    bool enable, nsc;
    uint32_t base, limit;
};
constexpr Region kRegions[] = {
    {true, false, 0x20000000, 0x200047FF},
    {false, false, 0x20004800, 0x20007FFF},
    {true, true, 0x20008000, 0x2000FFFF},
};

struct Rig {
    explicit Rig(bool withIdau = true)
        : labeller("top.dma0_idau_labeller", &bus.bench.context, {}) {
        bus.attach(labeller.findPort("pvbus_s"), labeller.findPort("pvbus_m"));
        if (withIdau) {
            tq::Params params;
            params["NUM_IDAU_REGION"] = std::to_string(std::size(kRegions));
            for (uint32_t i = 0; i < std::size(kRegions); ++i) {
                const Region& r = kRegions[i];
                params[Unit::regionParameterName(i, ".ENABLE")] = r.enable ? "1" : "0";
                params[Unit::regionParameterName(i, ".NSC")] = r.nsc ? "1" : "0";
                params[Unit::regionParameterName(i, ".EXEMPT")] = "0";
                params[Unit::regionParameterName(i, ".BADDR")] = std::to_string(r.base);
                params[Unit::regionParameterName(i, ".LADDR")] = std::to_string(r.limit);
            }
            pv::IDAUFactory<256>* factory = pv::IDAU_GetFactory();
            idau.reset(static_cast<Unit*>(factory->instantiate("top.idau", &simulation, params)));
            factory->release();
            auto* mapperFactory = pv::PVBusModifier_GetFactory();
            idauSwitch.reset(
                static_cast<Switch*>(mapperFactory->instantiate("top.idau_switch", nullptr, {})));
            mapperFactory->release();
            idauSwitch->controlPort().remap.bindMember<&Rig::route>(this);
            EXPECT_TRUE(labeller.findPort("idau")->connectTo(&idauSwitch->slavePort(0)));
            EXPECT_TRUE(idauSwitch->masterPort(0).connectTo(&idau->pvbus_s()));
            EXPECT_TRUE(
                idau->invalidate_region().connectTo(labeller.findPort("idau_invalidate_region")));
        }
        labeller.init();
        labeller.reset(0);
    }
    ~Rig() { labeller.terminate(); }
    uint32_t route(pv::RemapRequest&) { return refuseIdau ? 0xFFFFFFFFu : 0u; }

    // What reached the memory, as {address, beats, log2 width, low word of the user flags}.
    struct Piece {
        uint64_t address;
        uint32_t beats;
        int32_t log2Width;
        uint32_t userFlags;
        bool operator==(const Piece& o) const {
            return address == o.address && beats == o.beats && log2Width == o.log2Width &&
                   userFlags == o.userFlags;
        }
    };
    std::vector<Piece> takePieces() {
        std::vector<Piece> out;
        for (const auto& s : bus.memory->seen)
            out.push_back(
                {s.address, s.beats, s.log2Width, static_cast<uint32_t>(s.attributes.userFlags)});
        bus.memory->seen.clear();
        return out;
    }

    bridgebench::FakeSimulation simulation;
    std::unique_ptr<Unit> idau;
    std::unique_ptr<Switch> idauSwitch;
    bool refuseIdau = false;
    FilterBus bus;
    Component__LabellerIdauSecurity labeller;
};

std::ostream& operator<<(std::ostream& os, const Rig::Piece& p) {
    return os << std::hex << "{0x" << p.address << ", " << std::dec << p.beats << " x 2^"
              << p.log2Width << ", flags 0x" << std::hex << p.userFlags << "}";
}
using Pieces = std::vector<Rig::Piece>;

TEST(LabellerIdauSecurity, PagesInOneRegionAreLabelledInTheirRoute) {
    Rig rig;
    struct Case {
        uint64_t address;
        uint32_t flagsIn;
        bool nonSecure;
        uint32_t flagsOut;
    };
    const Case cases[] = {
        {0x20000010, 0xFFFFFFFF, false, 0x1},  // non-secure region: label 0
        {0x20001010, 0xFFFFFFFE, true, 0x0},
        {0x20005010, 0xFFFFFFFF, false, 0x3},  // secure region
        {0x20005010, 0x4, true, 0x2},          // the same page for other attributes
        {0x20009010, 0x0, false, 0x2},         // non-secure callable
        {0x20009010, 0x1, false, 0x3},
    };
    for (const Case& c : cases) {
        Attributes a;
        a.userFlags = c.flagsIn;
        a.nonSecure = c.nonSecure;
        ASSERT_TRUE(rig.bus.read32(c.address, a));
        ASSERT_TRUE(rig.bus.read32(c.address + 0x100, a));  // the route serves the page
        EXPECT_EQ(rig.takePieces(),
                  (Pieces{{c.address, 1, 2, c.flagsOut}, {c.address + 0x100, 1, 2, c.flagsOut}}))
            << std::hex << c.address << " " << c.flagsIn;
    }
    // One query per region, however many pages and attribute sets asked.
    EXPECT_EQ(rig.labeller.idauQueries(), 3u);
    EXPECT_EQ(rig.labeller.regions().size(), 3u);
}

TEST(LabellerIdauSecurity, AccessesOnAPageWithABoundaryAreSplitThere) {
    struct Case {
        uint64_t address;
        int32_t log2Width;
        uint32_t beats;
        Pieces pieces;
    };
    const Case cases[] = {
        // Two 4-byte beats 6 bytes before the boundary: byte beats, 6 and 2.
        {kBoundary - 6, 2, 2, {{kBoundary - 6, 6, 0, 0x1}, {kBoundary, 2, 0, 0x3}}},
        // 4 bytes before it: one 4-byte beat on each side.
        {kBoundary - 4, 2, 2, {{kBoundary - 4, 1, 2, 0x1}, {kBoundary, 1, 2, 0x3}}},
        // 16 bytes in beats of 4 from 8 below: two pieces of 2 beats.
        {kBoundary - 8, 2, 4, {{kBoundary - 8, 2, 2, 0x1}, {kBoundary, 2, 2, 0x3}}},
        // Wholly inside one region of the page: one access.
        {0x20004100, 2, 4, {{0x20004100, 4, 2, 0x1}}},
        {kBoundary + 0x10, 3, 2, {{kBoundary + 0x10, 2, 3, 0x3}}},
    };
    for (const Case& c : cases) {
        for (bool isRead : {true, false}) {
            Rig rig;
            uint8_t data[32];
            for (uint8_t i = 0; i < sizeof data; ++i) data[i] = static_cast<uint8_t>(0xA0 + i);
            Attributes a;
            a.userFlags = 0xFFFFFFFF;
            const bool ok = isRead ? rig.bus.read(c.address, c.log2Width, c.beats, data, a)
                                   : rig.bus.write(c.address, c.log2Width, c.beats, data, a);
            EXPECT_TRUE(ok);
            EXPECT_EQ(rig.takePieces(), c.pieces) << std::hex << c.address << " read " << isRead;
            // The data went to and came from the right places.
            const uint32_t n = c.beats << c.log2Width;
            for (uint32_t i = 0; i < n; ++i) {
                const uint8_t cell =
                    rig.bus.memory->bytes[(c.address + i) % filter_bench::kMemorySize];
                EXPECT_EQ(cell, isRead ? 0x5A : 0xA0 + i) << i;
                if (isRead) {
                    EXPECT_EQ(data[i], 0x5A) << i;
                }
            }
        }
    }
}

// The per-beat status of a split access stays inside its beats, whatever widths its pieces
// were issued with.
TEST(LabellerIdauSecurity, SplitAccessesReportOneStatusPerBeat) {
    Rig rig;
    uint8_t data[8] = {};
    uint8_t status[8];
    std::memset(status, 0xEE, sizeof status);
    ASSERT_TRUE(rig.bus.read(kBoundary - 6, 2, 2, data, {}, false, status));
    EXPECT_EQ(status[0], static_cast<uint8_t>(Tx_Result::OK));
    EXPECT_EQ(status[1], static_cast<uint8_t>(Tx_Result::OK));
    for (int i = 2; i < 8; ++i) EXPECT_EQ(status[i], 0xEE) << i;
}

TEST(LabellerIdauSecurity, ZeroBeatsThroughTheHookWontPrefetch) {
    Rig rig;
    ASSERT_TRUE(rig.bus.read32(kBoundary - 4));  // routes the page through the hook
    rig.takePieces();
    const uint64_t queries = rig.labeller.idauQueries();
    // A direct-access probe on the hooked page: nothing is issued and nothing granted.
    pv::RequestHead head;
    pv::DirectAccessInfo info;
    pv::TransactionAttributes plain;
    EXPECT_FALSE(
        rig.bus.bench.generator->getDirectAccess(true, &plain, &head, kBoundary - 4, &info));
    EXPECT_EQ(info.pointer, nullptr);
    pv::TransactionRecord record;
    record.beats = 0;
    EXPECT_EQ(rig.labeller.labelAndForward(kBoundary - 4, &record, plain, true),
              Tx_Result::WONTPREFETCH);
    EXPECT_EQ(rig.labeller.idauQueries(), queries);
}

TEST(LabellerIdauSecurity, InvalidationDropsTheOverlappingRegions) {
    Rig rig;
    for (uint64_t a : {uint64_t(0x20000000), kBoundary, uint64_t(0x20009000)})
        ASSERT_TRUE(rig.bus.read32(a));
    ASSERT_EQ(rig.labeller.regions().size(), 3u);
    rig.takePieces();
    rig.bus.takeWholeMapChanges();

    Value_64_EA announce;
    ASSERT_TRUE(announce.connectTo(rig.labeller.findPort("idau_invalidate_region")));
    announce.setValue(0x2000000020007FFFull);
    ASSERT_EQ(rig.labeller.regions().size(), 1u);
    EXPECT_EQ(rig.labeller.regions().begin()->second.first, 0x20008000u);
    EXPECT_GE(rig.bus.takeWholeMapChanges(), 1u);
    // Every page is routed, and asked about, anew.
    const uint64_t before = rig.labeller.idauQueries();
    ASSERT_TRUE(rig.bus.read32(0x20000000));
    EXPECT_EQ(rig.labeller.idauQueries(), before + 1);
    EXPECT_EQ(rig.takePieces(), (Pieces{{0x20000000, 1, 2, 0x0}}));

    // A low half below the high half names no addresses: the cache is dropped whole.
    announce.setValue(0x2000000000000010ull);
    EXPECT_TRUE(rig.labeller.regions().empty());
    ASSERT_TRUE(rig.bus.read32(0x20009000));
    EXPECT_EQ(rig.takePieces(), (Pieces{{0x20009000, 1, 2, 0x2}}));
}

// A region written into the IDAU reaches the labeller through the IDAU's own announcement.
TEST(LabellerIdauSecurity, ANewIdauRegionRelabelsItsPages) {
    Rig rig;
    ASSERT_TRUE(rig.bus.read32(0x20000100));
    EXPECT_EQ(rig.takePieces(), (Pieces{{0x20000100, 1, 2, 0x0}}));
    // Make 0x20000000..0x20000FFF secure: a descriptor written to the IDAU.
    const uint64_t descriptor[4] = {0x20000000, 0x20000FFF, 0x100, 0};
    {
        auto* factory = pv::BusMaster_GetFactory();
        std::unique_ptr<pv::BusMaster> m(
            static_cast<pv::BusMaster*>(factory->instantiate("top.idau_writer", nullptr, {})));
        factory->release();
        ASSERT_TRUE(m->pvbus_m().connectTo(&rig.idau->pvbus_s()));
        pv::TransactionGenerator* g = m->control().createTransactionGenerator();
        ASSERT_TRUE(g->writeBurst(0x40, descriptor, 3, 4, false, nullptr));
    }
    ASSERT_TRUE(rig.bus.read32(0x20000100));
    EXPECT_EQ(rig.takePieces(), (Pieces{{0x20000100, 1, 2, 0x2}}));
}

// Without an IDAU every page is labelled 0; an IDAU that stops answering leaves the rest of a
// split access as one piece labelled 0 (the split never stalls).
TEST(LabellerIdauSecurity, NoAnswerMeansLabelZeroAndNoStall) {
    {
        Rig rig(false);
        Attributes a;
        a.userFlags = 0xFFFFFFFF;
        for (uint64_t address : {uint64_t(0x20000010), kBoundary - 6, uint64_t(0x20009000)}) {
            uint8_t data[8] = {};
            ASSERT_TRUE(rig.bus.read(address, 2, 2, data, a));
            EXPECT_EQ(rig.takePieces(), (Pieces{{address, 2, 2, 0x1}})) << std::hex << address;
        }
        EXPECT_EQ(rig.labeller.idauQueries(), 0u);
    }
    Rig rig;
    ASSERT_TRUE(rig.bus.read32(0x20004000));  // the page goes through the hook
    rig.takePieces();
    rig.refuseIdau = true;
    rig.idauSwitch->allBusMapChanging();
    uint8_t data[8] = {};
    ASSERT_TRUE(rig.bus.read(kBoundary - 4, 2, 2, data));
    EXPECT_EQ(rig.takePieces(), (Pieces{{kBoundary - 4, 2, 2, 0x0}}));
}

TEST(LabellerIdauSecurity, RecordAndPorts) {
    const ComponentDescription& d = Component__LabellerIdauSecurity::description;
    EXPECT_STREQ(d.version, "11.8.59");
    EXPECT_STREQ(d.text, "");
    const port_lists::ExpectedComponent* expected =
        port_lists::findPortList("LabellerIdauSecurity");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(port_lists::compareDescription(d, *expected), "");
}

}  // namespace labeller_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
