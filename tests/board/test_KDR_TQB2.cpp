// The board made by its factory: its children in order with the values it hands them, its own
// parameters, its ports and its five own behaviours.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "framework/tq/port/Signal.h"
#include "tests/board/BoardBench.h"
#include "tests/generated_ports/PortLists.h"
#include "tests/support/Recorded.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace board_test {

using boardbench::Board;
using boardbench::Params;
using State = tq::Signal::State;

// The names are read from the description's child table once, on the first call, and kept in a
// function-local static, so later callers share one vector. A position in it doubles as the
// child's index: the reset test below passes the same index to childControlPort().
const std::vector<std::string>& childNames() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const ChildSpec& c : Component__KDR_TQB2::description.childTable)
            out.push_back(c.name);
        return out;
    }();
    return names;
}

// The child table is the board's one list of its children: their order (which the checkpoint
// streams, the listings and the life cycle follow) and which of them take values through a
// filter are the recorded file's; the board makes exactly the table's children, in its order.
TEST(KDR_TQB2, ChildrenAsRecorded) {
    // The table is flattened to one line of text per child, the name followed by " filtered" where
    // makeFilter is set, so that a moved child, a renamed one and a filter gained or lost all
    // change the text compared with the recorded file.
    std::string table;
    for (const ChildSpec& c : Component__KDR_TQB2::description.childTable)
        table += std::string(c.name) + (c.makeFilter != nullptr ? " filtered" : "") + "\n";
    EXPECT_TRUE(qntest::matchesRecorded("board_children.txt", table));

    // A board made with no parameters given; comparing the whole vectors catches a missing or
    // extra child as well as a wrong order.
    Board b;
    ASSERT_NE(b.made, nullptr);
    std::vector<std::string> made;
    for (const auto* child : b->getChildren()) made.push_back(child->getName());
    EXPECT_EQ(made, childNames());
}

