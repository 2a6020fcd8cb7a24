#include "tests/coremodel/BusCoreBench.h"

#include <algorithm>
#include <cstring>

#include "tests/coremodel/FlatBench.h"

namespace coremodeltest {

pv::BusMaster* newBusMaster(const std::string& name) {
    pv::BusMasterFactory* factory = pv::BusMaster_GetFactory();
    auto* m = static_cast<pv::BusMaster*>(factory->instantiate(name, nullptr, {}));
    factory->release();
    return m;
}

BusProcessor::BusProcessor(const std::string& name, pv::BusDecoder& decoder, uint32_t id)
    : master(newBusMaster(name)) {
    master->pvbus_m().connectTo(&decoder.slavePort());
    data = std::make_unique<coremodel::GeneratorDataPath>(*master, id);
    port = std::make_unique<coremodel::BusMemoryPort>(*master, *data, id);
    data->setObserver(port.get());
    core = std::make_unique<coremodel::ThumbCore>(*port);
    port->setCore(core.get());
}

BusProcessor::~BusProcessor() {
    port->setCore(nullptr);
    core.reset();
    port.reset();
    data.reset();
    master.reset();
}

BusWorld::BusWorld(const std::string& prefix, uint32_t ramSize)
    : decoder(prefix + ".decoder"),
      ram(std::make_unique<pv::BusSlave>(prefix + ".ram", nullptr, ramSize, 3)),
      device(std::make_unique<pv::BusSlave>(prefix + ".device", nullptr, 0x1000, 2)),
      plain(newBusMaster(prefix + ".dma")) {
    ram->setAccess(0, ramSize, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_MEMORY);
    decoder.mapRange(0, ramSize - 1, 0, ramSize - 1)->connectTo(&ram->pvbus_s());
    device->setAccess(0, 0x1000, pv::ACCESSTYPE_READ_WRITE, pv::ACCESSMODE_DEVICE);
    devicePort.read.bindMember<&BusWorld::deviceRead>(this);
    devicePort.write.bindMember<&BusWorld::deviceWrite>(this);
    devicePort.debugRead.bindMember<&BusWorld::deviceRead>(this);
    devicePort.debugWrite.bindMember<&BusWorld::deviceWrite>(this);
    device->device().connectTo(&devicePort);
    decoder.mapRange(kDevice, kDevice + 0xFFF, 0, 0xFFF)->connectTo(&device->pvbus_s());
    plain->pvbus_m().connectTo(&decoder.slavePort());
    dma = plain->createTransactionGenerator();
}

BusWorld::~BusWorld() = default;

bool BusWorld::code(BusProcessor& p, const std::string& source, uint32_t at) {
    auto bytes = assembleThumb(source);
    return !bytes.empty() && p.port->debugWrite(at, bytes.data(), bytes.size());
}

pv::Tx_Result BusWorld::deviceRead(pv::ReadTransaction t) {
    if (t.data()) std::memset(t.data(), 0, t.width());
    return pv::Tx_Result::OK;
}

pv::Tx_Result BusWorld::deviceWrite(pv::WriteTransaction t) {
    uint32_t v = 0;
    std::memcpy(&v, t.data(), std::min<size_t>(4, t.width()));
    if (onDeviceWrite) onDeviceWrite(t.getAddress(), v);
    return pv::Tx_Result::OK;
}

}  // namespace coremodeltest
