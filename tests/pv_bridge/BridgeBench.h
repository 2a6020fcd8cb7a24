// A bus bridge between requesters on real channels and a device model on its device port.
//
//   Requester (channel) -> bridge "pvbus_s" .. "device" -> DeviceModel
//
// The device holds 64 KiB of memory at kBase and, when asked, grants a chosen range of it as
// host memory with both pointers. Requesters own one channel each, over the whole space or
// narrowed to one page, and log what the bridge revokes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/pv/bridge/BusBridge.h"
#include "framework/pv/bus/ChannelHandler.h"
#include "framework/tq/component/ComponentRegistry.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/trace/EventSourceBase.h"
#include "tests/support/TestContexts.h"

namespace bridgebench {

using Range = tq::range_t<uint64_t>;

// A simulation with a component registry, so that per-simulation singletons (the shared
// caches) are shared between the bridges made with it.
using FakeSimulation = qntest::RegistryContext;

struct DeviceModel {
    static constexpr uint64_t kBase = 0x10000;
    static constexpr uint64_t kSize = 0x10000;

    DeviceModel();

    pv::Device port;
    std::vector<uint8_t> memory;
    // Granted with both pointers when not empty (clipped to the memory).
    Range grant;
    bool grantWrite = true;
    uint64_t readLatency = 0, writeLatency = 0;
    // A call whose index (from 0, all kinds together) is here answers ABORT.
    std::vector<uint32_t> failingCalls;
    uint32_t reads = 0, writes = 0, debugReads = 0, debugWrites = 0;
    std::vector<uint64_t> addresses;  // of every call
    pv::TransactionAttributes lastAttributes;
    uint32_t lastBeats = 0;

    uint32_t calls() const { return reads + writes + debugReads + debugWrites; }

  private:
    pv::Tx_Result access(bool isRead, uint64_t address, pv::TransactionRecord* record,
                         const pv::TransactionAttributes* attributes);
    pv::Tx_Result read(pv::ReadTransaction t);
    pv::Tx_Result write(pv::WriteTransaction t);
    pv::Tx_Result debugRead(pv::ReadTransaction t);
    pv::Tx_Result debugWrite(pv::WriteTransaction t);
};

// What a master hears of its channel.
struct MasterLog : pv::BusMasterObserver {
    void rangeInvalidated(Range range) override { invalidated.push_back(range); }
    void resetSeen(bool, bool, bool) override { ++resets; }
    std::vector<Range> invalidated;
    uint32_t resets = 0;
};

// One channel of one direction into a bus port; every access reuses it.
template <class Access>
struct Requester {
    // page: narrow the channel to the page of that address before its first access.
    explicit Requester(pv::Bus* target, pv::TransactionAttributes attributes = {},
                       uint64_t page = ~uint64_t(0));
    ~Requester();
    Requester(const Requester&) = delete;
    Requester& operator=(const Requester&) = delete;

    pv::Tx_Result access(uint64_t address, uint32_t beats = 1, uint32_t width = 4);

    pv::forward_downstream_handler_t<Access> forward;
    pv::Channel<Access>* channel;
    MasterLog log;
    pv::TransactionRecord record;
    uint8_t data[256] = {};
    uint8_t responses[32] = {};
    uint32_t operation = ACE::Default;
    bool wantGrant = true;
    bool watchWrites = false;  // a read that also asks for write access
};

using Reader = Requester<pv::AccessRead>;
using Writer = Requester<pv::AccessWrite>;

// Every event of a source as raw records, with every field selected.
struct Events {
    explicit Events(tq::EventSourceBase& source);
    ~Events();
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record);
    uint64_t value(size_t event, const char* field) const;
    char character(size_t event, const char* field) const;
    size_t size() const { return records.size(); }

    tq::EventSourceBase* source;
    PXT::v1::EventClass* cls = nullptr;
    std::vector<std::vector<uint8_t>> records;
};

struct BridgeOptions {
    uint32_t minRange = 4096;
    std::string cacheName;
    std::string containerType;
    std::string countersFile;
    std::string dumpFile;
    std::string name = "top.b0";
};

struct BridgeBench {
    explicit BridgeBench(const BridgeOptions& options = {});
    explicit BridgeBench(FakeSimulation* shared, const BridgeOptions& options = {});
    ~BridgeBench();

    FakeSimulation ownSimulation;
    FakeSimulation* simulation;
    std::unique_ptr<pv::PVBusBridge> bridge;
    DeviceModel device;

    pv::PVBusBridgeStatistics& stats() { return bridge->statistics(); }
    pv::Bus* port() { return &bridge->pvbus_s(); }
};

// A unique, empty directory under the test's temporary directory.
std::string freshDirectory(const std::string& name);
std::string readFile(const std::string& path);
std::vector<std::string> listDirectory(const std::string& path);

}  // namespace bridgebench
