// What an Orvi server sends to a client connection of this process: the handshake answer,
// then frames. The first byte picks the start: the raw stream (the answer itself is fuzzed)
// or a valid answer for OrviU64Json or OrviJson followed by the rest. Never a crash, a hang or
// a read past what arrived.
#include <cstdint>
#include <string>

#include "fuzz/FuzzOrviStream.h"

using namespace fuzzorvi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 96 * 1024) return 0;
    static const char* const kStarts[] = {
        "",
        "OrviRpc/1.0 200 OK\r\nSupported-Formats: OrviU64Json\r\n\r\n",
        "OrviRpc/1.0 200 OK\r\nSupported-Formats: OrviJson\r\n\r\n",
    };
    FedConnection c;
    if (!c.usable()) return 0;
    c.adapter.attachAsClient(&c.socket, &c.set, &c.sink, 0);
    c.feed(kStarts, data, size);
    std::string refused;
    if (c.adapter.handshakeClient(refused, 1) != E_ok) return 0;
    for (int round = 0; round < 64 && c.socket.isConnected() && c.adapter.isConnected(); ++round) {
        c.socket.sendReceive();
        c.adapter.handleIncomingMessages();
        c.pair.drain();
    }
    return 0;
}
