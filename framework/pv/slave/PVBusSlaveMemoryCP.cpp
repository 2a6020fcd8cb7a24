#include "framework/pv/slave/PVBusSlaveMemoryCP.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "framework/pv/slave/BusSlaveTypes.h"
#include "framework/tq/support/StreamTransfer.h"
#include "host/SKIV.h"

namespace pv {

namespace {

constexpr uint64_t kPageBytes = 4096;

// Closes "data" on every way out.
struct DataStream {
    DataStream(cp::StreamInterface& s, bool restoring)
        : streams(s),
          handle(s.open(PVBusSlaveMemoryCP::kDataStream,
                        restoring ? cp::StreamInterface::Read : cp::StreamInterface::Write)) {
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

// A save writes each sub-block of a page as a region: its size a power of two up to a page,
// its base a multiple of its size. A longer run of whole pages restores the same way and is
// taken too. So a region holds at least one byte and starts at a multiple of its size or of a
// page.
bool regionShapeHolds(uint64_t base, uint32_t size) {
    if (size == 0) return false;
    const uint64_t grain = std::min<uint64_t>(size & (~size + 1), kPageBytes);
    return base % grain == 0;
}

// A region of "root" that cannot be restored: it holds no byte, its end lies past the address
// space, no save writes its shape, or its end lies past the end of the memory (the first of
// these is named). The stream it came from is named by the
// caller, which knows the file.
struct BadRegion : std::runtime_error {
    BadRegion(uint64_t index, uint64_t base, uint32_t size, uint64_t memorySize)
        : std::runtime_error(
              describe(index, base, size, memorySize, PVBusSlaveMemoryCP::kRootStream)),
          index(index),
          base(base),
          size(size),
          memorySize(memorySize) {}
    static std::string describe(uint64_t index, uint64_t base, uint32_t size, uint64_t memorySize,
                                const std::string& file) {
        char text[160];
        std::snprintf(text, sizeof text, "Memory region %llu (base 0x%llx, size 0x%x) in \"",
                      static_cast<unsigned long long>(index), static_cast<unsigned long long>(base),
                      size);
        std::string why;
        if (size == 0) {
            why = "\" holds no byte";
        } else if (base + size < base) {
            why = "\" wraps past the end of the address space";
        } else if (!regionShapeHolds(base, size)) {
            why = "\" starts at no multiple of its size or of a page";
        } else {
            char bound[80];
            std::snprintf(bound, sizeof bound, "\" ends past the end of the memory (size 0x%llx)",
                          static_cast<unsigned long long>(memorySize));
            why = bound;
        }
        return text + file + why + "; nothing restored";
    }
    uint64_t index, base;
    uint32_t size;
    uint64_t memorySize;
};

void restore(cp::SerializationInterface& root, DataStream& data, BusSlaveControl& control,
             uint64_t memorySize) {
    struct Region {
        uint64_t base;
        uint32_t size;
    };
    // Every region is read and checked before a byte is written: a region skipped or cut
    // short would leave the later ones restored from shifted data.
    std::vector<Region> regions;
    // The slave keeps whole 4 KiB pages: the last one of a memory whose size is no multiple of
    // a page is saved whole. 0: no bound short of the address space.
    const uint64_t top = memorySize == 0 ? 0 : (memorySize + kPageBytes - 1) & ~(kPageBytes - 1);
    uint64_t count = 0;
    root.start_array("regions", &count);
    for (uint64_t i = 0; i < count; ++i) {
        Region r{0, 0};
        root.start_object(nullptr);
        root.field("base", r.base);
        root.field("size", r.size);
        root.end_object(nullptr);
        // Pages past the memory's end would be made, saved again and never reached by a bus.
        const uint64_t end = r.base + r.size;
        if (!regionShapeHolds(r.base, r.size) || end < r.base ||
            (top != 0 && (r.base >= top || end > top)))
            throw BadRegion(i, r.base, r.size, memorySize);
        regions.push_back(r);
    }
    root.end_array("regions");
    for (const Region& r : regions) {
        const uint64_t end = r.base + r.size;
        for (uint64_t a = r.base; a < end;) {
            uint64_t limit = end;
            uint8_t* p = control.getWriteStorage(a, &limit);
            const uint64_t chunkEnd = std::min(limit, end);
            // A slave that hands out no storage would otherwise stall the loop.
            if (!p || chunkEnd <= a || !tq::readFully(data.streams, data.handle, p, chunkEnd - a))
                throw std::runtime_error(PVBusSlaveMemoryCP::kReadFailed);
            a = chunkEnd;
        }
    }
}

// The file of a stream of this checkpoint: the engine names a target's stream files
// "<instance>-<stream>". The checkpoint answers for its owner's debug interface.
std::string streamFileName(ksnapi::CAInterface& checkpoint, const char* stream) {
    std::string instance;
    auto* skiv = static_cast<ksnapi::SKIV*>(checkpoint.ObtainInterface("ksnapi.SKIV2", 0, nullptr));
    ksnapi::SKIVTargetInfo_t info{};
    if (skiv != nullptr && skiv->SKIVGetTargetInfo(&info) == ksnapi::SKIV_STATUS_OK)
        instance.assign(info.instanceName, strnlen(info.instanceName, sizeof info.instanceName));
    return instance.empty() ? std::string(stream) : instance + "-" + stream;
}

}  // namespace

void saveRestoreSlaveMemory(cp::SerializationInterface& root, cp::StreamInterface& streams,
                            BusSlaveControl& control, bool restoring, uint64_t memorySize) {
    DataStream data(streams, restoring);
    if (restoring)
        restore(root, data, control, memorySize);
    else
        save(root, data, control);
}

ksnapi::CAInterface* PVBusSlaveMemoryCP::ObtainInterface(ksnapi::if_name_t name,
                                                         ksnapi::if_rev_t minRevision,
                                                         ksnapi::if_rev_t* revisionOut) {
    if (std::strcmp(name, cp::CheckpointInterface::IFNAME()) == 0) {
        if (minRevision > cp::CheckpointInterface::IFREVISION()) return nullptr;
        if (revisionOut) *revisionOut = cp::CheckpointInterface::IFREVISION();
        return static_cast<cp::CheckpointInterface*>(this);
    }
    return cp::BaseCheckpoint::ObtainInterface(name, minRevision, revisionOut);
}

void PVBusSlaveMemoryCP::serializeStreams(cp::StreamInterface* streams, bool restoring) {
    cp::SerializationInterface& root = openCheckpointStream(kRootStream);
    try {
        saveRestoreSlaveMemory(root, *streams, *control_, restoring, memorySize_);
    } catch (const BadRegion& e) {
        throw std::runtime_error(BadRegion::describe(e.index, e.base, e.size, e.memorySize,
                                                     streamFileName(*this, kRootStream)));
    }
}

}  // namespace pv
