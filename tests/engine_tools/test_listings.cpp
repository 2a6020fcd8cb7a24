// The listings of instances, memory spaces and registers: exact layouts against golden files,
// the consistency checks of --check-regs, the failure reports, and where the text goes.
#include <gtest/gtest.h>

#include <iostream>

#include "ToolsBench.h"
#include "framework/skiv/SKIVAllUnsupported.h"
#include "tests/support/RunProgram.h"

using namespace toolstest;
using vov::EngineListings;

namespace {

// These two are the titles of the reports. The tests compare them in full, so they have to match
// what the listings use, letter for letter.
constexpr const char* kListRegister = "list register error";
constexpr const char* kListMemory = "list memory error";

// The path starts at the source directory, so the golden files are found whatever directory the
// test is run from.
std::string golden(const std::string& name) {
    return readFile(qntest::sourceDir() + "/tests/engine_tools/golden/" + name);
}

// The platform of the golden files: a top-level target without debug interface is dropped by
// the engine at init, so the table here holds what the engine keeps: a nameless top target,
// a core and a uart that has neither memory nor registers.
struct ListingsBench {
    ReportLog log;
    EngineDouble engine;
    EngineListings listings{engine};
    TestTarget top{""}, cpu0{"board.cpu0"};
    tq::SKIVBase uart{"board.uart0", nullptr};
    tq::SKIVBase dsp{"board.dsp", nullptr};  // memory views of every kind, no registers

    ListingsBench() {
        // The two spaces differ in every argument, including an empty description for the second,
        // so the golden file shows both forms of each column. Changing a value here means changing
        // memory.txt too.
        dsp.AddMemorySpace("vm", "virtual view", 0, 16, 0xFFFF, false, 2, 4, 1, 1);
        dsp.AddMemorySpace("odd", "", 1, 8, 0x7F, true, 7, 0, 0, 0);
        // A terminator in the first position makes the text empty, so the golden files cover a
        // target without a canonical memory description beside one that has it.
        top.targetFeatures().canonicalMemoryDescription[0] = '\0';
        copySKIVText(cpu0.targetFeatures().canonicalMemoryDescription, "QX-Mem");
        engine.addTarget("", &top, false, "Board");
        engine.addTarget("board.cpu0", &cpu0, true, "QXEv8M");
        engine.addTarget("board.uart0", &uart, false, "Uart");
        engine.addTarget("board.dsp", &dsp, false, "Dsp");
    }
    // Takes a pointer to one of the listing methods and returns what it wrote, so one helper
    // serves all three listings. The text goes to the given stream and not to a file or standard
    // output.
    template <class F>
    std::string run(F listing) {
        std::ostringstream out;
        (listings.*listing)(out);
        return out.str();
    }
};

TEST(EngineListings, LayoutsMatchTheGoldenFiles) {
    ListingsBench b;
    EXPECT_EQ(b.run(&EngineListings::listInstances), golden("instances.txt"));
    EXPECT_EQ(b.run(&EngineListings::listMemory), golden("memory.txt"));
    EXPECT_EQ(b.run(&EngineListings::listRegisters), golden("registers.txt"));
    EXPECT_TRUE(b.log.take().empty());

    // The checks find nothing to complain about in a consistent target and change nothing.
    b.listings.setCheckRegistersFile("");
    // The empty file name switched the checks on without naming a file. The listing is still
    // expected in the stream passed in, with exactly the same text as before.
    EXPECT_EQ(b.run(&EngineListings::listRegisters), golden("registers.txt"));
    EXPECT_TRUE(b.log.take().empty());
}

TEST(EngineListings, EmptyTablesGiveTheFrames) {
    ReportLog log;
    EngineDouble engine;
    EngineListings listings(engine);
    // One '#' and 94 dashes make a line of 95 characters. The tests build it from the count
    // instead of repeating the literal.
    const std::string separator = "#" + std::string(94, '-') + "\n";
    std::ostringstream instances, memory, registers;
    listings.listInstances(instances);
    listings.listMemory(memory);
    listings.listRegisters(registers);
    EXPECT_EQ(instances.str(),
              "# Instances:\n# Instance id: instance name (SW: y/n, component, "
              "type, version) : description\n" +
                  separator + separator);
    EXPECT_EQ(memory.str(),
              "## Memory space 'name' (id, DWARF id, canonical id) "
              "[minAddress..maxAdress], MAU in bits, flags, endianness : "
              "description\n" +
                  separator + separator);
    // The register listing has no heading, so an empty one is just the two separators.
    EXPECT_EQ(registers.str(), separator + separator);
}

// A target whose register and memory answers are chosen by the test.
struct OddTarget : SKIVAllUnsupported {
    // The constructor builds four groups, so this default makes the target contradict itself.
    // Tests that want no report about the group count set it to 4.
    uint32_t announcedGroups = 3;
    std::vector<SKIVRegGroup_t> groups;
    std::vector<SKIVRegInfo_t> registers;
    std::vector<uint32_t> members;  // of every compound register
    bool failFeatures = false, failSpaces = false, failCompound = false, dwarf = false;
    uint32_t announcedSpaces = 0, returnedSpaces = 0;
    // Each of these is the index at which a request for a single entry misbehaves. No index equals
    // -1, so that value switches the misbehaviour off.
    int changeOnSingleGroup = -1, failSingleGroup = -1, changeOnSingleRegister = -1;
    SKIVTargetFeatures_t features;

