#include "remote/skiv/SKIVCallSender.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>

#include "debug/orvi/transport/OrviWorkerThread.h"
#include "remote/skiv/SKIVCommLog.h"
#include "remote/skiv/SKIVWireMarshaller.h"
#include "remote/skiv/ServerLines.h"

namespace ksnapi {

namespace {
std::atomic<bool> g_callDebug{false};

uint32_t wordAt(const uint8_t* data, size_t length, size_t index) {
    const size_t at = index * 4;
    if (!data || at + 4 > length) return 0;
    return uint32_t(data[at]) | uint32_t(data[at + 1]) << 8 | uint32_t(data[at + 2]) << 16 |
           uint32_t(data[at + 3]) << 24;
}

void storeWord(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
}  // namespace

void SKIVCallSender::setCallDebug(bool on) { g_callDebug = on; }
bool SKIVCallSender::callDebug() { return g_callDebug.load(); }

SKIVCallSender::SKIVCallSender(int timeoutMs, const SKIVWireMarshaller* marshaller)
    : m_timeoutMs(timeoutMs), m_marshaller(marshaller) {}

SKIVCallSender::~SKIVCallSender() {
    std::lock_guard<std::mutex> guard(m_callMutex);
    SKIVResponse().swap(m_response);
}

uint32_t SKIVCallSender::getSequence() const {
    std::lock_guard<std::mutex> guard(m_waitMutex);
    return m_sequence;
}

void SKIVCallSender::wake() {
    std::lock_guard<std::mutex> guard(m_waitMutex);
    m_responseCond.notify_all();
}

void SKIVCallSender::addSequencePair(DataBlock& block, IChannel* channel) const {
    if (channel->getVersion() <= kSequencedAbove) return;
    block.data -= 8;
    block.length += 8;
    storeWord(block.data, kSequenceWord);
    storeWord(block.data + 4, m_sequence);
}

void SKIVCallSender::send(DataBlock block, IChannel* channel) {
    std::lock_guard<std::mutex> call(m_callMutex);
    if (!channel) return;
    addSequencePair(block, channel);
    channel->send(block);
}

SKIVResponse SKIVCallSender::sendAndWait(DataBlock block, IChannel* channel) {
    std::lock_guard<std::mutex> call(m_callMutex);
    std::unique_lock<std::mutex> wait(m_waitMutex);
    SKIVResponse result;
    if (channel) {
        addSequencePair(block, channel);
        if (g_callDebug.load()) {
            printServerLines("sending %d %d %d %d %s\n", int(wordAt(block.data, block.length, 0)),
                             int(wordAt(block.data, block.length, 1)),
                             int(wordAt(block.data, block.length, 2)),
                             int(wordAt(block.data, block.length, 3)),
                             SKIVWireMarshaller::packetName(block.data, block.length));
        }
        m_waiting = true;
        m_waitChannel = channel;
        channel->send(block);
        // The receiver thread reads every answer: it must not wait for one itself.
        if (m_timeoutMs > 0 && !orvi::impl::isOrviNetworkThread()) {
            const auto deadline =
                std::chrono::steady_clock::now() + std::chrono::milliseconds(m_timeoutMs);
            m_responseCond.wait_until(wait, deadline, [this] { return !m_waiting; });
        }
        if (m_waiting) {
            m_waiting = false;
            CommLog::errorCode(errno, "%s", kCondTimeout);
        } else {
            result.swap(m_response);
        }
        m_waitChannel = nullptr;
    } else {
        CommLog::errorCode(errno, "%s", kCondTimeout);
    }
    ++m_sequence;
    return result;
}

void SKIVCallSender::onResponse(const DataBlock& block, IChannel* channel) {
    std::lock_guard<std::mutex> wait(m_waitMutex);
    // Only the channel the waiting callback went to may answer it.
    if (!m_waiting || !channel || channel != m_waitChannel) {
        printServerText(kUnexpectedResponse);
        return;
    }
    const uint8_t* d = block.data;
    const size_t n = block.length;
    if (channel->getVersion() > kSequencedAbove && wordAt(d, n, 0) == kSequenceWord && n >= 8) {
        const uint32_t sequence = wordAt(d, n, 1);
        if (g_callDebug.load()) {
            printServerLines("response x[0]:%d x[1]:%d x[2]:%d x[3]:%d %s x[4]:%d / seq:%d\n",
                             int(wordAt(d, n, 0)), int(wordAt(d, n, 1)), int(wordAt(d, n, 2)),
                             int(wordAt(d, n, 3)), SKIVWireMarshaller::packetName(d, n),
                             int(wordAt(d, n, 4)), int(m_sequence));
        }
        if (sequence != m_sequence) {
            CommLog::error(1, kOutOfSequence, int(sequence), int(m_sequence));
            return;
        }
    }
    m_response.assign(d, d + n);
    m_waiting = false;
    m_responseCond.notify_all();
}

}  // namespace ksnapi
