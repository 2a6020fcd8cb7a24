// A bus-access trace source fired on a hot path: idle (nobody consumes it, bypass off), with
// one consumer receiving a record, and the isActive() test model code makes before it gathers
// expensive arguments.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "framework/tq/EventSource.h"

namespace {

const bool kNoBypass = [] { return unsetenv("QN_TRACE_BYPASS") == 0; }();

using AccessSource = tq::EventSource<uint64_t, uint32_t, bool, uint64_t>;

void makeFields(AccessSource& s) {
    s.addField("ADDR", "address", tq::kFieldUnsigned, 8, 0);
    s.addField("SIZE", "bytes", tq::kFieldUnsigned, 4, 0);
    s.addField("READ", "read or write", tq::kFieldBool, 1, 0);
    s.addField("DATA", "data", tq::kFieldUnsigned, 8, 0);
}

void consume(void* sum, const PXT::v1::EventClass*, const uint8_t* record) {
    *static_cast<uint64_t*>(sum) += record[2];
}

void BM_InactiveSourceFire(benchmark::State& state) {
    AccessSource s("ACCESS", "");
    makeFields(s);
    s.fire(0, 0, false, 0);  // settles the bypass decision
    uint64_t address = 0;
    for (auto _ : state) {
        s.fire(address, 4, true, address);
        ++address;
        benchmark::DoNotOptimize(address);
    }
}
BENCHMARK(BM_InactiveSourceFire);

void BM_InactiveSourceIsActive(benchmark::State& state) {
    AccessSource s("ACCESS", "");
    makeFields(s);
    s.isActive();
    for (auto _ : state) benchmark::DoNotOptimize(s.isActive());
}
BENCHMARK(BM_InactiveSourceIsActive);

void BM_ActiveSourceRecord(benchmark::State& state) {
    AccessSource s("ACCESS", "");
    makeFields(s);
    uint64_t sum = 0;
    s.MakeEventClass(0xF)->AddCallback(&consume, &sum);
    uint64_t address = 0;
    for (auto _ : state) {
        s.fire(address, 4, true, address);
        ++address;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_ActiveSourceRecord);

}  // namespace
