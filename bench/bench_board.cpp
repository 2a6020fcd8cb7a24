// The whole board, run by the real program on real firmware.
//
// Firmware MIPS: one CRC loop, built for the processor's test platform (tests/core_platform) and
// for the board (examples/board's start-up code), run by both programs with --stat, alternated,
// three times each. Both must print the CRC worked out on the host; the counters are each program's
// best cpu0 figure and their ratio (goal: the board at least the test platform's MIPS / 1.3).
//
// Serial ports enabled: the same loop on the board with UART0's transmitter and receiver on
// throughout (at two rates), and with UART1's and UART2's, against the same image with the
// ports off, round by round (goal: at least 0.95 of it).
//
// Start-up: the board running an image that ends at once (main returns 0) against an empty
// SystemC program (the kernel's start and end only), 30 runs of each, alternating; the medians,
// their ranges and their ratio are printed (goal: the board within 15 times the empty program).
// When the goal is missed, the medians of --version (the program's start without a board), of
// --list-instances (the board built and torn down, nothing run) and of the run are printed too,
// naming the phase that costs most.
// Pin it for the ratios: taskset -c N,M bench_board (the programs inherit the CPU set).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

extern char** environ;

namespace {

struct FirmwareRun {
    bool ok = false;
    double mips = 0;  // cpu0's
    std::string crc;  // the image's "crc xxxxxxxx" line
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

// The CRC-32 of crcloop.c's buffer (byte i is i * 131 + 7) 256 times over.
const std::string kCrc = "crc 78b7e53b";

std::string image(const char* name) { return std::string(QN_BENCH_FIRMWARE_DIR) + "/" + name; }

// A median and the range around it.
struct Figures {
    double median, low, high;
};

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    return {samples[samples.size() / 2], samples.front(), samples.back()};
}

void BM_BoardFirmwareMips(benchmark::State& state) {
    if (!*QN_BENCH_FIRMWARE_DIR) {
        state.SkipWithError(
            "arm-none-eabi toolchain not found: the benchmark's firmware was not built");
        return;
    }
    const std::string build = qntest::buildDir();
    const std::vector<std::string> coreArgs = {"-a", "cpu0=" + image("crcloop_core.elf"), "--stat"};
    const std::vector<std::string> boardArgs = {
        "-f",    qntest::sourceDir() + "/examples/hello/hello.params",
        "-C",    "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false",
        "-a",    "cpu0=" + image("crcloop_board.elf"),
        "--stat"};
    double core = 0, board = 0;
    for (auto _ : state) {
        const FirmwareRun c = runFirmware(build + "/core_platform", coreArgs);
        const FirmwareRun b = runFirmware(build + "/KDR_TQB2_QXEv8M_QKT", boardArgs);
        if (!c.ok || !b.ok) {
            state.SkipWithError(("a run failed:\n" + c.output + "\n" + b.output).c_str());
            return;
        }
        if (c.crc != kCrc || b.crc != kCrc) {
            state.SkipWithError(
                ("wrong CRC: " + c.crc + " / " + b.crc + " (" + kCrc + " expected)").c_str());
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

// The same CRC loop with serial ports enabled throughout, as a driver that enables them once
// leaves them (firmware/uart_on.c: enabled right after the start-up code's console set-up):
// UART0's transmitter and receiver at BaudDiv 16 and at BaudDiv 217, and UART1's and UART2's
// at 16, against the same image enabling none (UART0 on only while the C library writes).
//
// A round runs the ports-off image, the three ports-on images and the ports-off image again,
// one after the other; every other round takes the ports-on images in the reverse order. Each
// ports-on run is set against the two ports-off runs of its round (the geometric mean of their
// MIPS): the host's other loads change its speed from one second to the next, and a ratio of
// runs a second apart keeps less of that than a ratio of medians taken over the whole bench.
// The figures are the medians of these ratios over eleven rounds, with their ranges (goal: at
// least 0.95 each). The second ports-off run against the first is the control: the same image
// twice, whose ratio is 1 but for the machine's noise; its range shows how far one round's
// ratio strays. Each image prints what the ports' Ctrl and BaudDiv registers hold after the
// loop; the bench fails unless they show the ports enabled as claimed, at their divisor, and
// the baseline's all off.
struct UartVariant {
    const char* elf;
    const char* name;       // the MIPS counter's stem
    const char* ratio;      // the ratio's counter
    const char* label;      // the printed table's
    const char* registers;  // the line the image must print
};

const UartVariant kUartVariants[] = {
    {"crcloop_uartoff.elf", "uart_off", "uart_off_control", "ports off", "uarts 00/16 00/16 00/16"},
    {"crcloop_uart16.elf", "uart0_div16", "uart0_div16_over_off", "UART0 on, BaudDiv 16",
     "uarts 03/16 00/16 00/16"},
    {"crcloop_uart217.elf", "uart0_div217", "uart0_div217_over_off", "UART0 on, BaudDiv 217",
     "uarts 03/217 00/16 00/16"},
    {"crcloop_uart12.elf", "uart1_uart2_div16", "uart1_uart2_over_off",
     "UART1 and UART2 on, BaudDiv 16", "uarts 00/16 03/16 03/16"},
};
constexpr unsigned kPortsOn = 3;
// The goal's margin: a control further from 1 than this says that the noise drowns it.
constexpr double kControlLow = 0.95;

// The line as the console sends it (CR LF or LF at its end).
bool printsLine(const std::string& output, const std::string& line) {
    const size_t at = output.find(line);
    if (at == std::string::npos) return false;
    const size_t end = at + line.size();
    return end < output.size() && (output[end] == '\r' || output[end] == '\n');
}

void BM_BoardUartEnabled(benchmark::State& state) {
    if (!*QN_BENCH_FIRMWARE_DIR) {
        state.SkipWithError(
            "arm-none-eabi toolchain not found: the benchmark's firmware was not built");
        return;
    }
    const std::string program = qntest::buildDir() + "/KDR_TQB2_QXEv8M_QKT";
    auto run = [&](const UartVariant& v, double& mips) {
        const FirmwareRun r =
            runFirmware(program, {"-f", qntest::sourceDir() + "/examples/hello/hello.params", "-C",
                                  "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false", "-a",
                                  "cpu0=" + image(v.elf), "--stat"});
        if (!r.ok || r.crc != kCrc) {
            state.SkipWithError(("a run failed:\n" + r.output).c_str());
            return false;
        }
        if (!printsLine(r.output, v.registers)) {
            state.SkipWithError((std::string(v.elf) +
                                 ": the ports were not as claimed while "
                                 "the loop ran (\"" +
                                 v.registers + "\" expected):\n" + r.output)
                                    .c_str());
            return false;
        }
        mips = r.mips;
        return true;
    };
    // [0]: the ports-off runs, both of each round; [1..3]: the ports-on runs.
    std::vector<double> mips[1 + kPortsOn];
    std::vector<double> ratios[1 + kPortsOn];  // [0]: the control
    unsigned round = 0;
    for (auto _ : state) {
        double first = 0, second = 0, on[1 + kPortsOn] = {};
        if (!run(kUartVariants[0], first)) return;
        for (unsigned i = 0; i < kPortsOn; ++i) {
            const unsigned v = round % 2 ? kPortsOn - i : 1 + i;
            if (!run(kUartVariants[v], on[v])) return;
        }
        if (!run(kUartVariants[0], second)) return;
        mips[0].push_back(first);
        mips[0].push_back(second);
        const double off = std::sqrt(first * second);
        ratios[0].push_back(second / first);
        for (unsigned v = 1; v <= kPortsOn; ++v) {
            mips[v].push_back(on[v]);
            ratios[v].push_back(on[v] / off);
        }
        ++round;
    }
    std::printf(
        "\nSerial ports enabled, %u rounds (MIPS of cpu0; ratios to the ports-off runs of "
        "the same round):\n",
        round);
    // The fastest run of each image beside the medians: on a busy machine the other loads
    // mostly slow runs down, so the fastest strays less (though one lucky run moves it).
    const double bestOff = figures(mips[0]).high;
    for (unsigned v = 0; v <= kPortsOn; ++v) {
        const Figures m = figures(mips[v]);
        const Figures r = figures(ratios[v]);
        const char* against = v ? "over off" : "again over first (control)";
        std::printf(
            "  %-32s %6.1f MIPS (%.1f - %.1f), best %.1f (%.3f of off's); %s %.3f "
            "(%.3f - %.3f)\n",
            kUartVariants[v].label, m.median, m.low, m.high, m.high, m.high / bestOff, against,
            r.median, r.low, r.high);
        state.counters[std::string(kUartVariants[v].name) + "_MIPS"] = m.median;
        state.counters[kUartVariants[v].ratio] = r.median;
    }
    // When the same image against itself strays by more than the goal's margin, the other
    // ratios may stray as far: the run says so.
    const double control = figures(ratios[0]).median;
    if (control < kControlLow || control > 1 / kControlLow)
        std::printf(
            "  the control is %.3f: the machine was too busy for these ratios to tell a "
            "cost of %.0f%%; run again\n",
            control, (1 - kControlLow) * 100);
}
BENCHMARK(BM_BoardUartEnabled)->Unit(benchmark::kMillisecond)->Iterations(11);

// ---- Start-up ----

using Clock = std::chrono::steady_clock;
constexpr int kRuns = 30;
constexpr double kGoal = 15.0;

// The example's parameter file (UART0 to standard output, the end of transmission ends the run,
// no telnet client, no window), and the panel's rate limit off. The image (firmware/endnow.c) is
// built with examples/board's start-up code: main returns, and the end of transmission ends the
// run.
const std::vector<std::string> kBoardParameters = {
    "-f",
    qntest::sourceDir() + "/examples/hello/hello.params",
    "-C",
    "kdr_tqb2.tqb2_visualisation.rate_limit-enable=false",
};

std::vector<std::string> boardCommand(const std::vector<std::string>& extra) {
    std::vector<std::string> command = {qntest::simulatorPath()};
    command.insert(command.end(), kBoardParameters.begin(), kBoardParameters.end());
    command.insert(command.end(), extra.begin(), extra.end());
    return command;
}

// One run with its output thrown away: its wall time in seconds.
double timedRun(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed) throw std::runtime_error("cannot start " + command[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        throw std::runtime_error(command[0] + " failed (status " + std::to_string(status) + ")");
    return seconds;
}

void print(const char* what, const Figures& f) {
    std::printf("  %-46s median %7.1f ms (%.1f - %.1f)\n", what, f.median * 1e3, f.low * 1e3,
                f.high * 1e3);
}

// The runs of each command, alternating.
std::vector<Figures> alternate(const std::vector<std::vector<std::string>>& commands) {
    std::vector<std::vector<double>> samples(commands.size());
    for (int i = 0; i < kRuns; ++i)
        for (size_t c = 0; c < commands.size(); ++c) samples[c].push_back(timedRun(commands[c]));
    std::vector<Figures> out;
    for (auto& s : samples) out.push_back(figures(s));
    return out;
}

void BM_BoardStartUp(benchmark::State& state) {
    if (!*QN_BENCH_FIRMWARE_DIR) {
        state.SkipWithError(
            "arm-none-eabi toolchain not found: the benchmark's firmware was not built");
        return;
    }
    const std::vector<std::string> run =
        boardCommand({"-a", "cpu0=" + image("endnow.elf"), "--simlimit", "10"});
    // The image must end the run by itself, long before the guard.
    const qntest::ProgramResult check =
        qntest::runProgram(run[0], std::vector<std::string>(run.begin() + 1, run.end()));
    if (check.exitStatus != 0 ||
        check.out.find("Simulated time has been exceeded") != std::string::npos) {
        state.SkipWithError(("the image did not end the run: " + check.out + check.err).c_str());
        return;
    }
    const std::vector<std::string> empty = {QN_BENCH_EMPTY_SYSTEMC};
    for (auto _ : state) {
        const std::vector<Figures> f = alternate({empty, run});
        const double ratio = f[1].median / f[0].median;
        std::printf("\nStart-up, %d runs each, alternating:\n", kRuns);
        print("empty SystemC program", f[0]);
        print("board, an image that ends at once", f[1]);
        std::printf("  ratio of the medians %.1f (goal: at most %.0f)\n", ratio, kGoal);
        state.counters["empty_ms"] = f[0].median * 1e3;
        state.counters["board_ms"] = f[1].median * 1e3;
        state.counters["ratio"] = ratio;
        if (ratio <= kGoal) continue;
        const std::vector<Figures> phases = alternate(
            {{qntest::simulatorPath(), "--version"}, boardCommand({"--list-instances"}), run});
        std::printf("Goal missed; the phases:\n");
        print("--version (the program, no board)", phases[0]);
        print("--list-instances (board built and torn down)", phases[1]);
        print("the run", phases[2]);
        const double start = phases[0].median;
        const double build = phases[1].median - phases[0].median;
        const double running = phases[2].median - phases[1].median;
        const char* costly = "the program's own start";
        if (build >= start && build >= running) costly = "building and tearing down the board";
        if (running > start && running > build) costly = "running the image";
        std::printf("  most of it goes to %s\n", costly);
    }
}

BENCHMARK(BM_BoardStartUp)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
