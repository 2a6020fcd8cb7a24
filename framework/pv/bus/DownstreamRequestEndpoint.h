// The end of a channel's path that keeps the channels it serves: it observes each of them, so
// that it can revoke the direct access it granted by range, tell them of its resets, and detach
// from all of them when it goes away. Derived classes serve the requests (handle).
//
// Simulation thread only. Revocation calls into the masters holding grants, which may drop or
// revoke channels and so remove them from the very list being walked: the list's walk leaves
// holes for removals and fills them when the outermost walk ends.
#pragma once

#include "framework/pv/bus/Channel.h"
#include "framework/pv/bus/SmallList.h"

namespace pv {

template <class Access>
class DownstreamRequestEndpoint : public Channel<Access>::Handler,
                                  public Channel<Access>::Observer {
  public:
    using ChannelType = Channel<Access>;
    using Request = DownstreamRequest<Access>;
    using Range = tq::range_t<uint64_t>;

    DownstreamRequestEndpoint() = default;
    ~DownstreamRequestEndpoint() override { detachAll(); }
    DownstreamRequestEndpoint(const DownstreamRequestEndpoint&) = delete;
    DownstreamRequestEndpoint& operator=(const DownstreamRequestEndpoint&) = delete;

    // Observes the request's channel and ends the request's journey here.
    void attachChannel(Tx_Result& out, Request* request) {
        request->channel->addObserver(this);
        channels.push_back(request->channel);
        request->forwardToPath(out, this);
    }

    // Ends the direct access granted over the range (in this endpoint's space) on every channel;
    // the channels stay attached.
    void revokeChannels(Range range) {
        channels.forEach([&](ChannelType* c) { c->revokeRange(range); });
    }

    // Accesses still in progress on the channels answer RESET_OCCURRED.
    void bumpSlaveResetCounts() {
        channels.forEach([](ChannelType* c) { ++c->slaveResetCount; });
    }

    // Every channel learns that this endpoint is gone and loses its route through it.
    void detachAll() {
        while (ChannelType* c = channels.takeLast()) {
            c->acquire();
            c->notifyRevoked(this);
            c->makeDead();
            c->release();
        }
    }

    void channelRevoked(ChannelType* channel) override { channels.removeAll(channel); }

    uint32_t channelCount() const { return channels.size(); }
    ChannelType* channelAt(uint32_t i) const { return channels[i]; }

  protected:
    // Room for one in place: an endpoint is mostly reached by one channel (a memory's page by
    // the processor that uses it), and a memory has up to one endpoint per page and direction.
    // The compact list: it is changed on attach and walked on revocation, resets and detach,
    // never read on an access.
    CompactList<ChannelType, 1> channels;
};

extern template class DownstreamRequestEndpoint<AccessRead>;
extern template class DownstreamRequestEndpoint<AccessWrite>;

}  // namespace pv
