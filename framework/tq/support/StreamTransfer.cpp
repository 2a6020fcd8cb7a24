#include "framework/tq/support/StreamTransfer.h"

namespace tq {

namespace {
constexpr uint64_t kMaxPiece = cp::StreamInterface::kMaxPiece;
}

bool readFully(cp::StreamInterface& streams, int32_t handle, void* buffer, uint64_t count) {
    auto* at = static_cast<char*>(buffer);
    while (count > 0) {
        const uint32_t piece = static_cast<uint32_t>(count < kMaxPiece ? count : kMaxPiece);
        const int32_t n = streams.read(handle, at, piece);
        if (n <= 0 || static_cast<uint32_t>(n) > piece) return false;
        at += n;
        count -= static_cast<uint32_t>(n);
    }
    return true;
}

bool writeFully(cp::StreamInterface& streams, int32_t handle, const void* buffer, uint64_t count) {
    const auto* at = static_cast<const char*>(buffer);
    while (count > 0) {
        const uint32_t piece = static_cast<uint32_t>(count < kMaxPiece ? count : kMaxPiece);
        const int32_t n = streams.write(handle, at, piece);
        if (n <= 0 || static_cast<uint32_t>(n) > piece) return false;
        at += n;
        count -= static_cast<uint32_t>(n);
    }
    return true;
}

bool readAllToText(cp::StreamInterface& streams, int32_t handle, std::string& text) {
    std::string collected;
    char block[1024];
    for (;;) {
        const int32_t n = streams.read(handle, block, sizeof block);
        if (n == 0) break;
        if (n < 0 || static_cast<uint32_t>(n) > sizeof block) return false;
        collected.append(block, static_cast<size_t>(n));
    }
    text.swap(collected);
    return true;
}

bool writeTextToHandle(cp::StreamInterface& streams, int32_t handle, const std::string& text) {
    return writeFully(streams, handle, text.data(), text.size());
}

void serializeU32Array(cp::SerializationInterface& visitor, const char* name, uint32_t* values,
                       uint64_t count) {
    uint64_t stored = count;
    visitor.start_array(name, &stored);
    for (uint64_t i = 0; i < count; ++i) visitor.field(nullptr, values[i]);
    visitor.end_array(name);
}

}  // namespace tq
