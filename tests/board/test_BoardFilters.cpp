// The filters through which the board and the top govern their children, and those through
// which five peripherals govern their bus slave: every entry of every filter, by class name.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/scaffold/ParameterFilters.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace board_filters {

// The full signed 64-bit range is what an entry without narrowed bounds is expected to report.
// flag() and text() always use it, and numbers such as "mul" pass it explicitly.
constexpr int64_t kMin = INT64_MIN, kMax = INT64_MAX;
constexpr uint32_t S = ksnapi::SKIV_PARAM_STRING, B = ksnapi::SKIV_PARAM_BOOL,
                   I = ksnapi::SKIV_PARAM_INT;

// What a filter should report for one parameter. The fields are filled by position in flag(),
// number(), text() and the ktx700 loop, so swapping two of the same type, such as min and max,
// still compiles and silently changes the expectation.
struct Entry {
    std::string key;
    // The low digits name the parameter and stay the same across filters, while the top digit
    // gives the kind. DISABLE_GATING is 0x10000006 on kdr_tqb2, 0x50000006 on ktx700 and
    // 0x90000006 on tqb2_mpc_qubis_ssram1.
    uint32_t id;  // kind in bits 31 and 30: 0x1 re-defaulted, 0x5 tied, 0x9 fixed
    uint32_t type;
    int64_t min, max;
    // Defaults are compared as text, not as values, so "0x0" and "0" are different expectations
    // and the spelling in the tables matters.
    std::string defaultText, description;
};
using Entries = std::vector<Entry>;

Entry flag(const std::string& key, uint32_t id, const char* defaultText, const char* text) {
    return {key, id, B, kMin, kMax, defaultText, text};
}
Entry number(const std::string& key, uint32_t id, int64_t min, int64_t max, const char* defaultText,
             const char* text) {
    return {key, id, I, min, max, defaultText, text};
}
Entry text(const std::string& key, uint32_t id, const char* defaultText, const char* text) {
    return {key, id, S, kMin, kMax, defaultText, text};
}

// Scans the class table for an exact name and hands the caller ownership of a newly made filter.
// An unknown name gives null, which expectEntries() treats as a failure and TheTopsEight uses to
// show that a filter does not exist.
std::unique_ptr<GeneratedParameterFilter> makeFilter(const std::string& name) {
    for (size_t i = 0; i < parameterFilterClassCount; ++i)
        if (name == parameterFilterClasses[i].name)
            return std::unique_ptr<GeneratedParameterFilter>(parameterFilterClasses[i].make());
    return nullptr;
}

// Checks a filter in both directions: each wanted key must be found with matching fields, and the
// equal size then rules out additional entries. That conclusion needs the keys in `entries` to be
// distinct, because a repeated key would be found twice and make up for an unlisted one.
void expectEntries(const std::string& filterClass, const Entries& entries) {
    SCOPED_TRACE(filterClass);
    std::unique_ptr<GeneratedParameterFilter> filter = makeFilter(filterClass);
    // A fatal assertion leaves only this helper, before the null pointer is used. The calling test
    // goes on with its next filter, so one run reports every filter that cannot be made.
    ASSERT_NE(filter, nullptr);
    // Not fatal, so that after a wrong count the loop still runs and can name the key that is
    // missing.
    EXPECT_EQ(filter->size(), entries.size());
    for (const Entry& want : entries) {
        SCOPED_TRACE(want.key);
        const ksnapi::SKIVParameterInfo_t* got = filter->findEntry(want.key);
        // A missing key ends the check of this filter, and the entries after it are not compared.
        ASSERT_NE(got, nullptr);
        // The id is appended in hexadecimal because the assertion prints integers in decimal,
        // where the kind digit cannot be read.
        EXPECT_EQ(got->id, want.id) << std::hex << got->id;
        // The lookup already used this key; this checks the name stored in the record that came
        // back.
        EXPECT_EQ(ksnapi::recordText(got->name), want.key);
        EXPECT_EQ(got->dataType, want.type);
        EXPECT_EQ(got->isRunTime, 0u);
        EXPECT_EQ(got->minValue, want.min);
        EXPECT_EQ(got->maxValue, want.max);
        EXPECT_EQ(ksnapi::recordText(got->defaultString), want.defaultText);
        EXPECT_EQ(ksnapi::recordText(got->description), want.description);
    }
}