// The board's own entry: its twenty parameters in table order, as its factory publishes them.
TEST(KDR_TQB2, OwnParameterTable) {
    // String and bool rows are expected to carry the full int64 span as their limits, while the
    // integer rows have real ranges.
    constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
    constexpr uint32_t S = ksnapi::SKIV_PARAM_STRING, B = ksnapi::SKIV_PARAM_BOOL,
                       I = ksnapi::SKIV_PARAM_INT;
    // Builds the description shared by the eight mask rows: mask("AHB", 2) ends in "on the
    // AHBNSPPCEXP2 and AHBPPPCEXP2 buses".
    auto mask = [](const char* bus, int n) {
        return std::string("Disables support for individual bits on the ") + bus + "NSPPCEXP" +
               std::to_string(n) + " and " + bus + "PPPCEXP" + std::to_string(n) + " buses";
    };
    // The expected form of one published parameter. defaultText is kept beside defaultValue
    // because the text fixes its own base and width: 0x02000000 must be published as "0x02000000",
    // not in decimal.
    struct Row {
        uint32_t id;
        std::string name;
        uint32_t type;
        int64_t min, max, defaultValue;
        std::string defaultText, description;
    };
    // Rows are compared by position, so their order is part of the expectation. The ids do not
    // ascend: DISABLE_GATING (0x10000006) follows extra_psram_size (0x10000060). A parameter added
    // to the board needs its row at the same place here, and the count of 20 below raised.
    const Row rows[] = {
        {0x10000007, "cpu_name", S, kMin, kMax, 0, "",
         "CPU name to be displayed in the CLCD window title"},
        {0x1000005A, "SCC_ID.AN", I, 0, 4095, 0, "0x0",
         "SCC_ID[15:4], Primary part number i.e. Application Note number"},
        {0x1000005B, "SCC_ID.Variant", I, 0, 15, 0, "0x0",
         "SCC_ID[23:20], X in the FGPA version 'rXpY'"},
        {0x1000005C, "SCC_ID.Revision", I, 0, 15, 1, "0x1",
         "SCC_ID[3:0], Y in the FGPA version 'rXpY'"},
        {0x1000005D, "qubis_systemcontrol.cpu0wait", B, kMin, kMax, 0, "false",
         "Whether to hold cpu0 in reset at boot"},
        {0x1000005E, "qubis_systemcontrol.cpu1wait", B, kMin, kMax, 1, "true",
         "Whether to hold cpu1 in reset at boot"},
        {0x1000005F, "platform_type", I, 0, 3, 0, "0",
         "0:Original TQB2 ; 1:Wexmar (cut-down KTX-700) ; 2:Full KTX-700; 3:PELTA"},
        {0x10000060, "extra_psram_size", I, 0, 0x5F000000, 0x02000000, "0x02000000",
         "Size of extra PSRAM RAM for QUBIS,KTX-700 and  PELTA"},
        {0x10000006, "DISABLE_GATING", B, kMin, kMax, 1, "true", "Disable Memory gating logic"},
        {0x10000000, "NSC_CFG_0", B, kMin, kMax, 0, "false",
         "Whether 0x10000000..0x1FFFFFFF is non-secure-callable"},
        {0x10000001, "NSC_CFG_1", B, kMin, kMax, 0, "false",
         "Whether 0x30000000..0x3FFFFFFF is non-secure-callable"},
        {0x10000061, "APBPPCEXP_DIS0", I, 0, 0xFFFF, 0, "0x0000", mask("APB", 0)},
        {0x10000062, "APBPPCEXP_DIS1", I, 0, 0xFFFF, 0, "0x0000", mask("APB", 1)},
        {0x10000063, "APBPPCEXP_DIS2", I, 0, 0xFFFF, 0, "0x0000", mask("APB", 2)},
        {0x10000064, "APBPPCEXP_DIS3", I, 0, 0xFFFF, 0, "0x0000", mask("APB", 3)},
        {0x10000065, "AHBPPCEXP_DIS0", I, 0, 0xFFFF, 0, "0x0000", mask("AHB", 0)},
        {0x10000066, "AHBPPCEXP_DIS1", I, 0, 0xFFFF, 0, "0x0000", mask("AHB", 1)},
        {0x10000067, "AHBPPCEXP_DIS2", I, 0, 0xFFFF, 0, "0x0000", mask("AHB", 2)},
        {0x10000068, "AHBPPCEXP_DIS3", I, 0, 0xFFFF, 0, "0x0000", mask("AHB", 3)},
        {0x10000069, "GPIO_test_enable", B, kMin, kMax, 0, "false", "Enable GPIO connection test"},
    };
    // Entry 0 is the board itself, under an empty instance name. The entry is held by reference,
    // so the factory is released after the last comparison.
    tq::ComponentFactory* factory = KDR_TQB2_GetFactory();
    const tq::TargetInfoEntry& own = *factory->getTargetInfo(0);
    EXPECT_EQ(own.instanceName, "");
    EXPECT_STREQ(own.targetInfo->targetName, "KDR_TQB2");
    EXPECT_STREQ(own.targetInfo->version, "11.8.59");
    EXPECT_STREQ(own.targetInfo->description, "TQB2 DUT");
    EXPECT_STREQ(own.targetInfo->componentType, "System");
    EXPECT_EQ(own.targetInfo->numberOfParameters, 20u);
    // This has to stop the test on a mismatch, because the loop below indexes own.parameters by
    // the number of rows.
    ASSERT_EQ(own.parameterCount, std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        const Row& want = rows[i];
        const ksnapi::SKIVParameterInfo_t& got = own.parameters[i];
        // Adds the parameter's name to the failures below, which would otherwise show bare values.
        SCOPED_TRACE(want.name);
        EXPECT_EQ(got.id, want.id);
        EXPECT_EQ(got.name, want.name);
        EXPECT_EQ(got.dataType, want.type);
        EXPECT_EQ(got.isRunTime, 0);
        EXPECT_EQ(got.minValue, want.min);
        EXPECT_EQ(got.maxValue, want.max);
        EXPECT_EQ(got.defaultValue, want.defaultValue);
        EXPECT_EQ(got.defaultString, want.defaultText);
        EXPECT_EQ(got.description, want.description);
    }
    factory->release();
}

