// Test benches of the Orvi TCP transport: a connection interface per adapter that records what
// arrives (and may answer it), a loopback pair of sockets, a small server that drives adapters on
// the real worker thread, and helpers to build frames.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "debug/orvi/transport/OrviProcessEventsInterface.h"
#include "debug/orvi/transport/OrviRpcAdapterTcp.h"
#include "debug/orvi/transport/OrviTcpLimits.h"
#include "debug/orvi/transport/OrviTcpSocket.h"
#include "debug/orvi/transport/OrviTcpSocketSet.h"
#include "debug/orvi/transport/OrviWorkerThread.h"
#include "protocol/orvi/OrviJsonParser.h"
#include "protocol/orvi/OrviJsonText.h"
#include "protocol/orvi/OrviMessage.h"
#include "protocol/orvi/OrviRequestContext.h"
#include "protocol/orvi/OrviU64JsonWriter.h"

namespace transporttest {

using namespace orvi::r0master;
using namespace orvi::impl;
using Words = std::vector<uint64_t>;

inline int openFdCount() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}

// openFdCount once it holds still for a moment: right after a server starts, a descriptor
// another thread holds for an instant (as a thread starting up may) would be counted as one the
// server keeps, and the baseline taken would be one too high.
inline int settledFdCount() {
    int last = openFdCount();
    for (int i = 0; i < 100; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        const int now = openFdCount();
        if (now == last) return now;
        last = now;
    }
    return last;
}

// What one adapter delivers. With an answerer set, requests are answered through the adapter
// (on the delivering thread, as a synchronous receiver would).
class RecordingConnection : public OrviConnectionInterface, public OrviInterface {
  public:
    uint64_t registerChannel(OrviInterface* receiver) override {
        std::lock_guard<std::mutex> g(mutex);
        adapter = receiver;
        return channelIdToGive;
    }
    void unregisterChannel(uint64_t id) override {
        std::lock_guard<std::mutex> g(mutex);
        unregistered.push_back(id);
    }
    OrviErrorCode processAsyncMessages(bool) override {
        return E_current_thread_does_not_have_a_message_queue;
    }
    OrviInterface* getOrviInterface() override { return this; }

    OrviErrorCode orviHandleMessage(const uint64_t* m) override {
        Words copy(m, m + getMessageLength(m));
        OrviInterface* a;
        {
            std::lock_guard<std::mutex> g(mutex);
            messages.push_back(copy);
            a = adapter;
        }
        changed.notify_all();
        if (answer && getMessageKind(m) == u64json::kRequest) {
            OrviRequestContext c(copy.data(), copy.data() + copy.size());
            a->orviHandleMessage(c.setResult(answer(c)).data());
        }
        return E_ok;
    }
    void* obtainInterface(uint64_t, const std::string&) override { return nullptr; }

    size_t count() {
        std::lock_guard<std::mutex> g(mutex);
        return messages.size();
    }
    bool waitForCount(size_t n, int ms = 5000) {
        std::unique_lock<std::mutex> l(mutex);
        return changed.wait_for(l, std::chrono::milliseconds(ms),
                                [&] { return messages.size() >= n; });
    }
    Words message(size_t i) {
        std::lock_guard<std::mutex> g(mutex);
        return messages.at(i);
    }

    uint64_t channelIdToGive = 42;
    std::function<OrviValue(OrviRequestContext&)> answer;
    std::mutex mutex;
    std::condition_variable changed;
    OrviInterface* adapter = nullptr;
    std::vector<Words> messages;
    std::vector<uint64_t> unregistered;
};

// A listener and one accepted connection to it, with the client end as an OrviTcpSocket too.
struct LoopbackPair {
    OrviLogger logger{"test"};
    OrviTcpSocket listener;
    OrviTcpSocket client;

