// What every client registration holds: the client's channel and the call sender, and the
// callback packet it builds for them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "remote/skiv/SKIVCallSender.h"
#include "remote/skiv/SKIVChannel.h"
#include "remote/skiv/SKIVWireMarshaller.h"

namespace ksnapi {

// The call codes that callback packets other than the target callbacks carry.
namespace SKIVCallbackPacketCode {
constexpr uint32_t kProfileResourceAccess = 150;  // "SKIVPROFILINGCBS_profileResourceAccess"
constexpr uint32_t kProfileRegisterHazard = 151;  // "SKIVPROFILINGCBS_profileRegisterHazard"
constexpr uint32_t kError = 166;                  // "SKIVErrorCallback_Error"
constexpr uint32_t kSimMessage = 167;             // "SKIVSimulationCallback_simMessage"
constexpr uint32_t kSimShutdown = 168;            // "SKIVSimulationCallback_simShutdown"
constexpr uint32_t kSimKilled = 169;              // "SKIVSimulationCallback_simKilled"
}  // namespace SKIVCallbackPacketCode

// One callback packet: [u32 1][u32 code] and the fields the caller writes, in a buffer with 8
// free bytes in front for the sender's sequence pair. `variable` is the room the variable
// fields need beyond the fixed allowance.
class SKIVCallbackPacket {
  public:
    static constexpr uint32_t kCallbackKind = 1;
    static constexpr size_t kFixedRoom = 131072;

    SKIVCallbackPacket(const SKIVWireMarshaller& marshaller, uint32_t code, size_t variable);
    SKIVWireWriter& writer() { return m_writer; }
    // The packet without the free bytes in front.
    DataBlock block() const { return DataBlock{uint32_t(m_writer.size()), m_buffer.get() + 8}; }
    bool ok() const { return m_writer.ok(); }

  private:
    std::unique_ptr<uint8_t[]> m_buffer;
    SKIVWireWriter m_writer;
};

// A client's reply, read from its start: the optional sequence pair, the kind and the code are
// skipped; the reader stands on the first reply field. Fails (as an empty reply does) when
// the header does not fit.
SKIVWireReader replyFields(const SKIVWireMarshaller& marshaller, const SKIVResponse& reply);

class SKIVClientLink {
  public:
    SKIVClientLink(IChannel* channel, ICallSender* sender) : m_channel(channel), m_sender(sender) {}
    IChannel* channel() const { return m_channel; }
    ICallSender* sender() const { return m_sender; }

    void send(const SKIVCallbackPacket& packet) const;
    SKIVResponse sendAndWait(const SKIVCallbackPacket& packet) const;

  private:
    IChannel* m_channel;
    ICallSender* m_sender;
};

}  // namespace ksnapi
