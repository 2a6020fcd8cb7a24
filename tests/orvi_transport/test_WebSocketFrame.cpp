// WebSocket frame codec, Base64 text and the handshake digest entry points.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "debug/orvi/transport/Base64.h"
#include "debug/orvi/transport/Sha1Digest.h"
#include "debug/orvi/transport/WebSocketFrame.h"

using namespace tq;

namespace {
std::string bytes(std::initializer_list<int> b) {
    std::string s;
    for (int c : b) s += char(c);
    return s;
}

// A masked client text frame carrying "Hello".
std::string maskedHello() {
    const unsigned char key[4] = {0x37, 0xFA, 0x21, 0x3D};
    std::string f = bytes({0x81, 0x85});
    f.append(reinterpret_cast<const char*>(key), 4);
    const std::string text = "Hello";
    for (size_t i = 0; i < text.size(); ++i) f += char(text[i] ^ key[i % 4]);
    return f;
}
}  // namespace

TEST(WebSocketFrame, MaskedClientFrameParsesUnmasked) {
    size_t offset = 0;
    WebSocketParseStatus status;
    std::unique_ptr<WebSocketFrame> f =
        parseWebSocketFrame(maskedHello() + "trailing", offset, &status);
    ASSERT_TRUE(f);
    EXPECT_EQ(status, WebSocketParseStatus::complete);
    EXPECT_TRUE(f->fin);
    EXPECT_FALSE(f->rsv1 || f->rsv2 || f->rsv3);
    EXPECT_EQ(f->opcode, 1);
    EXPECT_TRUE(f->masked);
    EXPECT_EQ(f->payload, "Hello");
    EXPECT_EQ(offset, 11u);
    EXPECT_FALSE(f->next);
}

TEST(WebSocketFrame, EveryTruncationWaitsForMoreData) {
    std::string masked = maskedHello();
    std::string long16 = bytes({0x82, 0x7E, 0x00, 0xC8}) + std::string(200, 'x');
    std::string long64 = bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0, 0x01, 0x00}) + std::string(256, 'y');
    for (const std::string* whole : {&masked, &long16, &long64}) {
        for (size_t n = 0; n < whole->size(); ++n) {
            size_t offset = 99;
            WebSocketParseStatus status;
            EXPECT_FALSE(parseWebSocketFrame(whole->substr(0, n), offset, &status)) << n;
            EXPECT_EQ(status, WebSocketParseStatus::needMoreData) << n;
        }
        size_t offset = 0;
        ASSERT_TRUE(parseWebSocketFrame(*whole, offset));
        EXPECT_EQ(offset, whole->size());
    }
}

TEST(WebSocketFrame, SerializedLengthForms) {
    struct Case {
        size_t size;
        std::string head;
    } cases[] = {
        {0, bytes({0x82, 0x00})},
        {125, bytes({0x82, 0x7D})},
        {126, bytes({0x82, 0x7E, 0x00, 0x7E})},
        {200, bytes({0x82, 0x7E, 0x00, 0xC8})},
        {65535, bytes({0x82, 0x7E, 0xFF, 0xFF})},
        {65536, bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00})},
        {70000, bytes({0x82, 0x7F, 0, 0, 0, 0, 0, 0x01, 0x11, 0x70})},
    };
    for (const Case& c : cases) {
        std::string payload(c.size, '\x5A');
        std::string out = serializeWebSocketFrame(WebSocketFrame(payload, 2));
        EXPECT_EQ(out.substr(0, c.head.size()), c.head) << c.size;
        EXPECT_EQ(out.substr(c.head.size()), payload) << c.size;
        size_t offset = 0;
        std::unique_ptr<WebSocketFrame> back = parseWebSocketFrame(out, offset);
        ASSERT_TRUE(back) << c.size;
        EXPECT_EQ(back->payload, payload);
        EXPECT_EQ(offset, out.size());
    }
}

