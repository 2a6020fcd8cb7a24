/*
 * Registers the connectors of three port classes under their behaviour names and joins two bus
 * ports selectively. Each constructor hands the base port the address of its own connector
 * members, so the name list and the members declared in the header must stay in step. Only Bus
 * adds a mask-driven connect, which works on the typed members directly instead of looking names
 * up.
 */
#include "framework/pv/bus/PVBusPorts.h"

namespace pv {

// The reserved count equals the number of addBehaviour calls, here 11; a new behaviour changes
// both, and needs a bit and a join below if masks are to select it.
Bus::Bus() {
    reserveBehaviours(11);
    addBehaviour("read", &read);
    addBehaviour("write", &write);
    addBehaviour("debugRead", &debugRead);
    addBehaviour("debugWrite", &debugWrite);
    addBehaviour("busMapChanged", &busMapChanged);
    addBehaviour("discoverDownstreamChildDVMNodes", &discoverDownstreamChildDVMNodes);
    addBehaviour("discoverUpstreamParentDVMNodes", &discoverUpstreamParentDVMNodes);
    addBehaviour("aceSnoopRequest", &aceSnoopRequest);
    addBehaviour("debugACESnoopRequest", &debugACESnoopRequest);
    addBehaviour("doReadAccess", &doReadAccess);
    addBehaviour("doWriteAccess", &doWriteAccess);
    setProtocolID(kProtocolId);
}

Bus::~Bus() = default;

// A null port gives false, while a mask that selects nothing gives true. Mask 0x3080 joins
// busMapChanged, doReadAccess and doWriteAccess, in that order.
bool Bus::connectBehaviours(Bus* other, uint32_t mask) {
    if (!other) return false;
    bool ok = true;
    auto join = [&](uint32_t bit, tq::Connectable& mine, tq::Connectable& theirs) {
        // connectTo stands left of && so that it still runs after an earlier failure; joins
        // already made are kept, and the result only tells that at least one failed.
        if (mask & bit) ok = mine.connectTo(&theirs) && ok;
    };
    // Fixed order: the DVM discovery joins before busMapChanged.
    join(READ, read, other->read);
    join(WRITE, write, other->write);
    join(DEBUG_READ, debugRead, other->debugRead);
    join(DEBUG_WRITE, debugWrite, other->debugWrite);
    join(DISCOVER_DOWNSTREAM_CHILD_DVM_NODES, discoverDownstreamChildDVMNodes,
         other->discoverDownstreamChildDVMNodes);
    // Joins do not follow bit order: 0x100 comes before this 0x80, and 0x200 after it.
    join(BUS_MAP_CHANGED, busMapChanged, other->busMapChanged);
    join(DISCOVER_UPSTREAM_PARENT_DVM_NODES, discoverUpstreamParentDVMNodes,
         other->discoverUpstreamParentDVMNodes);
    join(ACE_SNOOP_REQUEST, aceSnoopRequest, other->aceSnoopRequest);
    join(DEBUG_ACE_SNOOP_REQUEST, debugACESnoopRequest, other->debugACESnoopRequest);
    join(DO_READ_ACCESS, doReadAccess, other->doReadAccess);
    join(DO_WRITE_ACCESS, doWriteAccess, other->doWriteAccess);
    return ok;
}

Device::Device() {
    reserveBehaviours(5);
    addBehaviour("read", &read);
    addBehaviour("write", &write);
    addBehaviour("debugRead", &debugRead);
    addBehaviour("debugWrite", &debugWrite);
    addBehaviour("revokePrefetch", &revokePrefetch);
    setProtocolID(kProtocolId);
}

Device::~Device() = default;

// Each storage behaviour and its Ex form are registered as separate names, so each has to be bound
// on its own.
BusSlaveControl::BusSlaveControl() {
    reserveBehaviours(15);
    addBehaviour("setFillPattern", &setFillPattern);
    addBehaviour("setAccess", &setAccess);
    addBehaviour("getReadStorage", &getReadStorage);
    addBehaviour("getWriteStorage", &getWriteStorage);
    addBehaviour("getRegionIterHandle", &getRegionIterHandle);
    addBehaviour("getNextRegionInfo", &getNextRegionInfo);
    addBehaviour("closeRegionIterHandle", &closeRegionIterHandle);
    addBehaviour("provideReadStorage", &provideReadStorage);
    addBehaviour("provideReadStorageEx", &provideReadStorageEx);
    addBehaviour("provideWriteStorage", &provideWriteStorage);
    addBehaviour("provideWriteStorageEx", &provideWriteStorageEx);
    addBehaviour("provideReadWriteStorage", &provideReadWriteStorage);
    addBehaviour("provideReadWriteStorageEx", &provideReadWriteStorageEx);
    addBehaviour("configure", &configure);
    addBehaviour("reset", &reset);
}

BusSlaveControl::~BusSlaveControl() = default;

}  // namespace pv
