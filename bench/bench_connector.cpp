// A behaviour call through a connector with one binding, against a plain virtual call, and the
// broadcast and peer forms beside them; then a bus read through a generated PVBus port, by its
// connector and by its protocol interface, against a virtual call of the same shape.
#include <benchmark/benchmark.h>

#include <memory>

#include "framework/glue/PortAdaptors.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/tq/port/ConnectorTemplates.h"

namespace {

// The virtual destructor is needed because makeDevice hands out objects as unique_ptr<Device>,
// which deletes them through this base.
struct Device {
    virtual ~Device() = default;
    virtual int read(int address) = 0;
};

struct Registers : Device {
    int value = 1;
    int read(int address) override { return value + address; }
    // Same arithmetic as read, but not virtual, so a connector bound to it is timed on equal work
    // without a second virtual dispatch inside the binding.
    int readMember(int address) { return value + address; }
};

struct OtherRegisters : Device {
    int read(int address) override { return address - 1; }
};

// The implementation is picked at run time so the compiler cannot devirtualise the call.
__attribute__((noinline)) std::unique_ptr<Device> makeDevice(int kind) {
    if (kind == 0) return std::make_unique<Registers>();
    return std::make_unique<OtherRegisters>();
}

void BM_VirtualCall(benchmark::State& state) {
    int kind = 0;
    // Hides the constant 0 from the optimiser; otherwise the type made below could be deduced and
    // the call bound statically.
    benchmark::DoNotOptimize(kind);
    std::unique_ptr<Device> device = makeDevice(kind);
    Device* target = device.get();
    benchmark::DoNotOptimize(target);
    int address = 0;
    for (auto _ : state) {
        // Each result becomes the next address, so a call cannot start before the previous one has
        // answered. With value 1 the address runs 0, 1, 2 up to 256, which the mask turns back
        // into 0.
        benchmark::DoNotOptimize(address = target->read(address & 0xff));
    }
}
BENCHMARK(BM_VirtualCall);

void BM_ConnectorCallOneBinding(benchmark::State& state) {
    Registers registers;
    tq::SlaveConnector<int(int)> caller, implementer;
    // The function is bound on the far connector, so a call on caller has to go through the
    // connection to reach registers.
    implementer.bindMember<&Registers::readMember>(&registers);
    caller.connectTo(&implementer);
    caller(0);  // resolve once
    tq::SlaveConnector<int(int)>* c = &caller;
    benchmark::DoNotOptimize(c);
    int address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(address = (*c)(address & 0xff));
    }
}
BENCHMARK(BM_ConnectorCallOneBinding);

void BM_ConnectorCallTwoBindings(benchmark::State& state) {
    Registers a, b;
    tq::SlaveConnector<int(int)> caller;
    // Both bindings sit on the called connector itself, with no connection between. The two
    // objects hold the same value, so both compute the same answer for an address.
    caller.bindMember<&Registers::readMember>(&a);
    caller.bindMember<&Registers::readMember>(&b);
    int address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(address = caller(address & 0xff));
    }
}
BENCHMARK(BM_ConnectorCallTwoBindings);

struct Line {
    unsigned level = 0;
    void set(unsigned v) { level = v; }
};

void BM_PeerSignalOneBinding(benchmark::State& state) {
    Line line;
    tq::PeerConnector<void(unsigned)> out, in;
    in.bindMember<&Line::set>(&line);
    out.connectTo(&in);
    unsigned v = 0;
    for (auto _ : state) {
        // The argument alternates 1, 0, 1, so the level changes on every pass. The call returns
        // nothing, so the stored level is what keeps the work alive.
        out(++v & 1);
        benchmark::DoNotOptimize(line.level);
    }
}
BENCHMARK(BM_PeerSignalOneBinding);

// --- A bus read: Tx_Result(ReadTransaction), the transaction passed by value.

struct BusDevice {
    virtual ~BusDevice() = default;
    virtual pv::Tx_Result read(pv::ReadTransaction tx) = 0;
};

struct Memory : BusDevice {
    // Gives each read a visible side effect, since the returned OK is constant. Being unsigned, it
    // may wrap in a long run without harm.
    uint64_t sum = 0;
    pv::Tx_Result read(pv::ReadTransaction tx) override { return readMember(tx); }
    pv::Tx_Result readMember(pv::ReadTransaction tx) {
        sum += tx.address;
        return pv::Tx_Result::OK;
    }
};

// A second possible result of makeBusDevice, which keeps the target's type open; the benchmark
// itself asks for kind 0, a Memory.
struct Rom : BusDevice {
    pv::Tx_Result read(pv::ReadTransaction) override { return pv::Tx_Result::ABORT; }
};

__attribute__((noinline)) std::unique_ptr<BusDevice> makeBusDevice(int kind) {
    if (kind == 0) return std::make_unique<Memory>();
    return std::make_unique<Rom>();
}

void BM_BusReadVirtualCall(benchmark::State& state) {
    int kind = 0;
    benchmark::DoNotOptimize(kind);
    std::unique_ptr<BusDevice> device = makeBusDevice(kind);
    BusDevice* target = device.get();
    benchmark::DoNotOptimize(target);
    uint64_t address = 0;
    for (auto _ : state) {
        // The result is a status and cannot feed the next address, so a counter supplies it,
        // cycling through 0 to 4095.
        benchmark::DoNotOptimize(
            target->read(pv::ReadTransaction(address++ & 0xfff, nullptr, nullptr)));
    }
}
BENCHMARK(BM_BusReadVirtualCall);

// A master's generated port connected to a slave's framework bus port.
struct BusPair {
    // Members are destroyed in reverse order: master goes before the slave it is connected to, and
    // slave before the memory it is bound to.
    Memory memory;
    pv::Bus slave;
    KDR_TQB2_QXEv8M_QKT_NMS::PVBus_EA master;
    BusPair() {
        slave.read.bindMember<&Memory::readMember>(&memory);
        master.connectTo(&slave);
        master.read(pv::ReadTransaction());  // resolve once
    }
};

void BM_BusReadPVBusConnector(benchmark::State& state) {
    BusPair pair;
    KDR_TQB2_QXEv8M_QKT_NMS::PVBus_EA* port = &pair.master;
    benchmark::DoNotOptimize(port);
    uint64_t address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            port->read(pv::ReadTransaction(address++ & 0xfff, nullptr, nullptr)));
    }
}
BENCHMARK(BM_BusReadPVBusConnector);

void BM_BusReadProtocolInterface(benchmark::State& state) {
    BusPair pair;
    // Same connected pair as in the connector benchmark, but called through a protocol_PVBus
    // pointer, so the difference between the two timings is the cost of the way in.
    protocol_PVBus* bus = &pair.master.protocol();
    benchmark::DoNotOptimize(bus);
    uint64_t address = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            bus->read(pv::ReadTransaction(address++ & 0xfff, nullptr, nullptr)));
    }
}
BENCHMARK(BM_BusReadProtocolInterface);

}  // namespace
