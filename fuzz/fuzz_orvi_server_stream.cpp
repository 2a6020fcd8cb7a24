// What a debugger sends to the Orvi server: the handshake, then OrviU64Json, OrviJson or HTTP
// JSON-RPC frames. The first byte picks the start: the raw stream (the handshake itself is
// fuzzed) or a valid handshake for one of the three framings followed by the rest. Never a
// crash, a hang or a read past what arrived.
#include <cstdint>
#include <string>

#include "fuzz/FuzzOrviStream.h"

using namespace fuzzorvi;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 96 * 1024) return 0;
    static const char* const kStarts[] = {
        "",
        "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviU64Json\r\n\r\n",
        "CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n",
        "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\n",
    };
    FedConnection c;
    if (!c.usable()) return 0;
    c.adapter.attachAsServer(&c.socket, &c.set, &c.sink, 0);
    c.feed(kStarts, data, size);  // then the end of the stream: the server sees the peer leave
    for (int round = 0; round < 64 && c.socket.isConnected(); ++round) {
        c.socket.sendReceive();
        if (c.adapter.getState() == OrviRpcAdapterTcp::handshaking) {
            c.adapter.tryToEstablishConnectionFromServerSide();
            if (c.adapter.isConnected()) {
                c.socket.sendReceive();
                c.adapter.handleIncomingMessages();
            }
        } else if (c.adapter.isConnected()) {
            c.adapter.handleIncomingMessages();
        }
        c.pair.drain();
    }
    return 0;
}
