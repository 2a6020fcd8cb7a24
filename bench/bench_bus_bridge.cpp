// 4-byte reads through a bus bridge served from its direct-access cache (one lookup and one
// block copy, no device call), against the same reads served by the device port each time
// (the device grants nothing, so every read is a device call). BM_Ratio times both in the same
// run and prints how many times faster the cached path is (goal: at least 3).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "bench/support/BestOf.h"
#include "framework/pv/bridge/BusBridge.h"
#include "framework/pv/bus/ChannelHandler.h"

namespace {

using ReadChannel = pv::Channel<pv::AccessRead>;
using Request = pv::DownstreamRequest<pv::AccessRead>;

constexpr uint64_t kSize = 0x10000;

// A register-file device over 64 KiB; grants all of it when asked to.
struct Device {
    explicit Device(bool grant) : memory(kSize), grants(grant) {
        port.read.bindMember<&Device::read>(this);
        port.write.bindMember<&Device::write>(this);
        port.debugRead.bindMember<&Device::read>(this);
        port.debugWrite.bindMember<&Device::write>(this);
    }
    pv::Tx_Result read(pv::ReadTransaction t) {
        pv::TransactionRecord* r = t.transaction;
        if (grants) {
            r->grantRange = tq::range_t<uint64_t>(0, kSize - 1);
            r->readHostPointer = memory.data();
            r->writeHostPointer = memory.data();
        }
        std::memcpy(r->data, &memory[t.address & (kSize - 4)], 4);
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result write(pv::WriteTransaction t) {
        std::memcpy(&memory[t.address & (kSize - 4)], t.transaction->data, 4);
        return pv::Tx_Result::OK;
    }
    pv::Device port;
    std::vector<uint8_t> memory;
    bool grants;
};

struct Bench {
    explicit Bench(bool cached) : device(cached) {
        bridge = std::make_unique<pv::PVBusBridge>("bench.bridge", nullptr, 4096, "", "", "", "");
        bridge->device().connectTo(&device.port);
        toBridge =
            std::make_unique<pv::forward_downstream_handler_t<pv::AccessRead>>(&bridge->pvbus_s());
        channel = ReadChannel::create();
        channel->reset(pv::TransactionAttributes(), toBridge.get());
        record.data = buffer;
        record.setWidthFromBytes(4);
        read(0);  // opens the path (and, cached, fills the cache)
    }
    ~Bench() {
        channel->release();
        bridge.reset();
    }
    pv::Tx_Result read(uint64_t address) {
        record.beats = 1;
        record.beatsDone = 0;
        Request request(address, &record, channel);
        pv::Tx_Result out = pv::Tx_Result::Undefined;
        channel->access(out, &request, false);
        return out;
    }
    // 256 reads over one page.
    uint32_t loop() {
        uint32_t sum = 0;
        for (uint64_t a = 0x2000; a < 0x2400; a += 4) {
            read(a);
            sum += buffer[0];
        }
        return sum;
    }

    Device device;
    std::unique_ptr<pv::PVBusBridge> bridge;
    std::unique_ptr<pv::forward_downstream_handler_t<pv::AccessRead>> toBridge;
    ReadChannel* channel = nullptr;
    pv::TransactionRecord record;
    uint8_t buffer[8] = {};
};

void BM_ReadsFromTheBridgeCache(benchmark::State& state) {
    Bench b(true);
    for (auto _ : state) benchmark::DoNotOptimize(b.loop());
    state.SetItemsProcessed(state.iterations() * 256);
    if (b.bridge->statistics().cDeviceRead != 1) state.SkipWithError("reads reached the device");
}

void BM_ReadsFromTheDevice(benchmark::State& state) {
    Bench b(false);
    for (auto _ : state) benchmark::DoNotOptimize(b.loop());
    state.SetItemsProcessed(state.iterations() * 256);
}

void BM_Ratio(benchmark::State& state) {
    double ratio = 0, deviceNs = 0, cacheNs = 0;
    for (auto _ : state) {
        Bench cached(true), uncached(false);
        deviceNs = benchtiming::bestNs([&] { return uncached.loop(); }, 2000) / 256;
        cacheNs = benchtiming::bestNs([&] { return cached.loop(); }, 2000) / 256;
        ratio = deviceNs / cacheNs;
    }
    state.counters["device/cache"] = ratio;
    std::printf("per read: device %.1f ns, cache %.1f ns; ratio device/cache: %.2f (goal >= 3)\n",
                deviceNs, cacheNs, ratio);
}

// The floor both paths share: the same reads on the same kind of channel to an endpoint that
// only answers OK.
struct NullEnd : ReadChannel::Handler {
    void handle(pv::Tx_Result& out, Request*) override { out = pv::Tx_Result::OK; }
};

void BM_ReadsToAnEmptyEndpoint(benchmark::State& state) {
    NullEnd end;
    ReadChannel* channel = ReadChannel::create();
    channel->reset(pv::TransactionAttributes(), &end);
    pv::TransactionRecord record;
    uint8_t buffer[8] = {};
    record.data = buffer;
    record.setWidthFromBytes(4);
    for (auto _ : state) {
        for (uint64_t a = 0x2000; a < 0x2400; a += 4) {
            record.beats = 1;
            record.beatsDone = 0;
            Request request(a, &record, channel);
            pv::Tx_Result out = pv::Tx_Result::Undefined;
            channel->access(out, &request, false);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(state.iterations() * 256);
    channel->release();
}

BENCHMARK(BM_ReadsToAnEmptyEndpoint);
BENCHMARK(BM_ReadsFromTheBridgeCache);
BENCHMARK(BM_ReadsFromTheDevice);
BENCHMARK(BM_Ratio)->Iterations(1);

}  // namespace
