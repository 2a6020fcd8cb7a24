// Keeps a request the cache passes on from taking a direct-access grant from below: a master
// holding memory's pointer would read and write past the cache (past lines it holds dirty, its
// snoops and its hazards), with no way for the cache to take the grant back. While it lives the
// record asks for no grant and no write watch; at its end whatever grant came back is dropped
// (pointers, valid flags and range) and the record asks again as it did before.
#pragma once

#include <cstdint>

#include "framework/pv/bus/TransactionRecord.h"

namespace cache {

class grant_hold {
  public:
    explicit grant_hold(pv::TransactionRecord& r)
        : record(r), requested(r.grantRequested), watch(r.writeWatchRequested) {
        r.grantRequested = 0;
        r.writeWatchRequested = 0;
    }
    ~grant_hold() {
        record.readHostPointer = record.writeHostPointer = nullptr;
        record.readGrantValid = record.writeGrantValid = 0;
        record.grantRange.setEmpty();
        record.grantRequested = requested;
        record.writeWatchRequested = watch;
    }
    grant_hold(const grant_hold&) = delete;
    grant_hold& operator=(const grant_hold&) = delete;

  private:
    pv::TransactionRecord& record;
    uint8_t requested, watch;
};

}  // namespace cache
