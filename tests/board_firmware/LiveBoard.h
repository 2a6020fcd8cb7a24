// A board that runs an image in the background while the test talks to it: UART0 writes to a
// file of the run's own folder, unbuffered, so the test sees the console grow while the
// program's standard output holds only its own lines.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/engine_e2e/E2eSupport.h"
#include "tests/program/RunningProgram.h"

namespace boardfw {

// What UART0's terminal says once it listens; the port follows.
extern const char* const kListening;

// The port UART0's terminal announced on the board's standard output, once it has; -1 when it
// did not within a minute.
int announcedPort(qntest::RunningProgram& board);

// A text as the terminal test clients' JSON writes it: LF, CR and the end-of-transmission byte
// escaped (the only control characters these tests send).
std::string clientJson(const std::string& text);

// A word as the debuggers write it: "0x" and eight lower-case hex digits.
std::string hex(uint32_t value);

// One command of the example component-debug client (examples/skiv_client.py) against the
// board's server at `port`.
qntest::ProgramResult skivClient(int port, const std::vector<std::string>& command);

// The address of a symbol of an ELF image's symbol table, its Thumb bit cleared; 0 when the
// image has no such symbol (or is no 32-bit little-endian ELF).
uint32_t elfSymbol(const std::string& elf, const std::string& name);

class LiveBoard {
  public:
    // quietBoard(), UART0 to console(), then `args`; `env` on top of the test's environment
    // (analytics off, the port-map file in the run's folder, no Orvi server from it).
    explicit LiveBoard(const std::vector<std::string>& args,
                       const std::map<std::string, std::string>& env = {});

    const std::string& consoleFile() const { return consoleFile_; }
    std::string console() const;  // what UART0 sent so far
    // Waits until the console holds `lines` lines.
    bool waitForConsoleLines(size_t lines, int seconds = 60);
    // The number after `text` on standard output once its line came; 0 when it did not.
    int numberAfter(const std::string& text, int seconds = 60);

    e2e::TempDir dir;

  private:
    std::string consoleFile_;

  public:
    qntest::RunningProgram program;
};

}  // namespace boardfw
