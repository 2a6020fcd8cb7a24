#include "debug/orvi/transport/WebSocketFrame.h"

namespace tq {

namespace {
std::unique_ptr<WebSocketFrame> fail(WebSocketParseStatus* status, WebSocketParseStatus why) {
    if (status) *status = why;
    return nullptr;
}

// The frame at start; offset counts from start.
std::unique_ptr<WebSocketFrame> parseFrameAt(const std::string& whole, size_t start, size_t& offset,
                                             WebSocketParseStatus* status) {
    struct View {
        const char* p;
        size_t n;
        size_t size() const { return n; }
        char operator[](size_t i) const { return p[i]; }
    } buffer{whole.data() + start, whole.size() - start};
    auto byteAt = [](const View& b, size_t i) { return static_cast<uint8_t>(b[i]); };
    const auto more = WebSocketParseStatus::needMoreData;
    if (buffer.size() < 2) return fail(status, more);
    size_t pos = 2;
    std::unique_ptr<WebSocketFrame> frame(new WebSocketFrame);
    uint8_t b0 = byteAt(buffer, 0), b1 = byteAt(buffer, 1);
    frame->fin = b0 & 0x80;
    frame->rsv1 = b0 & 0x40;
    frame->rsv2 = b0 & 0x20;
    frame->rsv3 = b0 & 0x10;
    frame->opcode = b0 & 0x0F;
    frame->masked = b1 & 0x80;
    uint64_t length = b1 & 0x7F;
    if (length >= 126) {
        size_t bytes = length == 126 ? 2 : 8;
        if (buffer.size() < pos + bytes) return fail(status, more);
        length = 0;
        for (size_t i = 0; i < bytes; ++i) length = length << 8 | byteAt(buffer, pos + i);
        pos += bytes;
    }
    // Checked before any arithmetic with the length, so a 64-bit length cannot wrap.
    if (length > kMaxWebSocketPayload) return fail(status, WebSocketParseStatus::refused);
    if (frame->masked) {
        if (buffer.size() < pos + 4) return fail(status, more);
        for (size_t i = 0; i < 4; ++i) frame->maskingKey[i] = byteAt(buffer, pos + i);
        pos += 4;
    }
    if (buffer.size() - pos < length) return fail(status, more);
    frame->payload.assign(buffer.p + pos, size_t(length));
    if (frame->masked)
        for (size_t i = 0; i < frame->payload.size(); ++i)
            frame->payload[i] = char(frame->payload[i] ^ frame->maskingKey[i % 4]);
    offset = pos + size_t(length);
    if (status) *status = WebSocketParseStatus::complete;
    return frame;
}
}  // namespace

std::unique_ptr<WebSocketFrame> parseWebSocketFrame(const std::string& buffer, size_t& offset,
                                                    WebSocketParseStatus* status) {
    return parseFrameAt(buffer, 0, offset, status);
}

std::unique_ptr<WebSocketFrame> parseWebSocketMessage(const std::string& buffer, size_t& offset,
                                                      WebSocketParseStatus* status) {
    WebSocketParseStatus s;
    size_t used = 0;
    std::unique_ptr<WebSocketFrame> first = parseWebSocketFrame(buffer, used, &s);
    if (!first) return fail(status, s);
    if (first->opcode == 0) return fail(status, WebSocketParseStatus::refused);
    if (first->fin) {
        offset = used;
        if (status) *status = s;
        return first;
    }
    // A control frame (opcode 8 and above) cannot be fragmented.
    if (first->opcode & 8) return fail(status, WebSocketParseStatus::refused);
    uint64_t total = first->payload.size();
    WebSocketFrame* last = first.get();
    size_t pos = used;
    for (;;) {
        size_t n = 0;
        std::unique_ptr<WebSocketFrame> part = parseFrameAt(buffer, pos, n, &s);
        if (!part) return fail(status, s);
        if (part->opcode != 0) return fail(status, WebSocketParseStatus::refused);
        total += part->payload.size();
        if (total > kMaxWebSocketPayload) return fail(status, WebSocketParseStatus::refused);
        pos += n;
        bool fin = part->fin;
        last->next = std::move(part);
        last = last->next.get();
        if (fin) break;
    }
    offset = pos;
    if (status) *status = WebSocketParseStatus::complete;
    return first;
}

std::string serializeWebSocketFrame(const WebSocketFrame& frame) {
    std::string out;
    const size_t n = frame.payload.size();
    out.reserve(n + 14);
    out += char((frame.fin ? 0x80 : 0) | (frame.rsv1 ? 0x40 : 0) | (frame.rsv2 ? 0x20 : 0) |
                (frame.rsv3 ? 0x10 : 0) | (frame.opcode & 0x0F));
    const char mask = frame.masked ? char(0x80) : 0;
    if (n <= 125) {
        out += char(mask | char(n));
    } else if (n <= 65535) {
        out += char(mask | 126);
        out += char(n >> 8);
        out += char(n);
    } else {
        out += char(mask | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += char(uint64_t(n) >> shift);
    }
    if (frame.masked) {
        for (unsigned char k : frame.maskingKey) out += char(k);
        for (size_t i = 0; i < n; ++i) out += char(frame.payload[i] ^ frame.maskingKey[i % 4]);
    } else {
        out += frame.payload;
    }
    return out;
}

}  // namespace tq
