// Test benches of the remote SKIV transport: a blocking loopback client that speaks the frames,
// a receiver bench that owns a running IPCReceiver and records what its callbacks see, an
// in-process channel for the sender and the registrations, and byte helpers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "remote/skiv/IPCReceiver.h"
#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVChannel.h"

namespace skivtest {

using Bytes = std::vector<uint8_t>;

Bytes words(std::initializer_list<uint32_t> values);
Bytes concat(std::initializer_list<Bytes> parts);
Bytes text(const std::string& s, bool terminator = true);
std::string hex(const Bytes& b);
Bytes unhex(const std::string& h);
uint32_t wordAt(const Bytes& b, size_t index);

// A blocking client on 127.0.0.1.
class RawClient {
  public:
    RawClient() = default;
    ~RawClient();
    RawClient(const RawClient&) = delete;
    RawClient& operator=(const RawClient&) = delete;

    bool connectTo(int port);
    bool sendRaw(const Bytes& b);
    bool sendFrame(const Bytes& payload);
    // One whole frame within the time; false on time-out or end.
    bool readFrame(Bytes& payload, int timeoutMs = 5000);
    // Whether the server ends the connection within the time (data before the end is dropped).
    bool waitForEnd(int timeoutMs = 5000);
    // Whether nothing at all arrives within the time.
    bool silentFor(int timeoutMs);
    void close();
    int fd() const { return m_fd; }

  private:
    bool readExactly(uint8_t* out, size_t n, int timeoutMs);
    int m_fd = -1;
};

// A running receiver on a loopback listener with recording callbacks. Frames of bound channels
// go to `onBoundMessage` when set (receiver thread), else they are recorded. An unbound channel
// is bound by the frame [7]; every other frame of an unbound channel is recorded.
class ReceiverBench : public ksnapi::IReceiveMessageCB, public ksnapi::IUpdateConnectionCB {
  public:
    struct Frame {
        int channelId;
        Bytes payload;
    };

    ReceiverBench(int startPort = 47100, int endPort = 47999, bool enable = true);
    ~ReceiverBench() override;

    void onMessage(ksnapi::IChannel* channel, MessageBuffer& message) override;
    void channelAdded(ksnapi::IChannel* channel) override;
    void channelClosed(ksnapi::IChannel* channel) override;

    // Waits until the receiver admitted so many channels in all; the latest one.
    ksnapi::IChannel* waitForChannel(size_t admitted, int timeoutMs = 5000);
    bool waitForFrames(size_t count, int timeoutMs = 5000);
    bool waitForClosed(size_t count, int timeoutMs = 5000);
    std::vector<Frame> frames();
    std::vector<int> closedIds();
    std::vector<std::string> events();

    ksnapi::IPCReceiver receiver;
    int port = 0;
    std::function<void(ksnapi::IChannel*, MessageBuffer&)> onBoundMessage;
    // Run first in channelClosed (receiver thread): the channel lives until it returns.
    std::function<void(ksnapi::IChannel*)> onClosed;

  private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Frame> m_frames;
    std::vector<ksnapi::IChannel*> m_added;
    std::vector<int> m_closed;
    std::vector<std::string> m_events;
};

// A request server that only marks channels as bound.
class NullRequestServer : public ksnapi::IRequestServer {
  public:
    void handleRequest(const ksnapi::RequestPacket&) override {}
    void channelClosed(ksnapi::IChannel*) override {}
};
NullRequestServer& nullServer();

// An in-process channel: records every block sent on it. A responder, when set, is run on a
// thread of its own for every block sent (as a client's answer would arrive).
class FakeChannel : public ksnapi::IChannel {
  public:
    explicit FakeChannel(uint32_t version = 0) : m_version(version) {}
    ~FakeChannel() override;

    uint32_t getVersion() override { return m_version; }
    void setVersion(uint32_t v) override { m_version = v; }
    ksnapi::IRequestServer* getHandler() override { return &nullServer(); }
    bool send(const DataBlock& block) override;
    bool sendResponse(const DataBlock& block) override { return send(block); }
    bool isValid() override { return true; }
    void disconnect() override { ++disconnects; }
    bool isPeerLoopback() override { return true; }
    int getChannelId() override { return 99; }

    std::vector<Bytes> sent();
    std::function<void(const Bytes&)> responder;
    int disconnects = 0;

  private:
    uint32_t m_version;
    std::mutex m_mutex;
    std::vector<Bytes> m_sent;
    std::vector<std::thread> m_threads;
};

// Runs the Python loopback client (tests/skiv_transport/skiv_test_client.py) on a thread of its
// own; result() waits for it and answers what it printed.
class PythonClient {
  public:
    PythonClient(int port, const std::vector<std::string>& actions);
    ~PythonClient();
    std::string result();

  private:
    std::thread m_thread;
    std::string m_out;
    bool m_joined = false;
};

// Standard output and error captured around a piece of a test.
class CapturedOutput {
  public:
    CapturedOutput();
    ~CapturedOutput();
    // Stops capturing (once) and answers what was printed.
    const std::string& out();
    const std::string& err();

  private:
    void finish();
    bool m_done = false;
    std::string m_out, m_err;
};

}  // namespace skivtest
