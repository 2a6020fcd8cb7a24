// The top made by its factory, with the real core-model library beside the test program: its
// children in order, what it hands them, the attribution regions, and its description.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "framework/checkpoint/CheckpointInterface.h"
#include "framework/pv/mapper/IDAU.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/tq/clock/ClockFactories.h"
#include "framework/tq/component/SimulationSingleton.h"
#include "host/SKIV.h"
#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"
#include "tests/board/BoardBench.h"
#include "tests/board/TopBench.h"
#include "tests/checkpoint/MemoryStreams.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace top_test {

using boardbench::Board;
using boardbench::Params;
using topbench::MasterOf;
using topbench::Top;

// Bits of an attribution answer: 8 valid, 9 non-secure, 10 non-secure callable, 11 exempt;
// 7:0 the region.
constexpr uint64_t kValid = 1u << 8, kNonSecure = 1u << 9, kCallable = 1u << 10, kExempt = 1u << 11;
// Masks an answer down to its four flags (0xF00), so the flags can be compared apart from the
// region number in the low byte.
constexpr uint64_t kFlags = kValid | kNonSecure | kCallable | kExempt;

// The top's own connections: every row finds both its ends, and each processor's attribution
// requests reach the attribution unit with the top's regions.
TEST(KDR_TQB2_QXEv8M_QKT, ItsConnections) {
    // No parameters are given, so the regions looked up below are the top's defaults.
    Top t;
    ASSERT_NE(t.made, nullptr);
    EXPECT_EQ(t.said.find("not made"), std::string::npos) << t.said;
    // Comes before any traffic: the tests here that send accesses through a processor's port
    // initialise the top first.
    t.made->init();
    for (const char* cpu : {"cpu0", "cpu1"}) {
        SCOPED_TRACE(cpu);
        // Sends through the processor's own port, so the request takes the connection under test
        // instead of calling the attribution unit directly.
        MasterOf attribution(t.child(cpu), "idau");
        ASSERT_NE(attribution.generator, nullptr);
        // The answer fills four words: the first is the region's start, the second its end and the
        // third the flags with the region number.
        uint64_t words[4] = {};
        ASSERT_TRUE(attribution.generator->readBurst(0x10000000, words, 3, 4, false, nullptr));
        EXPECT_EQ(words[0], 0x10000000u);
        // 0x10000000 is the start of region 1, so the low byte of the third word must be 1. The
        // flags are left to the region table test further down.
        EXPECT_EQ(words[2] & 0xFF, 1u) << std::hex << words[2];
    }
}

