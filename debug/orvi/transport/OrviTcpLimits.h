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
// A server connection stops reading requests while this much of its answers waits unsent
// (back-pressure: the peer's own sends stall until it reads).
constexpr size_t kServerSendBacklogBytes = size_t(4) << 20;
// Answers still coming for requests taken in before the pause may add to that up to here
// (a single frame of any size still goes into an empty buffer); past it the connection is
// closed.
constexpr size_t kServerSendQueueBytes = size_t(16) << 20;
// Requests one server connection has delivered per pass of the worker, and the time it may
// take for them, before the others get their turn.
constexpr size_t kServerMessagesPerPass = 16;
constexpr uint32_t kServerMicrosPerPass = 1000;
// How much of the received data the reader looks at in one pass (more when the frame at the
// front needs it).
constexpr size_t kReadWindowBytes = 256 * 1024;
// A handshake header (and an HTTP message header) longer than this is refused.
constexpr size_t kMaxHeaderBytes = 16 * 1024;
// A server connection that has not completed its handshake in this time is closed.
constexpr unsigned kServerHandshakeTimeoutMs = 10000;
// A server connection whose input cannot be read on (an HTTP request whose end cannot be
// told, a frame beyond the budget below) is answered and then closed; what the peer still sends
// meanwhile is dropped unread for at most this long, so that the answer is not lost to a reset.
constexpr unsigned kServerLingerMs = 2000;
// What all server connections together may hold of frames larger than the read window while
// they arrive (one largest frame); a frame beyond it is refused with an error answer.
constexpr size_t kServerBufferedFrameBytes = kReceiveBufferLimit;
// With every connection slot taken, a new connection takes the place of the established one
// that has been idle (nothing received or sent) the longest, when that is at least this long.
constexpr unsigned kServerIdleGiveWayMs = 2000;
// Nor is a connection alive whose unfinished message has taken this long and has arrived
// slower than the rate below over the last window: it counts as idle since the message began
// (a peer that sends a byte now and then holds no slot, whatever it sent at first).
constexpr unsigned kServerMessageTimeMs = 5000;
constexpr size_t kServerMessageBytesPerSecond = 16 * 1024;
constexpr unsigned kServerMessageRateWindowMs = 5000;
// A server connection whose peer has ended its sending (a half close) stays open until what it
// sent before is answered and the answers are out, at most this long; meanwhile the worker
// looks at it this often (the answers come from other threads).
constexpr unsigned kServerAnswerAfterPeerEndMs = 10000;
constexpr unsigned kServerPeerEndedPollMs = 10;

}  // namespace impl
}  // namespace orvi
