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

#include "models/subsystem/KTX700.h"
#include "platform/board/KDR_TQB2.h"
#include "platform/board/KDR_TQB2_QXEv8M_QKT.h"
#include "tests/board/QuietBoard.h"
#include "tests/support/Recorded.h"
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

// The whole listing, line by line, as tests/recorded/instances.txt holds it: every instance the
// top, the board, the subsystem and each component make below themselves, in order, with their
// types, versions and descriptions (bus fabric such as decoders, routers and gates has none).
TEST(Program, InstancesAsRecorded) {
    const auto r = qntest::runProgram(qntest::simulatorPath(), {"--list-instances"}, kQuiet);
    ASSERT_EQ(r.exitStatus, 0) << r.err;
    std::string listing;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);)
        if (line.rfind("# Instance ", 0) == 0 && line.rfind("# Instance id:", 0) != 0)
            listing += line + "\n";
    EXPECT_TRUE(qntest::matchesRecorded("instances.txt", listing));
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
        args.insert(args.end(), more.begin(), more.end());
        return qntest::runProgram(qntest::simulatorPath(), boardtest::quietBoard(args), kQuiet, {},
                                  120);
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
