// One far atomic from upstream as the cache serves it: the operation record the master hung on
// its transaction, the attributes it came with and its address. Far atomics are never cut into
// line pieces; the cache performs one on a line it holds, or has it performed below.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/bus/FarAtomic.h"
#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"

namespace cache {

struct far_atomic_access {
    pv::FarAtomicRequest* request = nullptr;
    // As the access came, without its user-flags kind and the non-address-routed flag.
    pv::TransactionAttributes attributes{};
    uint64_t address = 0;
    // The upstream transaction that carries the record; passed on whole when forwarded.
    pv::TransactionRecord* record = nullptr;
};

// The sizes an atomic can be moved in: 1, 2, 4, 8 and 16 bytes.
constexpr bool far_atomic_size_is_legal(unsigned bytes) {
    return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8 || bytes == 16;
}

// The record's one-line form, "-", the attributes, "-0x" and the address in sixteen digits.
std::ostream& printAccessWithMetadata(std::ostream& os, const far_atomic_access& access);

}  // namespace cache
