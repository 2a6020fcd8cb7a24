// The whole board, run by the real program on real firmware.
//
// Firmware MIPS: one CRC loop, built for the processor's test platform (tests/core_platform) and
// for the board (examples/board's start-up code), run by both programs with --stat, alternated,
// three times each. Both print the same CRC; the counters are each program's best cpu0 figure and
// their ratio (goal: the board at least the test platform's MIPS / 1.3).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

namespace {

struct FirmwareRun {
    bool ok = false;
    double mips = 0;          // cpu0's
    std::string crc;          // the image's "crc xxxxxxxx" line
    std::string output;
};

FirmwareRun runFirmware(const std::string& program, const std::vector<std::string>& args) {
    FirmwareRun r;
    const qntest::ProgramResult p = qntest::runProgram(program, args, {}, {}, 300);
    r.output = p.out + p.err;
    static const std::regex cpu0(R"(\.cpu0 +: +([0-9.]+) MIPS)");
    static const std::regex crc(R"(crc [0-9a-f]{8})");
    std::smatch m;
    if (std::regex_search(p.out, m, cpu0)) r.mips = std::stod(m[1]);
    if (std::regex_search(p.out, m, crc)) r.crc = m[0];
    r.ok = p.exitStatus == 0 && r.mips > 0 && !r.crc.empty();
    return r;
}

std::string image(const char* name) { return std::string(QN_BENCH_FIRMWARE_DIR) + "/" + name; }

void BM_BoardFirmwareMips(benchmark::State& state) {
    if (!*QN_BENCH_FIRMWARE_DIR) {
        state.SkipWithError("arm-none-eabi toolchain not found: the benchmark's firmware was not built");
        return;
    }
    const std::string build = qntest::buildDir();
    const std::vector<std::string> coreArgs = {"-a", "cpu0=" + image("crcloop_core.elf"), "--stat"};
    const std::vector<std::string> boardArgs = {
        "-f", qntest::sourceDir() + "/examples/hello/hello.params",
        "-C", "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false",
        "-a", "cpu0=" + image("crcloop_board.elf"), "--stat"};
    double core = 0, board = 0;
    for (auto _ : state) {
        const FirmwareRun c = runFirmware(build + "/core_platform", coreArgs);
        const FirmwareRun b = runFirmware(build + "/KDR_TQB2_QXEv8M_QKT", boardArgs);
        if (!c.ok || !b.ok) {
            state.SkipWithError(("a run failed:\n" + c.output + "\n" + b.output).c_str());
            return;
        }
        if (c.crc != b.crc) {
            state.SkipWithError(("the runs differ: " + c.crc + " / " + b.crc).c_str());
            return;
        }
        core = std::max(core, c.mips);
        board = std::max(board, b.mips);
    }
    state.counters["board_MIPS"] = board;
    state.counters["core_platform_MIPS"] = core;
    state.counters["core_platform_over_board"] = core / board;
}
BENCHMARK(BM_BoardFirmwareMips)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
