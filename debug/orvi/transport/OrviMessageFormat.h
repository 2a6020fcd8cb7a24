#pragma once
// The message format of one TCP connection. Its value is also the bit number in a connection's
// peer-formats bit set.
#include <cstdint>

namespace orvi {
namespace impl {

enum OrviMessageFormat : int32_t {
    OrviMessageFormat_OrviU64Json = 0,
    OrviMessageFormat_OrviCbor = 1,  // recognised token only; it marks bit 0, never bit 1
    OrviMessageFormat_OrviJson = 2,
    OrviMessageFormat_JsonRpcOverHttp = 3,
    OrviMessageFormat_WebSocketU64Json = 4,
    OrviMessageFormat_WebSocketJson = 5,
};

constexpr uint64_t formatBit(int32_t format) { return uint64_t(1) << format; }

}  // namespace impl
}  // namespace orvi
