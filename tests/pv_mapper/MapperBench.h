// A requester and endpoints on real channels around a bus mapper: the requester opens a channel
// over the whole space and sends accesses into a port; an endpoint narrows the channel to its
// page, serves the access with a fill byte and records what reached it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "framework/pv/bus/ChannelHandler.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/tq/component/SimulationContext.h"
#include "framework/tq/trace/EventSourceBase.h"
#include "tests/support/TestContexts.h"

namespace pvmapper {

using NullContext = qntest::NullContext;

// Every event of a source, as raw records.
struct TraceLog {
    explicit TraceLog(tq::EventSourceBase& source, uint32_t fieldMask);
    static void callback(void* self, const PXT::v1::EventClass* c, const uint8_t* record);
    std::vector<std::vector<uint8_t>> records;
};

struct Endpoint {
    explicit Endpoint(uint8_t fillByte = 0xA5);

    pv::Bus port;
    uint8_t fill;
    bool grant = false;  // hand out `memory` when asked
    uint8_t memory[0x1000] = {};
    uint32_t reads = 0, writes = 0;
    uint64_t lastAddress = ~uint64_t(0);
    uint32_t lastOperation = ~0u;
    uint8_t lastAccessFlags = 0;
    std::function<void(pv::TransactionRecord*)> during;

  private:
    template <class Access>
    struct End : pv::Channel<Access>::Handler {
        Endpoint* owner;
        explicit End(Endpoint* e) : owner(e) {}
        void handle(pv::Tx_Result& out, pv::DownstreamRequest<Access>* request) override;
    };
    template <class Access>
    pv::Tx_Result serve(pv::DownstreamRequest<Access>* request, End<Access>& end);
    pv::Tx_Result readAccess(pv::DownstreamRequest<pv::AccessRead>* request);
    pv::Tx_Result writeAccess(pv::DownstreamRequest<pv::AccessWrite>* request);

    End<pv::AccessRead> readEnd{this};
    End<pv::AccessWrite> writeEnd{this};
};

// One channel per direction into `target`; every access reuses it, as a generator does.
struct Requester : pv::Channel<pv::AccessRead>::Observer {
    explicit Requester(pv::Bus* target, pv::TransactionAttributes attributes = {});
    ~Requester() override;

    // beats of `width` bytes at address; data lands in `data`.
    pv::Tx_Result read(uint64_t address, uint32_t beats = 1, uint32_t width = 4);
    pv::Tx_Result write(uint64_t address, uint32_t beats = 1, uint32_t width = 4);
    void channelRevoked(pv::Channel<pv::AccessRead>* channel) override;

    pv::forward_downstream_handler_t<pv::AccessRead> toRead;
    pv::forward_downstream_handler_t<pv::AccessWrite> toWrite;
    pv::Channel<pv::AccessRead>* readChannel;
    pv::Channel<pv::AccessWrite>* writeChannel;
    pv::TransactionRecord record;
    uint8_t data[64] = {};
    uint8_t responses[16] = {};
    uint32_t operation = ACE::Default;
    uint32_t revocations = 0;
};

}  // namespace pvmapper