    LoopbackPair() : listener(logger, 0), client(logger, 0) {
        EXPECT_EQ(listener.create(), E_ok);
        EXPECT_EQ(listener.bindAndListen(40000, 60999, false), E_ok);
        EXPECT_EQ(listener.setNonBlocking(), E_ok);
        EXPECT_EQ(client.create(), E_ok);
        EXPECT_EQ(client.setNonBlocking(), E_ok);
        EXPECT_EQ(client.connect("127.0.0.1", listener.getLocalPort(), 2000), E_ok);
        for (int i = 0; i < 200 && !server; ++i) {
            server = listener.accept();
            if (!server) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(server);
        if (server) server->setNonBlocking();
    }
    // Sends all of bytes from the client end.
    void clientSend(const std::string& bytes) {
        client.appendToSendBuffer(bytes);
        for (int i = 0; i < 500 && client.hasPendingSendData(); ++i) {
            client.sendPendingData();
            if (client.hasPendingSendData())
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // Reads at the client until pred holds for what arrived (or the time is up).
    std::string clientReceiveUntil(const std::function<bool(const std::string&)>& pred,
                                   int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            client.sendReceive();
            std::string got = client.peekPendingReceivedData();
            if (pred(got) || std::chrono::steady_clock::now() > end) return got;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    std::string clientReceiveUntilClosed(int ms = 3000) {
        return clientReceiveUntil([&](const std::string&) { return !client.isConnected(); }, ms);
    }

    std::unique_ptr<OrviTcpSocket> server;
};

// A server-side adapter over a loopback pair, pumped on the test thread the way a server's
// worker would pump it.
struct ServerBench {
    ServerBench() : set(pair.logger, 0), adapter(pair.logger) {
        set.add(pair.server.get());
        EXPECT_EQ(adapter.attachAsServer(pair.server.get(), &set, &hub, 0), E_ok);
    }
    void pump() {
        pair.server->sendReceive();
        if (adapter.getState() == OrviRpcAdapterTcp::handshaking) {
            adapter.tryToEstablishConnectionFromServerSide();
            if (adapter.isConnected()) {
                pair.server->sendReceive();
                adapter.handleIncomingMessages();
            }
        } else if (adapter.isConnected()) {
            adapter.handleIncomingMessages();
        }
    }
    // Pumps until pred holds or the time is up.
    bool pumpUntil(const std::function<bool()>& pred, int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Client sends bytes; the server pumps until the bytes have been taken in and read.
    void feed(const std::string& bytes) {
        pair.clientSend(bytes);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        for (int i = 0; i < 5; ++i) pump();
    }
    void connectWith(const std::string& formats) {
        pair.clientSend("CONNECT / OrviRpc/1.0\r\nSupported-Formats: " + formats + "\r\n\r\n");
        pumpUntil([&] { return adapter.getState() != OrviRpcAdapterTcp::handshaking; });
    }

    LoopbackPair pair;
    RecordingConnection hub;
    OrviTcpSocketSet set;
    OrviRpcAdapterTcp adapter;
};

// A server on the real worker thread: accepts, handshakes and reads every connection, each with
// a RecordingConnection of its own.
class ThreadedServer : public OrviProcessEventsInterface {
  public:
    explicit ThreadedServer(std::function<OrviValue(OrviRequestContext&)> answer = {})
        : listener(logger, 0), set(logger, 0), answer_(std::move(answer)) {
        EXPECT_EQ(listener.create(), E_ok);
        EXPECT_EQ(listener.bindAndListen(40000, 60999, false), E_ok);
        EXPECT_EQ(listener.setNonBlocking(), E_ok);
        set.add(&listener);
        worker.reset(new OrviWorkerThread(*this, "TcpServerSock"));
    }
    ~ThreadedServer() override { stop(); }
    void stop() {
        if (!worker) return;
        worker.reset();
        for (Connection& c : connections) {
            c.socket->close();
            c.adapter->setState(OrviRpcAdapterTcp::closed);
            c.adapter->failPendingRequests();
        }
        connections.clear();
        listener.close();
    }
    uint16_t port() const { return listener.getLocalPort(); }

    void processEvents() override {
        while (std::unique_ptr<OrviTcpSocket> s = listener.accept()) {
            s->setNonBlocking();
            set.add(s.get());
            Connection c;
            c.hub.reset(new RecordingConnection);
            c.hub->answer = answer_;
            c.adapter.reset(new OrviRpcAdapterTcp(logger));
            c.socket = std::move(s);
            c.adapter->attachAsServer(c.socket.get(), &set, c.hub.get(), 0);
            std::lock_guard<std::mutex> g(mutex);
            adapters_.push_back(c.adapter.get());
            connections.push_back(std::move(c));
            ++accepted;
        }
        for (auto it = connections.begin(); it != connections.end();) {
            OrviRpcAdapterTcp& a = *it->adapter;
            it->socket->sendReceive();
            if (a.getState() == OrviRpcAdapterTcp::handshaking) {
                a.tryToEstablishConnectionFromServerSide();
                if (a.isConnected()) {
                    it->socket->sendReceive();
                    a.handleIncomingMessages();
                }
            } else if (a.isConnected()) {
                a.handleIncomingMessages();
            }
            if (!it->socket->isConnected()) {
                a.failPendingRequests();
                set.remove(it->socket.get());
                std::lock_guard<std::mutex> g(mutex);
                ++removed;
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }
    void waitForEvent() override {
        uint32_t timeout = OrviTcpSocketSet::kNoTimeLimit;
        for (Connection& c : connections)
            timeout = std::min(timeout, c.adapter->handshakeTimeLeftMs());
        set.waitForEvent(timeout);
    }
    void stopWaitForEvent() override { set.stopWaitForEvent(); }

    int acceptedCount() {
        std::lock_guard<std::mutex> g(mutex);
        return accepted;
    }
    // The adapter of the n-th accepted connection (it must still be open).
    OrviInterface* adapterOfConnection(size_t n, int ms = 3000) {
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            {
                std::lock_guard<std::mutex> g(mutex);
                if (adapters_.size() > n) return adapters_[n];
            }
            if (std::chrono::steady_clock::now() > end) return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    int removedCount() {
        std::lock_guard<std::mutex> g(mutex);
        return removed;
    }

    struct Connection {
        std::unique_ptr<OrviTcpSocket> socket;
        std::unique_ptr<RecordingConnection> hub;
        std::unique_ptr<OrviRpcAdapterTcp> adapter;  // destroyed before its socket and hub
        Connection() = default;
        Connection(Connection&&) = default;
        Connection& operator=(Connection&&) = default;
        ~Connection() { adapter.reset(); }
    };

    OrviLogger logger{"framework.TcpServer"};
    OrviTcpSocket listener;
    OrviTcpSocketSet set;
    std::list<Connection> connections;
    std::unique_ptr<OrviWorkerThread> worker;

  private:
    std::function<OrviValue(OrviRequestContext&)> answer_;
    std::mutex mutex;
    std::vector<OrviInterface*> adapters_;
    int accepted = 0;
    int removed = 0;
};

inline Words makeRequest(const std::string& method, uint64_t target, uint64_t id,
                         const std::function<void(OrviU64JsonWriterScope&)>& fn = {}) {
    OrviU64JsonWriter w;
    {
        OrviRequestMessageWriter m = w.beginRequestMessage(method, target);
        if (fn) fn(m.params());
        if (id) m.setRequestId(id);
        m.finishMessage();
    }
    return w.words();
}

inline std::string u64Frame(const Words& w, uint32_t claimedLength = ~0u, char trailer = '\n') {
    uint32_t l = claimedLength == ~0u ? uint32_t(w.size() * 8) : claimedLength;
    std::string f = "OrviU64Json:";
    f.append(reinterpret_cast<const char*>(&l), 4);
    f.append(reinterpret_cast<const char*>(w.data()), w.size() * 8);
    f += trailer;
    return f;
}

inline std::string jsonFrame(const std::string& json) {
    return "OrviJson:" + std::to_string(json.size()) + ":" + json + "\n";
}

inline std::string jsonOf(const Words& w) {
    std::ostringstream os;
    formatU64JsonAsText(compactStyle, w.data(), w.size(), os);
    return os.str();
}

// The words the JSON reader makes of a text (what a JSON frame delivers).
inline Words fromJson(const std::string& text) {
    OrviU64JsonWriter w;
    jsonTextToU64Json(text, w);
    return w.words();
}

}  // namespace transporttest
