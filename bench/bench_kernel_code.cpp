// Kernel code against straight code on the processor's test platform (the real program, as a
// user starts it): a small preemptive kernel (bench/firmware/kernel: queues, semaphores, lists
// across pages of their own, BASEPRI critical sections, PendSV switches, SysTick and a device
// interrupt), plain, as an MPU port (unprivileged tasks, regions rewritten at each switch,
// kernel calls raising the privilege by SVC) and as a Non-secure port (the service the tasks
// call for each item in a Secure image, called through its veneers), at -O2 and -Os, beside a
// straight-code workload
// (the CRC by eight tables). Each kernel image checks its own counts and prints them; a run
// that does not end with "checks held", exit status 0 and at least two switches per item is an
// error, not a figure. `MIPS` is cpu0's, the median of the runs; `of_straight` the kernel's
// MIPS over the straight workload's, `of_plain` the MPU or Non-secure port's over the plain
// kernel's (the secure-only port: the same kernel and service in one Secure image).
//
// QN_BENCH_VS=PATH (another tree's core_platform, built beside) pairs each image against it:
// both programs are copied to fresh files (bench/support/PairedRuns.h: QN_BENCH_COPIES of
// each, at least 2), the copies run in pairs, the order turned each pair (A B, B A), every run
// must give the same instruction count, and `vs_MIPS` (the other's median) and `speed_vs` (the
// median of the pairs' ratios, this tree's MIPS over the other's) are added.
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

std::map<std::string, double> medians;  // this tree's, per image, for the ratios

void BM_KernelCode(benchmark::State& state, const char* name, bool kernel, const char* straight,
                   const char* plain) {
    benchcopies::PairedRuns runs;
    if (!benchcopies::runPaired(
            state, copies, QN_BENCH_PLATFORM,
            [&](const std::string& platform) { return runImage(platform, name, kernel); },
            "no checked answer", true, runs))
        return;
    const double m = median(runs.mips);
    medians[name] = m;
    state.counters["MIPS"] = m;
    state.counters["instructions"] = double(runs.instructions);
    if (straight && medians.count(straight)) state.counters["of_straight"] = m / medians[straight];
    if (plain && medians.count(plain)) state.counters["of_plain"] = m / medians[plain];
    if (runs.paired) {
        state.counters["vs_MIPS"] = median(runs.vsMips);
        state.counters["speed_vs"] = runs.speedVs();
    }
}

// The straight workload first: the kernels' ratios are to its median.
#define IMAGE(label, name, kernel, straight, plain)                        \
    BENCHMARK_CAPTURE(BM_KernelCode, label, name, kernel, straight, plain) \
        ->Unit(benchmark::kMillisecond)                                    \
        ->Iterations(3)
IMAGE(straight_O2, "crc_sliced_O2", false, nullptr, nullptr);
IMAGE(kernel_O2, "kernel_O2", true, "crc_sliced_O2", nullptr);
IMAGE(kernel_mpu_O2, "kernel_mpu_O2", true, "crc_sliced_O2", "kernel_O2");
IMAGE(kernel_ns_O2, "kernel_ns_O2", true, "crc_sliced_O2", "kernel_O2");
IMAGE(kernel_Os, "kernel_Os", true, "crc_sliced_O2", nullptr);
IMAGE(kernel_mpu_Os, "kernel_mpu_Os", true, "crc_sliced_O2", "kernel_Os");
IMAGE(kernel_ns_Os, "kernel_ns_Os", true, "crc_sliced_O2", "kernel_Os");

}  // namespace
