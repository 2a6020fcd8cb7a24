// Routing one first access through a bus modifier (remap request on the stack, decision applied,
// channel narrowed, one connector call to the slave) against the same call made straight to the
// slave's port, in the same run, each on a new channel: without a controller, with one, and with
// the decision recorded in the mapper's group after a reset.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/pv/mapper/BusMapper.h"

namespace {

using ReadChannel = pv::Channel<pv::AccessRead>;
using Request = pv::DownstreamRequest<pv::AccessRead>;
using Modifier = pv::PVBusMapper<1, 1>;

pv::Tx_Result serve(void*, Request* request) {
    benchmark::DoNotOptimize(request->address);
    return pv::Tx_Result::OK;
}

uint32_t remapToZero(void*, pv::RemapRequest& request) {
    benchmark::DoNotOptimize(request.address);
    return 0;
}

struct Bench {
    std::unique_ptr<Modifier> mapper;
    pv::Bus master, slave;
    pv::TransactionRecord record;
    uint8_t buffer[4] = {};

    Bench(bool controlled, bool grouped) {
        pv::PVBusModifierFactory* factory = pv::PVBusModifier_GetFactory();
        mapper.reset(static_cast<Modifier*>(factory->instantiate("bench.mapper", nullptr, {})));
        factory->release();
        master.connectTo(&mapper->slavePort(0));
        slave.doReadAccess.bindFunction(nullptr, &serve);
        mapper->masterPort(0).connectTo(&slave);
        if (controlled) mapper->controlPort().remap.bindFunction(nullptr, &remapToZero);
        if (grouped) mapper->controlPort().reset();
        record.data = buffer;
        record.setWidthFromBytes(4);
    }
    // A first access on a new channel: a recorded decision lives as long as its channel.
    pv::Tx_Result through(pv::Bus& port, uint64_t address) {
        ReadChannel* channel = ReadChannel::create();
        channel->reset(pv::TransactionAttributes());
        Request request(address, &record, channel);
        const pv::Tx_Result r = port.doReadAccess(&request);
        channel->release();
        return r;
    }
};

void BM_DirectToSlave(benchmark::State& state) {
    Bench b(false, false);
    pv::Bus caller;
    caller.connectTo(&b.slave);
    for (auto _ : state) benchmark::DoNotOptimize(b.through(caller, 0x1234));
}

void BM_Modifier(benchmark::State& state) {
    Bench b(state.range(0) != 0, state.range(1) != 0);
    for (auto _ : state) benchmark::DoNotOptimize(b.through(b.master, 0x1234));
}

}  // namespace

BENCHMARK(BM_DirectToSlave);
// {controller bound, decisions recorded in a group}
BENCHMARK(BM_Modifier)->Args({0, 0})->Args({1, 0})->Args({1, 1});