    OddTarget() {
        for (uint32_t i = 0; i < 4; ++i) {
            SKIVRegGroup_t g;
            g.groupID = i;
            copySKIVText(g.name, ("G" + std::to_string(i)).c_str());
            copySKIVText(g.description, "group");
            // Only G0 claims registers. This has to agree with SKIVRegGetMap, which returns
            // registers for group 0 and for all groups together and none for the others.
            g.numRegsInGroup = i == 0 ? 2 : 0;
            groups.push_back(g);
        }
        SKIVRegInfo_t c;
        copySKIVText(c.name, "C");
        c.regNumber = 7;
        c.bitsWide = 16;
        // The kind comes with a member count, and the 2 matches the two ids put into members
        // below.
        c.details = {SKIV_REGTYPE_Compound, 2};
        registers.push_back(c);
        // F starts as a copy of C, so whatever is not overwritten here is the same in both
        // registers.
        SKIVRegInfo_t f = c;
        copySKIVText(f.name, "F");
        f.regNumber = 8;
        f.bitsWide = 4;
        f.details = {SKIV_REGTYPE_Simple, 0};
        registers.push_back(f);
        // Id 8 is the register F, while no register has id 9. Listing the members of C therefore
        // meets an unknown one unless a test changes this.
        members = {8, 9};
    }
    CAInterface* ObtainInterface(if_name_t name, if_rev_t, if_rev_t*) override {
        return std::strcmp(name, "ksnapi.SKIV2") == 0 ? this : nullptr;
    }
    SKIVReturn_t SKIVXfaceGetFeatures(SKIVTargetFeatures_t* out) override {
        if (failFeatures) return SKIV_STATUS_GeneralError;
        *out = features;
        // The announced counts are written over the copy, so setting them in features has no
        // effect. Tests have to use announcedGroups and announcedSpaces.
        out->nrRegisterGroups = announcedGroups;
        out->nrMemSpaces = announcedSpaces;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVRegGetGroups(uint32_t start, uint32_t desired, uint32_t* actual,
                                  SKIVRegGroup_t* out) override {
        // Only a request for exactly one group can fail here. The request for all groups at once
        // succeeds, so the listing itself goes on and the separate check meets the failure.
        if (desired == 1 && static_cast<int>(start) == failSingleGroup) return 5;
        uint32_t n = 0;
        for (uint32_t i = start; i < groups.size() && n < desired; ++i, ++n) out[n] = groups[i];
        // The entry is altered after it was copied out, so the stored group stays as it was and
        // only the answer to a single request differs from the answer to a request for all.
        if (desired == 1 && static_cast<int>(start) == changeOnSingleGroup) out[0].isPseudo = true;
        *actual = n;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVRegGetMap(uint32_t group, uint32_t start, uint32_t desired, uint32_t* actual,
                               SKIVRegInfo_t* out) override {
        uint32_t n = 0;
        if (group == 0 || group == SKIV_REG_ALLGROUPS)
            for (uint32_t i = start; i < registers.size() && n < desired; ++i, ++n)
                out[n] = registers[i];
        // The group is not looked at, so the altered description turns up both for all registers
        // and for G0, and one setting leads to two reports.
        if (desired == 1 && static_cast<int>(start) == changeOnSingleRegister)
            copySKIVText(out[0].description, "changed");
        *actual = n;
        return SKIV_STATUS_OK;
    }
    // The register id is ignored: every compound register gets the same member list.
    SKIVReturn_t SKIVRegGetCompound(uint32_t, uint32_t start, uint32_t desired, uint32_t* actual,
                                    uint32_t* out) override {
        if (failCompound) return SKIV_STATUS_GeneralError;
        uint32_t n = 0;
        for (uint32_t i = start; i < members.size() && n < desired; ++i, ++n) out[n] = members[i];
        *actual = n;
        return SKIV_STATUS_OK;
    }
    SKIVReturn_t SKIVMemGetSpaces(uint32_t, uint32_t desired, uint32_t* actual,
                                  SKIVMemSpaceInfo_t* out) override {
        if (failSpaces) return SKIV_STATUS_GeneralError;
        // At most the desired number of entries is filled in, but the count handed back is
        // returnedSpaces. A test can therefore make it disagree with the announced number without
        // writing past the caller's array.
        for (uint32_t i = 0; i < std::min(desired, returnedSpaces); ++i) {
            out[i].memSpaceId = i;
            copySKIVText(out[i].memSpaceName, "m");
            // The ids start at 0x10, so the first two spaces show as DWARF=16 and DWARF=17 and
            // cannot be confused with the space ids 0 and 1.
            if (dwarf) out[i].dwarfMemSpaceId = 0x10 + i;
        }
        *actual = returnedSpaces;
        return SKIV_STATUS_OK;
    }
};

TEST(EngineListings, MemoryIdsShowTheDwarfIdWhenThereIsOne) {
    ReportLog log;
    EngineDouble engine;
    OddTarget odd;
    odd.announcedSpaces = odd.returnedSpaces = 2;
    odd.dwarf = true;
    // This text appears in the brackets of canonical(C) in the expected lines.
    copySKIVText(odd.features.canonicalMemoryDescription, "C");
    engine.addTarget("odd", &odd, false, "Odd");
    EngineListings listings(engine);
    std::ostringstream out;
    listings.listMemory(out);
    const std::string text = out.str();
    // The expected piece runs across both spaces and stops before the address range of the second,
    // so it checks their order and that nothing stands between them.
    EXPECT_NE(
        text.find("# Instance odd\n## Memory space 'm' (id=0 DWARF=16 canonical(C)=0) [0x0..0x0], "
                  "0 bit MAU,  , arch defined endian, fixed invariance: \n"
                  "## Memory space 'm' (id=1 DWARF=17 canonical(C)=0) "),
        std::string::npos)
        << text;
    EXPECT_TRUE(log.take().empty());
}

TEST(EngineListings, RegisterCountsAndChecksAreReportedAndTheListingGoesOn) {
    ReportLog log;
    EngineDouble engine;
    OddTarget odd;
    engine.addTarget("odd", &odd, false, "Odd");
    EngineListings listings(engine);
    listings.setCheckRegistersFile("");
    // The three faults sit at different indexes: the single answer for group 1 differs, the one
    // for group 2 fails, and the one for register 1, which is F, differs. Each report can so be
    // traced to its cause by the index in its text.
    odd.changeOnSingleGroup = 1;
    odd.failSingleGroup = 2;
    odd.changeOnSingleRegister = 1;
    std::ostringstream out;
    listings.listRegisters(out);
    const std::string separator = "#" + std::string(94, '-') + "\n";
    // Four groups where three were announced: all four are listed. The member 9 of C is
    // unknown; F, printed below C, is not printed again on its own.
    const std::string c =
        "## Register C" + std::string(30, ' ') + "(   7id,  16bit, RW,   0lsb, Compound) \n";
    // A member is indented by 4 more spaces and padded by 4 fewer, 26 instead of 30, so its
    // bracket starts in the same column as that of a register at the top level.
    const std::string f =
        "##     Register F" + std::string(26, ' ') + "(   8id,   4bit, RW,   0lsb,   Simple) \n";
    auto group = [](int id, int regs) {
        return "## Register Group 'G" + std::to_string(id) + "' (groupID=" + std::to_string(id) +
               ", numRegs=" + std::to_string(regs) + ", isPseudo=0, description='group')\n";
    };
    // The faults leave no trace in the listing itself. G1 to G3 have no registers, so their
    // headings follow one another directly.
    EXPECT_EQ(out.str(),
              separator + "# Instance odd (Odd)\n" + "## targetFeatures.nrRegisterGroups=3\n" +
                  "## All registers (groupId=SKIV_REG_ALLGROUPS, numRegs=2)\n" + c + f +
                  group(0, 2) + c + f + group(1, 0) + group(2, 0) + group(3, 0) + separator);
    const std::string notFound = "Fatal error: Register with id 9 not found (in compound reg)\n";
    // The order follows the work: first the group count and the single groups, then the registers
    // of all groups, then those of G0. The last two passes each give an inconsistent entry and the
    // unknown member 9. The group id -1 is SKIV_REG_ALLGROUPS printed as a signed number.
    EXPECT_EQ(
        log.take(),
        (std::vector<Report>{
            error(kListRegister,
                  "Failed to get register group info from instance 'odd': "
                  "SKIVRegGetGroups() reported '4' register groups while '3' is "
                  "expected \n"),
            error(kListRegister,
                  "SKIVRegGetGroups(index=1, 1) is inconsistent with getting all groups at once\n"),
            error(kListRegister, "SKIVRegGetGroups(index=2, 1) failed status 5\n"),
            error(kListRegister,
                  "SKIVRegGetMap(groupID=-1, index=1, 1) is inconsistent with "
                  "getting all reg infos at once\n"),
            error(kListRegister, notFound),
            error(kListRegister,
                  "SKIVRegGetMap(groupID=0, index=1, 1) is inconsistent with "
                  "getting all reg infos at once\n"),
            error(kListRegister, notFound),
        }));
}

TEST(EngineListings, CompoundMembersListedBeforeTheirCompound) {
    ReportLog log;
    EngineDouble engine;
    OddTarget odd;
    // The count now agrees with the four groups, and the single member 8 with a count of 1 exists,
    // so the log has to stay empty.
    odd.announcedGroups = 4;
    std::swap(odd.registers[0], odd.registers[1]);  // F before C
    odd.members = {8};
    // After the swap, index 1 is C, whose member count has to follow the shortened list.
    odd.registers[1].details.count = 1;
    engine.addTarget("odd", &odd, false, "Odd");
    EngineListings listings(engine);
    std::ostringstream out;
    listings.listRegisters(out);
    const std::string text = out.str();
    const std::string top = "## Register F                              (   8id";
    const std::string indented = "##     Register F                          (   8id";
    // In the all-registers group: at the top and below C; in G0, listed later: below C only.
    const size_t g0 = text.find("## Register Group 'G0'");
    ASSERT_NE(g0, std::string::npos);
    // The first match in the whole text and the last one before G0 are the same place, so F stands
    // at the top level just once there. If it were missing, both would be npos, and the next check
    // would fail.
    EXPECT_EQ(text.find(top), text.rfind(top, g0)) << text;
    EXPECT_LT(text.find(top), g0);
    EXPECT_EQ(text.find(top, g0), std::string::npos) << text;
    EXPECT_NE(text.find(indented, g0), std::string::npos) << text;
    EXPECT_TRUE(log.take().empty());
}

// Each case damages a new target in one way and expects exactly one report, with the listing cut
// off at that target.
TEST(EngineListings, FailuresEndTheListingWithoutItsClosingLine) {
    const std::string separator = "#" + std::string(94, '-') + "\n";
    struct Case {
        const char* name;
        // Applied to a target that is built anew for each case, so a fault set for one case does
        // not reach the next.
        std::function<void(OddTarget&)> prepare;
        void (EngineListings::*listing)(std::ostream&);
        Report report;
    };
    const std::vector<Case> cases = {
        {"register features", [](OddTarget& t) { t.failFeatures = true; },
         &EngineListings::listRegisters,
         error(kListRegister, "Failed to get register info from instance 'odd'\n")},
        {"memory features", [](OddTarget& t) { t.failFeatures = true; },
         &EngineListings::listMemory,
         error(kListMemory, "Fatal error: Failed to get memory info from instance 'odd'")},
        {"memory spaces",
         [](OddTarget& t) {
             t.announcedSpaces = 1;
             t.failSpaces = true;
         },
         &EngineListings::listMemory,
         error(kListMemory, "Fatal error: Failed to get memory info from instance 'odd'")},
        {"memory space count",
         [](OddTarget& t) {
             // Two spaces are announced and one is returned. The call itself succeeds, so only the
             // comparison of the counts can notice it.
             t.announcedSpaces = 2;
             t.returnedSpaces = 1;
         },
         &EngineListings::listMemory,
         error(kListMemory,
               "Fatal error: Failed to get memory info from instance 'odd': "
               "SKIVMemGetSpaces() reported '1' memory spaces while '2' is "
               "expected \n")},
    };
    for (const Case& c : cases) {
        ReportLog log;
        EngineDouble engine;
        OddTarget odd, after;
        // The second target is in order and comes after the damaged one. Its name missing from the
        // output shows that the listing stopped and did not just skip an instance.
        after.announcedSpaces = after.returnedSpaces = 1;
        c.prepare(odd);
        engine.addTarget("odd", &odd, false, "Odd");
        engine.addTarget("after", &after, false, "After");
        EngineListings listings(engine);
        std::ostringstream out;
        (listings.*c.listing)(out);
        EXPECT_EQ(log.take(), std::vector<Report>{c.report}) << c.name;
        EXPECT_EQ(out.str().find("after"), std::string::npos) << c.name;
        // Only the opening separator (of the register listing, or below the memory header).
        const std::string text = out.str();
        // A listing that runs to its end has two separators, as the empty tables above show, so a
        // count of 1 means that the closing one was not written.
        size_t separators = 0;
        for (size_t at = text.find(separator); at != std::string::npos;
             at = text.find(separator, at + 1))
            ++separators;
        EXPECT_EQ(separators, 1u) << c.name << ": " << text;
    }
    // A failing compound lookup leaves the register's members out and goes on.
    ReportLog log;
    EngineDouble engine;
    OddTarget odd;
    // With the group count in agreement, the only reports left are those of the failing lookup.
    odd.announcedGroups = 4;
    odd.failCompound = true;
    engine.addTarget("odd", &odd, false, "Odd");
    EngineListings listings(engine);
    std::ostringstream out;
    listings.listRegisters(out);
    EXPECT_EQ(out.str().find("##     Register"), std::string::npos);
    // C is listed twice, once among all registers and once in G0, so the failing lookup is
    // reported twice.
    EXPECT_EQ(log.take(),
              (std::vector<Report>{
                  error(kListRegister, "Failed to get register map info from instance 'odd'"),
                  error(kListRegister, "Failed to get register map info from instance 'odd'"),
              }));
}

TEST(EngineListings, ListingsSharingOneOutputFileAllReachIt) {
    ScratchDir dir;
    ListingsBench b;
    const std::string file = dir / "listing.txt";
    // The old text has to disappear, yet the three listings must not erase each other. The first
    // one to use the file empties it and the later ones add to it.
    writeFile(file, "stale text\n");
    b.listings.setListInstancesFile(file);
    b.listings.setListMemoryFile(file);
    b.listings.setListRegistersFile(file);
    EXPECT_TRUE(b.listings.listingRequested());
    b.listings.produceListings();
    // The order in the file is fixed as instances, memory, registers, whatever file they share.
    EXPECT_EQ(readFile(file),
              golden("instances.txt") + golden("memory.txt") + golden("registers.txt"));
    EXPECT_TRUE(b.log.take().empty());

    // A second run starts the file afresh.
    EngineListings again(b.engine);
    // This object is new and has only the memory listing requested, so the text of the first run
    // has to be gone from the file afterwards.
    again.setListMemoryFile(file);
    again.produceListings();
    EXPECT_EQ(readFile(file), golden("memory.txt"));
}

TEST(EngineListings, AnUnopenableFileSkipsOnlyItsListing) {
    ScratchDir dir;
    ListingsBench b;
    // The directory in this path does not exist, so the file cannot be created.
    const std::string bad = dir / "missing/listing.txt";
    b.listings.setListInstancesFile(bad);
    b.listings.setListMemoryFile(dir / "memory.txt");
    b.listings.setCheckRegistersFile(bad);
    EXPECT_TRUE(b.listings.checkRegistersRequested());
    // No file was set for the register listing itself: asking for the checks also asks for the
    // listing.
    EXPECT_TRUE(b.listings.listRegistersRequested());
    // Standard output is captured to show that a listing whose file cannot be opened is dropped
    // and not printed there instead.
    testing::internal::CaptureStdout();
    b.listings.produceListings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(readFile(dir / "memory.txt"), golden("memory.txt"));
    // Two listings fail with a report each. The memory listing, which comes between them, has
    // still been written in full.
    EXPECT_EQ(b.log.take(),
              (std::vector<Report>{
                  error("list instance error", "Fatal Error: Failed to open output stream " + bad),
                  error(kListRegister, "Fatal Error: Failed to open output stream " + bad),
              }));
}

TEST(EngineListings, WithoutFileTheListingGoesToStandardOutput) {
    ListingsBench b;
    // Until a listing has been asked for, nothing is requested. The empty name set next is a
    // request all the same, and its text goes to standard output.
    EXPECT_FALSE(b.listings.listingRequested());
    b.listings.setListInstancesFile("");
    // The capture has to start before the listings are produced. Reading the captured text also
    // ends the capture.
    testing::internal::CaptureStdout();
    b.listings.produceListings();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), golden("instances.txt"));
}

}  // namespace
