// What the tests that run the README's recipes share: the README's marked blocks (the lines
// between "<!-- NAME -->" and "<!-- /NAME -->"), the project's folder as the commands see it, and
// the board's output as lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// `dir` laid out as this project's folder for the README's commands: examples/ and the
// program at build/release/ where the README says they are.
void layOutProject(const e2e::TempDir& dir);

// Standard output's lines without the console's CR; the terminals' listening lines left out
// unless `withTerminals`.
std::vector<std::string> outputLines(const std::string& out, bool withTerminals = false);

// "0x" and eight hexadecimal digits, as the example debugger shows a word.
std::string hex(uint32_t value);

}  // namespace readmetest