TEST(WebSocketFrame, MaskedRoundTripKeepsBits) {
    WebSocketFrame f("masked payload", 9);
    f.fin = false;
    f.rsv2 = true;
    f.masked = true;
    const unsigned char key[4] = {1, 2, 0xFE, 0x80};
    std::memcpy(f.maskingKey, key, 4);
    std::string out = serializeWebSocketFrame(f);
    EXPECT_EQ(out[0], char(0x29));
    EXPECT_EQ(out[1], char(0x80 | 14));
    EXPECT_EQ(out.find("masked"), std::string::npos);  // the payload travels masked
    size_t offset = 0;
    std::unique_ptr<WebSocketFrame> back = parseWebSocketFrame(out, offset);
    ASSERT_TRUE(back);
    EXPECT_FALSE(back->fin);
    EXPECT_TRUE(back->rsv2);
    EXPECT_EQ(back->opcode, 9);
    EXPECT_EQ(back->payload, "masked payload");
    EXPECT_EQ(std::memcmp(back->maskingKey, key, 4), 0);
}

TEST(WebSocketFrame, ClaimedLengthsBeyondTheCapAreRefused) {
    // A 64-bit length near 2^64 must neither wrap the bounds check nor make the reader wait.
    for (std::string head : {bytes({0x82, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF0}),
                             bytes({0x82, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}),
                             bytes({0x82, 0x7F, 0, 0, 0, 0, 0x10, 0x40, 0x00, 0x01})}) {
        size_t offset = 0;
        WebSocketParseStatus status;
        EXPECT_FALSE(parseWebSocketFrame(head + "abc", offset, &status));
        EXPECT_EQ(status, WebSocketParseStatus::refused);
    }
}

TEST(WebSocketFrame, FragmentedMessages) {
    WebSocketFrame a("Hel", 1), b("lo ", 0), c("you", 0);
    a.fin = false;
    b.fin = false;
    std::string wire =
        serializeWebSocketFrame(a) + serializeWebSocketFrame(b) + serializeWebSocketFrame(c);
    size_t offset = 0;
    WebSocketParseStatus status;
    std::unique_ptr<WebSocketFrame> m = parseWebSocketMessage(wire + "x", offset, &status);
    ASSERT_TRUE(m);
    EXPECT_EQ(offset, wire.size());
    std::string text;
    for (const WebSocketFrame* f = m.get(); f; f = f->next.get()) text += f->payload;
    EXPECT_EQ(text, "Hello you");

    // Incomplete: waits. Unfragmented: one frame.
    EXPECT_FALSE(parseWebSocketMessage(wire.substr(0, wire.size() - 1), offset, &status));
    EXPECT_EQ(status, WebSocketParseStatus::needMoreData);
    ASSERT_TRUE(parseWebSocketMessage(serializeWebSocketFrame(WebSocketFrame("x", 2)), offset));

    // Continuation without a start, a new data frame or a control frame inside: refused.
    WebSocketFrame ping("p", 9), text2("t", 1);
    for (std::string bad :
         {serializeWebSocketFrame(c), serializeWebSocketFrame(a) + serializeWebSocketFrame(text2),
          serializeWebSocketFrame(a) + serializeWebSocketFrame(ping) +
              serializeWebSocketFrame(c)}) {
        EXPECT_FALSE(parseWebSocketMessage(bad, offset, &status));
        EXPECT_EQ(status, WebSocketParseStatus::refused);
    }
}

TEST(Base64, EncodesWithPadding) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {bytes({0xFF, 0xFE, 0x00}), "//4A"},
        {bytes({0xFB, 0xEF, 0xBE}), "++++"},
    };
    for (const Case& c : cases) EXPECT_EQ(base64Encode(c.in), c.out) << c.in;
}

TEST(Sha1Digest, UnavailableSoTheAcceptKeyIsEmpty) {
    EXPECT_FALSE(isSha1Available());
    EXPECT_EQ(sha1Digest("dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11"), "");
    EXPECT_EQ(base64Encode(sha1Digest("key")), "");
}
