// Runs the test platform program with a command line and reads what it leaves behind: its
// output, its exit status, the files it wrote (memory dumps, checkpoint streams, listings).
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace e2e {

// The platform's exported subsystem: the program runs it alone, so instance paths below the
// top may be written with or without this name and a dot in front.
const std::string kSub = "KDR_TQB2_QXEv8M_QKT";
const std::string kCpu0 = kSub + ".cpu0";
const std::string kCpu1 = kSub + ".cpu1";

// One microsecond of simulated time: 100 instructions of a core at its default period of
// 10 ns. Every run carries a limit so that nothing waits for Ctrl+C.
const std::string kOneMicrosecond = "0.000001";

struct RunResult {
    int status = -1;
    std::string out, err;
    std::string all() const;
    bool has(const std::string& text) const;
    size_t count(const std::string& text) const;
};

std::ostream& operator<<(std::ostream& os, const RunResult& r);

RunResult run(const std::vector<std::string>& args, int timeoutSeconds = 60,
              const std::map<std::string, std::string>& extraEnv = {});

// A report as the report handler shows it: "<message type>: <text>".
std::string report(const std::string& type, const std::string& text);

class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const;
    std::string sub(const std::string& name) const;

  private:
    std::string m_path;
};

void writeFile(const std::string& path, const std::string& content);

bool fileExists(const std::string& path);

std::string readFile(const std::string& path);

// An application image of the test core: an entry point and bytes at an address.
std::string appImage(uint64_t entry, uint64_t address, const std::vector<uint8_t>& bytes);

// What a core reports when the platform terminates: "<instance>: N instructions, PC=0x...".
struct CoreEnd {
    bool found = false;
    uint64_t instructions = 0;
    uint64_t pc = 0;
};

// The unsigned number at `pos` (decimal, or hexadecimal with `hex`); UINT64_MAX when none.
uint64_t numberAt(const std::string& text, size_t pos, bool hex = false);

// The number after the JSON key `key` ("key": 12) at or after `from`; UINT64_MAX when none.
uint64_t jsonNumber(const std::string& text, const std::string& key, size_t from = 0);

// The text after the JSON key `key` ("key": "text"), JSON escapes kept.
std::string jsonString(const std::string& text, const std::string& key);

CoreEnd coreEnd(const RunResult& r, const std::string& instance);

// The state a core wrote into its checkpoint stream file ("<dir>/<instance>-core").
struct CoreState {
    bool found = false;
    uint64_t pc = 0, instructions = 0, pcStep = 0;
    std::string label;
    std::vector<uint8_t> program, data, small;
};

std::vector<uint8_t> fromHex(const std::string& hex);

CoreState coreState(const std::string& file);

// JSON text escapes of a label: the checkpoint writes a double quote as \".
std::string jsonEscaped(const std::string& text);

}  // namespace e2e
