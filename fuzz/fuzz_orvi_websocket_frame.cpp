// Arbitrary bytes as WebSocket frames and messages: parsed, refused or waiting for more, never
// a crash, a read past the data or an allocation beyond the cap. A frame that parses prints
// back to bytes that parse to the same frame.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "debug/orvi/transport/WebSocketFrame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    size_t offset = 0;
    tq::WebSocketParseStatus status = tq::WebSocketParseStatus::complete;
    std::unique_ptr<tq::WebSocketFrame> frame = tq::parseWebSocketFrame(bytes, offset, &status);
    if (frame) {
        if (offset > size || frame->payload.size() > tq::kMaxWebSocketPayload) std::abort();
        const std::string again = tq::serializeWebSocketFrame(*frame);
        size_t offset2 = 0;
        std::unique_ptr<tq::WebSocketFrame> back = tq::parseWebSocketFrame(again, offset2);
        if (!back || offset2 != again.size() || back->payload != frame->payload ||
            back->opcode != frame->opcode || back->fin != frame->fin)
            std::abort();
    }
    offset = 0;
    std::unique_ptr<tq::WebSocketFrame> message = tq::parseWebSocketMessage(bytes, offset, &status);
    if (message) {
        uint64_t total = 0;
        for (const tq::WebSocketFrame* f = message.get(); f; f = f->next.get())
            total += f->payload.size();
        if (offset > size || total > tq::kMaxWebSocketPayload) std::abort();
    }
    return 0;
}
