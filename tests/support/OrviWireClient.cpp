/*
 * Talks the debugger's side of the Orvi protocol over one non-blocking loopback socket, with
 * poll() supplying the waits. Received bytes pass from fill() into buffer_, from which handshake()
 * cuts the server's reply and readFrame() cuts one frame at a time. Messages that arrive while
 * waitForResponse() looks for an answer go to incoming_, which waitForIncoming() empties before it
 * reads more. A test calls connectTo(), then handshake(), then registerInstance(), whose result
 * becomes part of later request ids. An fd_ of -1 stands for no connection and ends the loops that
 * send or read.
 */
#include "tests/support/OrviWireClient.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace qntest {

namespace {
using Clock = std::chrono::steady_clock;

// Stops at 0 because poll() takes a negative timeout as a wait without end. The cast truncates, so
// less than one millisecond left also counts as 0.
int msLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    return left.count() < 0 ? 0 : int(left.count());
}
}  // namespace

// Searches the text instead of parsing it, so the first quoted occurrence of the key counts, at
// whatever depth. With key instId, {"instId": 7} gives 7; a quoted, negative or null value gives
// UINT64_MAX.
uint64_t jsonNumberAfter(const std::string& json, const std::string& key) {
    size_t p = json.find("\"" + key + "\"");
    if (p == std::string::npos) return UINT64_MAX;
    p = json.find(':', p + key.size() + 2);
    if (p == std::string::npos) return UINT64_MAX;
    ++p;
    while (p < json.size() && json[p] == ' ') ++p;
    if (p >= json.size() || json[p] < '0' || json[p] > '9') return UINT64_MAX;
    return std::strtoull(json.c_str() + p, nullptr, 10);
}

OrviWireClient::~OrviWireClient() { close(); }

bool OrviWireClient::connectTo(uint16_t port, int timeoutMs) {
    // Drops the bytes and kept messages of an earlier connection. instId_ and serial_ survive, so
    // request ids go on from the former values until registerInstance() stores a new instance id.
    close();
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd_ < 0) return false;
    // Without TCP_NODELAY the kernel may hold back a small frame until earlier data is
    // acknowledged, which would add delay to short request exchanges.
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        if (errno != EINPROGRESS) {
            close();
            return false;
        }
        // The connect goes on in the background. The socket becomes writable on failure as well as
        // on success, so SO_ERROR has to tell the two apart.
        pollfd p{fd_, POLLOUT, 0};
        int error = 0;
        socklen_t length = sizeof error;
        if (::poll(&p, 1, timeoutMs) != 1 ||
            ::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
            close();
            return false;
        }
    }
    return true;
}

void OrviWireClient::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    buffer_.clear();
    incoming_.clear();
}

void OrviWireClient::reset() {
    if (fd_ >= 0) {
        // Lingering with a time of zero makes the close below discard unsent data and send a reset
        // instead of the normal end of stream.
        linger abort{1, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    close();
}

// Returns without a result, even when it gives up after 10 seconds or on a socket error; callers
// notice by the missing answer. MSG_NOSIGNAL turns a write to a closed peer into an error code,
// where SIGPIPE would end the test program.
void OrviWireClient::sendRaw(const std::string& bytes) {
    size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::seconds(10);
    while (fd_ >= 0 && sent < bytes.size() && Clock::now() < deadline) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 50);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

// The deadline is looked at only when the socket takes no more, so a timeout of 0 still sends what
// fits at once. After false, part of the bytes may already be on the wire, possibly in the middle
// of a frame.
bool OrviWireClient::trySend(const std::string& bytes, int timeoutMs) {
    size_t sent = 0;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0 && sent < bytes.size()) {
        ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n > 0) {
            sent += size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (msLeft(deadline) == 0) return false;
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, std::min(50, msLeft(deadline)));
        } else if (n < 0 && errno != EINTR) {
            return false;
        }
    }
    return fd_ >= 0;
}

// Does one poll and at most one read. False means either that nothing came or that the connection
// ended, so callers also look at fd_ and the time left. True may come without new bytes, after an
// interrupted read.
bool OrviWireClient::fill(int timeoutMs) {
    if (fd_ < 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char chunk[65536];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        ::close(fd_);
        // buffer_ is kept here, unlike in close(), so complete frames received before the end can
        // still be read.
        fd_ = -1;
        return false;
    }
    buffer_.append(chunk, size_t(n));
    return true;
}

bool OrviWireClient::handshake(int timeoutMs) {
    sendRaw("CONNECT / OrviRpc/1.0\r\nSupported-Formats: OrviJson\r\n\r\n");
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (buffer_.find("\r\n\r\n") == std::string::npos) {
        if (!fill(msLeft(deadline)) && (fd_ < 0 || msLeft(deadline) == 0)) return false;
    }
    const size_t end = buffer_.find("\r\n\r\n");
    // Compares 16 characters, up to the space after the status code. The erase below stops right
    // after the blank line, because bytes behind it already belong to the first frame.
    const bool ok = buffer_.compare(0, 16, "OrviRpc/1.0 200 ") == 0;
    buffer_.erase(0, end + 4);
    return ok;
}

