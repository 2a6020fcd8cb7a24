#pragma once
// The three interfaces through which Orvi participants meet: the message sink every
// participant implements, the attachment of a participant to the global instance, and the
// hand-over of a routed message to the thread that must receive it.
#include <cstdint>
#include <string>

#include "protocol/orvi/OrviErrorCode.h"

namespace orvi {
namespace r0master {

class OrviInterface {
  public:
    // The message is borrowed for the call; a receiver that keeps it copies it.
    virtual OrviErrorCode orviHandleMessage(const uint64_t* message) = 0;
    virtual void* obtainInterface(uint64_t instId, const std::string& interfaceName) = 0;
    virtual ~OrviInterface() = default;
};

class OrviProxyInterface {
  public:
    virtual void deliver(OrviInterface* receiver, uint64_t destInstId, const uint64_t* message) = 0;
    // 0, or E_current_thread_does_not_have_a_message_queue on a thread that cannot serve messages.
    virtual OrviErrorCode processAsyncMessages(bool wait) = 0;
    // Whether a message delivered on the calling thread now is handled before deliver returns.
    virtual bool deliversInPlace() const { return false; }
    virtual ~OrviProxyInterface() = default;
};

class OrviConnectionInterface {
  public:
    virtual uint64_t registerChannel(OrviInterface* receiver) = 0;
    virtual void unregisterChannel(uint64_t channelId) = 0;
    virtual OrviErrorCode processAsyncMessages(bool wait) = 0;
    // Where the participant hands its outgoing messages.
    virtual OrviInterface* getOrviInterface() = 0;
    virtual void setOrviProxyInterface(OrviProxyInterface* /*proxy*/) {}
    // An instance of this process on a channel of this connection registered under the name,
    // and its stream of the shutdown-leave events to the callback named made, with the outcome
    // the registry's and the event requests would have, without their messages. False (nothing
    // done) where the connection cannot, or the requests would fail or not be served at once
    // on this thread: the caller sends them. On success the id and the name given are set,
    // and subscribed tells whether the stream was made.
    virtual bool registerInProcess(const std::string& /*name*/, uint64_t /*channelId*/,
                                   bool /*uniquify*/, const std::string& /*shutdownCallback*/,
                                   uint64_t& /*instId*/, std::string& /*instName*/,
                                   bool& /*subscribed*/) {
        return false;
    }
    // The instance's release, as its unregister request would make it; false as above.
    virtual bool unregisterInProcess(uint64_t /*instId*/) { return false; }
    // A request of a caller without an instance (caller id 0) received on the channel: sets
    // the id it is to be served under, so that its answer comes back to this channel (with the
    // request's own id) and not to the global instance, whose caller id 0 is. False when no
    // more such requests can be taken now (the caller answers it with an error). The id is
    // kept where the connection routes no answers so.
    virtual bool adoptAnonymousRequest(uint64_t /*channelId*/, uint64_t requestId,
                                       uint64_t& servedId) {
        servedId = requestId;
        return true;
    }
    virtual ~OrviConnectionInterface() = default;
};

}  // namespace r0master
}  // namespace orvi
