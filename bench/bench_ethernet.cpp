// A 1514-byte frame through the ethernet controller's DATA register, the way a driver moves it:
// written as 757 16-bit writes into a transmit packet, looped back into a receive packet and read
// as 757 16-bit reads; against 1514 16-bit accesses to a plain storing device slave behind the
// same master and decoder, in the same run. The controller's per-access cost (bank decode, the
// packet memory's page walk) is meant to stay within 1.5 times the plain device's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <memory>

#include "bench/support/BenchSimulation.h"
#include "bench/support/BestOf.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"
#include "models/ethernet/SMSC.h"

namespace {

constexpr uint64_t kEthBase = 0x40000000;
constexpr uint64_t kPlainBase = 0x50000000;
constexpr uint64_t kWindow = 0x1000;
constexpr uint32_t kFrame = 1514;
constexpr uint32_t kWords = kFrame / 2;

// A device that keeps what is written and reads it back: the least a register window can do.
class StoringDevice {
  public:
    StoringDevice() {
        device.read.bindMember<&StoringDevice::read>(this);
        device.write.bindMember<&StoringDevice::write>(this);
    }
    pv::Tx_Result read(pv::ReadTransaction tx) {
        const uint64_t n = tx.width();
        std::memcpy(tx.data(), bytes + (tx.getAddress() & (kWindow - n)), n);
        return pv::Tx_Result::OK;
    }
    pv::Tx_Result write(pv::WriteTransaction tx) {
        const uint64_t n = tx.width();
        std::memcpy(bytes + (tx.getAddress() & (kWindow - n)), tx.data(), n);
        return pv::Tx_Result::OK;
    }
    pv::Device device;
    uint8_t bytes[kWindow] = {};
};

struct Bench {
    Bench() {
        setenv("TARVEX_SMSC_INTERFACE", "none", 1);
        pv::BusMasterFactory* masterFactory = pv::BusMaster_GetFactory();
        master.reset(static_cast<pv::BusMaster*>(
            masterFactory->instantiate("bench.master", &simulation, {})));
        masterFactory->release();
        decoder = std::make_unique<pv::BusDecoder>("bench.decoder");
        master->pvbus_m().connectTo(&decoder->slavePort());

        tq::ComponentFactory* factory = SMSC_91C111_GetFactory();
        tq::Params params;
        params["enabled"] = "1";
        eth.reset(static_cast<smsc::SMSC*>(factory->instantiate("bench.eth", &simulation, params)));
        factory->release();
        decoder->mapRange(kEthBase, kEthBase + kWindow - 1, 0, kWindow - 1)->connectTo(&eth->pvbus);
        eth->getControlPort().interconnect();
        eth->getControlPort().reset(0);

        plain.reset(pv::BusSlave::create("bench.plain", &simulation, kWindow, 3));
        plain->device().connectTo(&store.device);
        decoder->mapRange(kPlainBase, kPlainBase + kWindow - 1, 0, kWindow - 1)
            ->connectTo(&plain->pvbus_s());

        generator = master->control().createTransactionGenerator();
        for (uint32_t i = 0; i < kWords; ++i) {
            const uint8_t lo = static_cast<uint8_t>(2 * i * 13 + 1),
                          hi = static_cast<uint8_t>(lo + 13);
            words[i] = static_cast<uint16_t>(lo | (hi << 8));
        }
        // Loopback through EPH_LOOP with the transmitter on; AUTO_RELEASE frees each transmit.
        select(1);
        w8(13, 0x1A);
        select(0);
        w16(0, 0x2001);
        select(2);
    }
    ~Bench() {
        eth->getControlPort().disconnect();
        master.reset();
    }

    void select(uint16_t bank) { w16(14, bank); }
    void w8(uint32_t offset, uint8_t v) { generator->write8(kEthBase + offset, v); }
    void w16(uint32_t offset, uint16_t v) { generator->write16(kEthBase + offset, v); }
    uint8_t r8(uint32_t offset) {
        uint8_t v = 0;
        generator->read8(kEthBase + offset, &v);
        return v;
    }
    uint16_t r16(uint32_t offset) {
        uint16_t v = 0;
        generator->read16(kEthBase + offset, &v);
        return v;
    }

    // One frame out through DATA, looped back, and read back through DATA. False when the
    // frame did not come back whole.
    bool roundTrip() {
        w8(0, 0x20);  // allocate
        const uint8_t packet = r8(3);
        if (packet & 0x80) return false;
        w8(2, packet);
        w16(6, 0x4000);
        w16(8, 0);                                               // status
        w16(8, kFrame + 6);                                      // byte count
        for (uint32_t i = 0; i < kWords; ++i) w16(8, words[i]);  // 757 writes
        w16(8, 0);                                               // control word (even length)
        w8(0, 0xC0);                                             // enqueue: looped at once
        eth->receivePackets();  // the intake a host frame would start
        if (r8(5) & 0x80) return false;
        w16(6, 0xE004);  // receive packet, from the frame
        uint16_t check = 0;
        for (uint32_t i = 0; i < kWords; ++i) {
            const uint16_t v = r16(8);  // 757 reads
            if (i == kWords - 1) check = v;
        }
        w8(0, 0x80);  // remove and release
        return check == words[kWords - 1];
    }

    // The same number of 16-bit accesses to the plain device.
    uint16_t plainTrip() {
        for (uint32_t i = 0; i < kWords; ++i)
            generator->write16(kPlainBase + 2 * (i & 63), words[i]);
        uint16_t v = 0, sum = 0;
        for (uint32_t i = 0; i < kWords; ++i) {
            generator->read16(kPlainBase + 2 * (i & 63), &v);
            sum = static_cast<uint16_t>(sum + v);
        }
        return sum;
    }

    bench::Simulation simulation;
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<pv::BusDecoder> decoder;
    std::unique_ptr<smsc::SMSC> eth;
    StoringDevice store;
    std::unique_ptr<pv::BusSlave> plain;
    pv::TransactionGenerator* generator = nullptr;
    uint16_t words[kWords];  // the frame, as the driver's 16-bit writes carry it
};

Bench* bench() {
    static Bench b;
    return &b;
}

void BM_FrameThroughDataRegister(benchmark::State& state) {
    Bench& b = *bench();
    if (!b.roundTrip()) state.SkipWithError("frame did not come back");
    for (auto _ : state) benchmark::DoNotOptimize(b.roundTrip());
    state.counters["accesses"] = 2 * kWords;
}

void BM_PlainDevice1514Accesses(benchmark::State& state) {
    Bench& b = *bench();
    for (auto _ : state) benchmark::DoNotOptimize(b.plainTrip());
}

// Both, best of seven rounds each, alternating, so that the ratio does not depend on load.
void BM_RatioControllerToPlain(benchmark::State& state) {
    Bench& b = *bench();
    double ratio = 0, controller = 0, plain = 0;
    for (auto _ : state) {
        controller = benchtiming::bestNs([&] { return b.roundTrip(); }, 200);
        plain = benchtiming::bestNs([&] { return b.plainTrip(); }, 200);
        ratio = controller / plain;
    }
    state.counters["controller_ns"] = controller;
    state.counters["plain_ns"] = plain;
    state.counters["ratio"] = ratio;
}

}  // namespace

BENCHMARK(BM_FrameThroughDataRegister);
BENCHMARK(BM_PlainDevice1514Accesses);
BENCHMARK(BM_RatioControllerToPlain)->Iterations(3);
