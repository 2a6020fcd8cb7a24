// Programs whose hot code is long straight stretches (an unrolled SHA-256 compression, AES by
// round tables, a CRC by eight tables), list and matrix work, a mix of small jobs (a list
// sorted, matrices, a scanner's state machine, a CRC16) and a slide through pages of zeros never
// run before (each instruction decoded as it is first reached), each built at -O2 and -Os, run by
// the processor's test platform (the real program, as a user starts it): its MIPS for cpu0. Each
// image checks a known case, then prints its result and whether it is the known answer; a run
// that does not say "ok" is an error, not a figure.
//
// QN_BENCH_VS=PATH (another tree's core_platform, built beside) pairs each kernel against
// it: both programs are copied to fresh files (bench/support/PairedRuns.h: QN_BENCH_COPIES
// of each, at least 2), the copies run in pairs on the same image, the order turned each pair
// (A B, B A); all must give the known answer with the same instruction count, and `vs_MIPS`
// (the other's median) and `speed_vs` (the median of the pairs' ratios, this tree's MIPS over
// the other's; above 1 this tree is faster) are added.
// Unpaired, `MIPS` is the best of the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/PairedRuns.h"
#include "tests/support/RunProgram.h"

namespace {

benchcopies::ImageRun runKernel(const std::string& platform, const std::string& name) {
    return benchcopies::runImage(
        platform, {"-a", "cpu0=" + std::string(QN_BENCH_KERNEL_DIR) + "/" + name + ".elf"},
        [](const std::string& line) {
            return line.size() > 3 && line.compare(line.size() - 3, 3, " ok") == 0;
        });
}

benchcopies::FreshCopies copies;

void BM_StraightRunKernel(benchmark::State& state, const char* name) {
    benchcopies::PairedRuns runs;
    if (!benchcopies::runPaired(
            state, copies, QN_BENCH_PLATFORM,
            [&](const std::string& platform) { return runKernel(platform, name); },
            "no known answer", false, runs))
        return;
    const double best = *std::max_element(runs.mips.begin(), runs.mips.end());
    state.counters["MIPS"] = runs.paired ? benchcopies::median(runs.mips) : best;
    state.counters["instructions"] = double(runs.instructions);
    if (runs.paired) {
        state.counters["vs_MIPS"] = benchcopies::median(runs.vsMips);
        state.counters["speed_vs"] = runs.speedVs();
    }
}

#define KERNEL(name)                                     \
    BENCHMARK_CAPTURE(BM_StraightRunKernel, name, #name) \
        ->Unit(benchmark::kMillisecond)                  \
        ->Iterations(5)
KERNEL(sha256_unrolled_O2);
KERNEL(sha256_unrolled_Os);
KERNEL(aes_tables_O2);
KERNEL(aes_tables_Os);
KERNEL(crc_sliced_O2);
KERNEL(crc_sliced_Os);
KERNEL(list_matrix_O2);
KERNEL(list_matrix_Os);
KERNEL(mixed_work_O2);
KERNEL(mixed_work_Os);
KERNEL(zero_slide_O2);
KERNEL(zero_slide_Os);

}  // namespace
