// The IDAU on a real bus: its parameter table, the regions it builds, the descriptors readers
// see, descriptor writes and what they announce and revoke.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/pv/mapper/IDAU.h"
#include "host/SKIVRecords.h"
#include "tests/checkpoint/MemoryStreams.h"
#include "tests/pv_bridge/BridgeBench.h"

namespace test_idau {

using bridgebench::FakeSimulation;
using bridgebench::Range;
using bridgebench::Reader;
using bridgebench::Writer;
using pv::IDAURegionDescriptor;
using pv::Tx_Result;
using Unit = pv::IDAU<256>;

// The four 64-bit words in the order a 32-byte descriptor has on the bus. read() and write() below
// copy this struct to and from the bus data as raw bytes, so the order of the fields is part of
// the test: base at offset 0, limit at 8, info at 16, spare at 24. A field added or moved here
// would shift what the comparisons see.
struct Descriptor {
    uint64_t base, limit, info, spare;
    bool operator==(const Descriptor& o) const {
        return base == o.base && limit == o.limit && info == o.info && spare == o.spare;
    }
};
// Lets a failed comparison print the words in hex instead of raw bytes. The test framework finds
// it by argument-dependent lookup, so it has to stay in the namespace of Descriptor.
std::ostream& operator<<(std::ostream& os, const Descriptor& d) {
    return os << std::hex << "{" << d.base << ", " << d.limit << ", " << d.info << ", " << d.spare
              << "}";
}

// What is connected to "invalidate_region".
struct ValueSink {
    // The port keeps a pointer to this object, so a sink must stay where it was built. A copied or
    // moved sink would still deliver into the old one.
    ValueSink() { port.setValue.bindMember<&ValueSink::setValue>(this); }
    void setValue(uint64_t v) { values.push_back(v); }
    tq::ValuePort64 port;
    std::vector<uint64_t> values;
};

// One configured region. The tests fill it by position, so the order enable, nsc, exempt, base,
// limit must not change without them.
struct Region {
    bool enable, nsc, exempt;
    uint32_t baddr, laddr;
};

struct IdauBench {
    // An explicit count wins over the number of regions, which lets a test ask for more than the
    // table holds. With neither given, NUM_IDAU_REGION is left out and the unit runs on its own
    // default.
    explicit IdauBench(const std::vector<Region>& regions = {}, const char* count = nullptr) {
        tq::Params params;
        if (count)
            params["NUM_IDAU_REGION"] = count;
        else if (!regions.empty())
            params["NUM_IDAU_REGION"] = std::to_string(regions.size());
        for (size_t i = 0; i < regions.size(); ++i) {
            const Region& r = regions[i];
            const uint32_t j = uint32_t(i);
            // The names come from the unit's own function, so bench and unit cannot disagree on
            // the spelling of a key. The flags are written as "1"/"0" and as "true"/"false", and
            // the region tests thereby use both forms.
            params[Unit::regionParameterName(j, ".ENABLE")] = r.enable ? "1" : "0";
            params[Unit::regionParameterName(j, ".NSC")] = r.nsc ? "true" : "false";
            params[Unit::regionParameterName(j, ".EXEMPT")] = r.exempt ? "1" : "0";
            params[Unit::regionParameterName(j, ".BADDR")] = std::to_string(r.baddr);
            params[Unit::regionParameterName(j, ".LADDR")] = std::to_string(r.laddr);
        }
        pv::IDAUFactory<256>* factory = pv::IDAU_GetFactory();
        // The bench takes over the new unit, and the factory is released at once: the unit does
        // not need it afterwards. The cast relies on this factory making the 256-region unit.
        unit.reset(static_cast<Unit*>(factory->instantiate("top.idau", &simulation, params)));
        factory->release();
        // The sink is a member and therefore already built when this body runs. From here on, each
        // announcement of a changed region ends up in sink.values.
        unit->invalidate_region().connectTo(&sink.port);
    }
    // The descriptor of the block that holds the address.
    Descriptor read(uint64_t address) {
        Reader r(&unit->pvbus_s());
        // The address is rounded down to its block, 0x12345678 to 0x12345660, because a read
        // copies from the matching offset inside the descriptor. Starting in mid-block would
        // return the words shifted. Four beats of eight bytes fetch exactly one descriptor.
        EXPECT_EQ(r.access(address & ~uint64_t(31), 4, 8), Tx_Result::OK);
        Descriptor d;
        std::memcpy(&d, r.data, sizeof d);
        return d;
    }
    // The region is described by the data alone, so one fixed address serves for each write. The
    // default shape, 4 beats of 8 bytes, is the 32 bytes a descriptor takes; other shapes are for
    // the test of refused writes.
    Tx_Result write(const Descriptor& d, uint32_t beats = 4, uint32_t width = 8) {
        Writer w(&unit->pvbus_s());
        std::memcpy(w.data, &d, sizeof d);
        return w.access(0x40, beats, width);
    }

