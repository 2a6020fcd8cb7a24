// Host memory per guest memory, measured on the real program: the board runs an image that
// fills 1 MiB of its PSRAM and one that fills 32 MiB (firmware/psram_touch.c), each five times,
// alternating; the peak resident set of each run is the child's maximum resident set size as
// the system reports it at its end. The figure is the difference of the two smallest peaks over
// the 31 MiB more the second image touched: host MiB per guest MiB (goal: at most 1.1, the
// storage itself and 10% for its pages' bookkeeping on the bus). Two sweeps: each page written
// first, and each page's first word read before the page is written (READ_FIRST), as a program
// does that looks at memory before it sets it up. The sweep's time is the difference of the two
// runs' processor time (user and system, of the same round and copy), the median of them all.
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
// (coremodel/BothWayPages.h). That puts the figure near 1.08. A page read before it is first
// written costs the same: its read went to the memory's shared fill, through a read channel the
// port lets go of when it asks for the write grant, and the memory then drops the read endpoint
// it had made apart.
//
// QN_GUEST_MEMORY_PROGRAM names another build's program to measure (the images are this
// build's). QN_BENCH_VS=PATH (another tree's program, its core-model library beside it) pairs
// the sweeps against it: each program is copied with its library to fresh directories
// (bench/support/FreshCopies.h: QN_BENCH_COPIES of each, at least 2), the copies run in turn
// in pairs in each of the five rounds, the order turned each pair, and
// `vs_host_MiB_per_guest_MiB`, `vs_sweep_ms` and `speed_vs` (the median of the pairs' ratios,
// the other's sweep time over this tree's; above 1 this tree is faster) are added.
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

#include "bench/support/FreshCopies.h"
#include "tests/support/RunProgram.h"

extern char** environ;