bool OrviWireClient::readFrame(OrviWireMessage& out, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // Fewer than 9 bytes cannot match the prefix yet and lead to another fill(); 9 or more
        // that differ end the reading.
        if (buffer_.compare(0, 9, "OrviJson:") == 0) {
            size_t colon = buffer_.find(':', 9);
            if (colon != std::string::npos) {
                const size_t length = std::strtoull(buffer_.c_str() + 9, nullptr, 10);
                // A frame is prefix, length, colon, body and a newline. For "OrviJson:2:{}" plus
                // newline the colon is at 10, so 10 + 1 + 2 + 1 = 14 bytes must be there before
                // the frame is cut out.
                if (buffer_.size() >= colon + 1 + length + 1) {
                    out = OrviWireMessage();
                    out.json = buffer_.substr(colon + 1, length);
                    buffer_.erase(0, colon + 1 + length + 1);
                    orvi::r0master::OrviU64JsonWriter writer;
                    try {
                        // Text the parser throws on still gives true, with kind kNone and the raw
                        // json. The frame has left buffer_ by then, so the next read starts at the
                        // following frame.
                        orvi::r0master::jsonTextToU64Json(out.json, writer);
                        const uint64_t* m = writer.data();
                        const unsigned kind = orvi::r0master::getMessageKind(m);
                        out.id = orvi::r0master::getMessageRequestId(m);
                        out.targetInstId = orvi::r0master::getMessageTargetInstId(m);
                        if (kind == 0xE2) {
                            out.kind = OrviWireMessage::kResponse;
                        } else {
                            out.kind = kind == 0xE1 ? OrviWireMessage::kNotification
                                                    : OrviWireMessage::kRequest;
                            out.method = orvi::r0master::OrviRequestContext(m).getMethod();
                        }
                    } catch (const std::exception&) {
                        out.kind = OrviWireMessage::kNone;
                    }
                    return true;
                }
            }
        } else if (buffer_.size() >= 9) {
            // Not a frame start: the stream is lost to this client.
            return false;
        }
        if (!fill(msLeft(deadline)) && (fd_ < 0 || msLeft(deadline) == 0)) return false;
    }
}

// The name is pasted into the JSON as it stands, so it must not need escaping. A failed call
// leaves instId_ as it was; an answer without a readable number sets it to 0.
uint64_t OrviWireClient::registerInstance(const std::string& name, int timeoutMs) {
    OrviWireMessage answer =
        call("instanceRegistry_registerInstance",
             "{\"instId\":0,\"instName\":\"" + name + "\",\"uniquify\":true}", timeoutMs);
    if (answer.kind != OrviWireMessage::kResponse || answer.isError()) return 0;
    instId_ = jsonNumberAfter(answer.json, "instId");
    if (instId_ == UINT64_MAX) instId_ = 0;
    return instId_;
}

std::string OrviWireClient::requestFrame(const std::string& method, const std::string& params,
                                         uint64_t& id) {
    // The instance id fills the upper 32 bits and a serial starting at 1 the lower. With instance
    // 5 and serial 2 the id is 21474836482. Before registration the upper half is 0.
    id = (instId_ << 32) | ++serial_;
    const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
                             ",\"method\":\"" + method + "\",\"params\":" + params + "}";
    return "OrviJson:" + std::to_string(body.size()) + ":" + body + "\n";
}

uint64_t OrviWireClient::sendRequest(const std::string& method, const std::string& params) {
    uint64_t id = 0;
    sendRaw(requestFrame(method, params, id));
    return id;
}

// One deadline covers all frames, so a stream of notifications cannot prolong the wait. Answers to
// other ids are dropped: with two requests open, waiting for the later answer first loses the
// earlier one.
OrviWireMessage OrviWireClient::waitForResponse(uint64_t id, int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        OrviWireMessage m;
        if (!readFrame(m, msLeft(deadline))) return OrviWireMessage();
        if (m.kind == OrviWireMessage::kResponse && m.id == id) return m;
        if (m.kind == OrviWireMessage::kRequest || m.kind == OrviWireMessage::kNotification)
            incoming_.push_back(m);
    }
}

OrviWireMessage OrviWireClient::call(const std::string& method, const std::string& params,
                                     int timeoutMs) {
    return waitForResponse(sendRequest(method, params), timeoutMs);
}

// Kept messages come out in order of arrival. An answer read during this wait is dropped, so fetch
// pending responses before calling it.
OrviWireMessage OrviWireClient::waitForIncoming(int timeoutMs) {
    if (!incoming_.empty()) {
        OrviWireMessage m = incoming_.front();
        incoming_.erase(incoming_.begin());
        return m;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        OrviWireMessage m;
        if (!readFrame(m, msLeft(deadline))) return OrviWireMessage();
        if (m.kind == OrviWireMessage::kRequest || m.kind == OrviWireMessage::kNotification)
            return m;
    }
}

void OrviWireClient::respond(const OrviWireMessage& request, const std::string& resultJson) {
    const std::string body = "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(request.id) +
                             ",\"result\":" + resultJson + "}";
    sendRaw("OrviJson:" + std::to_string(body.size()) + ":" + body + "\n");
}

// Data that still arrives goes to buffer_ and does not end the wait; only an end or error seen by
// fill() does. A connection already closed gives true at once.
bool OrviWireClient::waitForClose(int timeoutMs) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (fd_ >= 0) {
        if (msLeft(deadline) == 0) return false;
        fill(msLeft(deadline));
    }
    return true;
}

}  // namespace qntest
