/*
 * Lets a test reach one component over a simulated bus: attach wires the component's port behind a
 * decoder window, and later accesses add kBase to an offset in that window. The general read and
 * write return a bus error as false, while the 32-bit forms record it as a test failure and carry
 * on.
 */
#include "tests/platform_memory/MemoryBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace memory_bench {

void OnTheBus::attach(tq::ComponentBase& component, const char* busPort) {
    tq::Port* window = bench.decoder->mapRange(kBase, kBase + kWindow - 1, 0, kWindow - 1);
    tq::Port* port = component.findPort(busPort);
    // A failed assertion leaves only attach, so the calling test still runs on.
    ASSERT_TRUE(window && port && window->connectTo(port));
}

bool OnTheBus::read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug) {
    return bench.readValue(kBase + offset, log2Width, value, debug);
}

bool OnTheBus::write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug) {
    return bench.writeValue(kBase + offset, log2Width, value, debug);
}

uint32_t OnTheBus::read32(uint64_t offset) {
    uint64_t value = 0;
    EXPECT_TRUE(read(offset, 2, value)) << "read at 0x" << std::hex << offset;
    return static_cast<uint32_t>(value);
}

void OnTheBus::write32(uint64_t offset, uint32_t value) {
    EXPECT_TRUE(write(offset, 2, value)) << "write at 0x" << std::hex << offset;
}

std::vector<std::string> queuedTexts(const KDR_TQB2_QXEv8M_QKT_NMS::GeneratedComponent& c) {
    std::vector<std::string> out;
    for (const auto& m : c.queuedMessages()) out.push_back(m.text);
    return out;
}

}  // namespace memory_bench
