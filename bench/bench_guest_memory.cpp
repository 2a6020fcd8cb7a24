// Host memory per guest memory, measured on the real program: the board runs an image that
// fills 1 MiB of its PSRAM and one that fills 32 MiB (firmware/psram_touch.c), each five times,
// alternating; the peak resident set of each run is the child's maximum resident set size as
// the system reports it at its end. The figure is the difference of the two smallest peaks over
// the 31 MiB more the second image touched: host MiB per guest MiB (goal: at most 1.1, the
// storage itself and 10% for its pages' bookkeeping on the bus).
//
// Each guest page has one copy on the host, its storage. What a touched 4 KiB page costs besides
// is bookkeeping on the heap, some 370 bytes with the allocator's rounding: the slave's page
// record with the one endpoint its channel reached (104 bytes, and some 12 for its slot in the
// slave's page table; a second endpoint is made only for a page reached in both directions), the
// processor's write channel (168), its place in the remap decision group of its mapper (some 20,
// in the group's arrays), in the exclusive monitor's table of write channels (some 11) and in the
// master's channel index (16), and the processor port's entry for a page whose write grant reads
// too (8, in a table at most three quarters full). A page the processor writes and reads back
// has that one channel: every hop on the board's path to its PSRAM says its route holds for both
// directions, and the memory's write grant carries the read pointer, which the port keeps
// (coremodel/BothWayPages.h). That puts the figure near 1.08.
//
// QN_GUEST_MEMORY_PROGRAM names another build's program to measure (the images are this
// build's).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

extern char** environ;

namespace {

constexpr double kGoal = 1.1;
constexpr int kRuns = 5;

std::string program() {
    const char* other = std::getenv("QN_GUEST_MEMORY_PROGRAM");
    return other && *other ? other : qntest::simulatorPath();
}

std::vector<std::string> boardArgs(unsigned mib) {
    return {"-f", qntest::sourceDir() + "/examples/hello/hello.params", "-a",
            "cpu0=" + std::string(QN_BENCH_FIRMWARE_DIR) + "/psram_touch_" + std::to_string(mib) +
                ".elf"};
}

// What the image prints: the sum of the words it wrote at every KiB, one per 256 words.
std::string expectedLine(unsigned mib) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < mib * 1024u * 1024u / 4u; i += 256) sum += i;
    char line[64];
    std::snprintf(line, sizeof line, "psram %u MiB sum %08lx", mib,
                  static_cast<unsigned long>(sum));
    return line;
}

// The run's peak resident set in KiB; 0 when it did not end normally. The output goes to a
// file, read back for the image's line.
long peakKiB(const std::vector<std::string>& command, std::string& output) {
    char path[] = "/tmp/qn_guest_memory_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return 0;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : command) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    long peak = 0;
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            peak = usage.ru_maxrss;
    }
    output.clear();
    char buffer[4096];
    ssize_t n = 0;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return peak;
}

void BM_GuestMemoryHostCost(benchmark::State& state) {
    if (!*QN_BENCH_FIRMWARE_DIR) {
        state.SkipWithError(
            "arm-none-eabi toolchain not found: the benchmark's firmware was not built");
        return;
    }
    const unsigned sizes[2] = {1, 32};
    for (auto _ : state) {
        long best[2] = {0, 0};
        for (int run = 0; run < kRuns; ++run) {
            for (int i = 0; i < 2; ++i) {
                std::vector<std::string> command = boardArgs(sizes[i]);
                command.insert(command.begin(), program());
                std::string output;
                const long peak = peakKiB(command, output);
                if (peak == 0 || output.find(expectedLine(sizes[i])) == std::string::npos) {
                    state.SkipWithError(("the run failed or printed no \"" +
                                         expectedLine(sizes[i]) + "\":\n" + output)
                                            .c_str());
                    return;
                }
                best[i] = best[i] ? std::min(best[i], peak) : peak;
            }
        }
        const double perMiB = static_cast<double>(best[1] - best[0]) / 1024.0 /
                              static_cast<double>(sizes[1] - sizes[0]);
        std::printf("\nPeak resident set, the smallest of %d runs each:\n", kRuns);
        std::printf("  PSRAM 1 MiB touched   %8.1f MiB\n", static_cast<double>(best[0]) / 1024.0);
        std::printf("  PSRAM 32 MiB touched  %8.1f MiB\n", static_cast<double>(best[1]) / 1024.0);
        std::printf("  host MiB per guest MiB %.2f (goal: at most %.1f)%s\n", perMiB, kGoal,
                    perMiB <= kGoal ? "" : ": goal missed");
        state.counters["peak_1MiB_MiB"] = static_cast<double>(best[0]) / 1024.0;
        state.counters["peak_32MiB_MiB"] = static_cast<double>(best[1]) / 1024.0;
        state.counters["host_MiB_per_guest_MiB"] = perMiB;
        state.counters["goal_met"] = perMiB <= kGoal ? 1 : 0;
    }
}
BENCHMARK(BM_GuestMemoryHostCost)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
