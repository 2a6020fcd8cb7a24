#include "tests/skiv_transport/SkivTransportBench.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "remote/skiv/ChannelInfo.h"
#include "tests/support/RunProgram.h"

namespace skivtest {

Bytes words(std::initializer_list<uint32_t> values) {
    Bytes b;
    for (uint32_t v : values)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    return b;
}

Bytes concat(std::initializer_list<Bytes> parts) {
    Bytes b;
    for (const Bytes& p : parts) b.insert(b.end(), p.begin(), p.end());
    return b;
}

Bytes text(const std::string& s, bool terminator) {
    Bytes b(s.begin(), s.end());
    if (terminator) b.push_back(0);
    return b;
}

std::string hex(const Bytes& b) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (uint8_t c : b) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

Bytes unhex(const std::string& h) {
    Bytes b;
    for (size_t i = 0; i + 1 < h.size(); i += 2)
        b.push_back(uint8_t(std::stoi(h.substr(i, 2), nullptr, 16)));
    return b;
}

uint32_t wordAt(const Bytes& b, size_t index) {
    if (b.size() < 4 * index + 4) return 0xDEADBEEF;
    const uint8_t* p = b.data() + 4 * index;
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// ---- RawClient ----

RawClient::~RawClient() { close(); }

bool RawClient::connectTo(int port) {
    close();
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0) return false;
    int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::connect(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

bool RawClient::sendRaw(const Bytes& b) {
    size_t done = 0;
    while (done < b.size()) {
        ssize_t n = ::send(m_fd, b.data() + done, b.size() - done, MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

bool RawClient::sendFrame(const Bytes& payload) {
    return sendRaw(concat({words({uint32_t(payload.size())}), payload}));
}

bool RawClient::readExactly(uint8_t* out, size_t n, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    size_t done = 0;
    while (done < n) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 end - std::chrono::steady_clock::now())
                                 .count());
        if (left <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        ssize_t r = ::recv(m_fd, out + done, n - done, 0);
        if (r <= 0) return false;
        done += size_t(r);
    }
    return true;
}

bool RawClient::readFrame(Bytes& payload, int timeoutMs) {
    uint8_t head[4];
    if (!readExactly(head, 4, timeoutMs)) return false;
    const uint32_t n = uint32_t(head[0]) | uint32_t(head[1]) << 8 | uint32_t(head[2]) << 16 |
                       uint32_t(head[3]) << 24;
    payload.assign(n, 0);
    return n == 0 || readExactly(payload.data(), n, timeoutMs);
}

bool RawClient::waitForEnd(int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    uint8_t sink[65536];
    for (;;) {
        const int left = int(std::chrono::duration_cast<std::chrono::milliseconds>(
                                 end - std::chrono::steady_clock::now())
                                 .count());
        if (left <= 0) return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, left) <= 0) continue;
        ssize_t r = ::recv(m_fd, sink, sizeof sink, 0);
        if (r <= 0) return true;
    }
}

bool RawClient::silentFor(int timeoutMs) {
    pollfd p{m_fd, POLLIN, 0};
    return ::poll(&p, 1, timeoutMs) == 0;
}

void RawClient::close() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

// ---- ReceiverBench ----

ReceiverBench::ReceiverBench(int startPort, int endPort, bool enable) {
    std::unique_ptr<TCPIPConnection> listener =
        TCPIPConnection::createListener("127.0.0.1", startPort, endPort);
    EXPECT_TRUE(listener);
    port = listener ? listener->port() : 0;
    EXPECT_TRUE(receiver.initialize(std::move(listener)));
    receiver.setMessageCallback(this);
    receiver.setUpdateCallback(this);
    EXPECT_TRUE(receiver.start());
    if (enable) receiver.enableConnections();
}

ReceiverBench::~ReceiverBench() { receiver.stop(); }

void ReceiverBench::onMessage(ksnapi::IChannel* channel, MessageBuffer& message) {
    if (channel->getHandler() && onBoundMessage) {
        onBoundMessage(channel, message);
        return;
    }
    Bytes payload(message.data(), message.data() + message.length());
    if (!channel->getHandler() && payload == words({7})) {
        static_cast<ksnapi::ChannelInfo*>(channel)->setHandler(&nullServer());
        std::lock_guard<std::mutex> g(m_mutex);
        m_events.push_back("bound " + std::to_string(channel->getChannelId()));
        m_changed.notify_all();
        return;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    m_frames.push_back({channel->getChannelId(), std::move(payload)});
    m_changed.notify_all();
}

void ReceiverBench::channelAdded(ksnapi::IChannel* channel) {
    std::lock_guard<std::mutex> g(m_mutex);
    m_added.push_back(channel);
    m_events.push_back("added " + std::to_string(channel->getChannelId()));
    m_changed.notify_all();
}

void ReceiverBench::channelClosed(ksnapi::IChannel* channel) {
    if (onClosed) onClosed(channel);
    std::lock_guard<std::mutex> g(m_mutex);
    m_closed.push_back(channel->getChannelId());
    m_events.push_back("closed " + std::to_string(channel->getChannelId()));
    m_changed.notify_all();
}

ksnapi::IChannel* ReceiverBench::waitForChannel(size_t admitted, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_mutex);
    m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                       [&] { return m_added.size() >= admitted; });
    return m_added.size() >= admitted ? m_added[admitted - 1] : nullptr;
}

bool ReceiverBench::waitForFrames(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_frames.size() >= count; });
}

