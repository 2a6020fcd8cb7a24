#include "tests/examples/ReadmeSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <sstream>

#include "tests/engine_e2e/E2eSupport.h"
#include "tests/support/RunProgram.h"

namespace readmetest {

std::vector<std::string> readmeBlock(const std::string& name) {
    const std::string begin = "<!-- " + name + " -->", end = "<!-- /" + name + " -->";
    const std::string readme = e2e::readFile(qntest::sourceDir() + "/README.md");
    const size_t from = readme.find(begin), to = readme.find(end);
    if (from == std::string::npos || to == std::string::npos || to < from) {
        ADD_FAILURE() << "README.md has no block between " << begin << " and " << end;
        return {};
    }
    std::istringstream in(readme.substr(from + begin.size(), to - from - begin.size()));
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

std::string readmeCommands(const std::string& name) {
    std::string commands;
    for (const std::string& line : readmeBlock(name)) {
        EXPECT_EQ(line.compare(0, 4, "    "), 0) << "not a code line of the block: " << line;
        commands += line.substr(4) + "\n";
    }
    return commands;
}

std::vector<std::string> readmeParagraphs(const std::string& name) {
    std::vector<std::string> paragraphs;
    bool inCode = false;
    for (const std::string& line : readmeBlock(name)) {
        const bool code = line.compare(0, 4, "    ") == 0;
        if (code && !inCode) paragraphs.emplace_back();
        if (code) paragraphs.back() += line.substr(4) + "\n";
        inCode = code;
    }
    return paragraphs;
}

std::string testImage(const std::string& name) {
    const std::string dir = QN_EXAMPLES_TEST_FIRMWARE;
    if (dir.empty()) {
        ADD_FAILURE() << "arm-none-eabi toolchain not found: the test firmware was not built "
                         "(install gcc-arm-none-eabi and libnewlib-arm-none-eabi)";
        return "missing-toolchain.elf";
    }
    return dir + "/" + name + ".elf";
}

std::vector<std::string> atO2AndOs(const std::string& commands) {
    const size_t o2 = commands.find(" -O2 ");
    if (o2 == std::string::npos) {
        ADD_FAILURE() << "no -O2 in the commands:\n" << commands;
        return {commands};
    }
    std::string os = commands;
    os.replace(o2, 5, " -Os ");
    return {commands, os};
}

void layOutProject(const e2e::TempDir& dir) {
    ASSERT_EQ(::symlink((qntest::sourceDir() + "/examples").c_str(), dir.file("examples").c_str()),
              0);
    ASSERT_EQ(::mkdir(dir.file("build").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("build/release").c_str(), 0755), 0);
    ASSERT_EQ(::symlink(qntest::simulatorPath().c_str(),
                        dir.file("build/release/KDR_TQB2_QXEv8M_QKT").c_str()),
              0);
}

qntest::ProgramResult runInProject(const e2e::TempDir& dir, const std::string& commands,
                                   int timeoutSeconds,
                                   const std::map<std::string, std::string>& env) {
    return qntest::runProgram("/bin/sh", {"-e", "-c", "cd '" + dir.path() + "'\n" + commands}, env,
                              {}, timeoutSeconds);
}

ProjectProgram::ProjectProgram(const e2e::TempDir& dir, const std::string& command)
    : qntest::RunningProgram("/bin/sh", {"-c", "cd '" + dir.path() + "' && exec " + command},
                             {{"SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1"},
                              {"ZYL_DISABLE_ANALYTICS", "1"},
                              {"HOVRAPATH", dir.path()},
                              {"ORVI_START_SERVER", ""}}) {}

std::string skivPort(qntest::RunningProgram& program) {
    const int port = program.numberAfter("SKIV server started listening to port ", 120);
    if (!port) {
        ADD_FAILURE() << "no component-debug server announced:\n" << program.out << program.err;
        return {};
    }
    return std::to_string(port);
}

const char* const kPortLine = "PORT=7000";

std::string onPort(std::string commands, const std::string& port) {
    const std::string line = std::string(kPortLine) + "\n";
    EXPECT_EQ(commands.compare(0, line.size(), line), 0) << commands;
    return commands.replace(0, std::strlen(kPortLine), "PORT=" + port);
}

std::vector<std::string> outputLines(const std::string& out, bool withTerminals) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!withTerminals && line.rfind("telnetterminal", 0) == 0) continue;
        lines.push_back(line);
    }
    return lines;
}

std::string hex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08x", value);
    return text;
}

}  // namespace readmetest
