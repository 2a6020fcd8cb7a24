// The simulator program on its platform: the instances and parameters it lists, and the inputs
// it refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/board/KDR_TQB2.h"
#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"
#include "platform/components/KTX700.h"
#include "tests/support/RunProgram.h"

namespace KDR_TQB2_QXEv8M_QKT_NMS {
namespace program_test {

const std::map<std::string, std::string> kQuiet = {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"}};
const std::string kTop = "KDR_TQB2_QXEv8M_QKT";

// The instance names of a listing, in listing order.
std::vector<std::string> listedInstances(const std::string& out) {
    std::vector<std::string> names;
    std::istringstream lines(out);
    std::string line;
    const std::string mark = "# Instance ";
    while (std::getline(lines, line)) {
        if (line.rfind(mark, 0) != 0 || line.find("id:") == mark.size()) continue;
        const size_t colon = line.find(": ");
        if (colon == std::string::npos) continue;
        std::istringstream rest(line.substr(colon + 2));
        std::string name;
        rest >> name;
        names.push_back(name);
    }
    return names;
}

// The direct children of `parent` among the names, in order.
std::vector<std::string> childrenOf(const std::vector<std::string>& names,
                                    const std::string& parent) {
    std::vector<std::string> out;
    for (const std::string& n : names)
        if (n.rfind(parent + ".", 0) == 0 && n.find('.', parent.size() + 1) == std::string::npos)
            out.push_back(n.substr(parent.size() + 1));
    return out;
}

// Whether every name of `names` is in `table`, in the same order.
bool isInOrderWithin(const std::vector<std::string>& names, const std::vector<std::string>& table) {
    auto at = table.begin();
    for (const std::string& n : names) {
        at = std::find(at, table.end(), n);
        if (at == table.end()) return false;
        ++at;
    }
    return !names.empty();
}

std::vector<std::string> childTable(const ComponentDescription& d) {
    std::vector<std::string> out;
    for (const ChildSpec& c : d.childTable) out.push_back(c.name);
    return out;
}

TEST(Program, ListsEveryInstance) {
    const auto r = qntest::runProgram(qntest::simulatorPath(), {"--list-instances"}, kQuiet);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> listed = listedInstances(r.out);

    // Exactly the entries the top describes, in its order, under the top's name: every
    // described component has a debug interface, even those with nothing to show but their
    // identity (the panel's GUI poll, the power dependency matrix, the attribution unit).
    std::vector<std::string> described;
    tq::ComponentFactory* factory = KDR_TQB2_QXEv8M_QKT_GetFactory();
    for (uint32_t i = 0; i < factory->getTargetInfoCount(); ++i) {
        const std::string& name = factory->getTargetInfo(i)->instanceName;
        described.push_back(name.empty() ? kTop : kTop + "." + name);
    }
    factory->release();
    for (const std::string& n : {kTop + ".kdr_tqb2.tqb2_visualisation.idler",
                                 kTop + ".kdr_tqb2.ktx700.pdcm", kTop + ".idau"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), n), listed.end()) << n;
    EXPECT_EQ(listed, described);

    // Children appear under their parents in their parents' order (fabric such as decoders,
    // routers and gates describes no entry).
    EXPECT_EQ(childrenOf(listed, kTop),
              (std::vector<std::string>{"cpu0", "cpu1", "kdr_tqb2", "idau", "dap", "clk25Mhz",
                                        "clk25khz", "aborting_warning_memory"}));
    EXPECT_TRUE(isInOrderWithin(childrenOf(listed, kTop + ".kdr_tqb2"),
                                childTable(Component__KDR_TQB2::description)));
    EXPECT_TRUE(isInOrderWithin(childrenOf(listed, kTop + ".kdr_tqb2.ktx700"),
                                childTable(Component__KTX700::description)));
    for (const std::string& name :
         {kTop + ".kdr_tqb2.UART0", kTop + ".kdr_tqb2.ktx700.qubis_systemcontrol"})
        EXPECT_NE(std::find(listed.begin(), listed.end(), name), listed.end()) << name;
}

// ---- The instance tree as the compositions make it ----
// A child table: words "name" (a component whose factory describes only itself), "name:kind"
// (it describes the entries of that kind below it) or "name-" (bus fabric: no entry at all).

// clang-format off
const char* const kTopTable =
    "cpu0 cpu1 kdr_tqb2:board idau dap masterclock- clk25Mhz clk25khz aborting_warning_memory";
const char* const kBoardTable =
    "tqb2_audio touchscreen_interface clock50Hz clockdivider sq417_ssp_tqb2:ssp UART2:uart "
    "UART1:uart tqb2_visualisation:panel tqb2_lcd fpga_sysctrl:fpga telnetterminal0 "
    "telnetterminal1 telnetterminal2 PSRAM_M7 UART0:uart tqb2_timer1:timer VGA_interface "
    "nubra_sysctrl GPIO1 nubra_watchdog tqb2_timer0:timer GPIO0 tqb2_nubra_dualtimer:dual "
    "pelta_dualtimer:pelta switch_pelta_dualtimer PSRAM ssram2 ssram1 stub0 stub1 stub_i2c1 "
    "stub_i2s stub_spi0 stub_spi2 pvbusdecoder- uart_overflows_or_gate expansion_warning_memory "
    "smsc_91c111 hostbridge tqb2_peripherals- qubis_peripherals_expansion1- GPIO2 GPIO3 "
    "gpio_0_or_2 gpio_1_or_3 GPIO_connection_test:gpiotest ktx700:ktx700 "
    "tqb2_secure_control_register_block tqb2_mpc_qubis_ssram1:mpc mpc_qubis_ssram1:mpc "
    "mpc_qubis_ssram2:mpc mpc_qubis_ssram3:mpc ahb_ppc_qubis_expansion0 ahb_ppc_qubis_expansion1 "
    "apb_ppc_qubis_expansion0 apb_ppc_qubis_expansion1 apb_ppc_qubis_expansion2 "
    "exclusive_monitor_decoder- exclusive_monitor_switch_extra_psram_tqb2 "
    "exclusive_monitor_switch_extra_psram_qubis exclusive_monitor_decoder_tqb2- "
    "qubis_customer_ext_decoder- exclusive_monitor_decoder_qubis- "
    "exclusive_monitor_decode_extra_psram_tqb2- exclusive_monitor_decode_extra_psram_qubis- "
    "exclusive_squasher exclusive_monitor_psram exclusive_monitor_psram_qubis "
    "exclusive_monitor_zbtsram1 exclusive_monitor_zbtsram2 tqb2_exclusive_monitor_zbtsram1 "
    "tqb2_exclusive_monitor_zbtsram2 dma0_securitymodifier dma1_securitymodifier "
    "dma2_securitymodifier dma3_securitymodifier dma0_idau_labeller dma1_idau_labeller "
    "dma2_idau_labeller dma3_idau_labeller dma0:dma dma1:dma dma2:dma dma3:dma "
    "platform_bus_switch platform_switch_dma0 platform_switch_dma1 tqb2_busdecoder- "
    "qubis_busdecoder- mem_switch_extra_psram_tqb2 mem_switch_extra_psram_qubis "
    "tqb2_extra_psram_busdecoder- qubis_extra_psram_busdecoder- qubis_psram_pvbusdecoder- "
    "dbgen_or_gate niden_or_gate spiden_or_gate spniden_or_gate cpu_wait_or_gate_0 "
    "cpu_wait_or_gate_1 nmi_or_gate signal_router";
const char* const kKtx700Table =
    "timer0:timer timer1:timer nubra_dualtimer:dual mhu0 mhu1 secure_watchdog nonsecure_watchdog "
    "clockdivider clock32kHz secure_control_register_block mpc_qubis_internal_sram0:mpc "
    "mpc_qubis_internal_sram1:mpc mpc_qubis_internal_sram2:mpc mpc_qubis_internal_sram3:mpc "
    "apb_ppc_qubis_subsystem0 apb_ppc_qubis_subsystem1 s32k_timer:timer s32k_watchdog pdcm "
    "acg_sram0 acg_sram1 acg_sram2 acg_sram3 acg_cpu0 acg_cpu1 sys_ppu cpu0core_ppu cpu0dbg_ppu "
    "cpu1core_ppu cpu1dbg_ppu crypto_ppu sabri_ppu dbg_ppu ram0_ppu ram1_ppu ram2_ppu ram3_ppu "
    "qubis_systeminfo qubis_systemcontrol qubis_cpuidentity idau_labeller qubis_internal_sram0 "
    "qubis_internal_sram1 qubis_internal_sram2 qubis_internal_sram3 mem_switch_internal_sram "
    "qubis_internal_sram_decoder- mem_switch_internal_sram_mpc internal_sram_mpc_busdecoder- "
    "exclusive_monitor_decoder- qubis_peripherals_subsystem- mem_switch_ppu ppu_busdecoder- "
    "pvbusdecoder- bus_error_warning_memory exclusive_squasher "
    "exclusive_monitor_qubis_internal_sram0 exclusive_monitor_qubis_internal_sram1 "
    "exclusive_monitor_qubis_internal_sram2 exclusive_monitor_qubis_internal_sram3 nmi_or_gate "
    "signal_router";
// What a component of each kind describes below itself, in its own table's words.
const std::map<std::string, std::string> kBelow = {
    {"board", kBoardTable},
    {"ktx700", kKtx700Table},
    {"uart", "clk_divider"},
    {"timer", "clk_div counter"},
    {"dual", "clk_div1 clk_div0 counter0 counter1"},
    {"pelta", "pelta_dualtimer0:dual pelta_dualtimer1:dual pelta_dualtimer2:dual "
              "pelta_dualtimer3:dual"},
    {"ssp", "prescaler"},
    {"fpga", "clockdivider callBack100HzCounter"},
    {"panel", "idler"},
    {"gpiotest", "GPIO0_port_trans GPIO1_port_test"},
    {"mpc", "gating_disabled_thread_event"},
    {"dma", "timer:threadtimer"},
    {"threadtimer", "timer:thread64"},
    {"thread64", "thread thread_event"},
};
// clang-format on

void appendInstances(const std::string& parent, const std::string& table,
                     std::vector<std::string>& out) {
    std::istringstream words(table);
    for (std::string w; words >> w;) {
        if (w.back() == '-') continue;
        const size_t colon = w.find(':');
        const std::string name = parent + "." + w.substr(0, colon);
        out.push_back(name);
        if (colon != std::string::npos) appendInstances(name, kBelow.at(w.substr(colon + 1)), out);
    }
}

TEST(Program, ListsTheInstancesTheCompositionsMake) {
    std::vector<std::string> expected = {kTop};
    appendInstances(kTop, kTopTable, expected);
    ASSERT_EQ(expected.size(), 224u);
    const auto r = qntest::runProgram(qntest::simulatorPath(), {"--list-instances"}, kQuiet);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    const std::vector<std::string> listed = listedInstances(r.out);
    EXPECT_EQ(listed, expected);
    for (size_t i = 0; i < std::min(listed.size(), expected.size()); ++i)
        if (listed[i] != expected[i]) {
            ADD_FAILURE() << "first difference at " << i << ": " << listed[i] << " for "
                          << expected[i];
            break;
        }
}

TEST(Program, ListsTheParametersRelativeToTheTop) {
    const auto r = qntest::runProgram(qntest::simulatorPath(), {"--list-params"}, kQuiet);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    auto lineOf = [&](const std::string& name) {
        const size_t at = r.out.find("\n" + name + "=");
        if (at == std::string::npos) return std::string();
        return r.out.substr(at + 1, r.out.find('\n', at + 1) - at - 1);
    };
    EXPECT_NE(lineOf("kdr_tqb2.UART0.out_file"), "");
    EXPECT_EQ(lineOf("kdr_tqb2.platform_type").rfind("kdr_tqb2.platform_type=0 ", 0), 0u)
        << lineOf("kdr_tqb2.platform_type");
    const std::string vtor = lineOf("cpu0.INITVTOR_S");
    EXPECT_EQ(vtor.rfind("cpu0.INITVTOR_S=268435456 ", 0), 0u) << vtor;
    EXPECT_NE(vtor.find("default = '0x10000000'"), std::string::npos) << vtor;
    EXPECT_NE(lineOf("kdr_tqb2.DISABLE_GATING"), "");
    for (const char* gone :
         {"cpu0.NUM_IRQ", "cpu0.master_id", "kdr_tqb2.ktx700.platform_type", "kdr_tqb2.cpu_name",
          "kdr_tqb2.stub0.fill1", "idau.IDAU_REGION0.BADDR"})
        EXPECT_EQ(lineOf(gone), "") << gone;
    EXPECT_EQ(r.out.find("KDR_TQB2_QXEv8M_QKT.kdr_tqb2."), std::string::npos);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    return all.str();
}

// A run of the board at platform type 2 saves the processors' state and the attribution
// unit's table; a run restored from it starts from that table (edited between the runs, so
// that a restore that kept the configured regions would show), as its own save shows.
TEST(Program, SaveAndRestoreKeepTheAttribution) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("qn_board_save_" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    const std::filesystem::path first = dir / "first", edited = dir / "edited",
                                second = dir / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    auto run = [](std::vector<std::string> more) {
        std::vector<std::string> args = {"-C", "kdr_tqb2.platform_type=2", "--cyclelimit", "1000"};
        for (const char* quiet : {"kdr_tqb2.telnetterminal0.start_telnet=false",
                                  "kdr_tqb2.telnetterminal1.start_telnet=false",
                                  "kdr_tqb2.telnetterminal2.start_telnet=false",
                                  "kdr_tqb2.tqb2_visualisation.disable-visualisation=true"}) {
            args.push_back("-C");
            args.push_back(quiet);
        }
        args.insert(args.end(), more.begin(), more.end());
        return qntest::runProgram(qntest::simulatorPath(), args, kQuiet, {}, 120);
    };
    const auto saved = run({"--save", first.string()});
    ASSERT_EQ(saved.exitStatus, 0) << saved.out << saved.err;
    const std::string regions = kTop + ".idau-regions";
    for (const std::string& part : {kTop + ".cpu0-core", kTop + ".cpu1-core", regions})
        EXPECT_GT(std::filesystem::file_size(first / part), 0u) << part;

    // Region 2 (valid, non-secure) made non-secure callable instead.
    std::filesystem::copy(first, edited, std::filesystem::copy_options::recursive);
    std::string table = readFile(edited / regions);
    const std::string configured = "\"info\" : 770,", callable = "\"info\" : 1282,";
    const size_t at = table.find(configured);
    ASSERT_NE(at, std::string::npos) << table;
    EXPECT_EQ(table.find(callable), std::string::npos);
    table.replace(at, configured.size(), callable);
    std::ofstream(edited / regions, std::ios::binary | std::ios::trunc) << table;

    const auto restored = run({"--restore", edited.string(), "--save", second.string()});
    ASSERT_EQ(restored.exitStatus, 0) << restored.out << restored.err;
    EXPECT_EQ(restored.err, "");
    EXPECT_EQ(readFile(second / regions), table);
    std::filesystem::remove_all(dir);
}

// Inputs the program refuses: each ends with status 1 and says why on standard error.
TEST(Program, RefusedInputs) {
    // The program alone in a folder: the core-model library is not found beside it.
    const std::filesystem::path alone =
        std::filesystem::temp_directory_path() / ("qn_board_alone_" + std::to_string(getpid()));
    std::filesystem::create_directories(alone);
    const std::filesystem::path program = alone / kTop;
    std::filesystem::copy_file(qntest::simulatorPath(), program,
                               std::filesystem::copy_options::overwrite_existing);
    struct Case {
        const char* what;
        std::string path;
        std::vector<std::string> args;
        std::string said;
    } const cases[] = {
        {"no core-model library",
         program.string(),
         {"--list-instances"},
         "zyljxmodel.so: cannot open shared object file"},
        {"a text for an integer",
         qntest::simulatorPath(),
         {"-C", "kdr_tqb2.platform_type=two", "--list-instances"},
         "kdr_tqb2.platform_type"},
        {"no such parameter",
         qntest::simulatorPath(),
         {"-C", "kdr_tqb2.no_such=1", "--list-instances"},
         "kdr_tqb2.no_such"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = qntest::runProgram(c.path, c.args, kQuiet);
        EXPECT_EQ(r.exitStatus, 1) << r.out << r.err;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(r.out.find("# Instance  0"), std::string::npos) << r.out;
    }
    // Nothing was built without the library: no terminal started listening.
    const auto r = qntest::runProgram(program.string(), {"--list-instances"}, kQuiet);
    EXPECT_EQ(r.out.find("Listening"), std::string::npos) << r.out;
    std::filesystem::remove_all(alone);
}

}  // namespace program_test
}  // namespace KDR_TQB2_QXEv8M_QKT_NMS