// What the board hands its governed children, by the board's parameters.
TEST(KDR_TQB2, ValuesHandedToTheChildren) {
    // What one set of board parameters should lead to in the children. The results are written out
    // as values instead of being computed, so the rules are not repeated in the test.
    struct Case {
        const char* what;
        Params given;
        int64_t platformType;
        bool gatingDisabled;      // ktx700, the secure block, the other controllers
        // Kept apart from gatingDisabled because it also depends on the platform type: with
        // DISABLE_GATING false it stays true at type 0 and becomes false at type 2.
        bool boardMpcGating;      // tqb2_mpc_qubis_ssram1's DISABLE_GATING
        // The complement of the board's AHBPPCEXP_DIS0 within 16 bits: mask 5 clears bits 0 and 2
        // of 0xFFFF, which leaves 0xFFFA.
        int64_t ahb0PortsEnable;  // PORTx_ENABLE of ahb_ppc_qubis_expansion0
        // 2 in the cases at platform type 0, and 0 in those at types 2 and 3.
        int64_t sToNs;            // the security modifiers' behaviour_s_to_ns
    };
    const Case cases[] = {
        {"nothing given", {}, 0, true, true, 0xFFFF, 2},
        {"type 2 with gating",
         {{"platform_type", "2"}, {"DISABLE_GATING", "false"}},
         2,
         false,
         false,
         0xFFFF,
         0},
        {"type 0 with gating", {{"DISABLE_GATING", "false"}}, 0, false, true, 0xFFFF, 2},
        {"one AHB mask", {{"AHBPPCEXP_DIS0", "5"}}, 0, true, true, 0xFFFA, 2},
        {"type 7, clamped to 3", {{"platform_type", "7"}}, 3, true, true, 0xFFFF, 0},
    };
    // Values are given when a board is made, so each case makes its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Board b(c.given);
        ASSERT_NE(b.made, nullptr);
        // The board's own value comes first: in the last case the 7 has already been limited to 3
        // here, and the three children below must receive that 3, not the 7 given.
        EXPECT_EQ(Board::parameterOf(*b, "platform_type"), c.platformType);
        for (const char* name : {"ktx700", "tqb2_secure_control_register_block", "signal_router"})
            EXPECT_EQ(b.parameter(name, "platform_type"), c.platformType) << name;
        for (const char* name : {"ktx700", "tqb2_secure_control_register_block", "mpc_qubis_ssram1",
                                 "mpc_qubis_ssram2", "mpc_qubis_ssram3", "ahb_ppc_qubis_expansion0",
                                 "ahb_ppc_qubis_expansion1", "apb_ppc_qubis_expansion0",
                                 "apb_ppc_qubis_expansion1", "apb_ppc_qubis_expansion2"})
            EXPECT_EQ(b.parameter(name, "DISABLE_GATING"), c.gatingDisabled) << name;
        EXPECT_EQ(b.parameter("tqb2_mpc_qubis_ssram1", "DISABLE_GATING"), c.boardMpcGating);
        EXPECT_EQ(b.parameter("ahb_ppc_qubis_expansion0", "PORTx_ENABLE"), c.ahb0PortsEnable);
        // The ktx700 child takes the mask itself, where the controller above takes its complement.
        // For the AHB mask case this is 0xFFFF ^ 0xFFFA = 5.
        EXPECT_EQ(b.parameter("ktx700", "AHBPPCEXP_DIS0"), 0xFFFF ^ c.ahb0PortsEnable);
        // Their masks are left at 0 in all the cases, so the full 0xFFFF also shows that
        // AHBPPCEXP_DIS0 reaches expansion0 without spilling over to its neighbours.
        for (const char* name : {"ahb_ppc_qubis_expansion1", "apb_ppc_qubis_expansion0",
                                 "apb_ppc_qubis_expansion1", "apb_ppc_qubis_expansion2"})
            EXPECT_EQ(b.parameter(name, "PORTx_ENABLE"), 0xFFFF) << name;
        for (const char* name : {"dma0_securitymodifier", "dma1_securitymodifier",
                                 "dma2_securitymodifier", "dma3_securitymodifier"}) {
            EXPECT_EQ(b.parameter(name, "behaviour_s_to_ns"), c.sToNs) << name;
            EXPECT_EQ(b.parameter(name, "behaviour_ns_to_s"), 0) << name;
        }
        // No case gives the values from here on, so what arrives is the board's defaults: cpu1wait
        // is true and cpu0wait false, as in the parameter table above.
        EXPECT_EQ(b.parameter("ktx700", "NSC_CFG_0"), 0);
        EXPECT_EQ(b.parameter("ktx700", "NSC_CFG_1"), 0);
        EXPECT_EQ(b.parameter("ktx700", "qubis_systemcontrol.cpu0wait"), 0);
        EXPECT_EQ(b.parameter("ktx700", "qubis_systemcontrol.cpu1wait"), 1);
        for (const char* mask : {"APBPPCEXP_DIS0", "APBPPCEXP_DIS3", "AHBPPCEXP_DIS3"})
            EXPECT_EQ(b.parameter("ktx700", mask), 0) << mask;
        // The limits differ between the four controllers and depend on none of the parameters
        // varied here, while BLK_CFG and GATE_RESP are the same for all four.
        struct Blocks {
            const char* mpc;
            int64_t max;
        } const blocks[] = {{"tqb2_mpc_qubis_ssram1", 1023},
                            {"mpc_qubis_ssram1", 1023},
                            {"mpc_qubis_ssram2", 255},
                            {"mpc_qubis_ssram3", 255}};
        for (const Blocks& m : blocks) {
            EXPECT_EQ(b.parameter(m.mpc, "BLK_CFG"), 3) << m.mpc;
            EXPECT_EQ(b.parameter(m.mpc, "BLK_MAX"), m.max) << m.mpc;
            EXPECT_EQ(b.parameter(m.mpc, "GATE_RESP"), 0) << m.mpc;
        }
    }
}