bool ReceiverBench::waitForClosed(size_t count, int timeoutMs) {
    std::unique_lock<std::mutex> g(m_mutex);
    return m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs),
                              [&] { return m_closed.size() >= count; });
}

std::vector<ReceiverBench::Frame> ReceiverBench::frames() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_frames;
}

std::vector<int> ReceiverBench::closedIds() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_closed;
}

std::vector<std::string> ReceiverBench::events() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_events;
}

NullRequestServer& nullServer() {
    static NullRequestServer server;
    return server;
}

// ---- FakeChannel ----

FakeChannel::~FakeChannel() {
    for (std::thread& t : m_threads) t.join();
}

bool FakeChannel::send(const DataBlock& block) {
    Bytes b(block.data, block.data + block.length);
    std::lock_guard<std::mutex> g(m_mutex);
    m_sent.push_back(b);
    if (responder) m_threads.emplace_back([this, b] { responder(b); });
    return true;
}

std::vector<Bytes> FakeChannel::sent() {
    std::lock_guard<std::mutex> g(m_mutex);
    return m_sent;
}

// ---- PythonClient ----

PythonClient::PythonClient(int port, const std::vector<std::string>& actions) {
    std::vector<std::string> args{qntest::sourceDir() + "/tests/skiv_transport/skiv_test_client.py",
                                  std::to_string(port)};
    args.insert(args.end(), actions.begin(), actions.end());
    m_thread = std::thread([this, args] {
        qntest::ProgramResult r = qntest::runProgram(qntest::python3(), args, {}, {}, 30);
        m_out = r.out + r.err;
    });
}

PythonClient::~PythonClient() { result(); }

std::string PythonClient::result() {
    if (!m_joined) {
        m_thread.join();
        m_joined = true;
    }
    return m_out;
}

// ---- CapturedOutput ----

CapturedOutput::CapturedOutput() {
    std::fflush(stdout);
    std::fflush(stderr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
}

CapturedOutput::~CapturedOutput() { finish(); }

void CapturedOutput::finish() {
    if (m_done) return;
    m_done = true;
    std::fflush(stdout);
    std::fflush(stderr);
    m_out = testing::internal::GetCapturedStdout();
    m_err = testing::internal::GetCapturedStderr();
    // Failures reported while capturing went into the capture: show them.
    if (testing::Test::HasFailure()) {
        std::fputs(m_out.c_str(), stdout);
        std::fputs(m_err.c_str(), stderr);
    }
}

const std::string& CapturedOutput::out() {
    finish();
    return m_out;
}

const std::string& CapturedOutput::err() {
    finish();
    return m_err;
}

}  // namespace skivtest
