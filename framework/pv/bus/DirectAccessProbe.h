// The direct-access probe: a request without beats that asks the bus for the host memory behind
// an address and turns the grant that comes back into a DirectAccessInfo.
#pragma once

#include <cstdint>

#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"

namespace pv {

class ChannelBusMaster;

struct DirectAccessInfo {
    static constexpr uint32_t ACCESS_READ = 1;
    static constexpr uint32_t ACCESS_WRITE = 2;
    static constexpr uint32_t ACCESS_READ_WRITE = 3;

    uint64_t first = 1;
    uint64_t last = 0;           // inclusive
    uint8_t* pointer = nullptr;  // host address of first
    uint32_t access = 0;
    uint64_t read_latency = 0;
    uint64_t write_latency = 0;
};

// The first 16 bytes of a request: operation, two reserved words, the access flags.
struct RequestHead {
    uint32_t operation = ACE::Default;
    uint32_t reserved0 = 0;
    uint32_t reserved1 = 0;
    uint8_t accessFlags = 0;
    uint8_t padding[3] = {};
};
static_assert(sizeof(RequestHead) == 16, "a request head is 16 bytes");

// Sends the probe through the master's read or write cache (a cached channel, or a new one into
// the interconnect); the head goes in and comes back. True when a usable range was granted.
bool probeDirectAccess(ChannelBusMaster* master, bool isRead,
                       const TransactionAttributes& attributes, RequestHead* head, uint64_t address,
                       DirectAccessInfo* info, UserPayloadBase* extension);

// The record's grant of the probed side as a DirectAccessInfo; false (pointer none, latencies 0)
// unless the result is OK and a pointer over a non-empty range was granted.
bool fillDirectAccessInfo(bool isRead, Tx_Result result, const TransactionRecord& record,
                          DirectAccessInfo* info);

}  // namespace pv
