/*
 * Saves and restores the contents of a memory slave as two parallel parts: the base and size of
 * each region as fields in the root stream, and the raw bytes, back to back, in the data stream.
 * The data stream carries no region markers, so restoring depends on reading regions and bytes in
 * the order they were written. Both directions reach the storage piece by piece through
 * BusSlaveControl, and a transfer that fails ends the run with an exception.
 */
#include "framework/pv/PVBusSlaveMemoryCP.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "framework/pv/BusSlaveTypes.h"
#include "framework/tq/StreamTransfer.h"

namespace pv {

namespace {

// Closes "data" on every way out.
struct DataStream {
    DataStream(cp::StreamInterface& s, bool restoring)
        : streams(s),
          handle(s.open(PVBusSlaveMemoryCP::kDataStream,
                        restoring ? cp::StreamInterface::Read : cp::StreamInterface::Write)) {
        // Throwing here means the destructor does not run, so close() is not called with -1.
        if (handle == -1) throw std::runtime_error(PVBusSlaveMemoryCP::kOpenFailed);
    }
    ~DataStream() { streams.close(handle); }
    cp::StreamInterface& streams;
    int32_t handle;
};

void save(cp::SerializationInterface& root, DataStream& data, BusSlaveControl& control) {
    const uint32_t handle = control.getRegionIterHandle();
    uint64_t count = 0;
    root.start_array("regions", &count);
    PVBusSlaveRegionInfo region;
    while (control.getNextRegionInfo(handle, &region)) {
        uint64_t base = region.start;
        uint32_t size = static_cast<uint32_t>(region.end - region.start);
        root.start_object(nullptr);
        root.field("base", base);
        root.field("size", size);
        root.end_object(nullptr);
        // The region's end is exclusive. getReadStorage() may lower limit to the end of the block
        // it hands out, so a region from 0x1000 to 0x3000 in blocks of 0x1000 takes two writes of
        // 0x1000 bytes.
        for (uint64_t a = region.start; a < region.end;) {
            uint64_t limit = region.end;
            const uint8_t* p = control.getReadStorage(a, &limit);
            const uint64_t chunkEnd = std::min(limit, region.end);
            if (!p || chunkEnd <= a || !tq::writeFully(data.streams, data.handle, p, chunkEnd - a))
                throw std::runtime_error(PVBusSlaveMemoryCP::kWriteFailed);
            a = chunkEnd;
        }
    }
    root.end_array("regions");
}

void restore(cp::SerializationInterface& root, DataStream& data, BusSlaveControl& control) {
    uint64_t count = 0;
    root.start_array("regions", &count);
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t base = 0;
        uint32_t size = 0;
        root.start_object(nullptr);
        root.field("base", base);
        root.field("size", size);
        root.end_object(nullptr);
        const uint64_t end = base + size;
        // The pieces need not match those of the save: the data stream is one run of bytes, and
        // only the total per region has to agree.
        for (uint64_t a = base; a < end;) {
            uint64_t limit = end;
            uint8_t* p = control.getWriteStorage(a, &limit);
            const uint64_t chunkEnd = std::min(limit, end);
            // A slave that hands out no storage would otherwise stall the loop.
            if (!p || chunkEnd <= a || !tq::readFully(data.streams, data.handle, p, chunkEnd - a))
                throw std::runtime_error(PVBusSlaveMemoryCP::kReadFailed);
            a = chunkEnd;
        }
    }
    root.end_array("regions");
}

}  // namespace

void saveRestoreSlaveMemory(cp::SerializationInterface& root, cp::StreamInterface& streams,
                            BusSlaveControl& control, bool restoring) {
    DataStream data(streams, restoring);
    if (restoring)
        restore(root, data, control);
    else
        save(root, data, control);
}

ksnapi::CAInterface* PVBusSlaveMemoryCP::ObtainInterface(ksnapi::if_name_t name,
                                                         ksnapi::if_rev_t minRevision,
                                                         ksnapi::if_rev_t* revisionOut) {
    if (std::strcmp(name, cp::CheckpointInterface::IFNAME()) == 0) {
        // A request for a newer revision gets null and leaves revisionOut untouched; a null
        // revisionOut is accepted.
        if (minRevision > cp::CheckpointInterface::IFREVISION()) return nullptr;
        if (revisionOut) *revisionOut = cp::CheckpointInterface::IFREVISION();
        return static_cast<cp::CheckpointInterface*>(this);
    }
    return cp::BaseCheckpoint::ObtainInterface(name, minRevision, revisionOut);
}

void PVBusSlaveMemoryCP::serializeStreams(cp::StreamInterface* streams, bool restoring) {
    cp::SerializationInterface& root = openCheckpointStream(kRootStream);
    saveRestoreSlaveMemory(root, *streams, *control_, restoring);
}

}  // namespace pv
