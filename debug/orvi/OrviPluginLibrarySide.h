#pragma once
// The plug-in library's own side of the plug-in boundary: a connection built from a copy of
// the host's table. The library registers its receivers through it and hands its outgoing
// messages to the host; only plain functions and context pointers cross the boundary.
#include <cstdint>
#include <string>

#include "debug/orvi/OrviPlugins.h"
#include "protocol/orvi/OrviInterface.h"

namespace orvi {
namespace r0master {

class OrviCConnection : public OrviConnectionInterface {
  public:
    // Where the library's outgoing messages go: the host's handleMessage and obtainInterface.
    class RemoteInterface : public OrviInterface {
      public:
        explicit RemoteInterface(const impl::OrviCConnectionTable& table) : table_(&table) {}
        OrviErrorCode orviHandleMessage(const uint64_t* message) override;
        void* obtainInterface(uint64_t instId, const std::string& interfaceName) override;

      private:
        const impl::OrviCConnectionTable* table_;
    };

    // The table is copied: the host's own lives only for the entry point's call.
    explicit OrviCConnection(const impl::OrviCConnectionTable& table)
        : table_(table), remote_(table_) {}
    OrviCConnection(const OrviCConnection&) = delete;
    OrviCConnection& operator=(const OrviCConnection&) = delete;

    // The receiver must outlive its channel.
    uint64_t registerChannel(OrviInterface* receiver) override;
    void unregisterChannel(uint64_t channelId) override;
    OrviErrorCode processAsyncMessages(bool wait) override;
    OrviInterface* getOrviInterface() override { return &remote_; }
    void setOrviProxyInterface(OrviProxyInterface*) override {}

    // The functions of the channel description; the context is the receiver.
    static int32_t receiverMessage(void* context, const uint64_t* message);
    static int32_t receiverInterface(void* context, uint64_t instId, const char* interfaceName,
                                     void** out);

  private:
    impl::OrviCConnectionTable table_;
    RemoteInterface remote_;
};

}  // namespace r0master
}  // namespace orvi
