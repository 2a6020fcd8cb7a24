// The checkpoint of a memory bus slave's contents, reached only through the slave's control
// port. Each saved slave has two streams: the JSON stream "root" lists the regions that exist
// ({"regions": [{"base", "size"}, ...]}, in the slave's iteration order) and the byte stream
// "data" holds their bytes, region after region, with nothing in between.
//
// The owning component creates it, connects the port and answers "CheckpointInterface0" with
// it. Simulation thread only.
#pragma once

#include <cstdint>
#include <string>

#include "framework/checkpoint/CheckpointBase.h"
#include "framework/pv/bus/PVBusPorts.h"

namespace pv {

// The stream operation: saves (visitor saving) or restores the slave behind `control`. The
// visitor is that of "root"; "data" is opened through `streams`. A restore refuses, before it
// writes a byte, a region that ends past `memorySize` (0: the whole 64-bit space). Failures
// throw std::runtime_error with the texts below.
void saveRestoreSlaveMemory(cp::SerializationInterface& root, cp::StreamInterface& streams,
                            BusSlaveControl& control, bool restoring, uint64_t memorySize = 0);

class PVBusSlaveMemoryCP : public cp::BaseCheckpoint {
  public:
    static constexpr const char* kRootStream = "root";
    static constexpr const char* kDataStream = "data";
    static constexpr const char* kOpenFailed = "Couldn't open data stream";
    static constexpr const char* kWriteFailed = "Couldn't write to data stream";
    static constexpr const char* kReadFailed = "Couldn't read from data stream\n";

    // `control` is the owner's port, connected to the slave's "control"; it must outlive this.
    // `memorySize` is the size of the slave's memory, 0 for the whole 64-bit space: a restore
    // refuses regions beyond it.
    PVBusSlaveMemoryCP(ksnapi::CAInterface* owner, BusSlaveControl& control,
                       uint64_t memorySize = 0)
        : cp::BaseCheckpoint(owner), control_(&control), memorySize_(memorySize) {}

    // Answers "CheckpointInterface0" (revision 0) itself; other names go to the owner.
    ksnapi::CAInterface* ObtainInterface(ksnapi::if_name_t name, ksnapi::if_rev_t minRevision,
                                         ksnapi::if_rev_t* revisionOut) override;

  protected:
    void serializeStreams(cp::StreamInterface* streams, bool restoring) override;

  private:
    BusSlaveControl* control_;
    uint64_t memorySize_;
};

}  // namespace pv