// A user's values for children: those the board governs are overwritten, the rest pass.
TEST(KDR_TQB2, UserValuesForChildren) {
    // A name prefixed with a child's name is meant for that child. A dot alone does not make it
    // so: SCC_ID.AN and SCC_ID.Revision are the board's own parameters.
    Board b({{"ktx700.platform_type", "2"},
             {"ktx700.has_crypto", "true"},
             {"UART0.out_file", "uart0.txt"},
             {"dma1_securitymodifier.behaviour_ns_to_s", "2"},
             {"dma1_securitymodifier.behaviour_s_to_ns", "1"},
             {"stub0.fill1", "0x1234"},
             {"tqb2_visualisation.cpu_name", "mine"},
             {"cpu_name", "board cpu"},
             {"extra_psram_size", "0x60000000"},
             {"SCC_ID.Revision", "16"},
             {"SCC_ID.AN", "0x123"}});
    ASSERT_NE(b.made, nullptr);
    // The user's 2 gives way to the board's own platform_type, which was not given and is
    // therefore 0.
    EXPECT_EQ(b.parameter("ktx700", "platform_type"), 0);
    EXPECT_EQ(b.parameter("ktx700", "has_crypto"), 1);
    EXPECT_EQ(b.text("UART0", "out_file"), "uart0.txt");
    // Governing works by parameter, not by child: this modifier keeps the user's behaviour_ns_to_s
    // of 2, while its behaviour_s_to_ns of 1 is replaced by the 2 that belongs to platform type 0.
    EXPECT_EQ(b.parameter("dma1_securitymodifier", "behaviour_ns_to_s"), 2);
    EXPECT_EQ(b.parameter("dma1_securitymodifier", "behaviour_s_to_ns"), 2);
    // The user's 0x1234 is overwritten: both fill values are held at 0.
    EXPECT_EQ(b.parameter("stub0", "fill1"), 0);
    EXPECT_EQ(b.parameter("stub0", "fill2"), 0);
    EXPECT_EQ(b.text("tqb2_visualisation", "cpu_name"), "board cpu");
    // Integers beyond their range are pulled back to the nearest limit instead of being refused:
    // 0x60000000 becomes 0x5F000000, and a revision of 16 becomes 15.
    EXPECT_EQ(Board::parameterOf(*b, "extra_psram_size"), 0x5F000000);
    EXPECT_EQ(Board::parameterOf(*b, "SCC_ID.Revision"), 15);
    // The child sees the limited value, so the limit is applied before the board hands its
    // parameters on.
    EXPECT_EQ(b.parameter("VGA_interface", "SCC_ID.Revision"), 15);
    EXPECT_EQ(b.parameter("VGA_interface", "SCC_ID.AN"), 0x123);
    EXPECT_EQ(b.parameter("GPIO_connection_test", "GPIO_test_enable"), 0);
    for (const char* name : {"warn_on_reads", "warn_on_writes"})
        EXPECT_EQ(b.parameter("expansion_warning_memory", name), 1) << name;
    EXPECT_EQ(b.text("expansion_warning_memory", "warning"),
              "Attempted to access unmapped peripheral address, Read As Zero and Write Ignored.");
}

// The 30 ports in their order, sides and counts, published under their names.
TEST(KDR_TQB2, PublishedPorts) {
    const port_lists::ExpectedComponent* expected = port_lists::findPortList("KDR_TQB2");
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(expected->ports.size(), 30u);
    // The comparison answers with text, and an empty text means that the description agrees with
    // the list.
    EXPECT_EQ(port_lists::compareDescription(Component__KDR_TQB2::description, *expected), "");
    Board b;
    ASSERT_NE(b.made, nullptr);
    // Port order was covered by the description above. Here the names alone matter, and they are
    // sorted to match the order in which tableNames() is expected to list them.
    std::vector<std::string> names = port_lists::publishedNames(*expected);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(port_lists::tableNames(*b), names);
}

