#include "tests/platform_memory/MemoryBench.h"

#include <gtest/gtest.h>

#include <cstring>

namespace memory_bench {

void OnTheBus::attach(tq::ComponentBase& component, const char* busPort) {
    tq::Port* window = bench.decoder->mapRange(kBase, kBase + kWindow - 1, 0, kWindow - 1);
    tq::Port* port = component.findPort(busPort);
    ASSERT_TRUE(window && port && window->connectTo(port));
}

bool OnTheBus::read(uint64_t offset, int32_t log2Width, uint64_t& value, bool debug) {
    uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    if (!bench.generator->read(kBase + offset, log2Width, bytes, debug, nullptr)) return false;
    value = 0;
    const int n = log2Width < 0 ? 0 : log2Width > 3 ? 8 : 1 << log2Width;
    for (int i = n - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return true;
}

bool OnTheBus::write(uint64_t offset, int32_t log2Width, uint64_t value, bool debug) {
    uint8_t bytes[16];
    std::memset(bytes, 0xEE, sizeof bytes);
    std::memcpy(bytes, &value, sizeof value);
    return bench.generator->write(kBase + offset, log2Width, bytes, debug, nullptr);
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