namespace {

constexpr double kGoal = 1.1;
constexpr int kRuns = 5;
constexpr unsigned kSizes[2] = {1, 32};

std::string program() {
    const char* other = std::getenv("QN_GUEST_MEMORY_PROGRAM");
    return other && *other ? other : qntest::simulatorPath();
}

std::vector<std::string> boardArgs(const char* image, unsigned mib) {
    return {"-f", qntest::sourceDir() + "/examples/hello/hello.params", "-a",
            "cpu0=" + std::string(QN_BENCH_FIRMWARE_DIR) + "/" + image + "_" + std::to_string(mib) +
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

struct Run {
    long peakKiB = 0;    // 0: it did not end normally
    double seconds = 0;  // processor time, user and system
    std::string output;
};

// The run's peak resident set and processor time. The output goes to a file, read back for the
// image's line.
Run run(const std::vector<std::string>& command) {
    Run r;
    char path[] = "/tmp/qn_guest_memory_XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0) return r;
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
    if (spawned == 0) {
        int status = 0;
        rusage usage{};
        if (wait4(pid, &status, 0, &usage) == pid && WIFEXITED(status) &&
            WEXITSTATUS(status) == 0) {
            r.peakKiB = usage.ru_maxrss;
            r.seconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                        double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
        }
    }
    char buffer[4096];
    ssize_t n = 0;
    lseek(fd, 0, SEEK_SET);
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        r.output.append(buffer, static_cast<size_t>(n));
    close(fd);
    unlink(path);
    return r;
}

// One program's figures over the rounds.
struct Figures {
    long best[2] = {0, 0};       // the smallest peak of each size
    std::vector<double> sweeps;  // the 32 MiB run's time less the 1 MiB run's, each round
    double perMiB() const {
        return static_cast<double>(best[1] - best[0]) / 1024.0 /
               static_cast<double>(kSizes[1] - kSizes[0]);
    }
};

// Both sizes once on `prog`; an error text, or empty.
std::string round(const std::string& prog, const char* image, Figures& f) {
    double seconds[2] = {0, 0};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::string> command = boardArgs(image, kSizes[i]);
        command.insert(command.begin(), prog);
        const Run r = run(command);
        if (r.peakKiB == 0 || r.output.find(expectedLine(kSizes[i])) == std::string::npos)
            return prog + ": the run failed or printed no \"" + expectedLine(kSizes[i]) + "\":\n" +
                   r.output;
        f.best[i] = f.best[i] ? std::min(f.best[i], r.peakKiB) : r.peakKiB;
        seconds[i] = r.seconds;
    }
    f.sweeps.push_back(seconds[1] - seconds[0]);
    return {};
}

benchcopies::FreshCopies copies;

void BM_GuestMemoryHostCost(benchmark::State& state, const char* image) {
    if (!*QN_BENCH_FIRMWARE_DIR) {
        state.SkipWithError(
            "arm-none-eabi toolchain not found: the benchmark's firmware was not built");
        return;
    }
    const char* vs = std::getenv("QN_BENCH_VS");
    const bool paired = vs && *vs;
    const std::vector<std::string> library = {"zyljxmodel.so"};
    const std::vector<std::string> here =
        paired ? copies.ofWith(program(), library) : std::vector<std::string>{program()};
    const std::vector<std::string> there =
        paired ? copies.ofWith(vs, library) : std::vector<std::string>{};
    for (auto _ : state) {
        Figures mine, theirs;
        size_t pairs = 0;
        for (int r = 0; r < kRuns; ++r)
            for (size_t k = 0; k < here.size(); ++k) {
                // The order turned each pair, so that neither tree always runs second.
                const bool thereFirst = paired && pairs++ % 2 == 1;
                std::string error = thereFirst ? round(there[k], image, theirs) : "";
                if (error.empty()) error = round(here[k], image, mine);
                if (error.empty() && paired && !thereFirst) error = round(there[k], image, theirs);
                if (!error.empty()) {
                    state.SkipWithError(error.c_str());
                    return;
                }
            }
        const double perMiB = mine.perMiB();
        const double sweep = benchcopies::median(mine.sweeps);
        std::printf("\n%s: peak resident set, the smallest of %zu runs each:\n", image,
                    mine.sweeps.size());
        std::printf("  PSRAM 1 MiB touched   %8.1f MiB\n", double(mine.best[0]) / 1024.0);
        std::printf("  PSRAM 32 MiB touched  %8.1f MiB\n", double(mine.best[1]) / 1024.0);
        std::printf("  host MiB per guest MiB %.3f (goal: at most %.1f)%s\n", perMiB, kGoal,
                    perMiB <= kGoal ? "" : ": goal missed");
        std::printf("  sweep of 31 MiB %.1f ms (median)\n", sweep * 1e3);
        state.counters["peak_1MiB_MiB"] = double(mine.best[0]) / 1024.0;
        state.counters["peak_32MiB_MiB"] = double(mine.best[1]) / 1024.0;
        state.counters["host_MiB_per_guest_MiB"] = perMiB;
        state.counters["goal_met"] = perMiB <= kGoal ? 1 : 0;
        state.counters["sweep_ms"] = sweep * 1e3;
        if (paired) {
            const double vsSweep = benchcopies::median(theirs.sweeps);
            std::printf("  against %s: %.3f host MiB per guest MiB, sweep %.1f ms, speed %.3f\n",
                        vs, theirs.perMiB(), vsSweep * 1e3,
                        benchcopies::medianRatio(theirs.sweeps, mine.sweeps));
            state.counters["vs_host_MiB_per_guest_MiB"] = theirs.perMiB();
            state.counters["vs_sweep_ms"] = vsSweep * 1e3;
            state.counters["speed_vs"] = benchcopies::medianRatio(theirs.sweeps, mine.sweeps);
        }
    }
}
BENCHMARK_CAPTURE(BM_GuestMemoryHostCost, written_first, "psram_touch")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_GuestMemoryHostCost, read_first, "psram_readfirst")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

}  // namespace