// The debug access port's two access ports reach the two processors' debug slaves: each reads
// its own processor's view (the vector-table register of its system space) and the shared bus.
TEST(KDR_TQB2_QXEv8M_QKT, EachDebugAccessPortReachesItsProcessor) {
    // Chosen to differ from cpu0's default table at 0x10000000; with equal tables the two reads
    // below could not tell the processors apart.
    constexpr uint32_t kCpu1Table = 0x10002000;
    // Parameters are given as text, here in decimal: 0x10002000 is passed as "268443648".
    Top t(Params{{"cpu1.INITVTOR_S", std::to_string(kCpu1Table)}});
    ASSERT_NE(t.made, nullptr);
    t.made->init();
    // INITVTOR_S takes effect at reset, so the vector-table registers are read after it.
    t.made->reset(0);
    auto* dap = dynamic_cast<tq::Component*>(t.child("dap"));
    ASSERT_NE(dap, nullptr);
    // The component enters its interfaces in the map under its own name, since the prefix is
    // empty. The interface asked for below comes back untyped, so the cast has to match the name
    // in the request.
    tq::SKIVMap map;
    dap->populateSKIVMap(map, "");
    ksnapi::CAInterface* entry = map[dap->getName()];
    ASSERT_NE(entry, nullptr);
    auto* skiv = static_cast<ksnapi::SKIV*>(entry->ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    ASSERT_NE(skiv, nullptr);
    // Reads one unit of four bytes, with the memory space choosing the access port. The checks
    // inside are EXPECT and not ASSERT because an ASSERT returns without a value, which a lambda
    // that returns the word cannot do.
    auto read = [&](uint32_t space, uint64_t address) {
        ksnapi::SKIVAddrComplete_t at;
        at.location.spaceId = space;
        at.location.addr = address;
        uint8_t bytes[4] = {};
        uint32_t done = 0;
        EXPECT_EQ(skiv->SKIVMemRead(at, 1, 4, bytes, &done, 0), ksnapi::SKIV_STATUS_OK);
        EXPECT_EQ(done, 1u);
        // Puts the bytes together with the lowest address as the least significant: 01 EE FF C0
        // gives 0xC0FFEE01. The top byte is widened to unsigned first, because 0xC0 shifted left
        // by 24 does not fit in a signed int.
        return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | uint32_t(bytes[3]) << 24;
    };
    // The vector table offset register lies in the processor's private system space, so the same
    // address gives a different answer through each access port.
    constexpr uint64_t kVtor = 0xE000ED08;
    EXPECT_EQ(read(0, kVtor), 0x10000000u) << "AP0: cpu0";
    EXPECT_EQ(read(1, kVtor), kCpu1Table) << "AP1: cpu1";
    MasterOf bus(t.child("cpu0"), "pvbus_m");
    ASSERT_NE(bus.generator, nullptr);
    // Sets the attributes that the write below carries: master 0, secure and privileged.
    bus.generator->setMasterId(0);
    bus.generator->setNonSecure(false);
    bus.generator->setPrivileged(true);
    ASSERT_TRUE(bus.generator->write32(0x10000100, 0xC0FFEE01));
    // One word written through cpu0's bus port is read back through both access ports. Together
    // with the differing register values above, this shows private system space and shared memory
    // side by side.
    EXPECT_EQ(read(0, 0x10000100), 0xC0FFEE01u);
    EXPECT_EQ(read(1, 0x10000100), 0xC0FFEE01u);
}

// The attribution a run has made is part of its checkpoint: a region written through one
// processor's attribution port in one top is what the other top's processors read after its
// restore (platform type 2, the subsystem in use).
TEST(KDR_TQB2_QXEv8M_QKT, ACheckpointKeepsTheAttribution) {
    // Finds the attribution unit's checkpoint interface by the same route as the debug interface
    // above, and gives null when a step fails, which the callers assert on.
    auto checkpointOf = [](Top& t) -> cp::CheckpointInterface* {
        auto* idau = dynamic_cast<tq::Component*>(t.child("idau"));
        if (!idau) return nullptr;
        tq::SKIVMap map;
        idau->populateSKIVMap(map, "");
        ksnapi::CAInterface* target = map[idau->getName()];
        return target ? static_cast<cp::CheckpointInterface*>(
                            target->ObtainInterface("CheckpointInterface0", 0, nullptr))
                      : nullptr;
    };
    // Looks an address up through the named processor's port and returns start, end and info,
    // dropping the fourth word. Without a generator it records a failure and returns three zeros,
    // so the comparison in the caller fails instead of the test crashing.
    auto regionAt = [](Top& t, const char* cpu, uint64_t address) {
        MasterOf attribution(t.child(cpu), "idau");
        uint64_t words[4] = {};
        EXPECT_NE(attribution.generator, nullptr);
        if (attribution.generator) {
            EXPECT_TRUE(attribution.generator->readBurst(address, words, 3, 4, false, nullptr));
        }
        return std::vector<uint64_t>(words, words + 3);
    };
    const Params type2 = {{"kdr_tqb2.platform_type", "2"}};
    // Start, end (the last address included) and info: 0x100 for valid, 0x400 for callable and
    // 0x14 for region 20 make 0x514.
    const std::vector<uint64_t> written = {0x28000000, 0x2800FFFF, kValid | kCallable | 20};
    // Declared outside the block so that the saved data outlives the first top.
    cptest::MemoryStreams saved;
    {
        // This top is gone at the end of the block, before the second is made, so the streams are
        // what carries its state across.
        Top first(type2);
        ASSERT_NE(first.made, nullptr);
        first.made->init();
        first.made->reset(0);
        MasterOf attribution(first.child("cpu0"), "idau");
        ASSERT_NE(attribution.generator, nullptr);
        // The burst goes to address 0, yet the region is found at 0x28000100 below: the range
        // comes from the descriptor's own words, not from the address written to.
        const uint64_t descriptor[4] = {written[0], written[1], written[2], 0};
        ASSERT_TRUE(attribution.generator->writeBurst(0, descriptor, 3, 4, false, nullptr));
        // Written through cpu0 and read through cpu1, which shows that both processors ask the
        // same unit.
        EXPECT_EQ(regionAt(first, "cpu1", 0x28000100), written);
        cp::CheckpointInterface* checkpoint = checkpointOf(first);
        ASSERT_NE(checkpoint, nullptr);
        ASSERT_TRUE(checkpoint->save(&saved));
    }
    Top second(type2);
    ASSERT_NE(second.made, nullptr);
    second.made->init();
    second.made->reset(0);
    // Before the restore the address still falls in the configured region that starts at
    // 0x20000000, so the new top did not begin with the written one.
    EXPECT_EQ(regionAt(second, "cpu0", 0x28000100)[0], 0x20000000u) << "the configured region";
    cp::CheckpointInterface* checkpoint = checkpointOf(second);
    ASSERT_NE(checkpoint, nullptr);
    ASSERT_TRUE(checkpoint->restore(&saved));
    for (const char* cpu : {"cpu0", "cpu1"}) {
        EXPECT_EQ(regionAt(second, cpu, 0x28000100), written) << cpu;
        // 0x28010000 is the first address after the written region's end. Its answer starts there
        // and not at 0x20000000: the written region cuts the configured one, and a lookup reports
        // the piece that is left around the address.
        EXPECT_EQ(regionAt(second, cpu, 0x28010000)[0], 0x28010000u) << cpu;
    }
}

// The processors' peripheral port ends in the warning memory: an access is refused (or, with
// the memory told by a debugger not to abort, read as zero, which shows the access got there).
// The memory's warning travels up the control ports' message net to whatever receives the
// top's messages: here nothing does, so nothing is printed (the program's engine prints it:
// tests/board_firmware's BoardPeripheralPort).
TEST(KDR_TQB2_QXEv8M_QKT, PeripheralPortAccessesEndInTheWarningMemory) {
    // One setting of the memory's abort_on_reads, with the result the processor's read should then
    // have.
    struct Case {
        const char* what;
        int64_t abortOnReads;
        bool answered;
    };
    const Case cases[] = {{"aborting", 1, false}, {"reading as zero", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Top t;
        ASSERT_NE(t.made, nullptr);
        t.made->init();
        GeneratedComponent& memory = t.generated("aborting_warning_memory");
        // A local copy, because the write takes a pointer to a value that may be changed and the
        // case is const.
        int64_t abortOnReads = c.abortOnReads;
        // The flag is changed by id on the finished memory, after init(). Given as a parameter of
        // the top, it would be overwritten by the top's own value of 1.
        ASSERT_EQ(memory.parameter_write_func(memory.parameterIdFromName("abort_on_reads"),
                                              &abortOnReads),
                  ksnapi::SKIV_STATUS_OK);
        for (const char* cpu : {"cpu0", "cpu1"}) {
            SCOPED_TRACE(cpu);
            MasterOf peripheral(t.child(cpu), "ahbp_m");
            ASSERT_NE(peripheral.generator, nullptr);
            // Starts at a value other than zero, so a zero afterwards must have come from the
            // memory.
            uint32_t word = 0xDEADBEEF;
            // Output is captured around the one access and collected straight after it. Google
            // Test allows a single capture of a stream at a time, so each round must end its own
            // before the next begins.
            testing::internal::CaptureStdout();
            testing::internal::CaptureStderr();
            const bool answered = peripheral.generator->read32(0xE0040000, &word);
            const std::string said =
                testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr();
            EXPECT_EQ(answered, c.answered);
            // The word is checked after an answered read alone, since a refused one promises
            // nothing about it.
            if (c.answered) {
                EXPECT_EQ(word, 0u);
            }
            EXPECT_EQ(said, "");
        }
    }
}

// Makes the top with and without user values and follows them to the places they reach: the names
// of the children, the parameters the children ended up with, and the flags of the attribution
// regions.
TEST(KDR_TQB2_QXEv8M_QKT, ChildrenAndWhatTheyAreGiven) {
    struct Case {
        const char* what;
        Params given;
        // The values expected in the board. nsc0 and nsc1 also decide the flags expected for
        // regions 1 and 3 below.
        bool nsc0, nsc1, gatingDisabled;
    };
    // In the second case the top's NSC_CFG_0 of true has to win over the false given to the board
    // under kdr_tqb2, while DISABLE_GATING, which the top does not govern, passes through. The
    // bools are given once as "true" and once as "1".
    const Case cases[] = {
        {"nothing given", {}, false, false, false},
        {"both callable, the board's own values overwritten or passed",
         {{"NSC_CFG_0", "true"},
          {"NSC_CFG_1", "1"},
          {"kdr_tqb2.NSC_CFG_0", "false"},
          {"kdr_tqb2.cpu_name", "mine"},
          {"kdr_tqb2.DISABLE_GATING", "true"},
          {"idau.IDAU_REGION0.ENABLE", "false"},
          {"aborting_warning_memory.warning", "other"}},
         true,
         true,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Top t(c.given);
        ASSERT_NE(t.made, nullptr);
        std::vector<std::string> names;
        for (tq::ComponentBase* child : t.made->getChildren()) names.push_back(child->getName());
        // The root clock appears among the children made, although the factory's description
        // further down has no entry for it.
        EXPECT_EQ(names, (std::vector<std::string>{"cpu0", "cpu1", "kdr_tqb2", "idau", "dap",
                                                   "masterclock", "clk25Mhz", "clk25khz",
                                                   "aborting_warning_memory"}));
        GeneratedComponent& board = t.generated("kdr_tqb2");
        // Expected in both cases, so the "mine" given in the second is overwritten.
        EXPECT_EQ(t.text("kdr_tqb2", "cpu_name"), "QXEv8M TQB2");
        EXPECT_EQ(Board::parameterOf(board, "NSC_CFG_0"), c.nsc0);
        EXPECT_EQ(Board::parameterOf(board, "NSC_CFG_1"), c.nsc1);
        // With nothing given this is false, although the board's own table has true as the
        // default: the top supplies a default of its own.
        EXPECT_EQ(Board::parameterOf(board, "DISABLE_GATING"), c.gatingDisabled);
        EXPECT_EQ(t.text("aborting_warning_memory", "warning"),
                  "Attempted to access unmapped AHBP");
        for (const char* flag :
             {"warn_on_reads", "warn_on_writes", "abort_on_reads", "abort_on_writes"})
            EXPECT_EQ(Board::parameterOf(t.generated("aborting_warning_memory"), flag), 1) << flag;

        // The cast is to a reference, so a child of another type throws and ends the test instead
        // of leaving a null to check. The table is read without init(), because the regions are in
        // place once the top is made.
        auto& idau = dynamic_cast<pv::IDAU<256>&>(*t.child("idau"));
        EXPECT_EQ(idau.regionTable().size(), 18u);
        // One address to look up, with the region number and the flags expected for it. The
        // addresses include edges: 0xF00FFFFF is still in region 16 and 0xF0100000 is already in
        // region 15.
        struct Region {
            uint64_t address;
            uint64_t region;
            uint64_t flags;
        } const regions[] = {
            {0x00000000, 0, kValid | kNonSecure},
            // Windows 1 and 3 are non-secure callable only when the top's setting enables
            // them; otherwise they stay secure.
            {0x10000000, 1, kValid | (c.nsc0 ? kCallable : 0)},
            {0x2FFFFFFF, 2, kValid | kNonSecure},
            {0x3FFFFFFF, 3, kValid | (c.nsc1 ? kCallable : 0)},
            {0x50000000, 5, kValid},
            {0xE0100000, 14, kValid | kNonSecure},
            {0xF0000000, 16, kValid | kNonSecure | kExempt},
            {0xF00FFFFF, 16, kValid | kNonSecure | kExempt},
            {0xF0100000, 15, kValid},
        };
        // The number and the flags share one word and are checked apart. For 0xF0000000 the low
        // byte is 16 and the flags are 0x100 + 0x200 + 0x800 = 0xB00. Region 0 must be valid in
        // the second case too, where the user tried to disable it.
        for (const Region& r : regions) {
            const uint64_t info = idau.findRegion(r.address).info;
            EXPECT_EQ(info & 0xFF, r.region) << std::hex << r.address;
            EXPECT_EQ(info & kFlags, r.flags) << std::hex << r.address;
        }
    }
}

// Searches an entry's parameters by name and gives null when there is none, which the tests below
// use to show that a parameter is hidden. The result points into the entry's own list.
const ksnapi::SKIVParameterInfo_t* findParameter(const tq::TargetInfoEntry& e,
                                                 const std::string& name) {
    for (uint32_t i = 0; i < e.parameterCount; ++i)
        if (name == e.parameters[i].name) return &e.parameters[i];
    return nullptr;
}

// What the top's factory lists: its own entry, then its children's through its filters, the
// board's own children's entries under kdr_tqb2.
TEST(KDR_TQB2_QXEv8M_QKT, Description) {
    // The entries are used through pointers and references for the whole test, so the factory is
    // released at its very end.
    tq::ComponentFactory* factory = KDR_TQB2_QXEv8M_QKT_GetFactory();
    // The map gives access by name but sorts its keys, so the order of listing is kept in a
    // separate vector.
    std::map<std::string, const tq::TargetInfoEntry*> byName;
    std::vector<std::string> order;
    for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i) {
        const tq::TargetInfoEntry* e = factory->getTargetInfo(i);
        byName[e->instanceName] = e;
        order.push_back(e->instanceName);
    }
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ(order[0], "");
    EXPECT_EQ(order[1], "cpu0");
    EXPECT_EQ(order[2], "cpu1");
    EXPECT_EQ(order[3], "kdr_tqb2");
    // The board's children follow the board directly, ahead of the top's next own child: the
    // listing finishes one child's subtree before it moves on.
    EXPECT_EQ(order[4], "kdr_tqb2.tqb2_audio");

    const tq::TargetInfoEntry& own = *byName.at("");
    // Must hold before the two names are read by index.
    ASSERT_EQ(own.parameterCount, 2u);
    EXPECT_STREQ(own.parameters[0].name, "NSC_CFG_0");
    EXPECT_STREQ(own.parameters[1].name, "NSC_CFG_1");
    EXPECT_STREQ(own.targetInfo->targetName, "KDR_TQB2_QXEv8M_QKT");
    EXPECT_STREQ(own.targetInfo->version, "1.0");

    for (const char* cpu : {"cpu0", "cpu1"}) {
        const tq::TargetInfoEntry& e = *byName.at(cpu);
        const ksnapi::SKIVParameterInfo_t* vtor = findParameter(e, "INITVTOR_S");
        ASSERT_NE(vtor, nullptr) << cpu;
        EXPECT_EQ(vtor->defaultValue, 0x10000000) << cpu;
        // The low seven bits of the limit are clear, in keeping with a vector table aligned to 128
        // bytes.
        EXPECT_EQ(vtor->maxValue, 0xFFFFFF80) << cpu;
        EXPECT_STREQ(vtor->description, "Secure vector-table offset at reset");
        EXPECT_NE(findParameter(e, "INITVTOR_NS"), nullptr) << cpu;
        // These two are kept out of the listing, so a user of the top is not offered them.
        EXPECT_EQ(findParameter(e, "NUM_IRQ"), nullptr) << cpu;
        EXPECT_EQ(findParameter(e, "master_id"), nullptr) << cpu;
    }
    const tq::TargetInfoEntry& board = *byName.at("kdr_tqb2");
    // The board lists twenty parameters by itself; the three that the top sets, checked below, are
    // taken out, which leaves 17.
    EXPECT_EQ(board.parameterCount, 17u);
    const ksnapi::SKIVParameterInfo_t* gating = findParameter(board, "DISABLE_GATING");
    ASSERT_NE(gating, nullptr);
    EXPECT_EQ(gating->id, 0x10000006u);
    // The id is the one from the board's own table, but the default text is changed from "true" to
    // "false", so the listing agrees with the value the board gets when nothing is given.
    EXPECT_STREQ(gating->defaultString, "false");
    for (const char* gone : {"NSC_CFG_0", "NSC_CFG_1", "cpu_name"})
        EXPECT_EQ(findParameter(board, gone), nullptr) << gone;
    EXPECT_NE(findParameter(board, "platform_type"), nullptr);

    const tq::TargetInfoEntry& idau = *byName.at("idau");
    const ksnapi::SKIVParameterInfo_t* regions = findParameter(idau, "NUM_IDAU_REGION");
    ASSERT_NE(regions, nullptr);
    // The number of regions remains listed, with the top's 18 as its default, while the settings
    // of the single regions are gone.
    EXPECT_EQ(regions->defaultValue, 18);
    EXPECT_EQ(findParameter(idau, "IDAU_REGION0.ENABLE"), nullptr);
    EXPECT_EQ(findParameter(idau, "IDAU_REGION16.EXEMPT"), nullptr);

    // Entries two levels down, filtered by the board's children: kept by the top's factory
    // after the children's factories are gone.
    const tq::TargetInfoEntry& ktx = *byName.at("kdr_tqb2.ktx700");
    // Hidden because the board passes its own platform_type down, whereas has_crypto remains open
    // to the user.
    EXPECT_EQ(findParameter(ktx, "platform_type"), nullptr);
    EXPECT_NE(findParameter(ktx, "has_crypto"), nullptr);
    // The filtering and naming go on below the board's children: this is a child of the board's
    // panel, with its full path as the name.
    const tq::TargetInfoEntry& idler = *byName.at("kdr_tqb2.tqb2_visualisation.idler");
    const ksnapi::SKIVParameterInfo_t* delay = findParameter(idler, "delay_ms");
    ASSERT_NE(delay, nullptr);
    EXPECT_EQ(delay->defaultValue, 50);
    const tq::TargetInfoEntry& stub = *byName.at("kdr_tqb2.stub0");
    // The fill values, which the board holds at 0, are hidden, and the stub's size is still
    // offered.
    EXPECT_EQ(findParameter(stub, "fill1"), nullptr);
    EXPECT_NE(findParameter(stub, "size"), nullptr);

    // The top's own children in creation order; the root clock's factory describes nothing,
    // so it adds no entry of its own.
    std::vector<std::string> direct;
    // A name without a dot is a direct child. The top's own empty name passes the test as well and
    // so heads the expected list.
    for (const std::string& name : order)
        if (name.find('.') == std::string::npos) direct.push_back(name);
    EXPECT_EQ(direct,
              (std::vector<std::string>{"", "cpu0", "cpu1", "kdr_tqb2", "idau", "dap", "clk25Mhz",
                                        "clk25khz", "aborting_warning_memory"}));
    // A second factory, fetched here to show why the root clock is absent above, and released
    // separately from the top's.
    tq::ComponentFactory* clock = tq::MasterClock_GetFactory();
    EXPECT_EQ(clock->getTargetInfoCount(), 0u);
    clock->release();
    // The dividers and the warning memory lose every parameter the top fixes.
    for (const char* divider : {"clk25Mhz", "clk25khz"})
        for (const char* fixed : {"mul", "div"})
            EXPECT_EQ(findParameter(*byName.at(divider), fixed), nullptr) << divider << fixed;
    for (const char* fixed :
         {"abort_on_reads", "abort_on_writes", "warn_on_reads", "warn_on_writes", "warning"})
        EXPECT_EQ(findParameter(*byName.at("aborting_warning_memory"), fixed), nullptr) << fixed;
    // No entry lists the closing record of a definition list.
    for (const auto& [name, e] : byName)
        for (uint32_t i = 0; i < e->parameterCount; ++i)
            EXPECT_STRNE(e->parameters[i].name, "") << name << " " << i;
    // Comes last because byName and the references taken from it refer to entries obtained from
    // this factory.
    factory->release();
}

// The component properties of the board and the top: those their tables give, every other
// key empty.
TEST(KDR_TQB2_QXEv8M_QKT, PropertiesOfTheBoardAndTheTop) {
    // The properties that have the same value for the board and the top; both maps below start as
    // copies of this one.
    const std::map<std::string, std::string> common = {
        {"default_view", "auto"},
        {"deprecated", "0"},
        {"dso_safe", "1"},
        {"executes_software", "0"},
        {"expose_extern_sub_component_skiv", "1"},
        {"has_skiv", "1"},
        {"has_implicit_clk_in", "1"},
        {"hidden", "0"},
        {"is_single_stepped", "0"},
        {"resources_are_public", "0"},
    };
    std::map<std::string, std::string> board = common, top = common;
    // insert() leaves a key that is already present unchanged, so a value that should differ from
    // the common one must be assigned instead. The keys added here are all new.
    board.insert({{"component_name", "KDR_TQB2"},
                  {"component_type", "System"},
                  {"description", "TQB2 DUT"},
                  {"version", "11.8.59"}});
    top.insert({{"component_name", "KDR_TQB2_QXEv8M_QKT"}, {"version", "1.0"}});
    // Keys that must read as empty for both components. A property given a value later has to move
    // from here to one of the maps.
    const std::vector<std::string> empty = {"debugger_name",
                                            "debugger_start_command",
                                            "documentation_file",
                                            "factory_namespace",
                                            "hwversion",
                                            "icon_file",
                                            "ip_provider",
                                            "loadfile_extension",
                                            "mtdomains",
                                            "mtdomains_tool_config",
                                            "package",
                                            "small_icon_file",
                                            "variant"};
    Top t;
    ASSERT_NE(t.made, nullptr);
    // Pairs a component with its expected properties by pointer, so the top and the maps must stay
    // in place while the cases are used.
    struct Case {
        const char* what;
        GeneratedComponent* component;
        const std::map<std::string, std::string>* values;
    } const cases[] = {{"board", &t.generated("kdr_tqb2"), &board}, {"top", t.made.get(), &top}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& [key, value] : *c.values)
            EXPECT_EQ(c.component->getProperty(key), value) << key;
        for (const std::string& key : empty) EXPECT_EQ(c.component->getProperty(key), "") << key;
    }
    // Checked for the top alone, because the board does have a type and a description.
    for (const char* key : {"component_type", "description"})
        EXPECT_EQ(t.made->getProperty(key), "") << key;
}

// Parameter access by id knows the top's two flags; every other id, and every text access,
// is refused with the class's own message.
TEST(KDR_TQB2_QXEv8M_QKT, ParameterAccessById) {
    Top t;
    ASSERT_NE(t.made, nullptr);
    GeneratedComponent& top = *t.made;
    // The same variable carries values in and out, so it is set again before a read whose result
    // matters.
    int64_t value = 1;
    EXPECT_EQ(top.parameter_write_func(0x10000001, &value), ksnapi::SKIV_STATUS_OK);
    // The member itself is checked, so the write is confirmed without relying on the read
    // function.
    EXPECT_TRUE(t.made->NSC_CFG_1);
    // Set to 7 so that the 1 expected after the read must come from the flag.
    value = 7;
    EXPECT_EQ(top.parameter_read_func(0x10000001, &value), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value, 1);
    // The first flag still reads 0, so the write to the second did not touch it.
    EXPECT_EQ(top.parameter_read_func(0x10000000, &value), ksnapi::SKIV_STATUS_OK);
    EXPECT_EQ(value, 0);
    // A known id with a null pointer gives status 3, while an unknown id below gives status 1.
    EXPECT_EQ(static_cast<int>(top.parameter_read_func(0x10000000, nullptr)), 3);
    EXPECT_EQ(static_cast<int>(top.parameter_write_func(0x10000000, nullptr)), 3);

    // Passed to both text calls and compared at the end, to show that a refused read leaves the
    // caller's string alone.
    std::string text = "kept";
    testing::internal::CaptureStdout();
    // The first id after the two flags, 0x10000000 and 0x10000001.
    EXPECT_EQ(static_cast<int>(top.parameter_read_func(0x10000002, &value)), 1);
    EXPECT_EQ(static_cast<int>(top.parameter_write_func(0x10000002, &value)), 1);
    // The text calls use ids that are valid for the integer calls and are still refused, because
    // the top has no text parameters.
    EXPECT_EQ(static_cast<int>(top.parameter_read_string_func(0x10000000, text)), 1);
    EXPECT_EQ(static_cast<int>(top.parameter_write_string_func(0x10000001, text)), 1);
    const std::string said = testing::internal::GetCapturedStdout();
    const std::string cls = "error: Component__KDR_TQB2_QXEv8M_QKT::";
    // Four lines in the order of the four refused calls. Each names the function that refused and
    // gives the id in hexadecimal, so the text also shows which call printed what.
    EXPECT_EQ(said, cls + "parameter_read_func: undefined parameter id '0x10000002'\n" + cls +
                        "parameter_write_func: undefined parameter id '0x10000002'\n" + cls +
                        "parameter_read_string_func: undefined parameter id '0x10000000'\n" + cls +
                        "parameter_write_string_func: undefined parameter id '0x10000001'\n");
    // The flags still hold what the one accepted write left, so the refused writes changed
    // nothing.
    EXPECT_TRUE(t.made->NSC_CFG_1);
    EXPECT_FALSE(t.made->NSC_CFG_0);
    EXPECT_EQ(text, "kept");
}

}  // namespace top_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
