// Carries the server's callbacks to clients. A callback that needs an answer waits for the
// client's response under a time-out; the response arrives on the receiver thread and is
// matched to the waiting callback by its channel and, from protocol 7.1, its sequence number.
//
// Threads: send and sendAndWait on any thread (one at a time for the process); onResponse on
// the receiver thread. On the receiver thread itself sendAndWait does not wait: that thread is
// the only one that could read the answer.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "remote/skiv/MessageBuffer.h"
#include "remote/skiv/SKIVChannel.h"

class SKIVWireMarshaller;

namespace ksnapi {

// A client's response: the whole packet, its sequence pair included; empty when none came.
using SKIVResponse = std::vector<uint8_t>;

class ICallSender {
  public:
    virtual ~ICallSender() = default;
    virtual void wake() = 0;
    // block must have 8 writable bytes in front of its data (for the sequence pair).
    virtual SKIVResponse sendAndWait(DataBlock block, IChannel* channel) = 0;
    virtual void send(DataBlock block, IChannel* channel) = 0;
    virtual void onResponse(const DataBlock& block, IChannel* channel) = 0;
};

class SKIVCallSender : public ICallSender {
  public:
    static constexpr uint32_t kSequenceWord = 3;
    // Peers above this version number their packets.
    static constexpr uint32_t kSequencedAbove = 0x70000;
    static constexpr const char* kUnexpectedResponse =
        "SKIVCallSender: Received unexpected response; discarding\n";
    static constexpr const char* kCondTimeout = "cond timeout\n";
    static constexpr const char* kOutOfSequence =
        "SKIVServer error:  Discard out-of-sequence response message %d %d\n";

    SKIVCallSender(int timeoutMs, const SKIVWireMarshaller* marshaller);
    ~SKIVCallSender() override;

    void wake() override;
    SKIVResponse sendAndWait(DataBlock block, IChannel* channel) override;
    void send(DataBlock block, IChannel* channel) override;
    void onResponse(const DataBlock& block, IChannel* channel) override;

    uint32_t getSequence() const;

    // The process-wide packet-trace switch (set once from the environment at start-up).
    static void setCallDebug(bool on);
    static bool callDebug();

  private:
    void addSequencePair(DataBlock& block, IChannel* channel) const;

    std::mutex m_callMutex;
    std::condition_variable m_responseCond;
    SKIVResponse m_response;
    mutable std::mutex m_waitMutex;  // guards the wait state below and m_response
    uint32_t m_sequence = 0;
    bool m_waiting = false;
    IChannel* m_waitChannel = nullptr;
    const int m_timeoutMs;
    [[maybe_unused]] const SKIVWireMarshaller* m_marshaller;
};

}  // namespace ksnapi
