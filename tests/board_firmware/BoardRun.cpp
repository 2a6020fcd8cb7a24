/*
 * Turns a test's image and options into one blocking run of the simulator, then sorts what it
 * printed. image() and example() give ELF paths, quietBoard() gives the usual options, and
 * runBoard() splits standard output into announced ports and remaining lines. The raw text stays
 * in the result, where simulatedSeconds() can search it.
 */
#include "tests/board_firmware/BoardRun.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

namespace boardfw {

namespace {

std::string built(const char* dir, const std::string& file) {
    // ADD_FAILURE marks the test as failed but does not return from it, so the caller still needs
    // some file name to carry on with.
    if (!*dir) {
        ADD_FAILURE() << "arm-none-eabi toolchain not found: the board's firmware was not built "
                         "(install gcc-arm-none-eabi and libnewlib-arm-none-eabi)";
        return "missing-toolchain.elf";
    }
    return std::string(dir) + "/" + file;
}

}  // namespace

std::string image(const std::string& name) { return built(QN_BOARD_FIRMWARE_DIR, name + ".elf"); }

std::string example(const std::string& name) {
    return built(QN_EXAMPLES_DIR, name + "/" + name + ".elf");
}

std::vector<std::string> quietBoard() {
    std::vector<std::string> args = {
        "-C",         "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false",
        "-C",         "kdr_tqb2.tqb2_visualisation.disable-visualisation=true",
        "-C",         "kdr_tqb2.UART0.out_file=-",
        "-C",         "kdr_tqb2.UART0.shutdown_on_eot=true",
        "--simlimit", "20"};
    for (int n = 0; n < 3; ++n) {
        args.push_back("-C");
        args.push_back("kdr_tqb2.telnetterminal" + std::to_string(n) + ".start_telnet=false");
    }
    return args;
}

const std::vector<std::string> kClosingReport = {
    "", "Info: /OSCI/SystemC: Simulation stopped by user."};

BoardRun runBoard(const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env, int timeoutSeconds) {
    BoardRun run;
    run.result = qntest::runProgram(qntest::simulatorPath(), args, env, {}, timeoutSeconds);
    run.ports.assign(3, -1);
    static const std::regex listening(
        "^telnetterminal([0-9]): Listening for serial connection on port ([0-9]+)$");
    std::istringstream in(run.result.out);
    std::string line;
    while (std::getline(in, line)) {
        // The board's console ends its lines with CR LF, the program's own lines with LF.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::smatch m;
        // The whole line has to match, so the same words inside a longer line stay in lines.
        // Terminal 1 announcing port 5001 sets ports[1] to 5001; terminals 3 to 9 would be dropped
        // from lines too, but have no slot.
        if (std::regex_match(line, m, listening)) {
            const int n = std::stoi(m[1]);
            if (n < 3) run.ports[size_t(n)] = std::stoi(m[2]);
            continue;
        }
        run.lines.push_back(line);
    }
    return run;
}

double simulatedSeconds(const std::string& out) {
    static const std::regex simulated("Simulated time +: ([0-9.]+)s");
    std::smatch m;
    // "Simulated time : 1.5s" gives 1.5.
    if (!std::regex_search(out, m, simulated)) return -1;
    return std::stod(m[1]);
}

}  // namespace boardfw
