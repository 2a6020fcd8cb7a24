// The table of (version, request, reply) cases of the call handler, shared by the in-process
// and the loopback runs.
#pragma once

#include <functional>
#include <vector>

#include "tests/skiv_server/ServerBench.h"

namespace skivserver {

constexpr uint32_t k20 = 0x20000, k21 = 0x20001, k50 = 0x50000, k60 = 0x60000, k70 = 0x70000,
                   k71 = 0x70001, k72 = 0x70002;

// Bytes of fields written at a version.
Bytes enc(uint32_t version, const std::function<void(SKIVWireWriter&)>& fields);
Bytes fullAddress(uint32_t version, uint32_t space, uint64_t addr);
Bytes location(uint32_t version, uint32_t space, uint64_t addr);

struct Case {
    const char* name;
    uint32_t version;
    Bytes request;
    std::vector<Bytes> replies;  // empty: no reply
    bool tooling = false;        // the target offers profiling and a disassembler
    bool loopback = true;
    std::function<void(ServerBench&)> setup;
};

std::vector<Case> dispatchCases();

}  // namespace skivserver
