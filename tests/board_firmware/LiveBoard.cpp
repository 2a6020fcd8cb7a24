/*
 * Starts the simulator in the background and gives a test the means to follow it while it runs.
 * The constructor points UART0 at a file in the run's folder, and console() and
 * waitForConsoleLines() read that file again on each call, while announcedPort() and numberAfter()
 * work on the program's standard output. The other functions prepare text for debug and terminal
 * clients, run the example client, or look up addresses in the image.
 */
#include "tests/board_firmware/LiveBoard.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <regex>
#include <thread>

#include "tests/board_firmware/BoardRun.h"

namespace boardfw {

const char* const kListening = "telnetterminal0: Listening for serial connection on port ";

int announcedPort(qntest::RunningProgram& board) {
    // The listening line is one write: once its start is there, all of it is.
    if (!board.waitForOutput(kListening, 60)) return -1;
    std::smatch m;
    if (!std::regex_search(board.out, m, std::regex(std::string(kListening) + "([0-9]+)")))
        return -1;
    return std::stoi(m[1]);
}

std::string hex(uint32_t value) {
    // Ten characters and the terminating zero fit; 0x1f becomes 0x0000001f.
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

qntest::ProgramResult skivClient(int port, const std::vector<std::string>& command) {
    std::vector<std::string> args = {qntest::sourceDir() + "/examples/skiv_client.py",
                                     std::to_string(port)};
    args.insert(args.end(), command.begin(), command.end());
    return qntest::runProgram(qntest::python3(), args, {}, {}, 120);
}

std::string clientJson(const std::string& text) {
    std::string out;
    // Quotes and backslashes pass through unchanged, so a text holding them would not be valid
    // inside a JSON string.
    for (char c : text) {
        if (c == '\n')
            out += "\\n";
        else if (c == '\r')
            out += "\\r";
        else if (c == '\x04')
            out += "\\u0004";
        else
            out += c;
    }
    return out;
}

namespace {

template <typename T>
bool at(const std::string& file, size_t offset, T& out) {
    // The offset is compared first so that the unsigned subtraction cannot wrap. On failure out
    // keeps its old value.
    if (offset > file.size() || file.size() - offset < sizeof out) return false;
    // File offsets need not be aligned for T, hence memcpy rather than a cast pointer. The bytes
    // are taken in host order, which matches the image on a little-endian host.
    std::memcpy(&out, file.data() + offset, sizeof out);
    return true;
}

std::vector<std::string> withConsole(const std::string& file,
                                     const std::vector<std::string>& args) {
    std::vector<std::string> all = quietBoard();
    // quietBoard() has already set out_file to standard output, so this relies on the later
    // setting of a parameter winning. The caller's arguments follow last for the same reason.
    for (const std::string& a : {"kdr_tqb2.UART0.out_file=" + file,
                                 std::string("kdr_tqb2.UART0.unbuffered_output=true")}) {
        all.push_back("-C");
        all.push_back(a);
    }
    all.insert(all.end(), args.begin(), args.end());
    return all;
}

std::map<std::string, std::string> environment(const e2e::TempDir& dir,
                                               std::map<std::string, std::string> more) {
    std::map<std::string, std::string> env{{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                                           {"ZYL_DISABLE_ANALYTICS", "1"},
                                           {"HOVRAPATH", dir.path()},
                                           {"ORVI_START_SERVER", ""}};
    // The caller's entries replace the defaults above where the names are equal.
    for (auto& [k, v] : more) env[k] = v;
    return env;
}

}  // namespace

// Finds the symbol table among the section headers, follows its link to the string table and
// compares names in order; the first match wins. A symbol whose value is 0 gives the same result
// as a missing one.
uint32_t elfSymbol(const std::string& elf, const std::string& name) {
    const std::string file = e2e::readFile(elf);
    // ELF32, little-endian: the section headers, then the symbol table and its string table.
    if (file.compare(0, 4,
                     "\x7f"
                     "ELF") != 0 ||
        file.size() < 52 || file[4] != 1 || file[5] != 1)
        return 0;
    uint32_t shoff = 0;
    uint16_t shentsize = 0, shnum = 0;
    if (!at(file, 32, shoff) || !at(file, 46, shentsize) || !at(file, 48, shnum) || shentsize < 40)
        return 0;
    // Reads one 32-bit field of section header i; field is its byte offset: 4 type, 16 file
    // offset, 20 size, 24 link.
    auto section = [&](uint32_t i, uint32_t field, uint32_t& out) {
        return at(file, size_t(shoff) + size_t(i) * shentsize + field, out);
    };
    for (uint32_t i = 0; i < shnum; ++i) {
        uint32_t type = 0, offset = 0, size = 0, link = 0, strings = 0;
        if (!section(i, 4, type) || type != 2 /* SHT_SYMTAB */) continue;
        if (!section(i, 16, offset) || !section(i, 20, size) || !section(i, 24, link) ||
            !section(link, 16, strings))
            return 0;
        // An ELF32 symbol takes 16 bytes, with the name's string table offset at 0 and the value
        // at 4. A partial entry at the end is left out.
        for (uint32_t s = 0; s + 16 <= size; s += 16) {
            uint32_t nameAt = 0, value = 0;
            if (!at(file, size_t(offset) + s, nameAt) || !at(file, size_t(offset) + s + 4, value))
                return 0;
            const size_t text = size_t(strings) + nameAt;
            // c_str() ends in a zero, so the comparison stops within the string even if the table
            // is cut short. A Thumb function at 0x10000400 has the value 0x10000401; clearing bit
            // 0 gives the address of its first instruction.
            if (text < file.size() && std::strcmp(file.c_str() + text, name.c_str()) == 0)
                return value & ~1u;
        }
    }
    return 0;
}

// Members are built in declaration order: dir, consoleFile_, program. The program needs both
// others, and is destroyed before them.
LiveBoard::LiveBoard(const std::vector<std::string>& args,
                     const std::map<std::string, std::string>& env)
    : consoleFile_(dir.file("uart0.txt")),
      program(qntest::simulatorPath(), withConsole(consoleFile_, args), environment(dir, env)) {}

std::string LiveBoard::console() const {
    return e2e::fileExists(consoleFile_) ? e2e::readFile(consoleFile_) : std::string();
}

bool LiveBoard::waitForConsoleLines(size_t lines, int seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
        const std::string text = console();
        // Newlines are counted, so a line still being written does not count. The text is read
        // before the clock is checked, so even a zero timeout looks once.
        if (size_t(std::count(text.begin(), text.end(), '\n')) >= lines) return true;
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

int LiveBoard::numberAfter(const std::string& text, int seconds) {
    return program.numberAfter(text, seconds);
}

}  // namespace boardfw
