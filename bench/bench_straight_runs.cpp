// Programs whose hot code is long straight stretches (an unrolled SHA-256 compression, AES by
// round tables, a CRC by eight tables) and list and matrix work, each built at -O2 and -Os,
// run by the processor's test platform (the real program, as a user starts it): its MIPS for
// cpu0. Each image checks a known case, then prints its result and whether it is the known
// answer; a run that does not say "ok" is an error, not a figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

struct KernelRun {
    bool ok = false;
    double mips = 0;
    unsigned long long instructions = 0;
    std::string output;
};

KernelRun runKernel(const std::string& name) {
    KernelRun r;
    const std::string command = std::string(QN_BENCH_PLATFORM) + " -a cpu0=" + QN_BENCH_KERNEL_DIR +
                                "/" + name + ".elf --stat 2>&1";
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return r;
    char line[512];
    bool answered = false;
    while (std::fgets(line, sizeof line, p)) {
        r.output += line;
        double mips = 0;
        unsigned long long count = 0;
        if (std::strstr(line, ".cpu0 ") &&
            std::sscanf(line, "%*s : %lf MIPS ( %llu Inst)", &mips, &count) == 2) {
            r.mips = mips;
            r.instructions = count;
        }
        const size_t n = std::strlen(line);
        if (n > 4 && std::strcmp(line + n - 4, " ok\n") == 0) answered = true;
    }
    r.ok = ::pclose(p) == 0 && answered && r.mips > 0;
    return r;
}

void BM_StraightRunKernel(benchmark::State& state, const char* name) {
    double mips = 0;
    unsigned long long instructions = 0;
    for (auto _ : state) {
        const KernelRun r = runKernel(name);
        if (!r.ok) {
            state.SkipWithError(("no known answer:\n" + r.output).c_str());
            return;
        }
        if (r.mips > mips) mips = r.mips;
        instructions = r.instructions;
    }
    state.counters["MIPS"] = mips;
    state.counters["instructions"] = double(instructions);
}

#define KERNEL(name)                                     \
    BENCHMARK_CAPTURE(BM_StraightRunKernel, name, #name) \
        ->Unit(benchmark::kMillisecond)                  \
        ->Iterations(3)
KERNEL(sha256_unrolled_O2);
KERNEL(sha256_unrolled_Os);
KERNEL(aes_tables_O2);
KERNEL(aes_tables_Os);
KERNEL(crc_sliced_O2);
KERNEL(crc_sliced_Os);
KERNEL(list_matrix_O2);
KERNEL(list_matrix_Os);

}  // namespace