// The four routing answers, read each time from the board's current parameters.
TEST(KDR_TQB2, RoutingAnswers) {
    // The answer of the PELTA filter for platform types other than 3; the other three filters
    // answer 0 or 1 in all the cases.
    constexpr uint32_t kNone = Component__KDR_TQB2::kNoRoute;
    // The first three fields are the input, the last four the expected answer of each filter.
    struct Case {
        uint32_t type;
        uint32_t size;
        uint64_t page;
        uint32_t platform, tqb2, qubis, pelta;
    };
    // At types 1 to 3 the qubis answer is 0 below 0x81000000 + size and 1 from there on: with size
    // 0x2000000, page 0x82FFF000 gives 0 and 0x83000000 gives 1; with 0x5F000000 the change comes
    // at 0xE0000000. There is no lower bound, as page 0x1000 shows, but size 0 gives 1. The tqb2
    // answer is 0 just for type 0 with a size that is not zero.
    const Case cases[] = {
        {0, 0x2000000, 0x80000000, 0, 0, 1, kNone},  {0, 0, 0x80000000, 0, 1, 1, kNone},
        {3, 0x2000000, 0x80000000, 1, 1, 0, 0},      {1, 0x2000000, 0x80000000, 1, 1, 0, kNone},
        {1, 0x2000000, 0x81000000, 1, 1, 0, kNone},  {1, 0x2000000, 0x82FFF000, 1, 1, 0, kNone},
        {1, 0x2000000, 0x83000000, 1, 1, 1, kNone},  {1, 0x2000000, 0x1000, 1, 1, 0, kNone},
        {1, 0x5F000000, 0xDFFFF000, 1, 1, 0, kNone}, {1, 0x5F000000, 0xE0000000, 1, 1, 1, kNone},
        {2, 0, 0x80000000, 1, 1, 1, kNone},
    };
    Board b;
    ASSERT_NE(b.made, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " " + std::to_string(c.size) + " " +
                     std::to_string(c.page));
        // The fields are changed directly on one living board between calls, so an answer
        // remembered from an earlier case would show up as a wrong one here.
        b->platform_type = c.type;
        b->extra_psram_size = c.size;
        EXPECT_EQ(b->filter_platform_type.filter(nullptr, c.page, true), c.platform);
        EXPECT_EQ(b->filter_extra_psram_tqb2.filter(nullptr, c.page, true), c.tqb2);
        EXPECT_EQ(b->filter_extra_psram_qubis.filter(nullptr, c.page, false), c.qubis);
        EXPECT_EQ(b->filter_pelta_dualtimer.filter(nullptr, c.page, true), c.pelta);
    }
}

// Stands in for a child behind its control port.
struct ChildSpy {
    // The reset is bound to this object's address, so a spy must stay where it was built; the test
    // keeps its spies behind unique_ptr for that reason.
    ChildSpy(size_t index_, std::vector<size_t>& log_) : index(index_), log(log_) {
        control.reset.bindMember<&ChildSpy::reset>(this);
    }
    void reset(int level) {
        EXPECT_EQ(level, 0);
        log.push_back(index);
    }
    size_t index;
    // Shared by all the spies and owned by the test, so that the order of resets across children
    // can be read from one list. It has to outlive them.
    std::vector<size_t>& log;
    tq::TQControlProtocol control;
};

// Asserting po_reset resets every child once, in creation order; releasing it does nothing.
TEST(KDR_TQB2, PowerOnResetResetsEveryChildInOrder) {
    Board b;
    ASSERT_NE(b.made, nullptr);
    std::vector<size_t> log;
    // The vector may move its elements as it grows. Holding pointers keeps each spy, and the
    // control port connected to it, at a fixed address.
    std::vector<std::unique_ptr<ChildSpy>> spies;
    for (size_t i = 0; i < childNames().size(); ++i) {
        spies.push_back(std::make_unique<ChildSpy>(i, log));
        Builtin__ControlProtocol_EA* port = b->childControlPort(i);
        // The real child is taken off the port first, so that the spy alone receives the reset.
        port->disconnectAll();
        ASSERT_TRUE(port->connectTo(&spies.back()->control)) << i;
    }
    Signal_EA driver;
    ASSERT_TRUE(driver.connectTo(b->findPort("po_reset")));
    // Clear is driven while the log is still empty, so an entry caused by it would be seen before
    // Set adds the expected ones.
    driver.setValue(State::Clear);
    EXPECT_TRUE(log.empty());
    driver.setValue(State::Set);
    // The expected log is 0, 1, 2 and so on to the last child. Equality rules out a skipped child,
    // a repeated one and a changed order together.
    std::vector<size_t> expected;
    for (size_t i = 0; i < childNames().size(); ++i) expected.push_back(i);
    EXPECT_EQ(log, expected);
}

}  // namespace board_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
