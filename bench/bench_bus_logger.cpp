// Reads from a memory slave with an untraced bus logger in front of it, against the same reads
// made straight to the slave, in the same run: repeated reads on one stored channel (the common
// case: the logger is not in the path at all) and first reads on new channels (one routing
// decision through the logger's mapper each). A traced variant shows what a consumer costs.
#include <benchmark/benchmark.h>

#include <memory>

#include "bench/support/TlmPlatform.h"
#include "framework/pv/bridge/BusLogger.h"
#include "framework/pv/slave/BusSlave.h"

namespace {

using ReadChannel = pv::Channel<pv::AccessRead>;
using Request = pv::DownstreamRequest<pv::AccessRead>;

void countEvent(void* self, const PXT::v1::EventClass*, const uint8_t*) {
    ++*static_cast<uint64_t*>(self);
}

struct Bench {
    explicit Bench(bool withLogger, bool traced = false) {
        slave.reset(pv::BusSlave::create("bench.ram", nullptr, 1u << 20, 3));
        slave->setAccess(0, 1u << 20, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
        pv::Bus* target = &slave->pvbus_s();
        if (withLogger) {
            pv::PVBusLoggerFactory* factory = pv::PVBusLogger_GetFactory();
            logger.reset(
                static_cast<pv::PVBusLogger*>(factory->instantiate("bench.logger", nullptr, {})));
            factory->release();
            logger->masterPort().connectTo(&slave->pvbus_s());
            target = &logger->slavePort();
            if (traced) {
                PXT::v1::EventClass* c = logger->readAccess().MakeEventClass(1);
                c->AddCallback(&countEvent, &events);
            }
        }
        toTarget = std::make_unique<pv::forward_downstream_handler_t<pv::AccessRead>>(target);
        channel = ReadChannel::create();
        channel->reset(pv::TransactionAttributes(), toTarget.get());
        record.data = buffer;
        record.setWidthFromBytes(8);
    }
    ~Bench() { channel->release(); }

    pv::Tx_Result read(ReadChannel* c, uint64_t address) {
        record.beats = 1;
        record.beatsDone = 0;
        Request request(c->toTarget(address), &record, c);
        pv::Tx_Result out = pv::Tx_Result::Undefined;
        c->access(out, &request, false);
        return out;
    }
    // A first access on a new channel.
    pv::Tx_Result firstRead(uint64_t address) {
        ReadChannel* c = ReadChannel::create();
        c->reset(pv::TransactionAttributes(), toTarget.get());
        const pv::Tx_Result r = read(c, address);
        c->release();
        return r;
    }

    std::unique_ptr<pv::BusSlave> slave;
    std::unique_ptr<pv::PVBusLogger> logger;
    std::unique_ptr<pv::forward_downstream_handler_t<pv::AccessRead>> toTarget;
    ReadChannel* channel = nullptr;
    pv::TransactionRecord record;
    uint8_t buffer[8] = {};
    uint64_t events = 0;
};

void repeatedReads(benchmark::State& state, bool withLogger, bool traced) {
    Bench b(withLogger, traced);
    uint64_t address = 0x1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.read(b.channel, address));
        address = 0x1000 + ((address + 8) & 0xFF8);  // stays in one page
    }
    if (traced) benchmark::DoNotOptimize(b.events);
}

void BM_RepeatedReadsStraightToSlave(benchmark::State& state) {
    repeatedReads(state, false, false);
}
void BM_RepeatedReadsThroughUntracedLogger(benchmark::State& state) {
    repeatedReads(state, true, false);
}
void BM_RepeatedReadsThroughTracedLogger(benchmark::State& state) {
    repeatedReads(state, true, true);
}

void firstReads(benchmark::State& state, bool withLogger) {
    Bench b(withLogger);
    for (auto _ : state) benchmark::DoNotOptimize(b.firstRead(0x2000));
}

void BM_FirstReadsStraightToSlave(benchmark::State& state) { firstReads(state, false); }
void BM_FirstReadsThroughUntracedLogger(benchmark::State& state) { firstReads(state, true); }

// The repeated reads through the untraced logger against the same count of reads on a plain
// TLM-2 platform.
Bench& keptBench() {
    static Bench* b = new Bench(true);
    return *b;
}
void BM_ReadOnTlm2(benchmark::State& state) {
    keptBench();
    benchtlm::accessLoop(state, true);
}
void BM_AgainstTlm2(benchmark::State& state) {
    Bench& b = keptBench();
    benchtlm::reportAgainstTlm(state, "untraced logger", true, [&] {
        uint64_t ok = 0;
        for (uint64_t i = 0; i < 1024; ++i)
            ok += b.read(b.channel, 0x1000 + ((8 * i) & 0xFF8)) == pv::Tx_Result::OK;
        return ok;
    });
}

BENCHMARK(BM_RepeatedReadsStraightToSlave);
BENCHMARK(BM_RepeatedReadsThroughUntracedLogger);
BENCHMARK(BM_RepeatedReadsThroughTracedLogger);
BENCHMARK(BM_FirstReadsStraightToSlave);
BENCHMARK(BM_FirstReadsThroughUntracedLogger);
BENCHMARK(BM_ReadOnTlm2);
BENCHMARK(BM_AgainstTlm2)->Iterations(1);

}  // namespace
