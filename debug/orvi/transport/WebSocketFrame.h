#pragma once
// WebSocket frames: FIN and reserved bits, 4-bit opcode, mask bit, 7-, 16- or 64-bit payload
// length and the optional 4-byte masking key. The payload is held unmasked.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tq {

struct WebSocketFrame {
    WebSocketFrame() = default;
    WebSocketFrame(const std::string& payload, int opcode) : opcode(opcode), payload(payload) {}

    bool fin = true;
    bool rsv1 = false;
    bool rsv2 = false;
    bool rsv3 = false;
    int opcode = 15;
    bool masked = false;
    unsigned char maskingKey[4] = {0, 0, 0, 0};
    std::string payload;
    // The following fragment of the same message; owned, so deleting a frame deletes the chain.
    std::unique_ptr<WebSocketFrame> next;
};

enum class WebSocketParseStatus {
    complete,
    needMoreData,  // the buffer ends inside the frame (or message): try again with more
    refused,       // a payload beyond the cap, or a fragment sequence that is not allowed
};

// Payloads (and whole fragmented messages) above this are refused, so that a claimed length
// never makes the reader wait for, or allocate, more than a plausible message.
constexpr uint64_t kMaxWebSocketPayload = 0x10400000;

// One frame from the start of buffer; null unless complete. On success offset is the number
// of bytes the frame occupies.
std::unique_ptr<WebSocketFrame> parseWebSocketFrame(const std::string& buffer, size_t& offset,
                                                    WebSocketParseStatus* status = nullptr);
// A whole message: a final frame, or a non-final data frame followed by continuation frames
// (opcode 0) up to a final one, linked through next. A continuation without a start, a new data
// frame or a control frame inside a fragmented message is refused.
std::unique_ptr<WebSocketFrame> parseWebSocketMessage(const std::string& buffer, size_t& offset,
                                                      WebSocketParseStatus* status = nullptr);
std::string serializeWebSocketFrame(const WebSocketFrame& frame);

}  // namespace tq
