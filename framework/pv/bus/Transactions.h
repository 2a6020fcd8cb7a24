// The by-value views of one access that pv::Bus and pv::Device behaviours pass to devices: the
// address in the device's space, the transaction record and the attributes of the channel.
#pragma once

#include <cstdint>
#include <cstring>

#include "framework/pv/bus/TransactionAttributes.h"
#include "framework/pv/bus/TransactionRecord.h"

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

    // Completes a register read. An access as wide as the value takes it whole (little-endian);
    // any other takes as many bytes as it is wide from the value's bytes followed by zeros,
    // starting at the lane of its low address bits (two for a 32-bit value, three for a 64-bit
    // one); one without data takes nothing. Always OK.
    Tx_Result completeWithValue32(uint32_t value) const { return complete(value, 3); }
    Tx_Result completeWithValue64(uint64_t value) const { return complete(value, 7); }

  private:
    template <class T>
    Tx_Result complete(T value, uint32_t laneMask) const {
        const uint64_t n = width();
        uint8_t* out = data();
        if (n == 0 || !out) return Tx_Result::OK;
        // Wide enough for the widest beat (16 bytes) from the last lane.
        uint8_t bytes[sizeof(T) + 16] = {};
        for (uint32_t i = 0; i < sizeof(T); ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        const uint32_t lane = n == sizeof(T) ? 0 : static_cast<uint32_t>(address & laneMask);
        std::memcpy(out, bytes + lane, n > 16 ? 16 : n);
        return Tx_Result::OK;
    }
};
struct WriteTransaction : BasicTransaction<AccessWrite> {
    using BasicTransaction<AccessWrite>::BasicTransaction;
};

}  // namespace pv
