// Kernel code against straight code on the processor's test platform (the real program, as a
// user starts it): a small preemptive kernel (bench/firmware/kernel: queues, semaphores, lists
// across pages of their own, BASEPRI critical sections, PendSV switches, SysTick and a device
// interrupt), plain, as an MPU port (unprivileged tasks, regions rewritten at each switch,
// kernel calls raising the privilege by SVC) and as a Non-secure port (the service the tasks
// call for each item in a Secure image, called through its veneers), at -O2 and -Os, beside a
// straight-code workload (the CRC by eight tables, one page) and a mixed one (lists, matrices,
// a scanner and a CRC across many functions: a processor benchmark's everyday work). Each
// kernel image checks its own counts and prints them; a run that does not end with "checks
// held", exit status 0 and at least two switches per item is an error, not a figure. `MIPS` is
// cpu0's, the median of the runs. `of_straight` and `of_mixed` (the plain kernel's MIPS over
// the straight and the mixed workload's) and `of_plain` (the MPU or Non-secure port's over the
// plain kernel's, the secure-only port: the same kernel and service in one Secure image) are
// paired run by run: each run of the image is followed by a run of each yardstick by the same
// program file, and the figure is the median of the runs' ratios (a drift of the machine's
// speed, or a slower mapping of one copy of the program, then moves both runs of a pair alike).
//
// QN_BENCH_VS=PATH (another tree's core_platform, built beside) pairs each image against it:
// both programs are copied to fresh files (bench/support/PairedRuns.h: QN_BENCH_COPIES of
// each, at least 2), the copies run in pairs, the order turned each pair (A B, B A), every run
// must give the same instruction count, and `vs_MIPS` (the other's median) and `speed_vs` (the
// median of the pairs' ratios, this tree's MIPS over the other's) are added, and the other
// tree's own ratios to the yardsticks (`vs_of_straight`, `vs_of_mixed`, `vs_of_plain`).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/PairedRuns.h"
#include "tests/support/RunProgram.h"

namespace {

// A Non-secure image (kernel_ns_*) runs with the Secure one, which starts the core, last.
benchcopies::ImageRun runImage(const std::string& platform, const std::string& name, bool kernel) {
    const std::string dir = std::string(QN_BENCH_KERNEL_DIR) + "/";
    std::vector<std::string> args = {"-a", "cpu0=" + dir + name + ".elf"};
    if (name.rfind("kernel_ns_", 0) == 0)
        args.insert(args.end(), {"-a", "cpu0=" + dir + "kernel_secure.elf"});
    return benchcopies::runImage(platform, args, [kernel](const std::string& line) {
        if (!kernel) return line.size() > 3 && line.compare(line.size() - 3, 3, " ok") == 0;
        unsigned long items = 0, switches = 0;
        return std::sscanf(line.c_str(), "kernel: items %lu switches %lu", &items, &switches) ==
                   2 &&
               line.find(" checks held") != std::string::npos && items > 0 && switches >= 2 * items;
    });
}

benchcopies::FreshCopies copies;
using benchcopies::median;

// A yardstick: the image a kernel image's MIPS are put against, and the counter of the ratio.
struct Yardstick {
    const char* counter;
    const char* name;
    bool kernel;
};

// `name` run by `platform`, and after it each of its yardsticks by the same platform: the
// ratios of their MIPS kept for that platform.
struct YardstickedRuns {
    const char* name;
    bool kernel;
    std::vector<Yardstick> yardsticks;
    std::map<std::string, std::vector<std::vector<double>>> ratios;  // per platform, yardstick

    benchcopies::ImageRun operator()(const std::string& platform) {
        benchcopies::ImageRun r = runImage(platform, name, kernel);
        if (!r.ok) return r;
        std::vector<std::vector<double>>& kept = ratios[platform];
        kept.resize(yardsticks.size());
        for (size_t k = 0; k < yardsticks.size(); ++k) {
            const benchcopies::ImageRun y =
                runImage(platform, yardsticks[k].name, yardsticks[k].kernel);
            if (!y.ok) {
                r.ok = false;
                r.output = std::string("(the yardstick ") + yardsticks[k].name + ")\n" + y.output;
                return r;
            }
            kept[k].push_back(r.mips / y.mips);
        }
        return r;
    }
    // The median ratio to yardstick `k` of the runs by any of `platforms`.
    double median(size_t k, const std::vector<std::string>& platforms) const {
        std::vector<double> all;
        for (const std::string& p : platforms)
            if (auto it = ratios.find(p); it != ratios.end())
                all.insert(all.end(), it->second[k].begin(), it->second[k].end());
        return benchcopies::median(all);
    }
};

// The straight workload (the CRC by eight tables, on one page) and the mixed one (lists,
// matrices, a scanner and a CRC across many functions: what a benchmark of a processor's
// everyday work runs) against which the plain kernel is put, and the plain kernel, against
// which its ports are.
constexpr Yardstick kStraight{"of_straight", "crc_sliced_O2", false},
    kMixed{"of_mixed", "mixed_work_O2", false}, kPlainO2{"of_plain", "kernel_O2", true},
    kPlainOs{"of_plain", "kernel_Os", true};

void BM_KernelCode(benchmark::State& state, const char* name, bool kernel,
                   std::vector<Yardstick> yardsticks) {
    benchcopies::PairedRuns runs;
    YardstickedRuns run{name, kernel, std::move(yardsticks), {}};
    if (!benchcopies::runPaired(state, copies, QN_BENCH_PLATFORM, run, "no checked answer", true,
                                runs))
        return;
    const double m = median(runs.mips);
    state.counters["MIPS"] = m;
    state.counters["instructions"] = double(runs.instructions);
    const char* vs = std::getenv("QN_BENCH_VS");
    const std::vector<std::string> here =
        runs.paired ? copies.of(QN_BENCH_PLATFORM) : std::vector<std::string>{QN_BENCH_PLATFORM};
    for (size_t k = 0; k < run.yardsticks.size(); ++k) {
        const std::string counter = run.yardsticks[k].counter;
        state.counters[counter] = run.median(k, here);
        if (runs.paired) state.counters["vs_" + counter] = run.median(k, copies.of(vs));
    }
    if (runs.paired) {
        state.counters["vs_MIPS"] = median(runs.vsMips);
        state.counters["speed_vs"] = runs.speedVs();
    }
}

// The plain kernel against the straight and the mixed workloads, the ports against the plain
// kernel.
#define IMAGE(label, name, kernel, ...)                                                        \
    BENCHMARK_CAPTURE(BM_KernelCode, label, name, kernel, std::vector<Yardstick>{__VA_ARGS__}) \
        ->Unit(benchmark::kMillisecond)                                                        \
        ->Iterations(5)
IMAGE(straight_O2, "crc_sliced_O2", false);
IMAGE(mixed_O2, "mixed_work_O2", false);
IMAGE(kernel_O2, "kernel_O2", true, kStraight, kMixed);
IMAGE(kernel_mpu_O2, "kernel_mpu_O2", true, kPlainO2);
IMAGE(kernel_ns_O2, "kernel_ns_O2", true, kPlainO2);
IMAGE(kernel_Os, "kernel_Os", true, kStraight, kMixed);
IMAGE(kernel_mpu_Os, "kernel_mpu_Os", true, kPlainOs);
IMAGE(kernel_ns_Os, "kernel_ns_Os", true, kPlainOs);

}  // namespace
