// A bus-access trace source fired on a hot path: idle (nobody consumes it, bypass off), with
// one consumer receiving a record, and the isActive() test model code makes before it gathers
// expensive arguments. Beside the record to one consumer, a baseline writes the same record by
// hand and calls the consumer through a pointer: what the source adds is the difference.
// Instructions per record: run BM_ActiveSourceRecord under valgrind --tool=callgrind
// --toggle-collect='*fireSlow*' and divide the instructions by the calls of fireSlow
// (callgrind_annotate --inclusive=yes --tree=caller shows both).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "framework/tq/trace/EventSource.h"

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

// The same 23-byte record (class id, ADDR, SIZE, READ, DATA) written by hand and handed to
// the consumer through a pointer the compiler cannot see through.
void BM_BaselineRecordByHand(benchmark::State& state) {
    using Consumer = void (*)(void*, const PXT::v1::EventClass*, const uint8_t*);
    Consumer call = &consume;
    benchmark::DoNotOptimize(call);
    uint64_t sum = 0;
    uint8_t record[32];
    uint64_t address = 0;
    for (auto _ : state) {
        const uint16_t id = 0;
        const uint32_t size = 4;
        const uint8_t read = 1;
        std::memcpy(record, &id, 2);
        std::memcpy(record + 2, &address, 8);
        std::memcpy(record + 10, &size, 4);
        std::memcpy(record + 14, &read, 1);
        std::memcpy(record + 15, &address, 8);
        benchmark::DoNotOptimize(record);
        call(&sum, nullptr, record);
        ++address;
    }
    benchmark::DoNotOptimize(sum);
}
BENCHMARK(BM_BaselineRecordByHand);

}  // namespace
