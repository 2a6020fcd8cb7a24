// Routing one access through the bus decoder (range lookup, translation, channel narrowing, one
// connector call to the slave) against the same call made straight to the slave's port, in the
// same run. The range count and the position of the hit range vary; lookup scans from the
// newest range, so the oldest of 16 is the slow case.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "framework/pv/mapper/BusDecoder.h"

namespace {

using ReadChannel = pv::Channel<pv::AccessRead>;
using Request = pv::DownstreamRequest<pv::AccessRead>;

pv::Tx_Result serve(void*, Request* request) {
    benchmark::DoNotOptimize(request->address);
    return pv::Tx_Result::OK;
}

struct Bench {
    pv::BusDecoder decoder{"bench.dec"};
    pv::Bus master;
    std::vector<std::unique_ptr<pv::Bus>> slaves;
    ReadChannel* channel = ReadChannel::create();
    pv::TransactionRecord record;
    uint8_t buffer[4] = {};

    explicit Bench(int ranges) {
        master.connectTo(&decoder.slavePort());
        for (int i = 0; i < ranges; ++i) {
            slaves.emplace_back(new pv::Bus);
            slaves.back()->doReadAccess.bindFunction(nullptr, &serve);
            const uint64_t base = uint64_t(i) << 20;
            decoder.mapRange(base, base + 0xFFFFF, 0, 0)->connectTo(slaves.back().get());
        }
        channel->reset(pv::TransactionAttributes());
        record.data = buffer;
        record.setWidthFromBytes(4);
    }
    ~Bench() { channel->release(); }

    // A first access: the channel still covers everything.
    pv::Tx_Result through(pv::Bus& port, uint64_t address) {
        channel->range = ReadChannel::Range::whole();
        channel->targetRange = ReadChannel::Range::whole();
        Request request(address, &record, channel);
        return port.doReadAccess(&request);
    }
};

void BM_Decoder(benchmark::State& state) {
    Bench b(int(state.range(0)));
    const uint64_t address = (uint64_t(state.range(1)) << 20) + 0x1234;
    for (auto _ : state) benchmark::DoNotOptimize(b.through(b.master, address));
}

void BM_DirectToSlave(benchmark::State& state) {
    Bench b(int(state.range(0)));
    pv::Bus& slaveSide = *b.slaves[size_t(state.range(1))];
    pv::Bus caller;
    caller.connectTo(&slaveSide);
    for (auto _ : state) benchmark::DoNotOptimize(b.through(caller, 0x1234));
}

}  // namespace

// {ranges, index of the hit range}
BENCHMARK(BM_DirectToSlave)->Args({4, 3});
BENCHMARK(BM_Decoder)->Args({4, 3})->Args({4, 0})->Args({16, 15})->Args({16, 0});
