// A 4-byte read through a valid channel whose path is one endpoint handler, against a direct
// virtual call of the same handler, in the same run. The ratio benchmark times both in
// alternating blocks and reports channel time / direct time as the counter "ratio".
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <memory>

#include "framework/pv/bus/Channel.h"

namespace {

using ReadChannel = pv::Channel<pv::AccessRead>;
using Request = pv::DownstreamRequest<pv::AccessRead>;

// A RAM endpoint: one 4 KiB page, serves the beats at the request's address.
class PageEndpoint : public ReadChannel::Handler {
  public:
    void handle(pv::Tx_Result& out, Request* request) override {
        pv::TransactionRecord* t = request->transaction;
        const uint64_t width = t->width();
        uint64_t offset = request->address & 0xFFF;
        do {
            std::memcpy(t->data, page_ + offset, width);
            offset += width;
        } while (t->completeBeat(pv::Tx_Result::OK));
        out = pv::Tx_Result::OK;
    }

  private:
    uint8_t page_[4096 + 16] = {1, 2, 3, 4};
};

class OtherEndpoint : public ReadChannel::Handler {
  public:
    void handle(pv::Tx_Result& out, Request*) override { out = pv::Tx_Result::ABORT; }
};

// Picked at run time so that the compiler cannot devirtualise either call.
__attribute__((noinline)) std::unique_ptr<ReadChannel::Handler> makeEndpoint(int kind) {
    if (kind == 0) return std::make_unique<PageEndpoint>();
    return std::make_unique<OtherEndpoint>();
}

struct Bench {
    std::unique_ptr<ReadChannel::Handler> endpoint;
    ReadChannel* channel = ReadChannel::create();
    pv::TransactionRecord record;
    uint8_t buffer[4] = {};

    Bench() {
        int kind = 0;
        benchmark::DoNotOptimize(kind);
        endpoint = makeEndpoint(kind);
        channel->reset(pv::TransactionAttributes());
        channel->addHandler(endpoint.get());
        channel->restrictToPage(0x8000);  // what a memory endpoint vouches for
        record.data = buffer;
        record.setWidthFromBytes(4);
    }
    ~Bench() { channel->release(); }

    // What an issuer does with a stored channel: reference, translate, access, release.
    pv::Tx_Result channelRead(uint64_t address) {
        ReadChannel* c = channel;
        c->acquire();
        Request request(c->toTarget(address), &record, c);
        pv::Tx_Result out = pv::Tx_Result::Undefined;
        c->access(out, &request, false);
        c->release();
        return out;
    }

    pv::Tx_Result directRead(uint64_t address) {
        Request request(address, &record, channel);
        pv::Tx_Result out = pv::Tx_Result::Undefined;
        endpoint->handle(out, &request);
        return out;
    }
};

void BM_DirectVirtualCall(benchmark::State& state) {
    Bench b;
    uint64_t address = 0x8000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(b.directRead(address));
        address = 0x8000 | ((address + 4) & 0xFFC);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_DirectVirtualCall);

void BM_ChannelRead4(benchmark::State& state) {
    Bench b;
    uint64_t address = 0x8000;
    for (auto _ : state) {
        if (!b.channel->covers(address)) state.SkipWithError("channel lost its range");
        benchmark::DoNotOptimize(b.channelRead(address));
        address = 0x8000 | ((address + 4) & 0xFFC);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_ChannelRead4);

void BM_ChannelVsDirectRatio(benchmark::State& state) {
    using Clock = std::chrono::steady_clock;
    constexpr int kBlock = 4096;
    Bench b;
    Clock::duration direct{}, viaChannel{};
    for (auto _ : state) {
        uint64_t address = 0x8000;
        const auto t0 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(b.directRead(address));
            address = 0x8000 | ((address + 4) & 0xFFC);
            benchmark::ClobberMemory();
        }
        const auto t1 = Clock::now();
        for (int i = 0; i < kBlock; ++i) {
            benchmark::DoNotOptimize(b.channelRead(address));
            address = 0x8000 | ((address + 4) & 0xFFC);
            benchmark::ClobberMemory();
        }
        const auto t2 = Clock::now();
        direct += t1 - t0;
        viaChannel += t2 - t1;
    }
    const double perBlock = double(state.iterations()) * kBlock;
    state.counters["direct_ns"] =
        std::chrono::duration<double, std::nano>(direct).count() / perBlock;
    state.counters["channel_ns"] =
        std::chrono::duration<double, std::nano>(viaChannel).count() / perBlock;
    state.counters["ratio"] =
        direct.count() ? double(viaChannel.count()) / double(direct.count()) : 0.0;
}
BENCHMARK(BM_ChannelVsDirectRatio);

}  // namespace