const char* const kGating = "Disable Memory gating logic";
const char* const kNsc0 = "Whether 0x10000000..0x1FFFFFFF is non-secure-callable";
const char* const kNsc1 = "Whether 0x30000000..0x3FFFFFFF is non-secure-callable";
const char* const kMul =
    "Clock Rate Multiplier. This parameter is not exposed via SKIV and can only be set in Vesk";
const char* const kDiv =
    "Clock Rate Divider. This parameter is not exposed via SKIV and can only be set in Vesk";

// Builds the class name of a filter between a child and the board: "stub0" and "RAMDevice" give
// "ParameterFilter_stub0_of_RAMDevice_to_KDR_TQB2".
std::string boardFilter(const std::string& instance, const std::string& type) {
    return "ParameterFilter_" + instance + "_of_" + type + "_to_KDR_TQB2";
}
// Differs from boardFilter() only in the parent after "_to_", which here is the top instead of the
// board.
std::string topFilter(const std::string& instance, const std::string& type) {
    return "ParameterFilter_" + instance + "_of_" + type + "_to_KDR_TQB2_QXEv8M_QKT";
}

TEST(BoardFilters, TheBoardsThirtyFour) {
    // Instances of one type that share the same expected entries. A type whose instances differ
    // takes several groups, as QUBIS_MemoryProtectionController does.
    struct Group {
        std::vector<std::string> instances;
        const char* type;
        Entries entries;
    };
    const Entries mpcBlocks = {
        number("BLK_CFG", 0x9000006C, 0, 15, "0x3", "Block size configuration"),
        number("BLK_MAX", 0x9000006D, 1, 0x7FFFFFF, "0xFFFF", "Maximum block index configuration"),
        number("GATE_RESP", 0x9000006E, 0, 1, "0x0",
               "Response on data AHB when accessed during programming lock: 0 = wait, 1 = bus "
               "error"),
    };
    // The two lists differ only in the kind of DISABLE_GATING: fixed (0x9) for
    // tqb2_mpc_qubis_ssram1, tied (0x5) for the other three controllers.
    Entries boardMpc = mpcBlocks, otherMpc = mpcBlocks;
    boardMpc.push_back(flag("DISABLE_GATING", 0x90000006, "false", kGating));
    otherMpc.push_back(flag("DISABLE_GATING", 0x50000006, "false", kGating));
    Entries ktx700;
    for (const char* bus : {"AHB", "APB"})
        for (uint32_t n = 0; n < 4; ++n) {
            const std::string b(bus), k = std::to_string(n);
            // Ids run upwards from a start per bus: APB takes 0x50000061 to 0x50000064 and AHB
            // 0x50000065 to 0x50000068. AHB is pushed first all the same, which is harmless since
            // entries are looked up by key.
            const uint32_t first = b == "AHB" ? 0x50000065 : 0x50000061;
            // Filled in directly because number() takes its description as a C string and this one
            // is concatenated. For APB and n = 2 the key is "APBPPCEXP_DIS2", the id 0x50000063,
            // and the buses named are APBNSPPCEXP2 and APBPPPCEXP2.
            ktx700.push_back({b + "PPCEXP_DIS" + k, first + n, I, 0, 0xFFFF, "0x0000",
                              "Disables support for individual bits on the " + b + "NSPPCEXP" + k +
                                  " and " + b + "PPPCEXP" + k + " buses"});
        }
    const Entries ktxFlags = {
        flag("DISABLE_GATING", 0x50000006, "true", kGating),
        flag("NSC_CFG_0", 0x50000000, "false", kNsc0),
        flag("NSC_CFG_1", 0x50000001, "false", kNsc1),
        flag("qubis_systemcontrol.cpu0wait", 0x5000005D, "false",
             "Whether to hold cpu0 in reset at boot"),
        flag("qubis_systemcontrol.cpu1wait", 0x5000005E, "false",
             "Whether to hold cpu1 in reset at boot"),
        number("platform_type", 0x5000005F, 0, 3, "0", "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA"),
    };
    ktx700.insert(ktx700.end(), ktxFlags.begin(), ktxFlags.end());
    // Two buses times four entries plus the six of ktxFlags make 14.
    ASSERT_EQ(ktx700.size(), 14u) << "has_crypto follows no board parameter";

    // The same parameter may have other limits in another filter: platform_type has id 0x5000005F
    // in three groups, but its maximum is 4 for tqb2_secure_control_register_block and 3 for
    // ktx700 and signal_router.
    const Group groups[] = {
        {{"clock50Hz", "clockdivider"},
         "ClockDivider",
         {number("mul", 0x90000053, kMin, kMax, "1", kMul)}},
        {{"tqb2_visualisation"},
         "TQB2_Visualisation",
         {text("cpu_name", 0x50000007, "", "CPU name displayed in window title")}},
        {{"VGA_interface"},
         "TQB2_VGA",
         {number("SCC_ID.AN", 0x5000005A, 0, 4095, "0x0",
                 "SCC_ID[15:4], Primary part number i.e. Application Note number"),
          number("SCC_ID.Revision", 0x5000005C, 0, 15, "0x1",
                 "SCC_ID[3:0], Y in the FGPA version 'rXpY'"),
          number("SCC_ID.Variant", 0x5000005B, 0, 15, "0x0",
                 "SCC_ID[23:20], X in the FGPA version 'rXpY'")}},
        {{"stub0", "stub1", "stub_i2c1", "stub_i2s", "stub_spi0", "stub_spi2"},
         "RAMDevice",
         {number("fill1", 0x9000006A, kMin, kMax, "0xdfdfdfcf",
                 "Fill pattern 1, initialise memory at start of simulation with alternating "
                 "fill1, fill2 pattern"),
          number("fill2", 0x9000006B, kMin, kMax, "0xcfdfdfdf",
                 "Fill pattern 2, initialise memory at start of simulation with alternating "
                 "fill1, fill2 pattern")}},
        {{"expansion_warning_memory"},
         "WarningMemory",
         {flag("warn_on_reads", 0x90000056, "true", "Warn on reads"),
          flag("warn_on_writes", 0x90000057, "true", "Warn on writes"),
          text("warning", 0x90000058, "Invalid access", "Warning string")}},
        {{"GPIO_connection_test"},
         "GPIO_Connection_Test",
         {flag("GPIO_test_enable", 0x50000069, "false", "Enable GPIO connection test")}},
        {{"ktx700"}, "KTX700", ktx700},
        {{"tqb2_secure_control_register_block"},
         "TQB2_SecureCtrl",
         {flag("DISABLE_GATING", 0x50000006, "false", kGating),
          flag("NSC_CFG_0", 0x50000000, "false", kNsc0),
          flag("NSC_CFG_1", 0x50000001, "false", kNsc1),
          number("platform_type", 0x5000005F, 0, 4, "0",
                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA ; 4:Morwen R0")}},
        {{"tqb2_mpc_qubis_ssram1"}, "QUBIS_MemoryProtectionController", boardMpc},
        {{"mpc_qubis_ssram1", "mpc_qubis_ssram2", "mpc_qubis_ssram3"},
         "QUBIS_MemoryProtectionController",
         otherMpc},
        {{"ahb_ppc_qubis_expansion0", "ahb_ppc_qubis_expansion1", "apb_ppc_qubis_expansion0",
          "apb_ppc_qubis_expansion1", "apb_ppc_qubis_expansion2"},
         "QUBIS_PeripheralProtectionController",
         {flag("DISABLE_GATING", 0x50000006, "false", kGating),
          number("PORTx_ENABLE", 0x9000006F, 0, 0xFFFF, "0xFFFF",
                 "Enable (1) or disable (0) port x (where x is between 0-15): enable = 1, "
                 "disable = 0")}},
        {{"exclusive_monitor_psram", "exclusive_monitor_psram_qubis", "exclusive_monitor_zbtsram1",
          "exclusive_monitor_zbtsram2", "tqb2_exclusive_monitor_zbtsram1",
          "tqb2_exclusive_monitor_zbtsram2"},
         "PVBusExclusiveMonitor",
         {flag("match_access_width", 0x90000070, "false",
               "Fail STREX if not the same access width as LDREX")}},
        {{"dma0_securitymodifier", "dma1_securitymodifier", "dma2_securitymodifier",
          "dma3_securitymodifier"},
         "SecurityModifier",
         {number("behaviour_ns_to_s", 0x10000071, kMin, kMax, "0",
                 "Behaviour for NS transactions to S space : 0:block 1:transmit 2:convert to S"),
          number("behaviour_s_to_ns", 0x90000072, kMin, kMax, "1",
                 "Behaviour for S transactions to NS space : 0:block 1:transmit 2:convert to "
                 "NS")}},
        {{"signal_router"},
         "SignalRouter",
         {number("platform_type", 0x5000005F, 0, 3, "0",
                 "0:TQB2 ; 1:Wexmar ; 2:KTX-700 ; 3:PELTA")}},
    };
    size_t filters = 0;
    for (const Group& g : groups)
        for (const std::string& instance : g.instances) {
            expectEntries(boardFilter(instance, g.type), g.entries);
            ++filters;
        }
    // Counts the instances in the table above, so that dropping one by accident fails the test:
    // 2+1+1+6+1+1+1+1+1+3+5+6+4+1 = 34.
    EXPECT_EQ(filters, 34u);
}

TEST(BoardFilters, TheTopsEight) {
    // Shared by cpu0 and cpu1. The limits 0xFFFFFF80 and 0xFFFFFFFF are unsigned literals, so they
    // widen to positive 64-bit values; 0xFFFFFFFF is 4294967295 here, not -1.
    const Entries cpu = {
        number("INITVTOR_NS", 0x10000002, 0, 0xFFFFFF80, "0x00000000",
               "Non-Secure vector-table offset at reset"),
        number("INITVTOR_S", 0x10000003, 0, 0xFFFFFF80, "0x10000000",
               "Secure vector-table offset at reset"),
        number("NUM_IRQ", 0x90000004, 0, 496, "0x10", "Number of user interrupts"),
        number("master_id", 0x90000005, 0, 0xFFFFFFFF, "0x0",
               "Master ID presented in bus transactions"),
    };
    // The attribution unit's regions: BADDR, LADDR, ENABLE and NSC ids; the enables of regions
    // 1 and 3 are tied, every other region entry fixed.
    struct Region {
        // The order is that of the columns below, not of the ids: within a region ENABLE's id
        // comes before LADDR's, as in 0x08, 0x0A, 0x09, 0x0B for region 0.
        uint32_t baddr, laddr, enable, nsc;
    };
    // Indexed by region number, but the ids follow the names sorted as text: region 1 is followed
    // by 10 to 16 and only then by 2. So region 1 ends at 0x0F, region 10 starts at 0x10, and
    // region 2 starts at 0x2D, after region 16 ends at 0x2C.
    const Region regions[17] = {
        {0x90000008, 0x9000000A, 0x90000009, 0x9000000B},
        {0x9000000C, 0x9000000E, 0x5000000D, 0x9000000F},
        {0x9000002D, 0x9000002F, 0x9000002E, 0x90000030},
        {0x90000031, 0x90000033, 0x50000032, 0x90000034},
        {0x90000035, 0x90000037, 0x90000036, 0x90000038},
        {0x90000039, 0x9000003B, 0x9000003A, 0x9000003C},
        {0x9000003D, 0x9000003F, 0x9000003E, 0x90000040},
        {0x90000041, 0x90000043, 0x90000042, 0x90000044},
        {0x90000045, 0x90000047, 0x90000046, 0x90000048},
        {0x90000049, 0x9000004B, 0x9000004A, 0x9000004C},
        {0x90000010, 0x90000012, 0x90000011, 0x90000013},
        {0x90000014, 0x90000016, 0x90000015, 0x90000017},
        {0x90000018, 0x9000001A, 0x90000019, 0x9000001B},
        {0x9000001C, 0x9000001E, 0x9000001D, 0x9000001F},
        {0x90000020, 0x90000022, 0x90000021, 0x90000023},
        {0x90000024, 0x90000026, 0x90000025, 0x90000027},
        {0x90000028, 0x9000002B, 0x90000029, 0x9000002C},
    };
    Entries idau = {number("NUM_IDAU_REGION", 0x1000004D, kMin, kMax, "18", "")};
    // Adds four entries per region, 68 in all. For n = 3 the enable becomes "IDAU_REGION3.ENABLE"
    // with the tied id 0x50000032.
    for (size_t n = 0; n < 17; ++n) {
        const std::string key = "IDAU_REGION" + std::to_string(n) + ".";
        idau.push_back(number(key + "BADDR", regions[n].baddr, kMin, kMax, "0", ""));
        idau.push_back(number(key + "LADDR", regions[n].laddr, kMin, kMax, "0", ""));
        idau.push_back(flag(key + "ENABLE", regions[n].enable, "false", ""));
        idau.push_back(flag(key + "NSC", regions[n].nsc, "false", ""));
    }
    // Only region 16 has this entry. Its id 0x2A lies between that region's ENABLE (0x29) and
    // LADDR (0x2B), which is why the last row of the table skips a number.
    idau.push_back(flag("IDAU_REGION16.EXEMPT", 0x9000002A, "false", ""));
    ASSERT_EQ(idau.size(), 70u) << "the region count and 69 region entries";
    // The top's dividers have both div and mul, whereas the filters for the board's own dividers
    // hold mul alone, under the same id.
    const Entries divider = {number("div", 0x90000052, kMin, kMax, "1", kDiv),
                             number("mul", 0x90000053, kMin, kMax, "1", kMul)};
    struct Row {
        std::string instance, type;
        Entries entries;
    };
    // A maximum of -1 for the dap base addresses is the signed reading of 64 set bits, and it is
    // compared as that signed value, although it lies below the minimum of 0.
    const Row rows[] = {
        {"cpu0", "ZYLQXEv8MJX", cpu},
        {"cpu1", "ZYLQXEv8MJX", cpu},
        {"kdr_tqb2",
         "KDR_TQB2",
         {flag("DISABLE_GATING", 0x10000006, "false", kGating),
          flag("NSC_CFG_0", 0x50000000, "false", kNsc0),
          flag("NSC_CFG_1", 0x50000001, "false", kNsc1),
          text("cpu_name", 0x90000007, "", "CPU name to be displayed in the CLCD window title")}},
        {"idau", "IDAU", idau},
        {"dap",
         "DebugAccessPort",
         {flag("ap0_has_debug_rom", 0x9000004E, "false", "Whether AP0 has a Debug ROM"),
          number("ap0_rom_base_address", 0x9000004F, 0, -1, "0x0", "ROM base address for AP 0"),
          flag("ap1_has_debug_rom", 0x90000050, "false", "Whether AP1 has a Debug ROM"),
          number("ap1_rom_base_address", 0x90000051, 0, -1, "0x0", "ROM base address for AP 1")}},
        {"clk25Mhz", "ClockDivider", divider},
        {"clk25khz", "ClockDivider", divider},
        {"aborting_warning_memory",
         "WarningMemory",
         {flag("abort_on_reads", 0x90000054, "false", "Abort on reads (read 0 if false)"),
          flag("abort_on_writes", 0x90000055, "false", "Abort on writes (ignore if false)"),
          flag("warn_on_reads", 0x90000056, "true", "Warn on reads"),
          flag("warn_on_writes", 0x90000057, "true", "Warn on writes"),
          text("warning", 0x90000058, "Invalid access", "Warning string")}},
    };
    for (const Row& r : rows) expectEntries(topFilter(r.instance, r.type), r.entries);
    // The root clock has no filter.
    EXPECT_EQ(makeFilter(topFilter("masterclock", "MasterClock")), nullptr);
}

// Here the peripheral is the parent, after "_to_", and its bus slave the child. RAMDevice
// therefore appears in two roles, since the board's stub filters name it as the child's type.
TEST(BoardFilters, ThePeripheralsBusSlaves) {
    const char* const size = "Addressable range of device (0 means 2^64)";
    // Class names are written out in full because the instance is "bus_slave" in RAMDevice and
    // "busslave" in the other four. The id's kind differs as well: size is tied for RAMDevice and
    // fixed for the rest.
    struct Row {
        const char* filterClass;
        uint32_t id;
    } const rows[] = {
        {"ParameterFilter_bus_slave_of_PVBusSlave_to_RAMDevice", 0x50000073},
        {"ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_GPIO", 0x90000073},
        {"ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_SysCtrl", 0x90000073},
        {"ParameterFilter_busslave_of_PVBusSlave_to_NUBRA_Watchdog", 0x90000073},
        {"ParameterFilter_busslave_of_PVBusSlave_to_SQ558_DMAC", 0x90000073},
    };
    for (const Row& r : rows)
        expectEntries(r.filterClass, {number("size", r.id, kMin, kMax, "0", size)});
}

}  // namespace board_filters
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
