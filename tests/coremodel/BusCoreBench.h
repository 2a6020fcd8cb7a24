// The core on a real bus: processors (master, data path, memory port, core) on a decoder in
// front of RAM at 0 and a device at 0x40000000 whose accesses the test sees, with a plain master
// beside them (as a DMA controller writes: plain transactions through a generator).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "coremodel/BusMemoryPort.h"
#include "coremodel/ThumbCore.h"
#include "framework/pv/mapper/BusDecoder.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/slave/BusSlave.h"

namespace coremodeltest {

pv::BusMaster* newBusMaster(const std::string& name);

// A processor on the decoder: its master, data path, memory port and core (master id `id`).
struct BusProcessor {
    std::unique_ptr<pv::BusMaster> master;
    std::unique_ptr<coremodel::GeneratorDataPath> data;
    std::unique_ptr<coremodel::BusMemoryPort> port;
    std::unique_ptr<coremodel::ThumbCore> core;
    BusProcessor(const std::string& name, pv::BusDecoder& decoder, uint32_t id);
    ~BusProcessor();
};

// The decoder, `ramSize` bytes of RAM at 0, the device at 0x40000000 (reads give 0; a write
// calls onDeviceWrite with its offset and value) and the plain master's generator; the names
// of the parts begin with `prefix`.
struct BusWorld {
    static constexpr uint32_t kDevice = 0x40000000u;
    pv::BusDecoder decoder;
    std::unique_ptr<pv::BusSlave> ram;
    std::unique_ptr<pv::BusSlave> device;
    pv::Device devicePort;
    std::unique_ptr<pv::BusMaster> plain;
    pv::TransactionGenerator* dma = nullptr;
    std::function<void(uint64_t offset, uint32_t value)> onDeviceWrite;

    BusWorld(const std::string& prefix, uint32_t ramSize);
    ~BusWorld();
    // Thumb source assembled into memory at `at` through `p`'s port (debug writes).
    static bool code(BusProcessor& p, const std::string& source, uint32_t at);

  private:
    pv::Tx_Result deviceRead(pv::ReadTransaction t);
    pv::Tx_Result deviceWrite(pv::WriteTransaction t);
};

}  // namespace coremodeltest