    // Declared before the unit because the unit is made with a pointer to it. Members are
    // destroyed in reverse order, so the simulation is still there while the unit goes away.
    FakeSimulation simulation;
    std::unique_ptr<Unit> unit;
    ValueSink sink;
};

TEST(IDAU, TheParameterTableNamesEveryRegionField) {
    // One entry for the count and five for each of the 256 regions: 1 + 5 * 256 = 1281.
    EXPECT_EQ(Unit::parameterCount(), 1281u);
    const ksnapi::SKIVParameterInfo_t* t = Unit::parameterTable();
    for (uint32_t i = 0; i < 1281; ++i) ASSERT_EQ(t[i].id, i + 1);
    EXPECT_STREQ(t[0].name, "NUM_IDAU_REGION");
    EXPECT_STREQ(t[0].description, "Number of IDAU regions");
    EXPECT_EQ(t[0].maxValue, 256);
    EXPECT_STREQ(t[1].name, "IDAU_REGION0.ENABLE");
    EXPECT_STREQ(t[1].description,
                 "0 => IDAU region0 is S (absent if LADDR=0), 1 => NS or NSC or exempt.");
    EXPECT_EQ(t[1].dataType, uint32_t(ksnapi::SKIV_PARAM_BOOL));
    // A field's entry sits at 1 + 5 * region + field, with ENABLE, NSC, EXEMPT, BADDR and LADDR as
    // fields 0 to 4. LADDR of region 17 is thus at 1 + 85 + 4 = 90, written here as 5 + 5 * 17.
    const ksnapi::SKIVParameterInfo_t& laddr = t[5 + 5 * 17];
    EXPECT_STREQ(laddr.name, "IDAU_REGION17.LADDR");
    EXPECT_STREQ(laddr.description, "Limit address of IDAU region17");
    EXPECT_EQ(laddr.maxValue, 0xFFFFFFFF);
    EXPECT_STREQ(t[3 + 5 * 255].name, "IDAU_REGION255.EXEMPT");
    EXPECT_STREQ(t[3 + 5 * 255].description, "Mark IDAU region255 as exempt");
    EXPECT_STREQ(t[2].description, "Set NSC for IDAU region0");
    EXPECT_STREQ(t[4 + 5 * 100].description, "Base address of IDAU region100");
    // Every field's entry carries the name the unit reads it under, the rest of each text field
    // cleared, as a record made from the texts has it.
    const char* const fields[] = {".ENABLE", ".NSC", ".EXEMPT", ".BADDR", ".LADDR"};
    for (uint32_t i = 0; i < 256; ++i)
        for (uint32_t f = 0; f < 5; ++f) {
            const ksnapi::SKIVParameterInfo_t& e = t[1 + 5 * i + f];
            ASSERT_EQ(e.name, Unit::regionParameterName(i, fields[f])) << i << fields[f];
            const ksnapi::SKIVParameterInfo_t made(e.id, e.name, e.dataType, e.description,
                                                   e.isRunTime, e.minValue, e.maxValue,
                                                   e.defaultValue, e.defaultString);
            // The full array is compared, not just the text up to its terminator, so bytes left
            // behind the end of a shorter name would fail here although the string comparison
            // above passes.
            ASSERT_EQ(std::memcmp(made.name, e.name, sizeof e.name), 0) << i << fields[f];
            ASSERT_EQ(std::memcmp(made.description, e.description, sizeof e.description), 0)
                << i << fields[f];
        }

    pv::IDAUFactory<256>* factory = pv::IDAU_GetFactory();
    ASSERT_EQ(factory->getTargetInfoCount(), 1u);
    EXPECT_EQ(factory->getTargetInfo(0)->parameterCount, 1281u);
    factory->release();
}

TEST(IDAU, TheUnitReachesItsBridgeThroughItsOwnPorts) {
    IdauBench b;
    ASSERT_NE(b.unit->bridge(), nullptr);
    // The same bridge has two forms of name: a colon joins it to the unit in the subcomponent name
    // and the statistics, a dot in the component hierarchy.
    EXPECT_EQ(b.unit->subcomponentName("bus_bridge"), "top.idau:bus_bridge");
    EXPECT_EQ(b.unit->bridge()->statistics().getName(), "PVBusBridge-top.idau:bus_bridge");
    EXPECT_EQ(b.unit->bridge()->getHierarchicalName(), "top.idau.bus_bridge");
    EXPECT_EQ(b.unit->bridge()->minRangeToCache(), 4096u);
    // The unit hands out the bridge's port as its own, so an access at pvbus_s enters the bridge
    // with no hop in between.
    EXPECT_EQ(b.unit->findPort("pvbus_s"), &b.unit->bridge()->pvbus_s());
    EXPECT_NE(b.unit->findPort("invalidate_region"), nullptr);
}

TEST(IDAU, WithoutRegionsEveryAddressReadsTheWholeGap) {
    IdauBench b;
    // Gaps are not entered when the unit is built. The first read that hits none of the entries
    // adds one covering the free space around its address, as the size at the end shows.
    EXPECT_TRUE(b.unit->regionTable().empty());
    EXPECT_EQ(b.read(0x12345678), (Descriptor{0, 0xFFFFFFFF, 0, 0}));
    EXPECT_EQ(b.read(0xFFFFFFE0), (Descriptor{0, 0xFFFFFFFF, 0, 0}));
    // The second address, in the last block below 2^32, was answered from the entry the first read
    // made. A table that grew with each read would hold two.
    EXPECT_EQ(b.unit->regionTable().size(), 1u);
}

TEST(IDAU, ConfiguredRegionsCarryTheirLabels) {
    struct Case {
        Region region;
        uint64_t info;
    };
    // Comparing rows shows how the word is put together. An enabled region adds 0x200, or 0x400
    // instead when NSC is set: 0x300 against 0x500. EXEMPT adds 0x800 whether or not the region is
    // enabled: 0x500 becomes 0xD00 and 0x100 becomes 0x900. NSC on a region that is not enabled
    // changes nothing.
    const Case cases[] = {
        {{true, false, false, 0x10000000, 0x1FFFFFFF}, 0x300},
        {{true, true, false, 0x10000000, 0x1FFFFFFF}, 0x500},
        {{true, true, true, 0x10000000, 0x1FFFFFFF}, 0xD00},
        {{false, false, true, 0x10000000, 0x1FFFFFFF}, 0x900},
        {{false, true, false, 0x10000000, 0x1FFFFFFF}, 0x100},  // secure until enabled
        {{false, false, false, 0x10000000, 0x1FFFFFFF}, 0x100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.info);
        IdauBench b({c.region});
        // The first block, one in the middle and the last one, 0x1FFFFFE0 to 0x1FFFFFFF, so that
        // an error at either edge of the region shows.
        for (uint64_t a : {0x10000000ull, 0x17654321ull, 0x1FFFFFE0ull})
            EXPECT_EQ(b.read(a), (Descriptor{0x10000000, 0x1FFFFFFF, c.info, 0}));
        EXPECT_EQ(b.read(0x20000000), (Descriptor{0x20000000, 0xFFFFFFFF, 0, 0}));
    }
}

TEST(IDAU, AnAbsentRegionStillShadowsWhatItCovers) {
    // Region 0 has limit 0 and is absent, yet its bounds are widened to whole blocks: base 0x10
    // goes down to 0 and limit 0 up to 0x1F. Region 1 covers that block too, but the earlier entry
    // answers first.
    IdauBench b({{true, false, false, 0x10, 0x0}, {true, false, false, 0x0, 0xFFF}});
    EXPECT_EQ(b.read(0x0), (Descriptor{0, 0x1F, 0x200, 0}));
    // Region 1 reports its full configured range from 0, not just the part left visible behind
    // region 0. The 1 in the low digit of 0x301 is its index; the absent region's 0x200 lacks the
    // 0x100 that the present ones carry.
    EXPECT_EQ(b.read(0x20), (Descriptor{0, 0xFFF, 0x301, 0}));
}

TEST(IDAU, PartialAndLongReadsCopyDescriptorImages) {
    // Each region is exactly one block long, so neighbouring blocks give different descriptors and
    // a long read has to look up both.
    IdauBench b({{true, false, false, 0x1000, 0x101F}, {true, true, false, 0x1020, 0x103F}});
    Reader r(&b.unit->pvbus_s());
    ASSERT_EQ(r.access(0x1000 + 24, 1, 8), Tx_Result::OK);
    uint64_t v;
    std::memcpy(&v, r.data, 8);
    EXPECT_EQ(v, 0u);  // spare
    ASSERT_EQ(r.access(0x1000 + 8, 1, 8), Tx_Result::OK);
    std::memcpy(&v, r.data, 8);
    EXPECT_EQ(v, 0x101Fu);  // limit
    // Eight beats of eight bytes make 64 bytes, two blocks. The second half must come from region
    // 1, not from a repeat of the first descriptor or from memory behind it.
    ASSERT_EQ(r.access(0x1000, 8, 8), Tx_Result::OK);
    Descriptor two[2];
    std::memcpy(two, r.data, sizeof two);
    EXPECT_EQ(two[0], (Descriptor{0x1000, 0x101F, 0x300, 0}));
    EXPECT_EQ(two[1], (Descriptor{0x1020, 0x103F, 0x501, 0}));
    EXPECT_EQ(std::vector<uint8_t>(r.responses, r.responses + 8), std::vector<uint8_t>(8, 1));
}

TEST(IDAU, AWriteOfAnyOtherSizeThan32BytesAborts) {
    IdauBench b({{true, false, false, 0x1000, 0x1FFF}});
    // The shapes give 4, 16 and 64 bytes: less than a descriptor, half of one, and two. The last
    // shows that a longer write is refused as a whole instead of having its first 32 bytes taken.
    for (const auto& shape : {std::pair<uint32_t, uint32_t>{1, 4}, {2, 8}, {8, 8}}) {
        EXPECT_EQ(b.write({0x20000000, 0x2FFFFFFF, 0x300, 0}, shape.first, shape.second),
                  Tx_Result::ABORT);
    }
    // A refused write has no side effect: the one configured region is still alone in the table
    // and nothing was announced.
    EXPECT_EQ(b.unit->regionTable().size(), 1u);
    EXPECT_TRUE(b.sink.values.empty());
}

TEST(IDAU, AWrittenRegionIsInsertedAndAnnounced) {
    IdauBench b;
    // The bounds are widened to whole blocks, 0x20000005 down to 0x20000000 and 0x2FFFFFF0 up to
    // 0x2FFFFFFF. Info and spare are kept as written, with no label worked out for them.
    ASSERT_EQ(b.write({0x20000005, 0x2FFFFFF0, 0x12345, 0x77}), Tx_Result::OK);
    // The table was empty before the write and now holds two entries, the first of them empty.
    // Code that looks for a written region must therefore not expect it at index 0.
    ASSERT_EQ(b.unit->regionTable().size(), 2u);
    EXPECT_TRUE(b.unit->regionTable()[0].empty());
    ASSERT_EQ(b.sink.values.size(), 1u);
    // One value carries both bounds: the base in the upper 32 bits and the limit, after widening,
    // in the lower 32.
    EXPECT_EQ(b.sink.values[0], 0x200000002FFFFFFFull);
    // A gap reaches to its nearest neighbours, not over the full space: below the region it stops
    // at 0x1FFFFFFF, above it starts at 0x30000000.
    EXPECT_EQ(b.read(0x10), (Descriptor{0, 0x1FFFFFFF, 0, 0}));
    EXPECT_EQ(b.read(0x28000000), (Descriptor{0x20000000, 0x2FFFFFFF, 0x12345, 0x77}));
    EXPECT_EQ(b.read(0x30000000), (Descriptor{0x30000000, 0xFFFFFFFF, 0, 0}));
}

// A write that starts at address 0 or ends at the top empties the trimmed entry: nothing wraps
// around to shadow the new region or what lies beyond.
TEST(IDAU, WritesAtTheEndsOfTheSpaceDoNotWrap) {
    {
        IdauBench b({{false, false, false, 0x0, 0xFFFF}, {true, false, false, 0x10000, 0x1FFFF}});
        // The write covers both regions completely. For the one that starts at 0, an end cut to
        // base - 1 would be 0 - 1, which wraps to the highest address and would make the old entry
        // cover everything.
        ASSERT_EQ(b.write({0x0, 0x1FFFF, 0x500, 0}), Tx_Result::OK);
        EXPECT_EQ(b.read(0x100), (Descriptor{0, 0x1FFFF, 0x500, 0}));
        EXPECT_EQ(b.read(0x18000), (Descriptor{0, 0x1FFFF, 0x500, 0}));
        EXPECT_EQ(b.read(0x30000), (Descriptor{0x20000, 0xFFFFFFFF, 0, 0}));
    }
    {
        IdauBench b;
        // The opposite end: with a limit of all ones, limit + 1 wraps to 0, so a remainder above
        // the new region would start at 0 and hide the gap read below.
        ASSERT_EQ(b.write({0x80000000, ~uint64_t(0), 0x300, 0}), Tx_Result::OK);
        EXPECT_EQ(b.read(0x90000000), (Descriptor{0x80000000, ~uint64_t(0), 0x300, 0}));
        EXPECT_EQ(b.read(0x100), (Descriptor{0, 0x7FFFFFFF, 0, 0}));
    }
}

TEST(IDAU, AddressesAboveTheRegionSpaceAreAnsweredWithoutGrowingTheTable) {
    IdauBench b;
    // Everything from 2^32 up shares this one answer. It is given without an entry, so the table
    // stays empty however many such addresses are read.
    const Descriptor outside{0x100000000ull, ~uint64_t(0), 0, 0};
    EXPECT_EQ(b.read(0x100000040ull), outside);
    EXPECT_EQ(b.read(0x200000040ull), outside);
    EXPECT_TRUE(b.unit->regionTable().empty());
}

TEST(IDAU, ACountAboveTheTableIsLimitedToIt) {
    IdauBench b({}, "300");
    // No region was described, yet 256 entries exist: 300 is cut to the size of the table, and
    // regions without parameters of their own are entered too.
    EXPECT_EQ(b.unit->regionTable().size(), 256u);
}

// A master holding direct access to a descriptor whose answer a write changes loses it.
TEST(IDAU, AWriteRevokesTheDirectAccessToTheDescriptorsItChanges) {
    IdauBench b;
    Reader inside(&b.unit->pvbus_s()), outside(&b.unit->pvbus_s());
    // The access asks for 4 bytes but is granted the 32-byte block around them, since the
    // descriptor's answer is the same for that block. The grant is what the later write has to
    // take back.
    ASSERT_EQ(inside.access(0x20000100, 1, 4), Tx_Result::OK);
    EXPECT_EQ(inside.record.grantRange, Range(0x20000100, 0x2000011F));
    EXPECT_EQ(b.unit->bridge()->statistics().cCacheHitRead, 0u);  // 32 bytes are not cached
    ASSERT_EQ(b.write({0x20000000, 0x2FFFFFFF, 0x300, 0}), Tx_Result::OK);
    ASSERT_FALSE(inside.log.invalidated.empty());
    // The test asks that the revoked range contains the grant, not that it equals it, because a
    // write may revoke more than one master holds.
    EXPECT_TRUE(inside.log.invalidated[0].contains(Range(0x20000100, 0x2000011F)));
}

// Finds the unit's checkpoint interface as a host would, through the map of targets and then by
// name. Looking up a missing name in the map yields null, which is returned and must be checked.
// The cast rests on the interface name alone, so name and type have to be changed together.
cp::CheckpointInterface* checkpointOf(Unit& unit) {
    tq::SKIVMap map;
    unit.populateSKIVMap(map, "");
    ksnapi::CAInterface* target = map[unit.getName()];
    if (!target) return nullptr;
    return static_cast<cp::CheckpointInterface*>(
        target->ObtainInterface("CheckpointInterface0", 0, nullptr));
}

// The table is the unit's state: a restore brings back written regions and gaps alike, drops
// what came after the save, tells readers that every region may have changed and takes back
// direct access to the descriptors it replaces.
TEST(IDAU, ACheckpointKeepsTheWholeTable) {
    const std::vector<Region> regions = {{true, false, false, 0x00000000, 0x0FFFFFFF},
                                         {false, false, false, 0x10000000, 0x1FFFFFFF}};
    IdauBench b(regions);
    ASSERT_EQ(b.write({0x20000000, 0x2FFFFFFF, 0x12345, 0x77}), Tx_Result::OK);
    b.read(0x80000000);  // a gap entry
    // A copy, since the table itself goes on changing with later reads and writes.
    const std::deque<IDAURegionDescriptor> before = b.unit->regionTable();
    cp::CheckpointInterface* checkpoint = checkpointOf(*b.unit);
    ASSERT_NE(checkpoint, nullptr);
    cptest::MemoryStreams saved;
    ASSERT_TRUE(checkpoint->save(&saved));

    // Into a unit just configured, as a restored run starts.
    IdauBench fresh(regions);
    // In the fresh unit this block is still part of a gap, while the saved table has a written
    // region there. The restore thus changes what the holder may have read, and its access has to
    // be withdrawn.
    Reader holder(&fresh.unit->pvbus_s());
    ASSERT_EQ(holder.access(0x20000000, 1, 4), Tx_Result::OK);
    ASSERT_EQ(fresh.write({0x40000000, 0x4FFFFFFF, 0x300, 0}), Tx_Result::OK);
    // The write just above announced and revoked on its own account. Both records are emptied so
    // that what is found later came from the restore.
    fresh.sink.values.clear();
    holder.log.invalidated.clear();
    cp::CheckpointInterface* second = checkpointOf(*fresh.unit);
    ASSERT_NE(second, nullptr);
    ASSERT_TRUE(second->restore(&saved));
    ASSERT_EQ(fresh.unit->regionTable().size(), before.size());
    for (size_t i = 0; i < before.size(); ++i) {
        const IDAURegionDescriptor& r = fresh.unit->regionTable()[i];
        EXPECT_EQ((Descriptor{r.base, r.limit, r.info, r.spare}),
                  (Descriptor{before[i].base, before[i].limit, before[i].info, before[i].spare}))
            << i;
    }
    EXPECT_EQ(fresh.read(0x28000000), (Descriptor{0x20000000, 0x2FFFFFFF, 0x12345, 0x77}));
    EXPECT_EQ(fresh.read(0x48000000).info, 0u) << "the region written after the save is gone";
    // A single announcement covers the full region space: base 0 in the upper half, limit
    // 0xFFFFFFFF in the lower.
    EXPECT_EQ(fresh.sink.values, std::vector<uint64_t>{0xFFFFFFFFull});
    ASSERT_FALSE(holder.log.invalidated.empty());
    EXPECT_TRUE(holder.log.invalidated.back().contains(Range(0x20000000, 0x2000001F)));
}

// What a restore takes is what the table can hold: regions of whole 32-byte blocks anywhere in
// the 64-bit space (a written region may reach past the 32-bit region space, and what later
// writes trim of it stays there) and emptied entries. A region that starts or ends inside a
// block is damage, also one whose base lies above its limit: the restore is refused and the
// table left as it was.
TEST(IDAU, ARestoreTakesWhatTheTableCanHoldAndNothingElse) {
    IdauBench b;
    ASSERT_EQ(b.write({0x80000000, ~uint64_t(0), 0x300, 0}), Tx_Result::OK);
    // This write overlaps the start of the first region and cuts it to begin at the next block,
    // 0x10000001F + 1. The result is an entry wholly above the 32-bit space, which a restore has
    // to accept.
    ASSERT_EQ(b.write({0x70000000, 0x10000001F, 0x500, 0}), Tx_Result::OK);
    const std::deque<IDAURegionDescriptor> before = b.unit->regionTable();
    cptest::MemoryStreams saved;
    ASSERT_TRUE(checkpointOf(*b.unit)->save(&saved));
    // The first written region, trimmed to start at 2^32 + 32.
    ASSERT_EQ(before.size(), 3u);
    EXPECT_EQ(before[1].base, 0x100000020u);
    EXPECT_FALSE(before[1].empty());

    // The saved text holds decimal numbers. 1879048192 is 0x70000000, and 1879048200 lies 8 bytes
    // into that block. 4294967327 is 0x10000001F, the last byte of a block, and 4294967326 falls
    // one short of it. 8589934600 is 0x200000008, above the limit and inside a block.
    struct Case {
        const char* what;
        std::string from, to;  // replaced in the saved text; both empty: as saved
        bool restores;
    } const cases[] = {
        {"as saved", "", "", true},
        {"a base inside a block", "\"base\" : 1879048192", "\"base\" : 1879048200", false},
        {"a limit inside a block", "\"limit\" : 4294967327", "\"limit\" : 4294967326", false},
        {"a base above its limit, inside a block", "\"base\" : 1879048192", "\"base\" : 8589934600",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case edits its own copy; otherwise the damage of one case would carry over into the
        // next.
        cptest::MemoryStreams streams = saved;
        std::string& regions = streams.files["regions"];
        if (!c.from.empty()) {
            // Without this check a changed text format would leave nothing to replace, and the
            // case would no longer test damage.
            ASSERT_NE(regions.find(c.from), std::string::npos) << regions;
            regions.replace(regions.find(c.from), c.from.size(), c.to);
        }
        IdauBench fresh;
        // Gives the fresh unit a region the saved table lacks, so that a restored table and an
        // untouched one cannot be mistaken for each other.
        ASSERT_EQ(fresh.write({0x40000000, 0x4FFFFFFF, 0x300, 0}), Tx_Result::OK);
        const std::deque<IDAURegionDescriptor> was = fresh.unit->regionTable();
        EXPECT_EQ(checkpointOf(*fresh.unit)->restore(&streams), c.restores);
        // A refusal must be complete: the table is compared with its state just before the
        // restore, so entries taken over before the damage was noticed would fail here.
        const std::deque<IDAURegionDescriptor>& expected = c.restores ? before : was;
        const std::deque<IDAURegionDescriptor>& now = fresh.unit->regionTable();
        ASSERT_EQ(now.size(), expected.size());
        for (size_t i = 0; i < now.size(); ++i)
            EXPECT_EQ((Descriptor{now[i].base, now[i].limit, now[i].info, now[i].spare}),
                      (Descriptor{expected[i].base, expected[i].limit, expected[i].info,
                                  expected[i].spare}))
                << i;
    }
}

}  // namespace test_idau
