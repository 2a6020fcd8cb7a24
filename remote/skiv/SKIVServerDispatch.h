// The call handler of SKIVServer, shared by the files that implement its call families.
// Internal to the server: nothing outside remote/skiv includes it.
#pragma once

#include <cstring>
#include <string>
#include <vector>

#include "framework/skiv/SKIVAllUnsupported.h"
#include "remote/skiv/SKIVServer.h"

namespace ksnapi {

namespace dispatch {

using M = SKIVWireMarshaller;
namespace V = SKIVWireVersion;

// Serves the target calls of a server that has no target (the broker's).
inline SKIVAllUnsupported& noTarget() {
    static SKIVAllUnsupported unsupported;
    return unsupported;
}

inline bool startsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

// Where a list call puts its status relative to the count and the records.
enum class Order { CountRecordsStatus, CountStatusRecords, StatusCountRecords };

inline constexpr uint8_t kAllEnabled[3] = {1, 1, 1};

}  // namespace dispatch

using namespace dispatch;

class SKIVServer::Dispatch {
  public:
    Dispatch(SKIVServer& server, const RequestPacket& packet)
        : s(server),
          channel(packet.channel),
          r(server.m_marshaller.reader(packet.block.data, packet.block.length)) {}

    void run();

  private:
    SKIV& target() { return s.m_target ? *s.m_target : noTarget(); }
    uint32_t version() const { return r.version(); }

    // Sends header + what body writes. body runs twice and must only write.
    template <class Body>
    void reply(Body&& body);
    void replyStatus(SKIVReturn_t status) {
        reply([&](SKIVWireWriter& w) { M::writeU32(w, status); });
    }
    // After reading the arguments: false (and status 3 sent) when they ran past the payload.
    bool argumentsOk() {
        if (r.ok()) return true;
        replyStatus(SKIV_STATUS_IllegalArgument);
        return false;
    }
    static bool fits(uint64_t count, uint64_t size) {
        return size == 0 || count <= kReplyLimit / size;
    }

    // A start/desired list call of the target: desired default records, the target fills them.
    template <class T, class Call, class Write>
    void list(uint32_t desired, Order order, Call&& call, Write&& write, T prototype = T());
    // The answer of a list call that cannot be served: no records, the status where it goes.
    void emptyList(Order order, SKIVReturn_t status);

    void interfaceCall(uint32_t code);
    void bypassCall();
    bool targetCall(uint32_t code);
    bool memoryCall(uint32_t code);
    bool registerCall(uint32_t code);
    bool cacheCall(uint32_t code);
    bool parameterCall(uint32_t code);
    bool profilingCall(uint32_t code);
    bool disassemblerCall(uint32_t code);
    bool serverCall(uint32_t code);
    bool brokerCall(uint32_t code);

    SKIVServer& s;
    IChannel* channel;
    SKIVWireReader r;
    uint32_t sequence = 0;
    bool hasSequence = false;
    uint32_t code = 0;
};

template <class Body>
void SKIVServer::Dispatch::reply(Body&& body) {
    auto header = [&](SKIVWireWriter& w) {
        writeReplyHeader(w, sequence, hasSequence);
        M::writeU32(w, 0);
        M::writeU32(w, code);
    };
    SKIVWireWriter counter(nullptr, 0, r.layout());
    header(counter);
    body(counter);
    if (counter.size() > kReplyLimit) {
        std::vector<uint8_t> small(64);
        SKIVWireWriter out(small.data(), small.size(), r.layout());
        header(out);
        M::writeU32(out, SKIV_STATUS_InsufficientResources);
        s.sendReply(small.data(), uint32_t(out.size()));
        return;
    }
    std::vector<uint8_t> buffer(counter.size());
    SKIVWireWriter out(buffer.data(), buffer.size(), r.layout());
    header(out);
    body(out);
    s.sendReply(buffer.data(), uint32_t(out.size()));
}

inline void SKIVServer::Dispatch::emptyList(Order order, SKIVReturn_t status) {
    reply([&](SKIVWireWriter& w) {
        if (order == Order::StatusCountRecords) M::writeU32(w, status);
        M::writeU32(w, 0);
        if (order != Order::StatusCountRecords) M::writeU32(w, status);
    });
}

template <class T, class Call, class Write>
void SKIVServer::Dispatch::list(uint32_t desired, Order order, Call&& call, Write&& write,
                                T prototype) {
    if (!fits(desired, sizeof(T))) return emptyList(order, SKIV_STATUS_InsufficientResources);
    // Never a null array, also for no records: a target may copy zero bytes into it.
    std::vector<T> records(desired ? desired : 1, prototype);
    uint32_t actual = 0;
    const SKIVReturn_t status = call(&actual, records.data());
    if (actual > desired) actual = desired;  // never past what we gave the target
    reply([&](SKIVWireWriter& w) {
        if (order == Order::StatusCountRecords) M::writeU32(w, status);
        M::writeU32(w, actual);
        if (order == Order::CountStatusRecords) M::writeU32(w, status);
        for (uint32_t i = 0; i < actual; ++i) write(w, records[i]);
        if (order == Order::CountRecordsStatus) M::writeU32(w, status);
    });
}

}  // namespace ksnapi
