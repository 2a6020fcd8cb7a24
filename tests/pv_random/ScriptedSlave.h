// A bus endpoint whose answers a test writes: every access reaching its port (and, once it has
// ended a channel's path, every access through that channel) runs `serve` and is recorded.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/PVBusPorts.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"
#include "framework/pv/master/BusMaster.h"
#include "framework/pv/master/RandomContextGenerator.h"

namespace pvrandom {

class ScriptedSlave {
  public:
    struct Seen {
        bool isRead;
        uint64_t address;
        pv::TransactionRecord record;  // as it arrived
        pv::TransactionAttributes attributes;
    };
    // Runs for each access after it was recorded; the default answers OK on every beat.
    using Serve =
        std::function<pv::Tx_Result(bool isRead, uint64_t address, pv::TransactionRecord& record)>;

    // With endChannels, the slave becomes the end of every channel that reaches it, so that
    // channels are cached and grants survive; without, channels stay open.
    explicit ScriptedSlave(bool endChannels = true);
    ~ScriptedSlave();

    pv::Bus port;
    Serve serve;
    std::vector<Seen> seen;

  private:
    template <class Access>
    class Endpoint : public pv::Channel<Access>::Handler {
      public:
        explicit Endpoint(ScriptedSlave* owner) : owner_(owner) {}
        void handle(pv::Tx_Result& out, pv::DownstreamRequest<Access>* request) override {
            out = owner_->run(Access::isRead, request->address, *request->transaction,
                              request->channel->attributes);
        }

      private:
        ScriptedSlave* owner_;
    };

    pv::Tx_Result run(bool isRead, uint64_t address, pv::TransactionRecord& record,
                      const pv::TransactionAttributes& attributes);
    pv::Tx_Result doReadAccess(pv::DownstreamRequest<pv::AccessRead>* request);
    pv::Tx_Result doWriteAccess(pv::DownstreamRequest<pv::AccessWrite>* request);

    bool endChannels_;
    Endpoint<pv::AccessRead> readEnd_{this};
    Endpoint<pv::AccessWrite> writeEnd_{this};
};

// A bus master of its own wired straight to `endpoint` (a scripted slave's port, say), so that
// the test decides what the bus answers; its random-context generator in `generator`.
std::unique_ptr<pv::BusMaster> masterWiredTo(pv::Bus& endpoint,
                                             pv::RandomContextTransactionGenerator*& generator);

}  // namespace pvrandom
