// What the tests that run the README's recipes share: the README's marked blocks (the lines
// between "<!-- NAME -->" and "<!-- /NAME -->"), the project's folder as the commands see it, and
// the board's output as lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/program/RunningProgram.h"
#include "tests/support/RunProgram.h"

namespace e2e {
class TempDir;
}

namespace readmetest {

// The block's non-empty lines, in order (a failure of the test when the README has no such
// block).
std::vector<std::string> readmeBlock(const std::string& name);
// The block's commands: its lines, every one an indented code line, without the indentation.
std::string readmeCommands(const std::string& name);
// The block's code paragraphs (runs of indented lines, without the indentation), in order.
std::vector<std::string> readmeParagraphs(const std::string& name);

// An image of this folder's test firmware, by name ("console_input" -> .../console_input.elf); a
// failure of the calling test, naming the missing toolchain, when the images were not built.
std::string testImage(const std::string& name);

// The README's `commands` as they stand (at -O2) and with -Os in their place, for a build at
// both levels; only the first, and a failure of the test, when they hold no " -O2 ".
std::vector<std::string> atO2AndOs(const std::string& commands);

// `dir` laid out as this project's folder for the README's commands: examples/ and the
// program at build/release/ where the README says they are.
void layOutProject(const e2e::TempDir& dir);

// `commands` run in `dir` as the README's reader runs them: one shell that stops at the first
// that fails, `env` on top of the test's environment.
qntest::ProgramResult runInProject(const e2e::TempDir& dir, const std::string& commands,
                                   int timeoutSeconds,
                                   const std::map<std::string, std::string>& env = {});

// The README's command for the program (`command`), started in `dir` as its reader starts it
// there: without analytics, the folder as the plugin path, no Orvi server of its own.
class ProjectProgram : public qntest::RunningProgram {
  public:
    ProjectProgram(const e2e::TempDir& dir, const std::string& command);
};

// The port `program`'s component-debug server announced; empty (and a failure of the test)
// when it did not within two minutes.
std::string skivPort(qntest::RunningProgram& program);

// The first line of the README's debugger commands, standing for the port the program printed.
extern const char* const kPortLine;
// `commands` (which begin with kPortLine) on `port` instead.
std::string onPort(std::string commands, const std::string& port);

// Standard output's lines without the console's CR; the terminals' listening lines left out
// unless `withTerminals`.
std::vector<std::string> outputLines(const std::string& out, bool withTerminals = false);

// "0x" and eight hexadecimal digits, as the example debugger shows a word.
std::string hex(uint32_t value);

}  // namespace readmetest
