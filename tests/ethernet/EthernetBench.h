// Test bench of the ethernet controller: a simulation context whose scheduler keeps the queued
// callbacks for the test to run, the controller from its factory on the shared bus bench, and
// recording peers on "intr", "eth" and "state". Helpers drive the controller the way a driver
// does: bank selection, MMU commands, packets written and read through DATA, PHY management
// frames bit by bit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "framework/glue/PortAdaptors.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/port/Signal.h"
#include "framework/tq/scheduler/SchedulerInterface.h"
#include "models/ethernet/SMSC.h"
#include "tests/platform_memory/MemoryBench.h"
#include "tests/support/TestContexts.h"

namespace ethbench {

using Bytes = std::vector<uint8_t>;

class QueueingScheduler : public tq::v1_scheduler::SchedulerInterfaceForComponents {
  public:
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;
    double getSecondsPerTick() override { return 1e-12; }
    tq::v1_scheduler::Timer* createTimer(const char*, tq::v1_scheduler::TimerCallback*) override {
        return nullptr;
    }
    tq::v1_scheduler::ThreadSignal* createThreadSignal(const char*) override { return nullptr; }
    void wait(tq::v1_scheduler::ThreadSignal*) override {}
    // Host threads queue too (asynchronous signals): the queue has a lock.
    void addCallback(tq::v1_scheduler::SchedulerCallback* c) override;
    void removeCallback(tq::v1_scheduler::SchedulerCallback* c) override;
    tq::v1_scheduler::SchedulerThread* createThread(const char*,
                                                    tq::v1_scheduler::SchedulerRunnable*) override {
        return nullptr;
    }
    void stopRequest() override {}
    void stopAcknowledge(tq::v1_scheduler::SchedulerRunnable*) override {}

    // Runs what was queued so far, oldest first; the number run.
    size_t runQueued();
    // Waits until something is queued; false after `limit`.
    bool waitQueued(std::chrono::milliseconds limit);
    size_t queuedCount();

  private:
    std::mutex lock;
    std::condition_variable arrived;
    std::vector<tq::v1_scheduler::SchedulerCallback*> queued;
};

class Simulation : public qntest::RegistryContext {
  public:
    Simulation() { registerScheduler(&scheduler); }
    QueueingScheduler scheduler;
};

// The host bridge's end of the link: keeps a copy of every frame the controller sends, and
// sends frames to the controller.
class LinkPeer {
  public:
    LinkPeer();
    // The controller is the master end: the connection runs from its port to this one.
    bool attach(tq::Port& eth) { return eth.connectTo(&port); }
    // Hands the frame over the link; the bytes are this call's only.
    void deliver(const Bytes& frame);

    KDR_TQB2_QXEv8M_QKT_NMS::VirtualEthernet_EA port;
    std::vector<Bytes> sent;

  private:
    void record(EthernetFrame* frame);
};

// The host bridge's state port: records every value set, answers `answer` to reads.
class StatePeer {
  public:
    StatePeer();
    bool attach(tq::Port& state) { return port.connectTo(&state); }

    KDR_TQB2_QXEv8M_QKT_NMS::ValueState_64_EA port;
    // "s<v>" for a set, "g" for a get, in order.
    std::vector<std::string> calls;
    uint64_t answer = 0;

  private:
    void set(uint64_t value) { calls.push_back("s" + std::to_string(value)); }
    uint64_t get() {
        calls.push_back("g");
        return answer;
    }
};

class IntrLog {
  public:
    IntrLog();
    bool attach(tq::Port& intr) { return port.connectTo(&intr); }
    tq::Signal port;
    std::vector<tq::Signal::State> states;

  private:
    void record(tq::Signal::State s) { states.push_back(s); }
};

tq::Params params(std::initializer_list<std::pair<const char*, const char*>> entries);

// Register offsets inside a bank.
enum Offset : uint32_t {
    kBankSelect = 14,
    // bank 0
    kTCR = 0,
    kEPH = 2,
    kRCR = 4,
    kMIR = 8,
    // bank 1
    kCONFIG = 0,
    kIA0 = 4,
    kCONTROL = 12,
    // bank 2
    kMMU = 0,
    kPNR = 2,
    kARR = 3,
    kFIFO = 4,
    kPOINTER = 6,
    kDATA = 8,
    kINT = 12,
    kMASK = 13,
    // bank 3
    kMGMT = 8,
    kREVISION = 10,
};

enum MMUCommand : uint8_t {
    kAllocate = 0x20,
    kResetMMU = 0x40,
    kRemoveRx = 0x60,
    kReleaseRx = 0x80,
    kReleasePacket = 0xA0,
    kEnqueue = 0xC0,
    kResetTxFifos = 0xE0,
};

// The controller with its peers. `wire` false leaves "intr", "eth" and "state" unconnected.
struct Rig {
    explicit Rig(const tq::Params& p = params({{"enabled", "1"}}), bool wire = true,
                 bool connect = true);
    ~Rig();

    void interconnect() { controller->getControlPort().interconnect(); }
    void reset() { controller->getControlPort().reset(0); }

    bool read(uint32_t offset, int32_t log2, uint32_t& value, bool debug = false);
    bool write(uint32_t offset, int32_t log2, uint32_t value, bool debug = false);
    uint8_t read8(uint32_t offset);
    uint16_t read16(uint32_t offset);
    void write8(uint32_t offset, uint8_t value);
    void write16(uint32_t offset, uint16_t value);
    void bank(uint8_t b) { write16(kBankSelect, b); }

    // Bank 2 left selected by these.
    void command(uint8_t code);
    // The allocation result register after an allocation.
    uint8_t allocate();
    void setPointer(uint16_t pointer) { write16(kPOINTER, pointer); }
    // A transmit packet in LAN91C111 layout for `frame`, through DATA with 16-bit writes.
    void writeTxPacket(uint8_t packet, const Bytes& frame);
    void enqueue(uint8_t packet);
    // Reads `count` bytes from the receive FIFO's head packet from `offset`, 16 bits at a time.
    Bytes readRxBytes(uint16_t offset, uint32_t count);
    // The whole head packet of the receive FIFO: status, count and frame.
    uint16_t rxStatus();
    uint16_t rxCount();
    Bytes rxFrame();

    // One PHY management frame bit-banged through MGMT (bank 3).
    uint16_t phyRead(uint32_t phy, uint32_t reg);
    void phyWrite(uint32_t phy, uint32_t reg, uint16_t value);

    Simulation simulation;
    memory_bench::OnTheBus bus;
    std::unique_ptr<smsc::SMSC> controller;
    LinkPeer link;
    StatePeer state;
    IntrLog intr;

  private:
    void mgmtBit(uint32_t bit);
    uint32_t mgmtRead();
};

// A frame of `length` bytes: destination broadcast, then a counting pattern from `seed`.
Bytes frame(uint32_t length, uint8_t seed = 0);

}  // namespace ethbench
