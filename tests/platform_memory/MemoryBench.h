// A platform component on the shared bus bench: its "pvbus" port behind a decoder window at
// kBase, accesses through the bench's generator, and the messages the component queued.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framework/scaffold/GeneratedComponent.h"
#include "tests/bus_bench/BusBench.h"

namespace memory_bench {

class OnTheBus {
  public:
    static constexpr uint64_t kBase = 0x20000000;
    static constexpr uint64_t kWindow = 0x10000;  // bytes mapped from kBase

    // Maps [kBase, kBase + kWindow) onto `component`'s bus port, offset 0 upwards.
    void attach(tq::ComponentBase& component, const char* busPort = "pvbus");

    // The bytes a read delivers (up to 8 of them, little-endian), false on a bus error.
    bool read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug = false);
    // Bytes past the access carry garbage, so that only the written ones may count.
    bool write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug = false);
    uint32_t read32(uint64_t offset);
    void write32(uint64_t offset, uint32_t value);

    busbench::BusBench bench;
};

// The texts a component has queued (it queues until the platform is initialised).
std::vector<std::string> queuedTexts(const KDR_TQB2_QXEv8M_QKT_NMS::GeneratedComponent& c);

}  // namespace memory_bench
