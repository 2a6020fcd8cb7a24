// The by-value views of one access that pv::Bus and pv::Device behaviours pass to devices: the
// address in the device's space, the transaction record and the attributes of the channel.
#pragma once

#include <cstdint>

#include "framework/pv/TransactionAttributes.h"
#include "framework/pv/TransactionRecord.h"

namespace pv {

template <class Access>
struct BasicTransaction {
    uint64_t address = 0;
    TransactionRecord* transaction = nullptr;
    const TransactionAttributes* attributes = nullptr;

    BasicTransaction() = default;
    BasicTransaction(uint64_t addr, TransactionRecord* record, const TransactionAttributes* attrs)
        : address(addr), transaction(record), attributes(attrs) {}

    uint64_t getAddress() const { return address; }
    int32_t log2Width() const { return transaction->log2Width; }
    uint64_t width() const { return transaction->width(); }
    uint8_t* data() const { return transaction->data; }
    const TransactionAttributes& getAttributes() const { return *attributes; }
};

// Distinct types, so that port declarations can name them ahead.
struct ReadTransaction : BasicTransaction<AccessRead> {
    using BasicTransaction<AccessRead>::BasicTransaction;
};
struct WriteTransaction : BasicTransaction<AccessWrite> {
    using BasicTransaction<AccessWrite>::BasicTransaction;
};

}  // namespace pv
