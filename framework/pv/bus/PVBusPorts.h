// The bus framework's own ports: the bus port (pv::Bus), the device port (pv::Device) and the
// control port of a memory bus slave (pv::BusSlaveControl). Their behaviours have the names and
// connector classes of the generated protocols PVBus, PVDevice and PVBusSlaveControl, so a
// framework port and a generated port of the same protocol connect behaviour by behaviour.
//
// Slave behaviours are implemented on the slave side of a connection and called from the master
// side; master behaviours the other way round.
#pragma once

#include <cstdint>

#include "framework/pv/bus/PVConnectorInstances.h"
#include "framework/tq/port/Port.h"

namespace pv {

class Bus : public tq::Port {
  public:
    static constexpr const char* kProtocolId = "ZYL::pv.PVBus";

    // Behaviour selection of connectBehaviours(Bus*, mask); 0x10, 0x20 and 0x40 select nothing.
    enum BehaviourBit : uint32_t {
        READ = 0x1,
        WRITE = 0x2,
        DEBUG_READ = 0x4,
        DEBUG_WRITE = 0x8,
        BUS_MAP_CHANGED = 0x80,
        DISCOVER_DOWNSTREAM_CHILD_DVM_NODES = 0x100,
        DISCOVER_UPSTREAM_PARENT_DVM_NODES = 0x200,
        ACE_SNOOP_REQUEST = 0x400,
        DEBUG_ACE_SNOOP_REQUEST = 0x800,
        DO_READ_ACCESS = 0x1000,
        DO_WRITE_ACCESS = 0x2000,
    };

    Bus();
    ~Bus() override;

    // Connects only the behaviours whose bits are set in the mask, each to the same-named
    // behaviour of the other port. Port notifications are not sent. False when other is null.
    bool connectBehaviours(Bus* other, uint32_t mask);
    using tq::Port::connectBehaviours;

    tq::SlaveConnector<Tx_Result(ReadTransaction)> read;
    tq::SlaveConnector<Tx_Result(WriteTransaction)> write;
    tq::SlaveConnector<Tx_Result(ReadTransaction)> debugRead;
    tq::SlaveConnector<Tx_Result(WriteTransaction)> debugWrite;
    tq::MasterConnector<void(uint64_t, uint64_t)> busMapChanged;
    tq::SlaveConnector<void(DVM::DownstreamVisitor*)> discoverDownstreamChildDVMNodes;
    tq::MasterConnector<void(DVM::UpstreamVisitor*)> discoverUpstreamParentDVMNodes;
    tq::MasterConnector<void(ACE::SnoopRequest*)> aceSnoopRequest;
    tq::MasterConnector<void(ACE::SnoopRequest*)> debugACESnoopRequest;
    tq::SlaveConnector<Tx_Result(DownstreamRequest<AccessRead>*)> doReadAccess;
    tq::SlaveConnector<Tx_Result(DownstreamRequest<AccessWrite>*)> doWriteAccess;
};

// The device side of a bus slave: the device model serves the four accesses, the port's owner
// (the bus slave) serves revokePrefetch.
class Device : public tq::Port {
  public:
    static constexpr const char* kProtocolId = "ZYL::pv.PVDevice";

    Device();
    ~Device() override;

    tq::SlaveConnector<Tx_Result(ReadTransaction)> read;
    tq::SlaveConnector<Tx_Result(WriteTransaction)> write;
    tq::SlaveConnector<Tx_Result(ReadTransaction)> debugRead;
    tq::SlaveConnector<Tx_Result(WriteTransaction)> debugWrite;
    tq::MasterConnector<void(RevokeTransaction*, tq::range_t<uint64_t>)> revokePrefetch;
};

// Control port of a memory bus slave. No protocol id and no defaults: an unbound short storage
// behaviour reaches the undefined-behaviour answer, not its Ex form.
class BusSlaveControl : public tq::Port {
  public:
    BusSlaveControl();
    ~BusSlaveControl() override;

    tq::SlaveConnector<void(uint32_t, uint32_t)> setFillPattern;
    tq::SlaveConnector<void(uint64_t, uint64_t, accessType, accessMode)> setAccess;
    tq::SlaveConnector<const uint8_t*(uint64_t, uint64_t*)> getReadStorage;
    tq::SlaveConnector<uint8_t*(uint64_t, uint64_t*)> getWriteStorage;
    tq::SlaveConnector<uint32_t()> getRegionIterHandle;
    tq::SlaveConnector<bool(uint32_t, PVBusSlaveRegionInfo*)> getNextRegionInfo;
    tq::SlaveConnector<void(uint32_t)> closeRegionIterHandle;
    tq::SlaveConnector<void(uint64_t, uint64_t, const uint8_t*)> provideReadStorage;
    tq::SlaveConnector<void(uint64_t, uint64_t, const uint8_t*, double)> provideReadStorageEx;
    tq::SlaveConnector<void(uint64_t, uint64_t, uint8_t*)> provideWriteStorage;
    tq::SlaveConnector<void(uint64_t, uint64_t, uint8_t*, double)> provideWriteStorageEx;
    tq::SlaveConnector<void(uint64_t, uint64_t, uint8_t*)> provideReadWriteStorage;
    tq::SlaveConnector<void(uint64_t, uint64_t, uint8_t*, double, double)>
        provideReadWriteStorageEx;
    tq::SlaveConnector<void(slave_config_t*)> configure;
    tq::SlaveConnector<void()> reset;
};

}  // namespace pv
