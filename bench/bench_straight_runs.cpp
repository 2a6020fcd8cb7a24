// Programs whose hot code is long straight stretches (an unrolled SHA-256 compression, AES by
// round tables, a CRC by eight tables), list and matrix work and a mix of small jobs (a list
// sorted, matrices, a scanner's state machine, a CRC16), each built at -O2 and -Os,
// run by the processor's test platform (the real program, as a user starts it): its MIPS for
// cpu0. Each image checks a known case, then prints its result and whether it is the known
// answer; a run that does not say "ok" is an error, not a figure.
//
// QN_BENCH_VS=PATH (another tree's core_platform, built beside) pairs each kernel against
// it: both programs are copied to fresh files (bench/support/FreshCopies.h: QN_BENCH_COPIES
// of each, at least 2), the copies run in turn, A B A B, on the same image; all must give the
// known answer with the same instruction count, and `vs_MIPS` and `speed_vs` (this tree's
// median MIPS over the other's, of every copy's runs; above 1 this tree is faster) are added.
// Unpaired, `MIPS` is the best of the runs.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/FreshCopies.h"
#include "tests/support/RunProgram.h"

namespace {

struct KernelRun {
    bool ok = false;
    double mips = 0;
    unsigned long long instructions = 0;
    std::string output;
};

KernelRun runKernel(const std::string& platform, const std::string& name) {
    KernelRun r;
    const qntest::ProgramResult p = qntest::runProgram(
        platform,
        {"-a", "cpu0=" + std::string(QN_BENCH_KERNEL_DIR) + "/" + name + ".elf", "--stat"}, {}, {},
        300);
    r.output = p.out + p.err;
    bool answered = false;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        double mips = 0;
        unsigned long long count = 0;
        if (line.find(".cpu0 ") != std::string::npos &&
            std::sscanf(line.c_str(), "%*s : %lf MIPS ( %llu Inst)", &mips, &count) == 2) {
            r.mips = mips;
            r.instructions = count;
        }
        if (line.size() > 3 && line.compare(line.size() - 3, 3, " ok") == 0) answered = true;
    }
    r.ok = p.exitStatus == 0 && answered && r.mips > 0;
    return r;
}

benchcopies::FreshCopies copies;

void BM_StraightRunKernel(benchmark::State& state, const char* name) {
    const char* vs = std::getenv("QN_BENCH_VS");
    const bool paired = vs && *vs;
    const std::vector<std::string> here =
        paired ? copies.of(QN_BENCH_PLATFORM) : std::vector<std::string>{QN_BENCH_PLATFORM};
    const std::vector<std::string> there = paired ? copies.of(vs) : std::vector<std::string>{};
    double best = 0;
    std::vector<double> mips, vsMips;
    unsigned long long instructions = 0;
    for (auto _ : state) {
        for (size_t k = 0; k < here.size(); ++k) {
            const KernelRun r = runKernel(here[k], name);
            if (!r.ok) {
                state.SkipWithError(("no known answer:\n" + r.output).c_str());
                return;
            }
            best = std::max(best, r.mips);
            mips.push_back(r.mips);
            instructions = r.instructions;
            if (!paired) continue;
            const KernelRun b = runKernel(there[k], name);
            if (!b.ok) {
                state.SkipWithError(
                    ("no known answer from " + std::string(vs) + ":\n" + b.output).c_str());
                return;
            }
            if (b.instructions != r.instructions) {
                state.SkipWithError(
                    ("instruction counts differ: " + std::to_string(r.instructions) + " here, " +
                     std::to_string(b.instructions) + " there")
                        .c_str());
                return;
            }
            vsMips.push_back(b.mips);
        }
    }
    state.counters["MIPS"] = paired ? benchcopies::median(mips) : best;
    state.counters["instructions"] = double(instructions);
    if (paired) {
        state.counters["vs_MIPS"] = benchcopies::median(vsMips);
        state.counters["speed_vs"] = benchcopies::median(mips) / benchcopies::median(vsMips);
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

}  // namespace
