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
    const std::string bytes =
        std::string(kStarts[data[0] % 3]) + std::string(reinterpret_cast<const char*>(data + 1), size - 1);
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
    adapter.attachAsClient(&socket, &set, &sink, 0);
    pair.write(bytes);
    ::shutdown(pair.fds[1], SHUT_WR);
    std::string refused;
    if (adapter.handshakeClient(refused, 1) != E_ok) return 0;
    for (int round = 0; round < 64 && socket.isConnected() && adapter.isConnected(); ++round) {
        socket.sendReceive();
        adapter.handleIncomingMessages();
        pair.drain();
    }
    adapter.setState(OrviRpcAdapterTcp::closed);
    adapter.failPendingRequests();
    return 0;
}
