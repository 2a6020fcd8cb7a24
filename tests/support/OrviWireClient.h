// A debugger's end of an Orvi TCP connection, written from the wire protocol: a blocking
// loopback socket, the OrviRpc/1.0 handshake, and OrviJson frames both ways. Each received
// frame is kept as its JSON text, with its kind, id and method read out.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qntest {

struct OrviWireMessage {
    enum Kind { kNone, kRequest, kNotification, kResponse };
    Kind kind = kNone;
    uint64_t id = 0;
    uint64_t targetInstId = 0;
    std::string method;  // requests and notifications
    std::string json;    // the frame's text as received
    bool isError() const { return json.find("\"error\"") != std::string::npos; }
};

class OrviWireClient {
  public:
    OrviWireClient() = default;
    ~OrviWireClient();
    OrviWireClient(const OrviWireClient&) = delete;
    OrviWireClient& operator=(const OrviWireClient&) = delete;

    // A TCP connection to 127.0.0.1:port, nothing sent yet.
    bool connectTo(uint16_t port, int timeoutMs = 2000);
    // CONNECT with OrviJson; true when the server answers "OrviRpc/1.0 200".
    bool handshake(int timeoutMs = 2000);
    // Registers an instance of this name (uniquified); its id, 0 on failure. Later requests
    // carry it as their caller.
    uint64_t registerInstance(const std::string& name, int timeoutMs = 2000);

    // Sends a request (params: a JSON object's text); its id.
    uint64_t sendRequest(const std::string& method, const std::string& params);
    // The answer to a request of this connection, received within the time (kind kNone when
    // none came). Requests and notifications arriving meanwhile are kept for takeIncoming.
    OrviWireMessage waitForResponse(uint64_t id, int timeoutMs = 2000);
    // sendRequest + waitForResponse.
    OrviWireMessage call(const std::string& method, const std::string& params,
                         int timeoutMs = 2000);
    // The next request or notification sent to this connection, within the time.
    OrviWireMessage waitForIncoming(int timeoutMs = 2000);
    // Answers a request received here with a result (a JSON value's text).
    void respond(const OrviWireMessage& request, const std::string& resultJson);

    void sendRaw(const std::string& bytes);
    // As sendRaw; false when the peer ended the connection or the bytes were not all taken
    // within the time.
    bool trySend(const std::string& bytes, int timeoutMs);
    // One OrviJson frame of a request, as sendRequest sends it.
    std::string requestFrame(const std::string& method, const std::string& params, uint64_t& id);
    // True when the server closed the connection within the time (nothing else arriving).
    bool waitForClose(int timeoutMs = 2000);
    void close();
    // Ends the connection with a reset (nothing the server still sends can arrive), where
    // close() only ends this side's sending and the server answers what it received first.
    void reset();
    bool isOpen() const { return fd_ >= 0; }
    uint64_t instId() const { return instId_; }

  private:
    bool fill(int timeoutMs);
    bool readFrame(OrviWireMessage& out, int timeoutMs);

    int fd_ = -1;
    std::string buffer_;
    uint64_t instId_ = 0;
    uint64_t serial_ = 0;
    std::vector<OrviWireMessage> incoming_;
};

// The number after "key": in the JSON text (UINT64_MAX when absent).
uint64_t jsonNumberAfter(const std::string& json, const std::string& key);

}  // namespace qntest
