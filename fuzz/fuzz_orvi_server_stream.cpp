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
    const std::string bytes =
        std::string(kStarts[data[0] % 4]) + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
    SocketPair pair;
    if (pair.fds[0] < 0) return 0;
    static const OrviLogger logger("fuzz");
    static const bool quiet = [] { return std::freopen("/dev/null", "w", stdout) != nullptr; }();
    (void)quiet;
    const uint8_t address[4] = {127, 0, 0, 1};
    OrviTcpSocket socket(logger, 0, pair.fds[0], address, 1);
    OrviTcpSocketSet set(logger, 0);
    Sink sink;
    OrviRpcAdapterTcp adapter(logger);
    adapter.attachAsServer(&socket, &set, &sink, 0);
    pair.write(bytes);
    ::shutdown(pair.fds[1], SHUT_WR);  // the end of the stream: the server sees the peer leave
    for (int round = 0; round < 64 && socket.isConnected(); ++round) {
        socket.sendReceive();
        if (adapter.getState() == OrviRpcAdapterTcp::handshaking) {
            adapter.tryToEstablishConnectionFromServerSide();
            if (adapter.isConnected()) {
                socket.sendReceive();
                adapter.handleIncomingMessages();
            }
        } else if (adapter.isConnected()) {
            adapter.handleIncomingMessages();
        }
        pair.drain();
    }
    adapter.setState(OrviRpcAdapterTcp::closed);
    adapter.failPendingRequests();
    return 0;
}
