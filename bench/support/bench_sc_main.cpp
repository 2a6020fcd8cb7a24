// Entry of every benchmark program: SystemC's main calls sc_main, which runs the benchmarks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <systemc>

namespace {
// The kernel's copyright notice would mix into test listings and outputs; it is printed
// before sc_main runs, so it is switched off during static initialisation.
const bool kQuietKernel = [] { return setenv("SYSTEMC_DISABLE_COPYRIGHT_MESSAGE", "1", 0) == 0; }();
}  // namespace

int sc_main(int argc, char* argv[]) {
    ::benchmark::Initialize(&argc, argv);
    if (::benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
