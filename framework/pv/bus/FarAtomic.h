// Far atomics: a read-modify-write that a master sends down the bus so that the component
// holding the memory performs it next to the data. The master fills a FarAtomicRequest and hangs
// it on the transaction (a user payload of kind 2 whose `pointer` is the record); the target that
// serves it executes it on its host memory and stores the response.
#pragma once

#include <cstdint>
#include <iosfwd>

#include "framework/pv/bus/TxResult.h"

namespace pv {
class UserPayloadBase;
struct TransactionRecord;
}  // namespace pv

namespace far_atomic {

enum far_atomic_op_t : uint32_t {
    atomic_add = 0,
    atomic_bit_clear = 1,
    atomic_exclusive_or = 2,
    atomic_bit_set = 3,
    atomic_signed_max = 4,
    atomic_signed_min = 5,
    atomic_unsigned_max = 6,
    atomic_unsigned_min = 7,
    atomic_swap = 8,
    atomic_compare_and_swap = 9,
    atomic_metadata_op = 16,
};

// The operation's name, "<unknown>" for values that are not operations.
const char* operationName(uint32_t op);
std::ostream& operator<<(std::ostream& os, far_atomic_op_t op);

// add and the four max/min operations read their operands as numbers, so only they have a byte
// order.
constexpr bool hasByteOrder(uint32_t op) { return op < 8 && ((0xF1u >> op) & 1u) != 0; }

// An n-byte unsigned integer in memory, first byte most significant when bigEndian. Memory needs
// no alignment.
template <class T>
T loadOrdered(const void* memory, bool bigEndian) {
    const auto* p = static_cast<const uint8_t*>(memory);
    T v = 0;
    for (unsigned i = 0; i < sizeof(T); ++i)
        v |= T(T(p[bigEndian ? i : sizeof(T) - 1 - i]) << (8 * (sizeof(T) - 1 - i)));
    return v;
}
template <class T>
void storeOrdered(void* memory, T value, bool bigEndian) {
    auto* p = static_cast<uint8_t*>(memory);
    for (unsigned i = 0; i < sizeof(T); ++i)
        p[bigEndian ? sizeof(T) - 1 - i : i] = static_cast<uint8_t>(value >> (8 * i));
}

// Applies op at a width of Bytes (1, 2, 4 or 8) to the memory bytes. operand holds the operand,
// or for compare_and_swap the compare value followed by the swap value. False when op is not an
// operation (memory is then untouched).
template <unsigned Bytes>
bool applyOperation(uint32_t op, void* memory, const void* operand, bool bigEndian);

extern template bool applyOperation<1>(uint32_t, void*, const void*, bool);
extern template bool applyOperation<2>(uint32_t, void*, const void*, bool);
extern template bool applyOperation<4>(uint32_t, void*, const void*, bool);
extern template bool applyOperation<8>(uint32_t, void*, const void*, bool);

}  // namespace far_atomic

namespace pv {

// A plain record: the issuing master owns it for the duration of the access.
struct FarAtomicRequest {
    static constexpr unsigned MAX_BYTE_SIZE = 16;

    uint8_t operand[32] = {};      // operand, or compare value then swap value
    uint8_t prior_value[16] = {};  // memory before the operation, when captured
    uint32_t response = 0;         // a Tx_Result; 0 while no target has answered
    uint8_t op = far_atomic::atomic_add;
    uint8_t byte_size = 0;
    bool returns_prior_value = false;
    bool prior_value_valid = false;
    bool big_endian = false;     // only kept for add and the max/min operations
    bool service_found = false;  // set by the target that takes the request

    // Fills the record for a new access. operandSource holds byteSize bytes, 2 x byteSize for
    // compare_and_swap; nothing is copied for sizes above 16 (or from a null source).
    void init(uint32_t operation, bool bigEndian, bool wantsPriorValue, const void* operandSource,
              unsigned byteSize);

    bool isWellFormed() const;

    // Performs the operation on the memory operand (byte_size bytes at memory, no alignment
    // needed), stores the response and returns it: OK when applied, ABORT otherwise.
    Tx_Result execute(void* memory);

    // The prior value from bytes that the operation leaves as they are (a slave that answers with
    // a pattern): captured when asked for, and the response becomes OK.
    void setPriorValueFrom(const void* memory);

    void setResponse(Tx_Result r) { response = static_cast<uint32_t>(r); }
    // ABORT while no target has answered.
    Tx_Result getResponse() const {
        return response == 0 ? Tx_Result::ABORT : static_cast<Tx_Result>(response);
    }

    // The one-line form, e.g. "atomic_add-le- 01 00 00 00- 10 00 00 00-OK".
    void print(std::ostream& os) const;
};

std::ostream& operator<<(std::ostream& os, const FarAtomicRequest& request);

// The far-atomic record a transaction carries: its user payload of kind 2 points to it. Null
// when the transaction carries none.
FarAtomicRequest* farAtomicRequestOf(const UserPayloadBase* payload);
FarAtomicRequest* farAtomicRequestOf(const TransactionRecord& transaction);

}  // namespace pv
