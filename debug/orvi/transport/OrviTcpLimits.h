#pragma once
// Bounds on what a peer can make the transport hold or wait for.
#include <cstddef>
#include <cstdint>

namespace orvi {
namespace impl {

// A received frame or body length above this is implausible and refused.
constexpr uint64_t kMaxReceivedMessageLength = 0x10400000;
// The receive buffer stops growing here: one largest frame with its head fits, so a full
// buffer always holds something the reader can consume or drop.
constexpr size_t kReceiveBufferLimit = size_t(kMaxReceivedMessageLength) + 64 * 1024;
// Frames are not queued beyond this for a peer that does not read; the connection is closed
// instead (a single frame of any size is still taken into an empty buffer).
constexpr size_t kSendBufferLimit = size_t(kMaxReceivedMessageLength) + 64 * 1024;
// A handshake header (and an HTTP message header) longer than this is refused.
constexpr size_t kMaxHeaderBytes = 16 * 1024;
// A server connection that has not completed its handshake in this time is closed.
constexpr unsigned kServerHandshakeTimeoutMs = 10000;

}  // namespace impl
}  // namespace orvi
